// The data-set model's contract, run on each engine.

#include "testsupport/db/engines.h"

#include "platform/db/catalog.h"
#include "platform/db/datetext.h"
#include "platform/db/errors.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/db/tilllock.h"

#include "core/charset.h"
#include "core/numbers.h"

#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::db;

// Joins with commas between parts and none at the end: {"a","b"} gives "a,b", and an empty vector
// gives "".
inline std::string joined(const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& p : parts)
        s += (s.empty() ? "" : ",") + p;
    return s;
}

// Returns the text of a LibraryException that the action raises, or "(nothing raised)". The tests
// compare DatabaseError texts through it, so those must reach this handler; other exception types
// pass straight through to the test.
inline std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const LibraryException& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// Fixture for the contract, run once per engine listed in engines::All. EngineTest supplies the
// database and the postgres flag. SetUp creates ARTIKEL, VERKAUF and VERKAUF_ARTIKEL with their
// secondary indexes, which the helpers below fill.
template <typename Engine> class Contract : public EngineTest<Engine> {
protected:
    void SetUp() override {
        EngineTest<Engine>::SetUp();
        // If the base SetUp failed fatally there is no usable database, so creating the tables is
        // skipped.
        if (this->HasFatalFailure()) return;
        for (const char* sql : {
                 "CREATE TABLE ARTIKEL (ID INTEGER NOT NULL PRIMARY KEY, BEZEICHNUNG VARCHAR(255) NOT NULL, "
                 "PREIS FLOAT, CODE VARCHAR(64), DATUM TIMESTAMP)",
                 "CREATE INDEX ARTIKEL_NAME_IDX ON ARTIKEL (BEZEICHNUNG)",
                 "CREATE INDEX ARTIKEL_CODE_IDX ON ARTIKEL (CODE)",
                 "CREATE TABLE VERKAUF (ID INTEGER NOT NULL PRIMARY KEY, DATUM TIMESTAMP NOT NULL, "
                 "GESAMTPREIS FLOAT, FERTIG INTEGER)",
                 "CREATE INDEX VERKAUF_DATUM_IDX ON VERKAUF (DATUM)",
                 "CREATE TABLE VERKAUF_ARTIKEL (ID INTEGER NOT NULL PRIMARY KEY, VERKAUF INTEGER NOT NULL, "
                 "ARTIKEL INTEGER NOT NULL, MENGE INTEGER NOT NULL)",
                 "CREATE INDEX VERKAUF_ARTIKEL_VERKAUF_IDX ON VERKAUF_ARTIKEL (VERKAUF)",
             })
            exec("testdb", sql);
    }

    // With no code the parameter is cleared, so CODE is stored as NULL; the tests of NULL ordering
    // and key search rely on such rows.
    void addArticle(int id, const char* name, double price, const char* code = nullptr) {
        Query q;
        q.setDatabaseName("testdb");
        q.setSQL("insert into ARTIKEL (ID, BEZEICHNUNG, PREIS, CODE) values (:id, :name, :price, :code)");
        q.paramByName("id").setAsInteger(id);
        q.paramByName("name").setAsString(name);
        q.paramByName("price").setAsFloat(price);
        if (code)
            q.paramByName("code").setAsString(code);
        else
            q.paramByName("code").clear();
        q.execSQL();
    }

    // day is a day count stored as the timestamp DATUM, and FERTIG always starts at 0.
    void addSale(int id, double day, double total) {
        Query q;
        q.setDatabaseName("testdb");
        q.setSQL("insert into VERKAUF (ID, DATUM, GESAMTPREIS, FERTIG) values (:id, :datum, :total, 0)");
        q.paramByName("id").setAsInteger(id);
        q.paramByName("datum").setAsDateTime(day);
        q.paramByName("total").setAsFloat(total);
        q.execSQL();
    }

    // All four values are integers, so the statement is built as literal text with no parameters.
    void addLine(int id, int sale, int article, int quantity) {
        exec("testdb", ("insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (" +
                        std::to_string(id) + ", " + std::to_string(sale) + ", " + std::to_string(article) +
                        ", " + std::to_string(quantity) + ")")
                           .c_str());
    }

    // An empty index name orders the table by its primary key.
    void openTable(Table& t, const char* name, const char* index = "") {
        t.setDatabaseName("testdb");
        t.setTableName(name);
        t.setIndexName(index);
        t.open();
    }

    // Records the events of a data set by name.
    void record(DataSet& ds) {
        // log(name) builds a handler that appends name to events. Every name is a string literal,
        // so keeping the pointer is enough.
        auto log = [this](const char* name) { return [this, name](DataSet&) { events.push_back(name); }; };
        ds.beforeOpen = log("beforeOpen");
        ds.afterOpen = log("afterOpen");
        ds.beforeClose = log("beforeClose");
        ds.afterClose = log("afterClose");
        ds.beforeInsert = log("beforeInsert");
        ds.afterInsert = log("afterInsert");
        ds.beforeEdit = log("beforeEdit");
        ds.afterEdit = log("afterEdit");
        ds.beforePost = log("beforePost");
        ds.afterPost = log("afterPost");
        ds.beforeCancel = log("beforeCancel");
        ds.afterCancel = log("afterCancel");
        ds.beforeDelete = log("beforeDelete");
        ds.afterDelete = log("afterDelete");
        ds.beforeScroll = log("beforeScroll");
        ds.afterScroll = log("afterScroll");
        ds.beforeRefresh = log("beforeRefresh");
        ds.afterRefresh = log("afterRefresh");
        ds.onNewRecord = log("onNewRecord");
    }

    std::vector<std::string> events;
};
TYPED_TEST_SUITE(Contract, engines::All, engines::Names);

// Each case gets a new Table on articles 1 and 2 and is checked against the exact sequence of
// events. A move that cannot happen fires beforeScroll without afterScroll, as the "next at the
// end" case shows. Cancelling an insert scrolls back, while cancelling an edit does not.
TYPED_TEST(Contract, EventsComeInTheVclOrder) {
    this->addArticle(1, "Bier", 2.5);
    this->addArticle(2, "Cola", 1.5);
    struct Case {
        const char* what;
        std::function<void(Table&)> action;
        const char* expected;
    };
    std::vector<Case> cases = {
        {"open", [](Table&) {}, "beforeOpen,afterOpen,afterScroll"},
        {"next", [](Table& t) { t.next(); }, "beforeScroll,afterScroll"},
        {"next at the end",
         [](Table& t) {
             t.last();
             t.next();
             t.next();
         },
         "beforeScroll,afterScroll,beforeScroll,beforeScroll"},
        {"insert", [](Table& t) { t.insert(); },
         "beforeInsert,beforeScroll,onNewRecord,afterInsert,afterScroll"},
        {"post",
         [](Table& t) {
             t.insert();
             t.fieldByName("ID").setAsInteger(3);
             t.fieldByName("BEZEICHNUNG").setAsString("Wasser");
             t.post();
         },
         "beforeInsert,beforeScroll,onNewRecord,afterInsert,afterScroll,beforePost,afterPost"},
        {"cancel an insert",
         [](Table& t) {
             t.insert();
             t.cancel();
         },
         "beforeInsert,beforeScroll,onNewRecord,afterInsert,afterScroll,beforeCancel,beforeScroll,"
         "afterCancel,afterScroll"},
        {"cancel an edit",
         [](Table& t) {
             t.edit();
             t.cancel();
         },
         "beforeEdit,afterEdit,beforeCancel,afterCancel"},
        {"edit and post",
         [](Table& t) {
             t.edit();
             t.fieldByName("PREIS").setAsFloat(3);
             t.post();
         },
         "beforeEdit,afterEdit,beforePost,afterPost"},
        {"delete", [](Table& t) { t.deleteRecord(); }, "beforeDelete,beforeScroll,afterDelete,afterScroll"},
        {"moving posts a modified record",
         [](Table& t) {
             t.edit();
             t.fieldByName("PREIS").setAsFloat(4);
             t.next();
         },
         "beforeEdit,afterEdit,beforePost,afterPost,beforeScroll,afterScroll"},
        {"moving cancels an unmodified insert",
         [](Table& t) {
             t.insert();
             t.first();
         },
         "beforeInsert,beforeScroll,onNewRecord,afterInsert,afterScroll,beforeCancel,beforeScroll,"
         "afterCancel,afterScroll,beforeScroll,afterScroll"},
        {"refresh", [](Table& t) { t.refresh(); }, "beforeRefresh,afterRefresh"},
        {"close", [](Table& t) { t.close(); }, "beforeClose,afterClose"},
    };
    for (const Case& c : cases) {
        // The "post" case writes article 3; deleting every ID above 2 returns each case to the
        // same two rows.
        exec("testdb", "delete from ARTIKEL where ID > 2");
        Table t;
        this->record(t);
        this->openTable(t, "ARTIKEL");
        // Events from opening are cleared, except in the "open" case, so each expected string
        // holds only the action's own events.
        if (std::string(c.what) != "open") this->events.clear();
        c.action(t);
        EXPECT_EQ(joined(this->events), c.expected) << c.what;
        this->events.clear();
    }
}

TYPED_TEST(Contract, AThrowInABeforeEventLeavesTheRecordAsItWas) {
    this->addArticle(1, "Bier", 2.5);
    Table t;
    this->openTable(t, "ARTIKEL");
    // A handler that throws in a before-event stops the action: the record stays in insert with
    // its values, and no row reaches the table.
    t.beforePost = [](DataSet&) { throw DatabaseError("refused"); };
    t.insert();
    t.fieldByName("ID").setAsInteger(2);
    t.fieldByName("BEZEICHNUNG").setAsString("Cola");
    EXPECT_EQ(errorOf([&] { t.post(); }), "refused");
    EXPECT_EQ(t.state(), dsInsert);
    EXPECT_EQ(t.fieldByName("BEZEICHNUNG").asString(), "Cola");
    EXPECT_EQ(scalar("testdb", "select count(*) from ARTIKEL"), "1");

    t.beforePost = nullptr;
    t.post();
    EXPECT_EQ(scalar("testdb", "select count(*) from ARTIKEL"), "2");

    // A refused delete keeps the row, and a refused edit leaves the state at browse.
    t.beforeDelete = [](DataSet&) { throw DatabaseError("kept"); };
    EXPECT_EQ(errorOf([&] { t.deleteRecord(); }), "kept");
    EXPECT_EQ(scalar("testdb", "select count(*) from ARTIKEL"), "2");
    t.beforeEdit = [](DataSet&) { throw DatabaseError("no edit"); };
    EXPECT_EQ(errorOf([&] { t.edit(); }), "no edit");
    EXPECT_EQ(t.state(), dsBrowse);
}

