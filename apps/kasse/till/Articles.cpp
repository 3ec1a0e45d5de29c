/*
 * Reads article ids, prices and pack units through two queries that are prepared once in the
 * constructor and then reused, each opened and closed within a single call; stock goes to the
 * till's database helper.
 */
#include "apps/kasse/till/Articles.h"

#include "apps/kasse/till/Tilldb.h"

using namespace vesk;

namespace till {

Articles::Articles(db::Database& database) {
    QueryArtikelCode.setName("QueryArtikelCode");
    QueryArtikelCode.setDatabaseName(database.databaseName());
    // The join with ARTIKEL drops any code whose article row is gone.
    QueryArtikelCode.setSQL(
        "select c.ARTIKEL from ARTIKEL_CODE c, ARTIKEL a where c.CODE = :theCode and a.ID = c.ARTIKEL");
    QueryArtikel.setName("QueryArtikel");
    QueryArtikel.setDatabaseName(database.databaseName());
    QueryArtikel.setSQL("select VERKAUFSPREIS, PARTYPREIS, EINHEIT from ARTIKEL where ID = :id");
}

int Articles::findByCode(const STRING& code) {
    QueryArtikelCode.paramByName("theCode").setAsString(code);
    QueryArtikelCode.open();
    const int id = QueryArtikelCode.eof() ? -1 : QueryArtikelCode.field(0).asInteger();
    QueryArtikelCode.close();
    return id;
}

// Prices and pack units are read from the database each time: a sale asks
// for them on every line, and what the articles window edits counts at once.
double Articles::price(int articleId, bool party) {
    QueryArtikel.paramByName("id").setAsInteger(articleId);
    QueryArtikel.open();
    double price = 0;
    if (!QueryArtikel.eof()) {
        const double partyPrice = QueryArtikel.field(1).asFloat();
        // A party price of 0 counts as none: with party set and PARTYPREIS 0, VERKAUFSPREIS is
        // used.
        price = party && partyPrice != 0 ? partyPrice : QueryArtikel.field(0).asFloat();
    }
    QueryArtikel.close();
    return price;
}

int Articles::packUnit(int articleId) {
    QueryArtikel.paramByName("id").setAsInteger(articleId);
    QueryArtikel.open();
    const int unit = QueryArtikel.eof() ? 0 : QueryArtikel.field(2).asInteger();
    QueryArtikel.close();
    // A stored 0 and an unknown id both give 1.
    return unit != 0 ? unit : 1;
}

int Articles::stock(int articleId) {
    return articleStock(articleId);
}

} // namespace till
