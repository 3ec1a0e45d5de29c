// The inventory corrections of a stocktaking, on both engines.
#include "apps/kasse/till/tests/engines.h"
#include "apps/kasse/till/tests/tillrows.h"

#include "apps/kasse/till/Deliveries.h"
#include "platform/db/datetext.h"
#include "platform/db/errors.h"
#include "testsupport/clock.h"

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using namespace vesk;

namespace {

// The counts in id order, "-" for none.
std::string counts() {
    // Reads IST_BESTAND of every article in ID order, so with articles 1 to 4 and none counted the
    // text is "- - - -".
    db::Query query;
    query.setDatabaseName("testdb");
    query.setSQL("select IST_BESTAND from ARTIKEL order by ID");
    std::string text;
    // Each value after the first is preceded by one space; a NULL count shows as "-", any other as
    // its text.
    for (query.open(); !query.eof(); query.next())
        text += (text.empty() ? "" : " ") +
                (query.field(0).isNull() ? std::string("-") : query.field(0).asString().c_str());
    return text;
}

struct Count {
    int article;
    int counted;
};

// Writes each pair's counted value into IST_BESTAND of that article, one update per pair; articles
// not named keep their count.
void setCounts(std::initializer_list<Count> counted) {
    for (const Count& c : counted) {
        const std::string statement = "update ARTIKEL set IST_BESTAND = " + std::to_string(c.counted) +
                                      " where ID = " + std::to_string(c.article);
        exec("testdb", statement.c_str());
    }
}

} // namespace

// Pils 100, Cola none, Wasser 10, Sekt 5 in stock; 5 Cola sold and 2 Wasser
// delivered on 1 May 2024, 19:00 local time.
template <typename Engine> class Stocktaking : public TillTest<Engine> {
protected:
    void SetUp() override {
        TillTest<Engine>::SetUp();
        // Stops after a fatal failure in the base set-up, so no rows are written into a database
        // that may not be there.
        if (this->HasFatalFailure()) return;
        // The clock stands at 19:00 on 1 May 2024, an hour after sale 1 and on delivery 1's day.
        test::setClock(test::localInstant(2024, 5, 1, 19));
        exec("testdb", "insert into ARTIKEL (ID, BEZEICHNUNG, BESTAND) values "
                       "(1, 'Pils', 100), (2, 'Cola', NULL), (3, 'Wasser', 10), (4, 'Sekt', 5)");
        exec("testdb", "insert into MITARBEITER (ID, CODE, NAME) values (1, NULL, 'Kasse')");
        exec("testdb", "insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, FERTIG) values "
                       "(1, '2024-05-01 18:00:00', 7.5, 1, 1)");
        // Sale 1 takes 5 Cola from a NULL stock, which the tests then see as an expected stock of
        // -5.
        exec("testdb", "insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (1, 1, 2, 5)");
        exec("testdb", "insert into LIEFERUNG (ID, DATUM, INVENTUR) values (1, '2024-05-01', 0)");
        // Delivery 1 is an ordinary delivery (INVENTUR 0) of 2 Wasser, so Wasser's expected stock
        // is 10 + 2 = 12.
        exec("testdb", "insert into LIEFERUNG_ARTIKEL (ID, LIEFERUNG, ARTIKEL, MENGE) values (1, 1, 3, 2)");
        deliveries = std::make_unique<till::Deliveries>(this->till);
        // Records each delivery ID the deliveries report as written, in call order.
        deliveries->onInventoryWritten = [this](int delivery) { told.push_back(delivery); };
    }

    // Refuses every delivery line of the article, as a full disk or a broken connection would.
    void refuseLinesOf(int article) {
        // The trigger's condition, so that only lines of this article are refused.
        const std::string when = "new.ARTIKEL = " + std::to_string(article);
        // PostgreSQL needs a trigger function that raises the error and a row trigger with a WHEN
        // condition; SQLite raises the abort inside the trigger body.
        if constexpr (Engine::postgres) {
            exec("testdb", "create function refuse() returns trigger language plpgsql as "
                           "$$ begin raise exception 'refused'; end $$");
            exec("testdb",
                 STRING("create trigger refuse before insert on LIEFERUNG_ARTIKEL for each row when (") +
                     when.c_str() + ") execute function refuse()");
        } else {
            exec("testdb", STRING("create trigger refuse before insert on LIEFERUNG_ARTIKEL when ") +
                               when.c_str() + " begin select raise(abort, 'refused'); end");
        }
    }

    // Drops the trigger made by refuseLinesOf; PostgreSQL names the table in DROP TRIGGER, SQLite
    // does not.
    void allowLines() {
        if constexpr (Engine::postgres)
            exec("testdb", "drop trigger refuse on LIEFERUNG_ARTIKEL");
        else
            exec("testdb", "drop trigger refuse");
    }

    int stock(int article) { return articleStock(article); }

    std::unique_ptr<till::Deliveries> deliveries;
    std::vector<int> told;
};
TYPED_TEST_SUITE(Stocktaking, engines::All, engines::Names);