TYPED_TEST(Contract, RequiredFieldsRefuseNullAndEmptyTextIsNull) {
    Table t;
    this->openTable(t, "ARTIKEL");
    // Empty text counts as NULL, so the required check fails and names the field by its display
    // label. The empty CODE is stored as NULL and reads back as null.
    t.fieldByName("BEZEICHNUNG").setRequired(true).setDisplayLabel("Bezeichnung");
    t.insert();
    t.fieldByName("ID").setAsInteger(1);
    t.fieldByName("BEZEICHNUNG").setAsString("");
    EXPECT_EQ(errorOf([&] { t.post(); }), "Field 'Bezeichnung' must have a value");
    t.fieldByName("BEZEICHNUNG").setAsString("Bier");
    t.fieldByName("CODE").setAsString("");
    t.post();
    EXPECT_EQ(scalar("testdb", "select count(*) from ARTIKEL where CODE is null"), "1");
    EXPECT_TRUE(t.fieldByName("CODE").isNull());
}

TYPED_TEST(Contract, EditOnAnEmptySetInserts) {
    Table t;
    this->record(t);
    this->openTable(t, "ARTIKEL");
    EXPECT_TRUE(t.isEmpty());
    EXPECT_TRUE(t.eof() && t.bof());
    this->events.clear();
    // On an empty set, edit turns into an insert and fires the insert events.
    t.edit();
    EXPECT_EQ(t.state(), dsInsert);
    EXPECT_EQ(joined(this->events), "beforeInsert,beforeScroll,onNewRecord,afterInsert,afterScroll");
}

TYPED_TEST(Contract, NavigationReadsWindowsInIndexOrder) {
    // Article i is named A(301-i), so the name index runs opposite to the IDs: row 0 is A001 with
    // ID 300, and the last row is A300 with ID 1.
    for (int i = 1; i <= 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "A%03d", 301 - i);
        this->addArticle(i, name, i);
    }
    Table t;
    this->openTable(t, "ARTIKEL", "ARTIKEL_NAME_IDX");
    EXPECT_TRUE(t.bof());
    EXPECT_EQ(t.fieldByName("BEZEICHNUNG").asString(), "A001");
    int n = 1;
    while (true) {
        // The loop counts the records. The final next hits eof and keeps the last record, so the
        // cursor stays on A300 at recNo 300.
        t.next();
        if (t.eof()) break;
        ++n;
    }
    EXPECT_EQ(n, 300);
    EXPECT_EQ(t.fieldByName("BEZEICHNUNG").asString(), "A300");
    EXPECT_EQ(t.recNo(), 300);
    // moveBy returns how many records it actually moved: 299 from A300 back to A001.
    EXPECT_EQ(t.moveBy(-299), 299);
    EXPECT_EQ(t.fieldByName("BEZEICHNUNG").asString(), "A001");
    t.prior();
    EXPECT_TRUE(t.bof());
    // last sets eof and stays on the last record, which has ID 1.
    t.last();
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.fieldByName("ID").asInteger(), 1);
    EXPECT_EQ(t.recordCount(), 300);
    EXPECT_EQ(t.recNo(), 300);

    // The grid reads any row by number and the cursor stays.
    EXPECT_EQ(t.rowCount(), 300);
    // rowValue takes 0-based row numbers: row 150 is A151. activeRow is recNo minus one, and
    // reading far rows leaves the cursor on A300.
    EXPECT_EQ(t.rowValue(0, t.fieldByName("BEZEICHNUNG")).text(), "A001");
    EXPECT_EQ(t.rowValue(150, t.fieldByName("BEZEICHNUNG")).text(), "A151");
    EXPECT_EQ(t.rowValue(298, t.fieldByName("BEZEICHNUNG")).text(), "A299");
    EXPECT_EQ(t.activeRow(), 299);
    EXPECT_EQ(t.fieldByName("BEZEICHNUNG").asString(), "A300");

    // The blank inserted row takes the active row's place and pushes A300 down to row 300.
    t.insert();
    EXPECT_EQ(t.rowCount(), 301);
    EXPECT_EQ(t.activeRow(), 299);
    EXPECT_TRUE(t.rowValue(299, t.fieldByName("BEZEICHNUNG")).isNull());
    EXPECT_EQ(t.rowValue(300, t.fieldByName("BEZEICHNUNG")).text(), "A300");
}

// Codes b, B, a and NULL. By code point NULL comes first, then "B" (0x42) before "a" (0x61) before
// "b", so the names read c, B, a, b. Walking backwards from last appends the reverse.
TYPED_TEST(Contract, TextOrdersByCodePointAndNullComesFirst) {
    this->addArticle(1, "b", 1, "b");
    this->addArticle(2, "B", 1, "B");
    this->addArticle(3, "a", 1, "a");
    this->addArticle(4, "c", 1);
    Table t;
    this->openTable(t, "ARTIKEL", "ARTIKEL_CODE_IDX");
    std::string order;
    for (t.first(); !t.eof(); t.next())
        order += std::string(t.fieldByName("BEZEICHNUNG").asString().c_str());
    EXPECT_EQ(order, "cBab");
    for (t.last(); !t.bof(); t.prior())
        order += std::string(t.fieldByName("BEZEICHNUNG").asString().c_str());
    EXPECT_EQ(order, "cBabbaBc");
}

// Codes are NULL, "1", "20001" and "30002". An empty value searches as NULL and lands on ID 1. "2"
// and "25" land on the first code not below them, "20001" and "30002".
TYPED_TEST(Contract, KeySearchWithNullAndEmptyCodes) {
    this->addArticle(1, "Kasse", 0);
    this->addArticle(2, "Inventur", 0, "1");
    this->addArticle(3, "Karl", 0, "20001");
    this->addArticle(4, "Berta", 0, "30002");
    Table t;
    this->openTable(t, "ARTIKEL", "ARTIKEL_CODE_IDX");
    t.last();
    struct Case {
        const char* code;
        int expectedId;
    };
    std::vector<Case> cases = {{"", 1}, {"1", 2}, {"2", 3}, {"20001", 3}, {"25", 4}};
    for (const Case& c : cases) {
        t.findNearest({Value(c.code)});
        EXPECT_EQ(t.fieldByName("ID").asInteger(), c.expectedId) << c.code;
    }
    // "4" sorts after every code: findNearest ends at eof, with the last record, ID 4, current.
    t.findNearest({Value("4")});
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.fieldByName("ID").asInteger(), 4);
    t.first();
    EXPECT_TRUE(t.findKey({Value("30002")}));
    EXPECT_EQ(t.fieldByName("ID").asInteger(), 4);
    // A failed findKey leaves the cursor where it was, and an empty value finds the NULL-code row
    // exactly.
    EXPECT_FALSE(t.findKey({Value("3")}));
    EXPECT_EQ(t.fieldByName("ID").asInteger(), 4);
    EXPECT_TRUE(t.findKey({Value("")}));
    EXPECT_EQ(t.fieldByName("ID").asInteger(), 1);

    // After setKey, assigning CODE fills the search key, not the record; gotoKey then moves to the
    // match.
    t.setKey();
    t.fieldByName("CODE").setAsString("20001");
    EXPECT_TRUE(t.gotoKey());
    EXPECT_EQ(t.fieldByName("BEZEICHNUNG").asString(), "Karl");
    // locate searches any field, whatever the index; a failed locate leaves the cursor on ID 4.
    EXPECT_TRUE(t.locate("BEZEICHNUNG", {Value("Berta")}));
    EXPECT_EQ(t.fieldByName("ID").asInteger(), 4);
    EXPECT_FALSE(t.locate("BEZEICHNUNG", {Value("Nobody")}));
    EXPECT_EQ(t.fieldByName("ID").asInteger(), 4);
}

// The index column is NOT NULL: a NULL key comes before every row and matches none.
TYPED_TEST(Contract, KeySearchOnAColumnThatIsNeverNull) {
    // Days are 45000, 45001 and 45001, and DATUM is NOT NULL.
    this->addSale(1, 45000, 1);
    this->addSale(2, 45001, 2);
    this->addSale(3, 45001, 3);
    Table t;
    this->openTable(t, "VERKAUF", "VERKAUF_DATUM_IDX");
    t.last();
    t.findNearest({Value()});
    EXPECT_EQ(t.fieldByName("ID").asInteger(), 1);
    EXPECT_FALSE(t.findKey({Value()}));
    EXPECT_EQ(t.fieldByName("ID").asInteger(), 1);
    // Of the two sales on 45001, the nearest search lands on the first in index order, ID 2, at
    // recNo 2. The backward walk then reads 3, 2, 1.
    t.findNearest({Value(DayCount{45001})});
    EXPECT_EQ(t.fieldByName("ID").asInteger(), 2);
    EXPECT_EQ(t.recNo(), 2);
    t.last();
    EXPECT_EQ(t.recNo(), 3);
    std::string order;
    for (; !t.bof(); t.prior())
        order += std::to_string(t.fieldByName("ID").asInteger());
    EXPECT_EQ(order, "321");
}

TYPED_TEST(Contract, MasterDetailFollowsTheMasterAndFillsTheLink) {
    this->addSale(1, 45000, 0);
    this->addSale(2, 45001, 0);
    this->addLine(1, 1, 10, 1);
    this->addLine(2, 1, 11, 2);
    this->addLine(3, 2, 12, 3);
    Table sales, lines;
    this->openTable(sales, "VERKAUF", "VERKAUF_DATUM_IDX");
    lines.setDatabaseName("testdb");
    lines.setTableName("VERKAUF_ARTIKEL");
    lines.setIndexName("VERKAUF_ARTIKEL_VERKAUF_IDX");
    lines.setMasterSource(&sales);
    lines.setMasterFields("ID");
    std::vector<int> scrolledTo;
    lines.afterScroll = [&](DataSet& ds) { scrolledTo.push_back(ds.fieldByName("ID").asInteger()); };
    lines.open();
    EXPECT_EQ(lines.recordCount(), 2);
    sales.next();
    EXPECT_EQ(lines.recordCount(), 1);
    EXPECT_EQ(lines.fieldByName("ARTIKEL").asInteger(), 12);
    EXPECT_EQ(scrolledTo, (std::vector<int>{1, 3}));

    // The insert fills the link field VERKAUF with the master's ID, 2. Moving the master then
    // posts the filled-in line, and the detail follows to sale 1's two lines.
    lines.insert();
    EXPECT_EQ(lines.fieldByName("VERKAUF").asInteger(), 2);
    lines.fieldByName("ID").setAsInteger(4);
    lines.fieldByName("ARTIKEL").setAsInteger(13);
    lines.fieldByName("MENGE").setAsInteger(1);
    sales.first();
    EXPECT_EQ(scalar("testdb", "select VERKAUF from VERKAUF_ARTIKEL where ID = 4"), "2");
    EXPECT_EQ(lines.recordCount(), 2);

    // A master in insert has no rows behind it, so the detail is empty until the cancel returns to
    // sale 1.
    sales.insert();
    sales.fieldByName("ID").setAsInteger(3);
    EXPECT_TRUE(lines.isEmpty());
    sales.cancel();
    EXPECT_EQ(lines.recordCount(), 2);

    lines.emptyTable();
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(scalar("testdb", "select count(*) from VERKAUF_ARTIKEL"), "2");
    lines.close();
    lines.emptyTable();
    EXPECT_EQ(scalar("testdb", "select count(*) from VERKAUF_ARTIKEL"), "0");
}

