/*
 * Helpers shared by the till's windows and rules: new IDs, stock and balance queries, the rule for
 * an open sale, reading a typed quantity, cent checks, money text, account lookup, and data set
 * setup. Stock and balance are worked out on every call from the stored base value plus the sums
 * of their movements.
 */
#include "apps/kasse/till/Tilldb.h"

#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/till/Rules.h"

#include "core/charset.h"
#include "core/datetime.h"
#include "dbtools/export/nextkey.h"
#include "platform/db/query.h"

#include <algorithm>
#include <charconv>

using namespace vesk;

namespace {

// The first column of the statement's first row; NULL when there is none.
db::Value firstValue(db::Query& query) {
    // Every query that goes through here runs on the till database, whatever it was set to before.
    query.setDatabaseName(tillDatabaseName);
    query.open();
    db::Value value = query.eof() ? db::Value() : query.field(0).value();
    // Closed after one value, so the same query object can be reused.
    query.close();
    return value;
}

} // namespace

void takeNextId(db::Table& table) {
    table.fieldByName("ID").setAsInteger(nextKey(table.databaseName(), table.tableName(), "ID"));
}

int articleStock(int articleId) {
    db::Query query;
    // Example: BESTAND 10, 3 sold, 5 delivered gives 12. coalesce turns a missing sum or BESTAND
    // into 0.
    query.setSQL("select coalesce(a.BESTAND, 0)"
                 " - coalesce((select sum(MENGE) from VERKAUF_ARTIKEL where ARTIKEL = :id), 0)"
                 " + coalesce((select sum(MENGE) from LIEFERUNG_ARTIKEL where ARTIKEL = :id), 0)"
                 " from ARTIKEL a where a.ID = :id");
    query.paramByName("id").setAsInteger(articleId);
    return static_cast<int>(db::valueAsInteger(firstValue(query)));
}

double accountBalance(int accountId) {
    db::Query query;
    // Sales and credits raise the balance and debits lower it. Example: KONTOSTAND 0, sales 12,
    // credit booking 2, debit booking 10 gives 4.
    query.setSQL("select coalesce(m.KONTOSTAND, 0)"
                 " - coalesce((select sum(BETRAG) from BUCHUNG where SOLL_KONTO = :id), 0)"
                 " + coalesce((select sum(BETRAG) from BUCHUNG where HABEN_KONTO = :id), 0)"
                 " + coalesce((select sum(GESAMTPREIS) from VERKAUF where MITARBEITER = :id), 0)"
                 " from MITARBEITER m where m.ID = :id");
    query.paramByName("id").setAsInteger(accountId);
    return db::valueAsFloat(firstValue(query));
}

bool saleIsOpen(bool completed, double started) {
    // Inclusive: a sale started exactly one hour ago is still open.
    return !completed && started >= Clock::nowDays() - till::saleOpenFor;
}

bool beingEdited(const db::DataSet& dataSet) {
    return dataSet.state() == db::dsEdit || dataSet.state() == db::dsInsert;
}

bool isOpenSale(db::DataSet& sales) {
    if (!sales.active() || sales.isEmpty()) return false;
    return saleIsOpen(sales.fieldByName("FERTIG").asBoolean(), sales.fieldByName("DATUM").asDateTime());
}

// Digits are capped as they are read, so a long code never overflows.
int typedQuantity(const STRING& text) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    // A sign is read; a minus makes the text no quantity.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min(value * 10 + (*p - '0'), till::maxQuantity + 1);
    // Reading stops at the first non-digit, so "3x" gives 3. Zero means not a quantity.
    return !negative && value >= 1 && value <= till::maxQuantity ? value : 0;
}

bool hasControlBytes(const STRING& text) {
    for (const char* p = text.c_str(); *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return true;
    return false;
}

void checkCents(double amount, const STRING& label) {
    if (!till::isWholeCents(amount))
        throw ApplicationError(label + ": nur ganze Cent (höchstens zwei Nachkommastellen)"_ansi);
}

void checkCents(const db::DataSet& record) {
    for (int i = 0; i < record.fieldCount(); ++i) {
        const db::Field& field = record.field(i);
        // Only stored currency fields with a value are checked; calculated and lookup fields are
        // skipped.
        if (field.fieldKind() == db::fkData && field.dataType() == db::ftCurrency && !field.isNull())
            checkCents(field.asCurrency(), field.displayLabel());
    }
}

STRING moneyText(double amount) {
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text - 1, amount, std::chars_format::fixed, 2);
    *end = 0;
    return STRING(text);
}

int findAccountId(const STRING& code) {
    db::Query query;
    // An empty code matches accounts whose CODE is null or empty.
    if (code.isEmpty()) {
        query.setSQL("select ID from MITARBEITER where CODE is null or CODE = '' order by ID");
    } else {
        query.setSQL("select ID from MITARBEITER where CODE = :code order by ID");
        query.paramByName("code").setAsString(code);
    }
    const db::Value id = firstValue(query);
    // The lowest ID wins among duplicates; -1 means none.
    return id.isNull() ? -1 : static_cast<int>(db::valueAsInteger(id));
}

void setUpTable(db::Table& table, const char* componentName, const char* tableName, const char* indexName) {
    table.setName(componentName);
    table.setDatabaseName(tillDatabaseName);
    table.setTableName(tableName);
    table.setIndexName(indexName);
}

void setUpQuery(db::Query& query, const char* componentName, std::initializer_list<const char*> lines) {
    query.setName(componentName);
    query.setDatabaseName(tillDatabaseName);
    for (const char* line : lines)
        query.addSQL(line);
}

void keepTillRules(db::Table& table) {
    // Gives a table the same ID-on-insert and flush-after-post rules that Sale sets up for its own
    // tables.
    table.afterInsert = [&table](db::DataSet&) { takeNextId(table); };
    table.afterPost = [&table](db::DataSet&) { table.flushBuffers(); };
}