TYPED_TEST(Stocktaking, EachDifferenceIsALineOfOneInventoryDeliveryOfToday) {
    setCounts({{1, 90}, {2, 3}, {3, 12}});
    this->deliveries->transferInventory();
    // In name order: Cola 3 of -5 expected, Pils 90 of 100; Wasser's count is right.
    EXPECT_EQ(deliveryLines("testdb"), "1:3x2 2I:2x8 2I:1x-10");
    // The new delivery's date is today's whole day: the day number with its fraction floored away.
    EXPECT_EQ(deliveryDate("testdb", 2), std::floor(Clock::nowDays()));
    // Indexed by article ID, 0 unused: Pils, Cola and Wasser now hold their counts, while Sekt,
    // not counted, keeps 5.
    const int counted[] = {0, 90, 3, 12, 5};
    for (int article : {1, 2, 3, 4})
        EXPECT_EQ(this->stock(article), counted[article]) << article;
    EXPECT_EQ(counts(), "- - - -");
    // The callback is told once, with the new delivery 2.
    EXPECT_EQ(this->told, std::vector<int>{2});
}

// The inventory stores its date in the one form of every date-time written; a
// day stored in the short form of older versions still takes the day's lines.
TYPED_TEST(Stocktaking, TheInventoryDateIsStoredInTheOneForm) {
    setCounts({{1, 90}});
    this->deliveries->transferInventory();
    // The day as date text, from today's day number without its fraction.
    const std::string day = vesk::db::isoDateText(std::floor(Clock::nowDays()));
    // Either way the stored time of day is midnight; SQLite's text of the value also shows
    // milliseconds.
    if constexpr (TypeParam::postgres)
        EXPECT_EQ(scalar("testdb", "select cast(DATUM as varchar(40)) from LIEFERUNG where ID = 2"),
                  day + " 00:00:00");
    else
        EXPECT_EQ(scalar("testdb", "select 'text ' || DATUM from LIEFERUNG where ID = 2"),
                  "text " + day + " 00:00:00.000");
    // Delivery 3 is an inventory of the same day stored as the day alone; Cola's correction of 3 -
    // (-5) = 8 then lands on 3, neither on 2 nor on a new delivery.
    exec("testdb",
         STRING("insert into LIEFERUNG (ID, DATUM, INVENTUR) values (3, '") + day.c_str() + "', 1)");
    setCounts({{2, 3}});
    this->deliveries->transferInventory();
    EXPECT_EQ(deliveryLines("testdb"), "1:3x2 2I:1x-10 3I:2x8");
}

TYPED_TEST(Stocktaking, RightCountsOnlyClearTheCount) {
    // First with nothing counted, then with counts equal to the expected stock (Pils 100, Wasser
    // 10 + 2 = 12); neither pass writes a delivery or a line.
    for (const bool anyCounted : {false, true}) {
        if (anyCounted) setCounts({{1, 100}, {3, 12}});
        this->deliveries->transferInventory();
        EXPECT_EQ(deliveryLines("testdb"), "1:3x2") << anyCounted;
        EXPECT_EQ(scalar("testdb", "select count(*) from LIEFERUNG"), "1") << anyCounted;
        EXPECT_EQ(counts(), "- - - -") << anyCounted;
    }
    // No delivery was written in either pass, so the callback was never called.
    EXPECT_TRUE(this->told.empty());
}

TYPED_TEST(Stocktaking, TheCorrectionsOfADayShareItsInventoryDelivery) {
    setCounts({{1, 90}});
    this->deliveries->transferInventory();
    // A delivery of goods later that day takes no corrections.
    exec("testdb", "insert into LIEFERUNG (ID, DATUM, INVENTUR) values (3, '2024-05-01', 0)");
    test::setClock(test::localInstant(2024, 5, 1, 23, 30));
    setCounts({{1, 88}});
    this->deliveries->transferInventory();
    // Pils now holds 90, so a count of 88 is a correction of -2.
    EXPECT_EQ(deliveryLines("testdb"), "1:3x2 2I:1x-10 2I:1x-2");
    // After midnight it is a new day: its inventory delivery takes the next ID, 4, with 89 - 88 =
    // 1.
    test::setClock(test::localInstant(2024, 5, 2, 0, 30));
    setCounts({{1, 89}});
    this->deliveries->transferInventory();
    EXPECT_EQ(deliveryLines("testdb"), "1:3x2 2I:1x-10 2I:1x-2 4I:1x1");
    EXPECT_EQ(deliveryDate("testdb", 4), deliveryDate("testdb", 2) + 1);
    EXPECT_EQ(this->stock(1), 89);
    // Told once per transfer, with the delivery each transfer wrote to.
    EXPECT_EQ(this->told, (std::vector<int>{2, 2, 4}));
}

TYPED_TEST(Stocktaking, ARefusedLineLeavesNothingHalfWritten) {
    // Cola's line and the new delivery are written before Pils's is refused.
    this->refuseLinesOf(1);
    setCounts({{1, 90}, {2, 3}});
    // The trigger's error reaches the caller as a DatabaseError.
    EXPECT_THROW(this->deliveries->transferInventory(), db::DatabaseError);
    // Neither the new delivery nor Cola's line remains: the whole transfer is undone.
    EXPECT_EQ(deliveryLines("testdb"), "1:3x2");
    EXPECT_EQ(scalar("testdb", "select count(*) from LIEFERUNG"), "1");
    // The counts stay as entered, so the same transfer can be run again.
    EXPECT_EQ(counts(), "90 3 - -");
    EXPECT_EQ(this->stock(2), -5);
    // No transaction is left open on the till's database after the failure.
    EXPECT_FALSE(this->till.inTransaction());
    EXPECT_TRUE(this->told.empty());

    // With the refusal gone the same counts go through.
    this->allowLines();
    // The retry gives the same lines as a transfer that never failed, again under delivery 2.
    this->deliveries->transferInventory();
    EXPECT_EQ(deliveryLines("testdb"), "1:3x2 2I:2x8 2I:1x-10");
    EXPECT_EQ(this->told, std::vector<int>{2});
}