TYPED_TEST(Contract, LookupAndCalculatedFieldsForEveryRow) {
    this->addArticle(10, "Bier", 2.5);
    this->addArticle(11, "Cola", 1.5);
    this->addSale(1, 45000, 0);
    this->addLine(1, 1, 10, 2);
    this->addLine(2, 1, 11, 3);
    this->addLine(3, 1, 99, 1);
    Table articles;
    this->openTable(articles, "ARTIKEL");
    // The query declares its fields before opening: PREIS as currency, plus a calculated BEZ_PREIS
    // that shows the price with two decimals, as in "Bier (2.50)".
    Query prices;
    prices.setDatabaseName("testdb");
    prices.setSQL("select ID, BEZEICHNUNG, PREIS from ARTIKEL");
    prices.addField("ID", ftInteger);
    prices.addField("BEZEICHNUNG", ftString, 255);
    prices.addField("PREIS", ftCurrency);
    prices.addCalcField("BEZ_PREIS", ftString, 128);
    prices.onCalcFields = [](DataSet& ds) {
        STRING price = formatFloat(ds.fieldByName("PREIS").asFloat(), 0, 2, 0);
        ds.fieldByName("BEZ_PREIS")
            .setAsString(ds.fieldByName("BEZEICHNUNG").asString() + " (" + price + ")");
    };
    prices.open();

    Table lines;
    // AT_BEZ looks up ARTIKEL against ID in the prices query and returns its BEZ_PREIS. NAME does
    // the same against the articles table. SUMME is the price times MENGE.
    lines.addField("ID", ftInteger);
    lines.addField("ARTIKEL", ftInteger);
    lines.addField("MENGE", ftInteger);
    lines.addLookupField("AT_BEZ", ftString, 64, "ARTIKEL", prices, "ID", "BEZ_PREIS");
    lines.addLookupField("NAME", ftString, 64, "ARTIKEL", articles, "ID", "BEZEICHNUNG");
    lines.addCalcField("SUMME", ftFloat);
    int calculated = 0;
    // The count shows onCalcFields runs once per row read, three rows in all, even though several
    // fields of rows 0 and 1 are read.
    lines.onCalcFields = [&](DataSet& ds) {
        ++calculated;
        double price = valueAsFloat(prices.lookup("ID", {ds.fieldByName("ARTIKEL").value()}, "PREIS"));
        ds.fieldByName("SUMME").setAsFloat(price * ds.fieldByName("MENGE").asInteger());
    };
    this->openTable(lines, "VERKAUF_ARTIKEL");
    Field& bez = lines.fieldByName("AT_BEZ");
    EXPECT_EQ(lines.rowValue(0, bez).text(), "Bier (2.50)");
    EXPECT_EQ(lines.rowValue(1, bez).text(), "Cola (1.50)");
    EXPECT_TRUE(lines.rowValue(2, bez).isNull());
    EXPECT_EQ(lines.rowValue(1, lines.fieldByName("NAME")).text(), "Cola");
    EXPECT_DOUBLE_EQ(valueAsFloat(lines.rowValue(0, lines.fieldByName("SUMME"))), 5.0);
    EXPECT_DOUBLE_EQ(valueAsFloat(lines.rowValue(1, lines.fieldByName("SUMME"))), 4.5);
    EXPECT_EQ(calculated, 3);
    EXPECT_EQ(lines.fieldByName("ID").asInteger(), 1);

    // In edit, changing the key field updates the lookup at once, and a lookup field refuses
    // assignment.
    lines.edit();
    lines.fieldByName("ARTIKEL").setAsInteger(11);
    EXPECT_EQ(bez.asString(), "Cola (1.50)");
    EXPECT_EQ(errorOf([&] { bez.setAsString("x"); }), "Field 'AT_BEZ' cannot be modified");
}

TYPED_TEST(Contract, FilterTextWithADate) {
    // Sales fall a day before the base time, at it, six hours after it and a day after. The first
    // filter keeps only the times after the base, IDs 3 and 4, and moves to ID 3.
    double base = textToDateTime("15.12.2025 12:00:00");
    this->addSale(1, base - 1, 1);
    this->addSale(2, base, 2);
    this->addSale(3, base + 0.25, 3);
    this->addSale(4, base + 1, 4);
    Table t;
    this->openTable(t, "VERKAUF", "VERKAUF_DATUM_IDX");
    EXPECT_EQ(t.recordCount(), 4);
    t.setFilter("DATUM > '15.12.2025 12:00:00'");
    t.setFiltered(true);
    EXPECT_EQ(t.recordCount(), 2);
    EXPECT_EQ(t.fieldByName("ID").asInteger(), 3);
    // A date without a time means midnight. That keeps only the sale of the day before, and
    // GESAMTPREIS = 4 adds ID 4.
    t.setFilter("DATUM <= '15.12.2025' or GESAMTPREIS = 4");
    EXPECT_EQ(t.recordCount(), 2);
    t.setFiltered(false);
    EXPECT_EQ(t.recordCount(), 4);
    t.setFilter("DATUM > '32.12.2025'");
    // The date text is checked when the filter is switched on, not when it is set.
    EXPECT_EQ(errorOf([&] { t.setFiltered(true); }), "'32.12.2025' is not a valid date and time");
}

TYPED_TEST(Contract, FilterCallbackHidesRecords) {
    for (int i = 1; i <= 10; ++i)
        this->addSale(i, 45000 + i, i);
    Table t;
    // The callback keeps IDs divisible by 3, so 3, 6 and 9 of the ten sales. Grid rows and recNo
    // count only the rows it keeps: row 1 is ID 6.
    t.onFilterRecord = [](DataSet& ds, bool& accept) { accept = ds.fieldByName("ID").asInteger() % 3 == 0; };
    this->openTable(t, "VERKAUF", "VERKAUF_DATUM_IDX");
    t.setFiltered(true);
    std::vector<int> seen;
    for (t.first(); !t.eof(); t.next())
        seen.push_back(t.fieldByName("ID").asInteger());
    EXPECT_EQ(seen, (std::vector<int>{3, 6, 9}));
    EXPECT_EQ(t.recordCount(), 3);
    EXPECT_EQ(t.recNo(), 3);
    EXPECT_EQ(valueAsInteger(t.rowValue(1, t.fieldByName("ID"))), 6);
}

TYPED_TEST(Contract, RefreshReadsChangesOfOthers) {
    this->addArticle(1, "Bier", 2.5);
    this->addArticle(2, "Cola", 1.5);
    Table t;
    this->record(t);
    this->openTable(t, "ARTIKEL");
    t.next();
    // A change made by another statement is not seen until refresh, which fires only the refresh
    // events and no scroll.
    exec("testdb", "update ARTIKEL set PREIS = 9 where ID = 2");
    EXPECT_DOUBLE_EQ(t.fieldByName("PREIS").asFloat(), 1.5);
    this->events.clear();
    t.refresh();
    EXPECT_DOUBLE_EQ(t.fieldByName("PREIS").asFloat(), 9.0);
    EXPECT_EQ(joined(this->events), "beforeRefresh,afterRefresh");
    // Once the current row is deleted elsewhere, refresh lands on the remaining row, ID 1.
    exec("testdb", "delete from ARTIKEL where ID = 2");
    t.refresh();
    EXPECT_EQ(t.fieldByName("ID").asInteger(), 1);
}

TYPED_TEST(Contract, ReopeningTheDatabaseKeepsOpenDataSetsOpen) {
    this->addArticle(1, "Bier", 2.5);
    Table open1, closed;
    Query open2;
    this->openTable(open1, "ARTIKEL");
    closed.setDatabaseName("testdb");
    closed.setTableName("ARTIKEL");
    open2.setDatabaseName("testdb");
    open2.setSQL("select * from VERKAUF");
    open2.open();
    exec("testdb", "insert into ARTIKEL (ID, BEZEICHNUNG) values (2, 'Cola')");
    // A reopen keeps active data sets active and makes them read again, so open1 sees the row
    // inserted before it. A data set that was never opened stays closed. Closing the database
    // closes every data set on it.
    this->database->reopen();
    EXPECT_TRUE(this->database->connected());
    EXPECT_TRUE(open1.active());
    EXPECT_TRUE(open2.active());
    EXPECT_FALSE(closed.active());
    EXPECT_EQ(open1.recordCount(), 2);
    exec("testdb", "insert into ARTIKEL (ID, BEZEICHNUNG) values (3, 'Wasser')");
    this->database->session().reopen();
    EXPECT_TRUE(open1.active());
    EXPECT_EQ(open1.recordCount(), 3);
    this->database->close();
    EXPECT_FALSE(open1.active());
    EXPECT_FALSE(open2.active());
}

TYPED_TEST(Contract, TextAndDateTimesRoundTrip) {
    CivilTime when;
    // A time with milliseconds, encoded as a day count.
    when.year = 2025, when.month = 12, when.day = 15, when.hour = 13, when.minute = 45, when.second = 7,
    when.millisecond = 123;
    double days = encodeDayCount(when);
    // Two characters in the ansi charset; the stored length shows they arrive as two characters,
    // not as their encoded bytes.
    STRING text("ä€"_ansi);
    Table t;
    this->openTable(t, "ARTIKEL");
    t.insert();
    t.fieldByName("ID").setAsInteger(1);
    t.fieldByName("BEZEICHNUNG").setAsString(text);
    t.fieldByName("DATUM").setAsDateTime(days);
    t.post();
    EXPECT_EQ(scalar("testdb", "select length(BEZEICHNUNG) from ARTIKEL"), "2");
    Query q;
    q.setDatabaseName("testdb");
    q.setSQL("select BEZEICHNUNG, DATUM from ARTIKEL");
    q.open();
    EXPECT_EQ(q.fieldByName("BEZEICHNUNG").asString(), text);
    EXPECT_EQ(q.fieldByName("DATUM").dataType(), ftDateTime);
    CivilTime back = decodeDayCount(q.fieldByName("DATUM").asDateTime());
    EXPECT_EQ(back.millisecond, 123);
    EXPECT_EQ(back.second, 7);
    EXPECT_EQ(back.day, 15);
    // asString shows day.month.year and the time to the second; the milliseconds survive only in
    // the day count.
    EXPECT_EQ(q.fieldByName("DATUM").asString(), "15.12.2025 13:45:07");
}

