#include "apps/kasse/till/Deliveries.h"

#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/charset.h"
#include "core/datetime.h"
#include "dbtools/export/nextkey.h"
#include "platform/db/driver.h"
#include "platform/db/errors.h"

#include <cmath>

using namespace vesk;

namespace till {

namespace {

void setUp(db::Query& query, const char* name, const STRING& databaseName, const char* sql) {
    query.setName(name);
    query.setDatabaseName(databaseName);
    query.setSQL(sql);
}

// While it lives, a reconnect shows no notice of its own: the transfer's one
// message says what a lost connection cost.
class QuietReconnects {
public:
    QuietReconnects() : notice(db::Database::setRestoredNotice(nullptr)) {}
    QuietReconnects(const QuietReconnects&) = delete;
    QuietReconnects& operator=(const QuietReconnects&) = delete;
    ~QuietReconnects() { db::Database::setRestoredNotice(std::move(notice)); }

private:
    db::Database::RestoredNotice notice;
};

// Each step on its own: with the server away any of them may fail, and the
// error that ended the transfer is the one to report.
template <typename Step> void attempt(Step step) {
    try {
        step();
    } catch (...) {
    }
}

double today() {
    return std::floor(Clock::nowDays());
}

} // namespace

Deliveries::Deliveries(db::Database& database) : database(database) {
    const STRING& name = database.databaseName();
    setUp(QueryInventur, "QueryInventur", name,
          "select ID, IST_BESTAND from ARTIKEL where IST_BESTAND is not null order by BEZEICHNUNG, ID");
    setUp(QueryLieferung, "QueryLieferung", name,
          "select max(ID) from LIEFERUNG where INVENTUR = 1 and DATUM >= :today");
    setUp(QueryNeueLieferung, "QueryNeueLieferung", name,
          "insert into LIEFERUNG (ID, DATUM, INVENTUR) values (:id, :today, :inventur)");
    setUp(QueryLieferungArtikel, "QueryLieferungArtikel", name,
          "insert into LIEFERUNG_ARTIKEL (ID, LIEFERUNG, ARTIKEL, MENGE) values (:id, :delivery, :article, "
          ":quantity)");
    setUp(QueryIstBestand, "QueryIstBestand", name, "update ARTIKEL set IST_BESTAND = NULL where ID = :id");
}

void Deliveries::transferInventory() {
    // Closed since, it is opened again, as each of the statements would.
    database.open();
    const QuietReconnects quiet;
    const auto undo = [this] {
        attempt([this] { QueryInventur.close(); });
        attempt([this] { database.rollback(); });
    };
    int delivery = 0;
    try {
        database.startTransaction();
        delivery = writeDifferences();
        database.commit();
    } catch (const db::ConnectionLost& lost) {
        undo();
        throw ApplicationError(
            "Die Inventur wurde nicht gespeichert. Sie kann erneut ausgeführt werden, "_ansi
            "sobald die Datenbank wieder erreichbar ist.\n" +
            lost.reason());
    } catch (...) {
        undo();
        throw;
    }
    database.connection().flush();
    if (delivery != 0 && onInventoryWritten) onInventoryWritten(delivery);
}

// The inventory delivery that took the lines; 0 when every count was right.
int Deliveries::writeDifferences() {
    int delivery = 0;
    for (QueryInventur.open(); !QueryInventur.eof(); QueryInventur.next()) {
        const int id = QueryInventur.field(0).asInteger();
        // Sales and deliveries since the count are part of the expected stock.
        const int difference = QueryInventur.field(1).asInteger() - articleStock(id);
        if (difference != 0) {
            if (delivery == 0) delivery = inventoryDelivery();
            addInventoryLine(delivery, id, difference);
        }
        QueryIstBestand.paramByName("id").setAsInteger(id);
        QueryIstBestand.execSQL();
    }
    QueryInventur.close();
    return delivery;
}

// The corrections of one day share the day's newest inventory delivery.
int Deliveries::inventoryDelivery() {
    QueryLieferung.paramByName("today").setAsDate(today());
    QueryLieferung.open();
    const int found = QueryLieferung.field(0).asInteger();
    QueryLieferung.close();
    if (found != 0) return found;
    const int id = nextKey(database.databaseName(), "LIEFERUNG", "ID");
    QueryNeueLieferung.paramByName("id").setAsInteger(id);
    // Stored in the one form every date-time is written in; the search above
    // takes a date alone, which also meets days stored in the short form.
    QueryNeueLieferung.paramByName("today").setAsDateTime(today());
    QueryNeueLieferung.paramByName("inventur").setAsBoolean(true);
    QueryNeueLieferung.execSQL();
    return id;
}

void Deliveries::addInventoryLine(int delivery, int articleId, int quantity) {
    QueryLieferungArtikel.paramByName("id").setAsInteger(
        nextKey(database.databaseName(), "LIEFERUNG_ARTIKEL", "ID"));
    QueryLieferungArtikel.paramByName("delivery").setAsInteger(delivery);
    QueryLieferungArtikel.paramByName("article").setAsInteger(articleId);
    QueryLieferungArtikel.paramByName("quantity").setAsInteger(quantity);
    QueryLieferungArtikel.execSQL();
}

} // namespace till