// The C locale of a user's language (as Qt sets it) for one scope.
class UserLocale {
public:
    // The current locale name is copied into before first, because a later setlocale may overwrite
    // the text the query returned. setlocale returns null for a locale that is not installed:
    // active then stays false, and the destructor restores the saved locale either way.
    explicit UserLocale(const char* name) : before(std::setlocale(LC_ALL, nullptr)) {
        active = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~UserLocale() { std::setlocale(LC_ALL, before.c_str()); }
    bool active = false;

private:
    std::string before;
};

// Each double must come back bit for bit, including the largest finite double and the smallest
// normal one. A locale with a decimal comma, or Turkish casing of "i" in type names, must change
// neither the values nor the field types.
TYPED_TEST(Contract, NumbersAndTypeNamesMeanTheSameUnderEveryLocale) {
    exec("testdb", "create table MESSWERT (ID integer not null primary key, WERT float, NAME varchar(20), "
                   "ZEIT timestamp)");
    const double values[] = {2.5, 0.1, -1234.5678, 1e-5, 1.7976931348623157e308, 2.2250738585072014e-308};
    for (const char* name : {"de_DE.UTF-8", "tr_TR.UTF-8"}) {
        SCOPED_TRACE(name);
        UserLocale locale(name);
        if (!locale.active) GTEST_SKIP() << name << " is not generated (scripts/setup.sh does it)";
        exec("testdb", "delete from MESSWERT");
        for (int i = 0; i < static_cast<int>(std::size(values)); ++i) {
            Query insert;
            insert.setDatabaseName("testdb");
            insert.setSQL("insert into MESSWERT (ID, WERT, NAME, ZEIT) values (:id, :wert, 'i', :zeit)");
            insert.paramByName("id").setAsInteger(i);
            insert.paramByName("wert").setAsFloat(values[i]);
            insert.paramByName("zeit").setAsDateTime(46000.5);
            insert.execSQL();
        }
        // The literal 2.5 in SQL matches the value bound as a parameter, so the parameter was not
        // sent with a decimal comma.
        EXPECT_EQ(scalar("testdb", "select count(*) from MESSWERT where WERT = 2.5"), "1");
        Table t;
        this->openTable(t, "MESSWERT");
        EXPECT_EQ(t.fieldByName("ID").dataType(), ftInteger);
        EXPECT_EQ(t.fieldByName("WERT").dataType(), ftFloat);
        EXPECT_EQ(t.fieldByName("NAME").dataType(), ftString);
        EXPECT_EQ(t.fieldByName("ZEIT").dataType(), ftDateTime);
        // The table is in primary key order, IDs 0 to 5, so each next meets the values in array
        // order.
        for (double value : values) {
            EXPECT_EQ(t.fieldByName("WERT").asFloat(), value);
            t.next();
        }
        EXPECT_TRUE(t.eof());
    }
}

TYPED_TEST(Contract, QueryParametersAndDeclaredTypes) {
    this->addArticle(10, "Bier", 2.5);
    this->addSale(1, 45000, 0);
    this->addLine(1, 1, 10, 2);
    this->addLine(2, 1, 10, 3);
    Query q;
    q.setDatabaseName("testdb");
    q.setSQL(
        "select ARTIKEL, sum(MENGE) as MENGE from VERKAUF_ARTIKEL\nwhere VERKAUF = :sale and ':no' <> 'x'\n"
        "group by ARTIKEL");
    // ':no' sits inside quotes, so only :sale counts as a parameter. Opening without its value
    // fails, and paramByName finds it in any case.
    EXPECT_EQ(q.paramCount(), 1);
    EXPECT_EQ(errorOf([&] { q.open(); }), "No value for parameter 'sale'");
    q.paramByName("SALE").setAsInteger(1);
    // Declared types override what the engine reports for the sum: MENGE reads as a float 2 + 3 =
    // 5, and its text "5" has no decimals.
    q.addField("ARTIKEL", ftInteger);
    q.addField("MENGE", ftFloat);
    q.open();
    EXPECT_EQ(q.fieldByName("MENGE").dataType(), ftFloat);
    EXPECT_DOUBLE_EQ(q.fieldByName("MENGE").asFloat(), 5.0);
    EXPECT_EQ(q.fieldByName("MENGE").asString(), "5");
    // A query that is not live is read-only.
    EXPECT_EQ(errorOf([&] { q.edit(); }), "Cannot modify a read-only dataset");
    q.close();

    Query update;
    update.setDatabaseName("testdb");
    update.setSQL("update VERKAUF_ARTIKEL set MENGE = MENGE + 1 where VERKAUF = :sale");
    update.paramByName("sale").setAsInteger(1);
    // execSQL returns the number of changed rows, and rowsAffected reports the same number
    // afterwards.
    EXPECT_EQ(update.execSQL(), 2);
    EXPECT_EQ(update.rowsAffected(), 2);
}

TYPED_TEST(Contract, QueriesFilterTheirResult) {
    this->addArticle(1, "Bier", 2.5);
    this->addArticle(2, "Cola", 1.5);
    this->addArticle(3, "Wein", 4);
    Query q;
    q.setDatabaseName("testdb");
    q.setSQL("select ID, BEZEICHNUNG, PREIS from ARTIKEL order by ID");
    q.open();
    EXPECT_EQ(q.recordCount(), 3);
    // Switching the filter on moves to the first row that passes, ID 1; next skips ID 2 to reach
    // ID 3.
    q.setFilter("PREIS >= 2.5");
    q.setFiltered(true);
    EXPECT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.fieldByName("ID").asInteger(), 1);
    q.next();
    EXPECT_EQ(q.fieldByName("ID").asInteger(), 3);
    q.setFiltered(false);
    EXPECT_EQ(q.recordCount(), 3);
}

// A result longer than the rows a data set keeps around its cursor: far rows,
// moves both ways, searches and a refresh all land on the right record.
TYPED_TEST(Contract, LongQueryResultsReadByRowNumber) {
    const int rows = 20000;
    // A recursive CTE inserts IDs 1 to 20000 with names A1 to A20000 and prices of half the ID.
    exec("testdb",
         ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
          ") INSERT INTO ARTIKEL (ID, BEZEICHNUNG, PREIS) SELECT i, 'A' || i, i * 0.5 FROM n")
             .c_str());
    Query q;
    q.setDatabaseName("testdb");
    q.setSQL("select ID, BEZEICHNUNG, PREIS from ARTIKEL order by ID");
    q.open();
    EXPECT_EQ(q.recordCount(), rows);
    const Field& id = q.fieldByName("ID");
    // Far rows in both directions and neighbouring rows are read by number; row r of the ID order
    // holds ID r + 1.
    for (int row : {rows - 1, rows / 2, 5, 9000, 8191, 8192})
        EXPECT_EQ(q.rowValue(row, id).integer(), row + 1) << row;
    int64_t expected = 0;
    // expected advances only when the next row is the next ID, so a skipped or repeated row leaves
    // it below rows.
    for (q.first(); !q.eof(); q.next())
        if (id.asLargeInt() == expected + 1) ++expected;
    EXPECT_EQ(expected, rows);
    q.last();
    q.prior();
    EXPECT_EQ(id.asInteger(), rows - 1);
    EXPECT_EQ(q.recNo(), rows - 1);
    // The search crosses far rows: A15000 is ID 15000 at recNo 15000. A failed search keeps the
    // cursor on 15001.
    ASSERT_TRUE(q.locate("BEZEICHNUNG", {Value("A15000")}));
    EXPECT_EQ(q.recNo(), 15000);
    q.next();
    EXPECT_EQ(id.asInteger(), 15001);
    EXPECT_FALSE(q.locate("BEZEICHNUNG", {Value("A0")}));
    EXPECT_EQ(id.asInteger(), 15001);
    // lookup leaves the cursor alone. A price of 2.5 belongs to ID 5, and an ID past the end gives
    // null.
    EXPECT_EQ(q.lookup("ID", {Value(12345)}, "BEZEICHNUNG").text(), "A12345");
    EXPECT_EQ(q.lookup("PREIS", {Value(2.5)}, "ID").integer(), 5);
    EXPECT_TRUE(q.lookup("ID", {Value(rows + 1)}, "BEZEICHNUNG").isNull());

    // Deleting IDs 1 to 10 shifts every row up by ten. refresh keeps the row number 15001, which
    // now holds ID 15011.
    exec("testdb", "delete from ARTIKEL where ID <= 10");
    q.refresh();
    EXPECT_EQ(q.recordCount(), rows - 10);
    EXPECT_EQ(q.recNo(), 15001);
    EXPECT_EQ(id.asInteger(), 15011);
    EXPECT_EQ(q.rowValue(0, id).integer(), 11);
}

TYPED_TEST(Contract, AppendedRecordsTakeTheirPlaceInTheIndexOrder) {
    this->addArticle(1, "Bier", 2.5);
    this->addArticle(2, "Wein", 4);
    Table t;
    this->openTable(t, "ARTIKEL", "ARTIKEL_NAME_IDX");
    // An appended blank record goes at the end, row 2. Once posted as Cola, it sorts between Bier
    // and Wein at recNo 2, row 1.
    t.append();
    EXPECT_EQ(t.activeRow(), 2);
    t.fieldByName("ID").setAsInteger(3);
    t.fieldByName("BEZEICHNUNG").setAsString("Cola");
    t.post();
    EXPECT_EQ(t.fieldByName("BEZEICHNUNG").asString(), "Cola");
    EXPECT_EQ(t.recNo(), 2);
    EXPECT_EQ(t.activeRow(), 1);
    t.first();
    // An insert at the first record takes row 0 and pushes Bier to row 1; cancel returns to Bier.
    t.insert();
    EXPECT_EQ(t.activeRow(), 0);
    EXPECT_EQ(t.rowValue(1, t.fieldByName("BEZEICHNUNG")).text(), "Bier");
    t.cancel();
    EXPECT_EQ(t.fieldByName("BEZEICHNUNG").asString(), "Bier");
}

// Where the engine fills a column of the order (a default, or the row id of a
// table without a primary key), the posted record shows what was stored.
TYPED_TEST(Contract, APostedRecordShowsWhatTheEngineFilledIn) {
    // RANG is left to its default of 5. After the post the record shows 5 and sits between ranks 1
    // and 9 at recNo 2.
    exec("testdb",
         "CREATE TABLE STUFE (ID INTEGER NOT NULL PRIMARY KEY, RANG INTEGER DEFAULT 5, NAME VARCHAR(20))");
    exec("testdb", "CREATE INDEX STUFE_RANG_IDX ON STUFE (RANG)");
    exec("testdb", "INSERT INTO STUFE (ID, RANG, NAME) VALUES (1, 1, 'unten'), (2, 9, 'oben')");
    Table t;
    this->openTable(t, "STUFE", "STUFE_RANG_IDX");
    t.insert();
    t.fieldByName("ID").setAsInteger(3);
    t.fieldByName("NAME").setAsString("mitte");
    t.post();
    EXPECT_EQ(t.fieldByName("RANG").asInteger(), 5);
    EXPECT_EQ(t.recNo(), 2);
    t.next();
    EXPECT_EQ(t.fieldByName("NAME").asString(), "oben");

    // NOTIZ has no primary key. Each appended row reads back as posted, and the edit changes only
    // the current row, the second.
    exec("testdb", "CREATE TABLE NOTIZ (TEXT VARCHAR(40))");
    Table notes;
    this->openTable(notes, "NOTIZ");
    for (const char* text : {"erste", "zweite"}) {
        notes.append();
        notes.fieldByName("TEXT").setAsString(text);
        notes.post();
        EXPECT_EQ(notes.fieldByName("TEXT").asString(), text);
    }
    notes.edit();
    notes.fieldByName("TEXT").setAsString("dritte");
    notes.post();
    EXPECT_EQ(scalar("testdb", "select count(*) from NOTIZ where TEXT = 'dritte'"), "1");
    EXPECT_EQ(scalar("testdb", "select count(*) from NOTIZ where TEXT = 'erste'"), "1");
}

// A table without a primary key finds its rows by the engine's row id, which an
// update may move: a record between others can be changed again and deleted.
TYPED_TEST(Contract, ARecordWithoutAKeyCanBeChangedAgain) {
    // The second row is edited twice and then deleted. The count stays at 3 through the edits and
    // drops to 2 after the delete.
    exec("testdb", "CREATE TABLE NOTIZ (TEXT VARCHAR(40))");
    exec("testdb", "INSERT INTO NOTIZ (TEXT) VALUES ('erste'), ('zweite'), ('dritte')");
    Table notes;
    this->openTable(notes, "NOTIZ");
    notes.next();
    for (const char* text : {"vierte", "fuenfte"}) {
        notes.edit();
        notes.fieldByName("TEXT").setAsString(text);
        notes.post();
        EXPECT_EQ(notes.fieldByName("TEXT").asString(), text);
        EXPECT_EQ(notes.recordCount(), 3);
    }
    notes.deleteRecord();
    EXPECT_EQ(scalar("testdb", "select count(*) from NOTIZ where TEXT = 'fuenfte'"), "0");
    EXPECT_EQ(notes.recordCount(), 2);
}

// Article 500 is current when appending starts. IDs 100 and 200 get no code; with article 500 that
// makes the 3 NULL codes checked below.
TYPED_TEST(Contract, AnAppendOnlyDataSetWritesWithoutReadingBack) {
    this->addArticle(500, "Wein", 4);
    Table t;
    this->openTable(t, "ARTIKEL");
    t.setAppendOnly(true);
    auto append = [&](int id, const char* code) {
        t.insert();
        t.fieldByName("ID").setAsInteger(id);
        t.fieldByName("BEZEICHNUNG").setAsString("Artikel");
        if (code) t.fieldByName("CODE").setAsString(code);
        t.post();
    };
    // More rows than a batch holds, with and without a code.
    for (int id = 1; id <= 250; ++id)
        append(id, id % 100 == 0 ? nullptr : "4711");
    // After the appends the data set is in browse, still on article 500, and counts 250 + 1 = 251
    // rows.
    EXPECT_EQ(t.state(), dsBrowse);
    EXPECT_EQ(t.fieldByName("ID").asInteger(), 500);
    EXPECT_EQ(t.recordCount(), 251);
    EXPECT_EQ(scalar("testdb", "select count(*) from ARTIKEL where CODE is null"), "3");

    // The append in the rolled-back transaction is lost, while 301 and 302 remain. 303 is counted
    // only after close.
    this->database->startTransaction();
    append(300, "1");
    this->database->rollback();
    append(301, "2");
    this->database->startTransaction();
    append(302, "3");
    this->database->commit();
    EXPECT_EQ(scalar("testdb", "select count(*) from ARTIKEL where ID > 250 and ID < 500"), "2");
    append(303, "4");
    t.close();
    EXPECT_EQ(scalar("testdb", "select count(*) from ARTIKEL where ID > 250 and ID < 500"), "3");

    // A refused row is reported by the statement that writes it: at the post or at the close.
    t.open();
    t.setAppendOnly(true);
    EXPECT_THROW(
        {
            append(2, "doppelt");
            t.close();
        },
        EngineError);
    t.close();
    EXPECT_FALSE(t.active());
    EXPECT_EQ(scalar("testdb", "select count(*) from ARTIKEL"), "254");
}

TYPED_TEST(Contract, UnidirectionalQueriesReadOnce) {
    this->addArticle(1, "Bier", 2.5);
    this->addArticle(2, "Cola", 1.5);
    Query q;
    q.setDatabaseName("testdb");
    q.setUniDirectional(true);
    q.setSQL("select ID from ARTIKEL order by ID");
    q.open();
    // first straight after open is allowed, since it does not move back. After a next, prior and
    // first are both refused.
    q.first();
    EXPECT_EQ(q.fieldByName("ID").asInteger(), 1);
    q.next();
    EXPECT_EQ(q.fieldByName("ID").asInteger(), 2);
    EXPECT_EQ(errorOf([&] { q.prior(); }), "Operation not allowed on a unidirectional dataset");
    EXPECT_EQ(errorOf([&] { q.first(); }), "Operation not allowed on a unidirectional dataset");
    q.next();
    EXPECT_TRUE(q.eof());
}

// Statements of the same text that are open at once each read their own rows,
// and a statement run again reads afresh.
TYPED_TEST(Contract, QueriesOfTheSameTextOpenAtOnce) {
    this->addArticle(1, "Bier", 2.5);
    this->addArticle(2, "Cola", 1.5);
    auto reader = [] {
        auto q = std::make_unique<Query>();
        q->setDatabaseName("testdb");
        q->setUniDirectional(true);
        q->setSQL("select ID from ARTIKEL where ID >= :from order by ID");
        return q;
    };
    // Both queries share one SQL text and differ only in the parameter; each reads its own rows.
    // After close, a fresh parameter and open read the newly added article 3.
    std::unique_ptr<Query> a = reader(), b = reader();
    a->paramByName("from").setAsInteger(1);
    b->paramByName("from").setAsInteger(2);
    a->open();
    b->open();
    EXPECT_EQ(a->fieldByName("ID").asInteger(), 1);
    EXPECT_EQ(b->fieldByName("ID").asInteger(), 2);
    a->next();
    EXPECT_EQ(a->fieldByName("ID").asInteger(), 2);
    b->next();
    EXPECT_TRUE(b->eof());
    a->close();
    this->addArticle(3, "Wein", 4);
    a->paramByName("from").setAsInteger(3);
    a->open();
    EXPECT_EQ(a->fieldByName("ID").asInteger(), 3);
}

TYPED_TEST(Contract, LiveQueriesEditTheirTable) {
    this->addArticle(1, "Bier", 2.5);
    this->addArticle(2, "Cola", 1.5);
    Query q;
    q.setDatabaseName("testdb");
    // A live query writes edits, deletes and appends back to ARTIKEL. After the post it stays on
    // Cola, and the delete of the first row moves on to ID 2.
    q.setRequestLive(true);
    q.setSQL("select * from ARTIKEL order by BEZEICHNUNG");
    q.open();
    q.next();
    q.edit();
    q.fieldByName("PREIS").setAsFloat(1.75);
    q.post();
    EXPECT_EQ(q.fieldByName("BEZEICHNUNG").asString(), "Cola");
    EXPECT_EQ(scalar("testdb", "select PREIS from ARTIKEL where ID = 2"), "1.75");
    q.first();
    q.deleteRecord();
    EXPECT_EQ(scalar("testdb", "select count(*) from ARTIKEL"), "1");
    EXPECT_EQ(q.fieldByName("ID").asInteger(), 2);
    q.append();
    q.fieldByName("ID").setAsInteger(3);
    q.fieldByName("BEZEICHNUNG").setAsString("Wasser");
    q.post();
    EXPECT_EQ(q.recordCount(), 2);
    EXPECT_EQ(scalar("testdb", "select BEZEICHNUNG from ARTIKEL where ID = 3"), "Wasser");
}

TYPED_TEST(Contract, ExclusiveOpenIsRespected) {
    Database other;
    other.setDatabaseName("other");
    // The second Database opens the fixture's alias exclusively. That fails while the fixture's
    // connection is open; once it holds the database, the fixture's own open is refused. Both
    // messages end with the alias title.
    other.setAliasName("TESTDB");
    other.setExclusive(true);
    const std::string title = aliases::title("TESTDB").c_str();
    EXPECT_NE(title.find("TESTDB ("), std::string::npos);
    EXPECT_EQ(errorOf([&] { other.open(); }),
              "The database is in use and cannot be opened exclusively: " + title);
    this->database->close();
    other.open();
    EXPECT_EQ(errorOf([&] { this->database->open(); }),
              "The database is opened exclusively by another program: " + title);
    other.close();
    this->database->open();
}

TYPED_TEST(Contract, OneTillRunsOnADatabase) {
    EXPECT_FALSE(tillLockHeld("TESTDB"));
    {
        // A second TillLock on the same alias is refused, even in the same process. Ordinary
        // connections still open, read and write.
        TillLock till("TESTDB");
        EXPECT_TRUE(tillLockHeld("TESTDB"));
        EXPECT_EQ(errorOf([] { TillLock second("TESTDB"); }),
                  std::string("A till already runs on the database: ") + aliases::title("TESTDB").c_str());
        // Every other program opens, reads and writes as before.
        Database viewer;
        viewer.setDatabaseName("viewer");
        viewer.setAliasName("TESTDB");
        viewer.open();
        this->addArticle(1, "Bier", 2.5);
        EXPECT_EQ(scalar("viewer", "select count(*) from ARTIKEL"), "1");
    }
    EXPECT_FALSE(tillLockHeld("TESTDB"));
    // The lock is released when till leaves its scope, so a new claim succeeds.
    TillLock next("TESTDB");
    EXPECT_TRUE(tillLockHeld("TESTDB"));
}

// Other programs ask whether a till runs while a till may be starting: the
// question must never be what refuses the till.
TYPED_TEST(Contract, AskingWhetherATillRunsNeverRefusesOne) {
    std::atomic<bool> done = false;
    std::atomic<int> asked = 0;
    std::vector<std::thread> asking;
    // Four threads keep calling tillLockHeld. The main thread waits until they have asked four
    // times in total, then claims and releases the lock 100 times; no claim may fail.
    for (int program = 0; program < 4; ++program)
        asking.emplace_back([&] {
            while (!done) {
                tillLockHeld("TESTDB");
                ++asked;
            }
        });
    while (asked < 4)
        std::this_thread::yield();
    int refused = 0;
    for (int claim = 0; claim < 100; ++claim) {
        try {
            TillLock till("TESTDB");
        } catch (const TillLockError&) {
            ++refused;
        }
    }
    done = true;
    for (std::thread& program : asking)
        program.join();
    EXPECT_EQ(refused, 0);
    EXPECT_FALSE(tillLockHeld("TESTDB"));
}

TYPED_TEST(Contract, AKilledTillLeavesNoTillLock) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child takes the lock, writes one byte to the pipe and pauses; the parent's read returns
    // only after the lock is held. _exit skips the test runner's cleanup in the forked copy, and
    // catch (...) keeps any exception from escaping into it.
    const pid_t till = fork();
    ASSERT_GE(till, 0);
    if (till == 0) {
        try {
            TillLock lock("TESTDB");
            if (write(ready[1], "1", 1) == 1) pause();
        } catch (...) {
        }
        _exit(1);
    }
    char signal = 0;
    EXPECT_EQ(read(ready[0], &signal, 1), 1);
    close(ready[0]);
    close(ready[1]);
    EXPECT_TRUE(tillLockHeld("TESTDB"));
    // After SIGKILL the lock may still look held for a while; the loop waits at most 100 × 50 ms =
    // 5 s before claiming it.
    kill(till, SIGKILL);
    waitpid(till, nullptr, 0);
    // The server notices the dead connection a moment later.
    for (int wait = 0; wait < 100 && tillLockHeld("TESTDB"); ++wait)
        usleep(50000);
    TillLock next("TESTDB");
}

TYPED_TEST(Contract, TransactionsCommitAndRollBack) {
    // addArticle runs its own Query on the same database, so the rollback undoes its row.
    EXPECT_TRUE(this->database->isSQLBased());
    this->database->startTransaction();
    EXPECT_TRUE(this->database->inTransaction());
    this->addArticle(1, "Bier", 2.5);
    this->database->rollback();
    EXPECT_FALSE(this->database->inTransaction());
    EXPECT_EQ(scalar("testdb", "select count(*) from ARTIKEL"), "0");
    this->database->startTransaction();
    this->addArticle(1, "Bier", 2.5);
    this->database->commit();
    EXPECT_EQ(scalar("testdb", "select count(*) from ARTIKEL"), "1");
}

TYPED_TEST(Contract, EngineErrorsCarryTheEngineMessage) {
    this->addArticle(1, "Bier", 2.5);
    Table t;
    this->openTable(t, "ARTIKEL");
    // ID 1 already exists. The post fails with the engine's message, which names the table in
    // either case, and the record stays in insert.
    t.insert();
    t.fieldByName("ID").setAsInteger(1);
    t.fieldByName("BEZEICHNUNG").setAsString("Doppelt");
    try {
        t.post();
        FAIL() << "a duplicate key was posted";
    } catch (const EngineError& e) {
        EXPECT_NE(std::string(e.what()).find("ARTIKEL") == std::string::npos &&
                      std::string(e.what()).find("artikel") == std::string::npos,
                  true)
            << e.what();
    }
    EXPECT_EQ(t.state(), dsInsert);
    EXPECT_EQ(errorOf([&] { t.fieldByName("NOPE"); }), "Field 'NOPE' not found");
    Table missing;
    EXPECT_EQ(errorOf([&] { this->openTable(missing, "MISSING"); }), "Table does not exist: MISSING");
}

TYPED_TEST(Contract, CatalogInDescriptorRecords) {
    exec("testdb",
         "CREATE TABLE ARTIKEL_CODE (ID INTEGER NOT NULL PRIMARY KEY, CODE VARCHAR(64) NOT NULL, "
         "ARTIKEL INTEGER NOT NULL, CONSTRAINT AC_ARTIKEL FOREIGN KEY (ARTIKEL) REFERENCES ARTIKEL(ID))");
    exec("testdb", "CREATE INDEX ARTIKEL_CODE_ARTIKEL_IDX ON ARTIKEL_CODE (ARTIKEL)");
    Catalog catalog(*this->database);
    std::string tables;
    // The table names, upper-cased, come back in alphabetical order.
    for (const STRING& t : catalog.tableNames())
        tables += std::string(STRING(t).toUpper().c_str()) + " ";
    EXPECT_EQ(tables, "ARTIKEL ARTIKEL_CODE VERKAUF VERKAUF_ARTIKEL ");
    EXPECT_EQ(catalog.driverType(), this->postgres ? "POSTGRESQL" : "STANDARD");

    struct FieldCase {
        const char* name;
        int type, units1;
    };
    // Each entry gives a column's reported type code and units1, the declared length for the
    // VARCHAR columns and 0 for the others. iFldNum counts from 1.
    std::vector<FieldCase> fields = {
        {"ID", 6, 0}, {"BEZEICHNUNG", 1, 255}, {"PREIS", 7, 0}, {"CODE", 1, 64}, {"DATUM", 11, 0}};
    std::vector<vcl::FLDDesc> got = catalog.fields("ARTIKEL.DB");
    ASSERT_EQ(got.size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(STRING(got[i].szName).compareCI(fields[i].name), 0) << got[i].szName;
        EXPECT_EQ(got[i].iFldNum, i + 1);
        EXPECT_EQ(got[i].iFldType, fields[i].type) << fields[i].name;
        EXPECT_EQ(got[i].iUnits1, fields[i].units1) << fields[i].name;
    }

    // The primary key comes first, with an empty name. The second index is reported as ARTIKEL,
    // not unique, on field 3; aiKeyFld holds field numbers from 1.
    std::vector<vcl::IDXDesc> indexes = catalog.indexes("ARTIKEL_CODE");
    ASSERT_EQ(indexes.size(), 2u);
    EXPECT_TRUE(indexes[0].bPrimary && indexes[0].bUnique);
    EXPECT_STREQ(indexes[0].szName, "");
    EXPECT_EQ(indexes[0].iFldsInKey, 1);
    EXPECT_EQ(indexes[0].aiKeyFld[0], 1);
    EXPECT_EQ(STRING(indexes[1].szName).compareCI("ARTIKEL"), 0) << indexes[1].szName;
    EXPECT_FALSE(indexes[1].bPrimary || indexes[1].bUnique);
    EXPECT_EQ(indexes[1].aiKeyFld[0], 3);
    std::vector<vcl::IDXDesc> articleIndexes = catalog.indexes("ARTIKEL");
    ASSERT_EQ(articleIndexes.size(), 3u);
    EXPECT_EQ(STRING(articleIndexes[1].szName).compareCI("ARTIKEL_CODE_IDX"), 0);
    EXPECT_EQ(STRING(articleIndexes[2].szName).compareCI("ARTIKEL_NAME_IDX"), 0);

    // Three checks; the third, on field 3 (ARTIKEL), is required.
    std::vector<vcl::VCHKDesc> checks = catalog.validityChecks("ARTIKEL_CODE");
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[2].iFldNum, 3);
    EXPECT_TRUE(checks[2].bRequired);

    // The foreign key appears on both tables: dependent from ARTIKEL_CODE (field 3 to field 1),
    // master from ARTIKEL (field 1 to field 3).
    std::vector<vcl::RINTDesc> dependent = catalog.references("ARTIKEL_CODE");
    ASSERT_EQ(dependent.size(), 1u);
    EXPECT_EQ(STRING(dependent[0].szRintName).compareCI("AC_ARTIKEL"), 0) << dependent[0].szRintName;
    EXPECT_EQ(dependent[0].eType, vcl::rintDEPENDENT);
    EXPECT_EQ(STRING(dependent[0].szTblName).compareCI("ARTIKEL"), 0);
    EXPECT_EQ(dependent[0].aiThisTabFld[0], 3);
    EXPECT_EQ(dependent[0].aiOthTabFld[0], 1);
    std::vector<vcl::RINTDesc> master = catalog.references("ARTIKEL");
    ASSERT_EQ(master.size(), 1u);
    EXPECT_EQ(master[0].eType, vcl::rintMASTER);
    EXPECT_EQ(STRING(master[0].szTblName).compareCI("ARTIKEL_CODE"), 0);
    EXPECT_EQ(master[0].aiThisTabFld[0], 1);
    EXPECT_EQ(master[0].aiOthTabFld[0], 3);

    Table codes;
    // The index name as the catalog reports it, ARTIKEL, opens the table in that order.
    this->openTable(codes, "ARTIKEL_CODE", "ARTIKEL");
    EXPECT_EQ(codes.indexFieldCount(), 1);
    EXPECT_EQ(codes.indexField(0).fieldName().compareCI("ARTIKEL"), 0);
}

TYPED_TEST(Contract, HandlersThatPostFromTheirEvents) {
    Table sales, lines;
    // The handler posts the new sale and returns it to edit. So insert leaves sales in edit with
    // the row already written, and the detail follows sale 7.
    sales.afterInsert = [](DataSet& ds) {
        ds.fieldByName("ID").setAsInteger(7);
        ds.fieldByName("DATUM").setAsDateTime(45000.5);
        ds.fieldByName("GESAMTPREIS").setAsFloat(0);
        ds.post();
        ds.edit();
    };
    this->openTable(sales, "VERKAUF", "VERKAUF_DATUM_IDX");
    lines.setDatabaseName("testdb");
    lines.setTableName("VERKAUF_ARTIKEL");
    lines.setIndexName("VERKAUF_ARTIKEL_VERKAUF_IDX");
    lines.setMasterSource(&sales);
    lines.setMasterFields("ID");
    // Each posted line adds 2.5 × MENGE to the master's total and posts the master. After the
    // first post the master is in browse, so the second line has to call edit. The totals add up
    // to 2.5 + 5 = 7.5.
    lines.afterPost = [&](DataSet& ds) {
        if (sales.state() != dsEdit && sales.state() != dsInsert) sales.edit();
        Field& total = sales.fieldByName("GESAMTPREIS");
        total.setAsFloat(total.asFloat() + 2.5 * ds.fieldByName("MENGE").asInteger());
        sales.post();
    };
    lines.open();
    sales.insert();
    EXPECT_EQ(sales.state(), dsEdit);
    EXPECT_EQ(scalar("testdb", "select count(*) from VERKAUF"), "1");
    for (int i = 1; i <= 2; ++i) {
        lines.insert();
        lines.fieldByName("ID").setAsInteger(i);
        lines.fieldByName("ARTIKEL").setAsInteger(10);
        lines.fieldByName("MENGE").setAsInteger(i);
        lines.post();
    }
    EXPECT_EQ(sales.state(), dsBrowse);
    EXPECT_EQ(scalar("testdb", "select GESAMTPREIS from VERKAUF where ID = 7"), "7.5");
    EXPECT_EQ(scalar("testdb", "select count(*) from VERKAUF_ARTIKEL where VERKAUF = 7"), "2");
    EXPECT_EQ(lines.recordCount(), 2);
}

// A data set's count, position and grid rows after its own changes, against a
// fresh read of the same rows: 300 sales, so that the grid reads rows both next
// to the cursor and far from it.
template <typename Engine> class CountAndPosition : public Contract<Engine> {
protected:
    // 300 sales on days base+1 to base+300, with totals 1 to 300, added in one transaction.
    void SetUp() override {
        Contract<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        this->database->startTransaction();
        for (int i = 1; i <= 300; ++i)
            this->addSale(i, base + i, i);
        this->database->commit();
    }

    // The IDs in the order and with the filters of the data set.
    std::vector<int> freshIds(const Table& shown) {
        // The fresh table copies the filter text, the filtered flag and the callback, so its IDs
        // are the ones the shown table should list.
        Table fresh;
        fresh.setFilter(shown.filter());
        fresh.setFiltered(shown.filtered());
        fresh.onFilterRecord = shown.onFilterRecord;
        this->openTable(fresh, "VERKAUF", "VERKAUF_DATUM_IDX");
        std::vector<int> ids;
        for (; !fresh.eof(); fresh.next())
            ids.push_back(fresh.fieldByName("ID").asInteger());
        return ids;
    }

    void expectAsRead(Table& t, const std::string& step) {
        SCOPED_TRACE(step);
        const std::vector<int> ids = freshIds(t);
        // Count and row count must both match the fresh read. recNo counts from 1 and activeRow
        // from 0. Reading every grid row must leave the current record as it was.
        ASSERT_EQ(t.recordCount(), static_cast<int>(ids.size()));
        ASSERT_EQ(t.rowCount(), static_cast<int>(ids.size()));
        if (ids.empty()) {
            EXPECT_EQ(t.recNo(), 0);
            return;
        }
        const int current = t.fieldByName("ID").asInteger();
        const auto at = std::find(ids.begin(), ids.end(), current);
        ASSERT_NE(at, ids.end()) << "current " << current;
        EXPECT_EQ(t.recNo(), 1 + (at - ids.begin()));
        EXPECT_EQ(t.activeRow(), at - ids.begin());
        std::vector<int> grid;
        for (int row = 0; row < t.rowCount(); ++row)
            grid.push_back(static_cast<int>(valueAsInteger(t.rowValue(row, t.fieldByName("ID")))));
        EXPECT_EQ(grid, ids);
        EXPECT_EQ(t.fieldByName("ID").asInteger(), current);
    }

    static void addAt(Table& t, int id, double day, double total) {
        t.insert();
        t.fieldByName("ID").setAsInteger(id);
        t.fieldByName("DATUM").setAsDateTime(day);
        t.fieldByName("GESAMTPREIS").setAsFloat(total);
        t.post();
    }

    // A date-time Value is set as a date-time; any other value goes through setAsFloat, including
    // the integer given for FERTIG.
    static void change(Table& t, const char* field, const Value& value) {
        t.edit();
        if (value.isDateTime())
            t.fieldByName(field).setAsDateTime(value.dayCount());
        else
            t.fieldByName(field).setAsFloat(valueAsFloat(value));
        t.post();
    }

    struct Step {
        const char* what;
        std::function<void(Table&)> run;
    };

    // After each step the table is compared with a fresh read; the first fatal failure ends the
    // run.
    void runSteps(Table& t, const std::vector<Step>& steps) {
        this->openTable(t, "VERKAUF", "VERKAUF_DATUM_IDX");
        for (const Step& step : steps) {
            step.run(t);
            expectAsRead(t, step.what);
            if (this->HasFatalFailure()) return;
        }
    }

    const double base = 45000;
};
TYPED_TEST_SUITE(CountAndPosition, engines::All, engines::Names);

TYPED_TEST(CountAndPosition, FollowInsertsPostsAndDeletes) {
    Table t;
    // New sales go after the newest (base+400), before the first (base-5) and between sales 150
    // and 151. The two changes of DATUM move the current sale next to its place and then past
    // every other. Each step ends with the table compared against a fresh read.
    this->runSteps(
        t, {
               {"open", [](Table&) {}},
               {"last", [](Table& t) { t.last(); }},
               {"append a newest sale", [&](Table& t) { TestFixture::addAt(t, 1001, this->base + 400, 1); }},
               {"insert before the first", [&](Table& t) { TestFixture::addAt(t, 1002, this->base - 5, 2); }},
               {"insert far from the cursor",
                [&](Table& t) { TestFixture::addAt(t, 1003, this->base + 150.5, 3); }},
               {"insert next to the cursor",
                [&](Table& t) { TestFixture::addAt(t, 1004, this->base + 150.25, 4); }},
               {"a change in place", [](Table& t) { TestFixture::change(t, "GESAMTPREIS", 9.0); }},
               {"a change that moves it within the run",
                [&](Table& t) { TestFixture::change(t, "DATUM", DayCount{this->base + 150.75}); }},
               {"a change that moves it far",
                [&](Table& t) { TestFixture::change(t, "DATUM", DayCount{this->base + 500}); }},
               {"delete the last", [](Table& t) { t.deleteRecord(); }},
               {"back 100", [](Table& t) { t.moveBy(-100); }},
               {"delete in the middle", [](Table& t) { t.deleteRecord(); }},
               {"first", [](Table& t) { t.first(); }},
               {"delete the first", [](Table& t) { t.deleteRecord(); }},
               {"insert and cancel",
                [](Table& t) {
                    t.insert();
                    t.cancel();
                }},
               {"refresh after a change of another",
                [&](Table& t) {
                    // The new sale at base+0.5 sorts between the sales of base-5 and base+1 (the
                    // first was deleted), and sale 250 is gone. refresh must show both changes.
                    this->addSale(2000, this->base + 0.5, 5);
                    exec("testdb", "delete from VERKAUF where ID = 250");
                    t.refresh();
                }},
           });
}

TYPED_TEST(CountAndPosition, FollowTheFilters) {
    Table t;
    // The filter keeps totals below 200, IDs 1 to 199. A posted row outside it must not stay
    // current, since the check needs the current ID among the fresh IDs. The callback then keeps
    // even IDs, which hides 1003 and shows 1004.
    this->runSteps(t, {
                          {"filter text",
                           [](Table& t) {
                               t.setFilter("GESAMTPREIS < 200");
                               t.setFiltered(true);
                               t.last();
                           }},
                          {"insert outside the filter",
                           [&](Table& t) { TestFixture::addAt(t, 1001, this->base + 100.5, 500); }},
                          {"insert within the filter",
                           [&](Table& t) { TestFixture::addAt(t, 1002, this->base + 100.75, 5); }},
                          {"a change the filter does not read",
                           [](Table& t) { TestFixture::change(t, "FERTIG", int64_t{1}); }},
                          {"a change that leaves the filter",
                           [](Table& t) { TestFixture::change(t, "GESAMTPREIS", 300.0); }},
                          {"the last leaves the filter",
                           [](Table& t) {
                               t.last();
                               TestFixture::change(t, "GESAMTPREIS", 300.0);
                           }},
                          {"filter in code",
                           [](Table& t) {
                               t.setFiltered(false);
                               t.onFilterRecord = [](DataSet& ds, bool& accept) {
                                   accept = ds.fieldByName("ID").asInteger() % 2 == 0;
                               };
                               t.setFilter("");
                               t.setFiltered(true);
                               t.last();
                           }},
                          {"insert that the code hides",
                           [&](Table& t) { TestFixture::addAt(t, 1003, this->base + 200.5, 1); }},
                          {"insert that the code shows",
                           [&](Table& t) { TestFixture::addAt(t, 1004, this->base + 200.75, 1); }},
                          {"delete", [](Table& t) { t.deleteRecord(); }},
                          {"filter off", [](Table& t) { t.setFiltered(false); }},
                      });
}

// A post changing only what the filter does not read keeps the row among the
// filter's rows without asking the engine; one that changes what it reads asks.
TYPED_TEST(CountAndPosition, APostAsksTheFilterOnlyWhenItChangesWhatTheFilterReads) {
    Table t;
    this->openTable(t, "VERKAUF", "VERKAUF_DATUM_IDX");
    t.setFilter("GESAMTPREIS < 200");
    t.setFiltered(true);
    t.last();
    std::vector<std::string> run;
    // onCached receives the text of each statement the connection runs. The filter is asked with a
    // statement containing SELECT 1 FROM VERKAUF.
    this->database->connection().onCached = [&](const std::string& sql) { run.push_back(sql); };
    const std::string askTheFilter = "SELECT 1 FROM VERKAUF";
    // FERTIG is not in the filter, so no statement asks. GESAMTPREIS is, so the change to 150
    // asks, even though the row still passes.
    TestFixture::change(t, "FERTIG", int64_t{1});
    EXPECT_EQ(joined(run).find(askTheFilter), std::string::npos) << joined(run);
    run.clear();
    TestFixture::change(t, "GESAMTPREIS", 150.0);
    EXPECT_NE(joined(run).find(askTheFilter), std::string::npos) << joined(run);
    this->database->connection().onCached = nullptr;
}

TYPED_TEST(CountAndPosition, ADetailCountsItsOwnLines) {
    Table sales, lines;
    this->openTable(sales, "VERKAUF", "VERKAUF_DATUM_IDX");
    // The detail follows the last sale, 300. Each post grows its count and puts the new line at
    // recNo i.
    sales.last();
    lines.setDatabaseName("testdb");
    lines.setTableName("VERKAUF_ARTIKEL");
    lines.setIndexName("VERKAUF_ARTIKEL_VERKAUF_IDX");
    lines.setMasterSource(&sales);
    lines.setMasterFields("ID");
    lines.open();
    for (int i = 1; i <= 3; ++i) {
        lines.insert();
        lines.fieldByName("ID").setAsInteger(i);
        lines.fieldByName("ARTIKEL").setAsInteger(10);
        lines.fieldByName("MENGE").setAsInteger(1);
        lines.post();
        EXPECT_EQ(lines.recordCount(), i);
        EXPECT_EQ(lines.recNo(), i);
    }
    // Moving the current line to sale 1 takes it out of the detail. Two lines remain, and the
    // cursor goes to line ID 1 at recNo 1.
    lines.edit();
    lines.fieldByName("VERKAUF").setAsInteger(1);
    lines.post();
    EXPECT_EQ(lines.recordCount(), 2);
    EXPECT_EQ(lines.recNo(), 1);
    EXPECT_EQ(lines.fieldByName("ID").asInteger(), 1);
    EXPECT_EQ(scalar("testdb", "select count(*) from VERKAUF_ARTIKEL where VERKAUF = 300"), "2");
}

// What a step runs does not depend on how many rows there are: moving the
// cursor, the grid reading the rows around it and posting never count the
// rows or skip them by OFFSET, and a post reads back nothing but its own row.
TYPED_TEST(CountAndPosition, AStepNeitherCountsNorSkips) {
    Table t;
    this->openTable(t, "VERKAUF", "VERKAUF_DATUM_IDX");
    t.last();
    // Reads from 20 rows above the active row to the end, as a grid around the cursor would.
    auto readGrid = [&] {
        for (int row = std::max(0, t.activeRow() - 20); row < t.rowCount(); ++row)
            t.rowValue(row, t.fieldByName("ID"));
    };
    TestFixture::addAt(t, 1000, this->base + 350, 1);
    readGrid();
    std::vector<std::string> run;
    this->database->connection().onCached = [&](const std::string& sql) { run.push_back(sql); };
    const std::vector<typename TestFixture::Step> steps = {
        {"back one", [](Table& t) { t.prior(); }},
        {"back 30", [](Table& t) { t.moveBy(-30); }},
        {"forward 10", [](Table& t) { t.moveBy(10); }},
        {"append", [&](Table& t) { TestFixture::addAt(t, 1001, this->base + 400, 1); }},
        {"change", [](Table& t) { TestFixture::change(t, "GESAMTPREIS", 9.0); }},
        {"delete", [](Table& t) { t.deleteRecord(); }},
        {"last", [](Table& t) { t.last(); }},
    };
    for (const typename TestFixture::Step& step : steps) {
        SCOPED_TRACE(step.what);
        run.clear();
        step.run(t);
        readGrid();
        for (const std::string& sql : run) {
            EXPECT_EQ(sql.find("count("), std::string::npos) << sql;
            EXPECT_EQ(sql.find("OFFSET"), std::string::npos) << sql;
        }
        // Besides containing neither count( nor OFFSET, a step together with its grid read runs at
        // most one statement.
        EXPECT_LE(run.size(), 1u) << joined(run);
    }
    this->database->connection().onCached = nullptr;
}

// The rows a grid reads, by row number, against a fresh query after every step
// of a sequence of changes, moves and reads of far rows: never a row twice,
// never one missing. "other" steps change the table through a second data set
// of the same program; "show" is what a grid does when it shows again.
struct GridStep {
    // read reads every row; readTail reads the last 40. go moves to the first row and then row
    // records on. rename, remove and insert act through shown; the other kinds act through other,
    // at the row named name(row). show refreshes only when shown is outdated.
    enum Kind {
        read,
        readTail,
        go,
        rename,
        remove,
        insert,
        refresh,
        otherInsert,
        otherRename,
        otherRemove,
        show
    };
    Kind kind;
    int row = 0;
    const char* name = "";
};

struct GridSequence {
    const char* title;
    std::vector<GridStep> steps;
};

template <typename Engine> class GridRows : public Contract<Engine> {
protected:
    void SetUp() override {
        Contract<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        // Both data sets see ARTIKEL in name order; changes made through other leave shown
        // outdated.
        this->openTable(shown, "ARTIKEL", "ARTIKEL_NAME_IDX");
        this->openTable(other, "ARTIKEL", "ARTIKEL_NAME_IDX");
    }

    // 300 articles A00000, A00010, ... A02990, both data sets on the first.
    void fill() {
        this->database->startTransaction();
        exec("testdb", "delete from ARTIKEL");
        for (int i = 0; i < 300; ++i)
            this->addArticle(i + 1, name(i * 10).c_str(), 1.0);
        this->database->commit();
        other.refresh();
        shown.refresh();
        shown.first();
    }

    // Zero-padded to five digits, so text order is number order: name(2500) is "A02500".
    static std::string name(int n) {
        char text[16];
        std::snprintf(text, sizeof text, "A%05d", n);
        return text;
    }

    std::string rowName(int row) {
        return shown.rowValue(row, shown.fieldByName("BEZEICHNUNG")).text().c_str();
    }

    std::vector<std::string> gridRows() {
        std::vector<std::string> names;
        for (int row = 0; row < shown.rowCount(); ++row)
            names.push_back(rowName(row));
        return names;
    }

    static std::vector<std::string> freshRows() {
        Query q;
        q.setDatabaseName("testdb");
        // Equal names are ordered by ID, the order the name index is expected to give.
        q.setSQL("select BEZEICHNUNG from ARTIKEL order by BEZEICHNUNG, ID");
        q.open();
        std::vector<std::string> names;
        for (; !q.eof(); q.next())
            names.push_back(q.field(0).asString().c_str());
        return names;
    }

    // A failed ASSERT returns only from this helper; apply carries on, and the test fails.
    static void moveTo(Table& t, const std::string& name) {
        ASSERT_TRUE(t.locate("BEZEICHNUNG", {Value(STRING(name.c_str()))})) << name;
    }

    void apply(const GridStep& step) {
        switch (step.kind) {
        case GridStep::read:
            gridRows();
            break;
        case GridStep::readTail:
            for (int row = std::max(0, shown.rowCount() - 40); row < shown.rowCount(); ++row)
                rowName(row);
            break;
        case GridStep::go:
            shown.first();
            shown.moveBy(step.row);
            break;
        case GridStep::rename:
            shown.edit();
            shown.fieldByName("BEZEICHNUNG").setAsString(step.name);
            shown.post();
            break;
        case GridStep::remove:
            shown.deleteRecord();
            break;
        case GridStep::insert:
        case GridStep::otherInsert: {
            Table& t = step.kind == GridStep::insert ? shown : other;
            t.insert();
            // nextId starts at 10000, so inserted IDs never meet the filled IDs 1 to 300.
            t.fieldByName("ID").setAsInteger(nextId++);
            t.fieldByName("BEZEICHNUNG").setAsString(step.name);
            t.post();
            break;
        }
        case GridStep::refresh:
            shown.refresh();
            break;
        case GridStep::otherRename:
            moveTo(other, name(step.row));
            other.edit();
            other.fieldByName("BEZEICHNUNG").setAsString(step.name);
            other.post();
            break;
        case GridStep::otherRemove:
            moveTo(other, name(step.row));
            other.deleteRecord();
            break;
        case GridStep::show:
            if (shown.outdated()) shown.refresh();
            break;
        }
    }

    Table shown, other;
    int nextId = 10000;
};
TYPED_TEST_SUITE(GridRows, engines::All, engines::Names);

// Names are placed around the filled ones: A02500x sorts between A02500 and A02510, and A00005
// between A00000 and A00010. Each step's number picks a row for go and a filled name for other
// steps; otherRename 2900 renames A02900.
TYPED_TEST(GridRows, NoRowTwiceAndNoneMissingAfterAnySequence) {
    using S = GridStep;
    const std::vector<GridSequence> sequences = {
        {"rename moves a row far down", {{S::read}, {S::go, 3}, {S::rename, 0, "A02500x"}, {S::read}}},
        {"rename moves a row up past the window",
         {{S::readTail}, {S::go, 280}, {S::rename, 0, "A00005"}, {S::read}}},
        {"delete within the run and beyond",
         {{S::go, 150}, {S::remove}, {S::readTail}, {S::go, 2}, {S::remove}}},
        {"insert near and far",
         {{S::go, 100},
          {S::insert, 0, "A01001"},
          {S::insert, 0, "A02995"},
          {S::insert, 0, "A00001"},
          {S::readTail},
          {S::read}}},
        {"refresh after reading far rows", {{S::readTail}, {S::go, 200}, {S::refresh}, {S::read}}},
        {"other window inserts and deletes while hidden",
         {{S::read},
          {S::go, 120},
          {S::otherInsert, 0, "A00015"},
          {S::otherRemove, 2500},
          {S::show},
          {S::read}}},
        {"other window renames rows apart while hidden",
         {{S::readTail},
          {S::go, 10},
          {S::otherRename, 2900, "A00002"},
          {S::otherRename, 30, "A02991"},
          {S::show}}},
        {"other window changes, own post follows",
         {{S::read},
          {S::go, 50},
          {S::otherRemove, 100},
          {S::otherInsert, 0, "A02222"},
          {S::rename, 0, "A00499"},
          {S::show},
          {S::readTail}}},
    };
    for (const GridSequence& sequence : sequences) {
        SCOPED_TRACE(sequence.title);
        this->fill();
        for (size_t i = 0; i < sequence.steps.size(); ++i) {
            this->apply(sequence.steps[i]);
            const GridStep::Kind kind = sequence.steps[i].kind;
            // Every change made through the other data set must mark shown as outdated.
            if (kind == GridStep::otherInsert || kind == GridStep::otherRename ||
                kind == GridStep::otherRemove) {
                EXPECT_TRUE(this->shown.outdated()) << "step " << i;
            }
            // Until it shows again, a grid of an outdated data set may show rows of before.
            if (this->shown.outdated()) continue;
            // Once shown is current again, its grid must equal the fresh read row for row.
            ASSERT_EQ(this->gridRows(), this->freshRows()) << "after step " << i;
        }
    }
}
