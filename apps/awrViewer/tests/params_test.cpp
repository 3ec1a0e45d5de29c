// The parameter rows on each engine.

#include "apps/awrViewer/tests/viewerfixture.h"
#include "testsupport/db/engines.h"

#include "platform/ui/formats.h"

#include "core/datetime.h"
#include "core/errors.h"
#include "testsupport/clock.h"

#include <chrono>

using namespace vesk;

// Typed fixture run once for each engine in engines::All. After the viewer fixture's own setup it
// creates GRUPPE with three rows for the query-type value lists and fixes the clock. Its teardown
// resets the clock before the base teardown, so the fixed time cannot reach later tests.
template <typename Engine> class ParameterTest : public ViewerFixture<EngineTest<Engine>> {
protected:
    void SetUp() override {
        ViewerFixture<EngineTest<Engine>>::SetUp();
        // A fatal failure in the base setup leaves no usable database, so the table creation is
        // skipped rather than failing a second time.
        if (this->HasFatalFailure()) return;
        exec("testdb", "create table GRUPPE (ID integer primary key, NAME varchar(20))");
        exec("testdb", "insert into GRUPPE (ID, NAME) values (1, 'Bier'), (2, 'Cola'), (3, 'Wasser')");
        // 15 May 2024, 12:00: the pickers' default.
        vesk::test::setClock(vesk::test::localInstant(2024, 5, 15, 12));
    }
    void TearDown() override {
        Clock::reset();
        ViewerFixture<EngineTest<Engine>>::TearDown();
    }

    // Builds one param element whose label equals its name, so a row's label text identifies it; a
    // non-empty list adds a query child that fills the row's value list. Nothing is escaped, so
    // callers write the XML form, as in "&lt;". Example: param("a", "int", "1") gives <param
    // name='a' label='a' type='int' value='1'></param>.
    static std::string param(const std::string& name, const std::string& type, const std::string& value,
                             const std::string& list = "") {
        return "<param name='" + name + "' label='" + name + "' type='" + type + "' value='" + value + "'>" +
               (list.empty() ? "" : "<query>" + list + "</query>") + "</param>";
    }

    // Rows come in the order the params were written, as the p0, p1, ... labels checked below
    // confirm.
    ParameterGui& row(size_t index) { return this->form->paramEditor.at(index); }
};
// Instantiates every typed test once per engine in engines::All, with test names from
// engines::Names.
TYPED_TEST_SUITE(ParameterTest, engines::All, engines::Names);

// All cases go into one report as params p0 to p13, so a case's index is also its row index, which
// the row(9) to row(13) checks rely on. A date that does not parse shows the clock's date. With a
// two-column list the value is looked up in the second column and the row yields the first, whose
// column type becomes the effective type: 'Cola' against ID, NAME yields 2 as int, '3' against
// NAME, ID yields Wasser as string.
TYPED_TEST(ParameterTest, EachTypeHasItsControlAndInitialValue) {
    struct Case {
        const char* type;
        const char* value;
        const char* list;
        const char* controls; // e: edit, d: date, t: time, c: combo
        const char* shown;
        const char* effective;
    } cases[] = {
        {"date", "24.12.2024", "", "d", "24.12.2024", ""},
        {"time", "18:30:05", "", "t", "18:30:05", ""},
        {"date_time", "24.12.2024 18:30:00", "", "dt", "24.12.2024 18:30:00", ""},
        {"date", "not a date", "", "d", "15.05.2024", ""},
        {"int", "42", "", "e", "42", ""},
        {"float", "2,5", "", "e", "2,5", ""},
        {"string", "Pils", "", "e", "Pils", ""},
        {"boolean", "1", "", "e", "1", ""},
        {"colour", "red", "", "e", "red", ""},
        {"query", "2", "select ID from GRUPPE order by ID", "c", "2", "int"},
        {"query", "Cola", "select ID, NAME from GRUPPE order by ID", "c", "2", "int"},
        {"query", "3", "select NAME, ID from GRUPPE order by ID", "c", "Wasser", "string"},
        {"query", "none of them", "select ID, NAME from GRUPPE order by ID", "c", "", "int"},
        {"query", "", "select ID from GRUPPE where ID &lt; 0", "c", "", ""},
    };
    std::string params;
    for (size_t i = 0; i < std::size(cases); ++i)
        params += this->param("p" + std::to_string(i), cases[i].type, cases[i].value, cases[i].list);
    this->open(this->report("select 1 as X", params));
    // Asserted rather than expected, because the loop below takes a row for every case.
    ASSERT_EQ(this->form->paramEditor.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const ParameterGui& r = this->row(i);
        const std::string controls = c.controls;
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        // Each control must exist exactly when its letter is in controls; "dt" asks for both
        // pickers and nothing else.
        EXPECT_EQ(r.edit != nullptr, controls.find('e') != std::string::npos);
        EXPECT_EQ(r.datePicker != nullptr, controls.find('d') != std::string::npos);
        EXPECT_EQ(r.timePicker != nullptr, controls.find('t') != std::string::npos);
        EXPECT_EQ(r.combo != nullptr, controls.find('c') != std::string::npos);
        ASSERT_NE(r.label, nullptr);
        EXPECT_EQ(r.label->text().toStdString(), "p" + std::to_string(i));
        // shown is the value the row yields, not necessarily the combo's text: row 10 displays
        // 'Cola' but yields 2.
        EXPECT_STREQ(r.getParameterValue().c_str(), c.shown);
        EXPECT_STREQ(r.effectiveType().c_str(), c.effective);
        if (r.timePicker) {
            EXPECT_EQ(r.timePicker->width(), ParameterGui::timeWidth);
        }
    }
    // The lists show the display texts, the first entry selected until a value matches.
    EXPECT_EQ(this->row(9).combo->count(), 3);
    EXPECT_EQ(this->row(9).combo->itemText(1), "2");
    EXPECT_EQ(this->row(10).combo->itemText(1), "Cola");
    EXPECT_EQ(this->row(10).combo->currentText(), "Cola");
    // No list entry matches 'none of them', so nothing is selected and the row yields an empty
    // value.
    EXPECT_EQ(this->row(12).combo->currentIndex(), -1);
    // ID &lt; 0 selects no row, which leaves an empty list and an empty effective type.
    EXPECT_EQ(this->row(13).combo->count(), 0);
    // Before any start the parameter box is shown and the result pages stay hidden.
    EXPECT_FALSE(this->form->PageControl->isVisible());
    EXPECT_TRUE(this->form->ScrollBoxParams->isVisible());
}

// Inserts one WERTE row with typed binds, then starts a report whose parameters carry the same
// values as text. count(*) is 1 only if every parameter is bound with a type the engine compares
// equal to the stored value: '2,5' must become the float 2.5 and the query parameter 'Cola' the
// integer 2.
TYPED_TEST(ParameterTest, StartBindsEveryTypeAsTheEngineCompares) {
    exec("testdb",
         "create table WERTE (I integer, F double precision, S varchar(20), B varchar(5), D timestamp, "
         "T timestamp, DT timestamp, G integer)");
    {
        // Scoped so the insert statement is gone before the report opens.
        db::Query insert;
        insert.setDatabaseName("testdb");
        insert.setSQL("insert into WERTE values (:i, :f, :s, :b, :d, :t, :dt, :g)");
        insert.paramByName("i").setAsInteger(42);
        insert.paramByName("f").setAsFloat(2.5);
        insert.paramByName("s").setAsString("Pils");
        insert.paramByName("b").setAsString("1");
        insert.paramByName("d").setAsDate(ui::Format::toDate("24.12.2024"));
        insert.paramByName("t").setAsTime(ui::Format::toTime("18:30:05"));
        insert.paramByName("dt").setAsDateTime(ui::Format::toDateTime("24.12.2024 18:30:00"));
        insert.paramByName("g").setAsInteger(2);
        insert.execSQL();
    }
    const std::string params = this->param("i", "int", "42") + this->param("f", "float", "2,5") +
                               this->param("s", "string", "Pils") + this->param("b", "boolean", "1") +
                               this->param("d", "date", "24.12.2024") + this->param("t", "time", "18:30:05") +
                               this->param("dt", "date_time", "24.12.2024 18:30:00") +
                               this->param("g", "query", "Cola", "select ID, NAME from GRUPPE order by ID") +
                               // Neither is in the statement: a bound one would fail as unknown.
                               this->param("u", "colour", "red") +
                               this->param("e", "query", "", "select ID from GRUPPE where ID &lt; 0");
    this->open(this->report(
        "select count(*) as N from WERTE where I = :i and F = :f and S = :s and B = :b and D = :d "
        "and T = :t and DT = :dt and G = :g",
        params));
    // Opening a report with parameters does not run it; Label2 stays visible until the first
    // start.
    EXPECT_FALSE(this->form->QueryMain.active());
    EXPECT_TRUE(this->form->Label2->isVisible());
    this->form->ButtonStartClick();
    ASSERT_TRUE(this->form->QueryMain.active());
    EXPECT_STREQ(this->form->QueryMain.fieldByName("N").asString().c_str(), "1");
    // boolean is bound as a string, and the query parameter takes the integer type of its list's
    // first column.
    const std::pair<const char*, db::FieldType> types[] = {
        {"i", db::ftInteger}, {"f", db::ftFloat}, {"s", db::ftString},    {"b", db::ftString},
        {"d", db::ftDate},    {"t", db::ftTime},  {"dt", db::ftDateTime}, {"g", db::ftInteger},
    };
    for (const auto& [name, type] : types)
        EXPECT_EQ(this->form->QueryMain.paramByName(name).dataType(), type) << name;
    EXPECT_TRUE(this->form->PageControl->isVisible());
    EXPECT_FALSE(this->form->Label2->isVisible());

    // Other values reach the query on the next start.
    this->row(0).edit->setText("41");
    this->form->ButtonStartClick();
    EXPECT_STREQ(this->form->QueryMain.fieldByName("N").asString().c_str(), "0");

    // A text that is no number stops the start, and the query stays closed.
    this->row(0).edit->setText("zweiundvierzig");
    EXPECT_THROW(this->form->ButtonStartClick(), LibraryException);
    EXPECT_FALSE(this->form->QueryMain.active());
}

// Two query rows in one report: a's list holds Bier and Cola (ID below 3) and b's only Wasser, so
// neither list picks up the other's entries. a's single NAME column makes its effective type
// string.
TYPED_TEST(ParameterTest, ValueListsOfTwoParametersAreTheirOwn) {
    this->open(this->report(
        "select 1 as X",
        this->param("a", "query", "Bier", "select NAME from GRUPPE where ID &lt; 3 order by ID") +
            this->param("b", "query", "", "select NAME from GRUPPE where ID = 3")));
    EXPECT_EQ(this->row(0).combo->count(), 2);
    EXPECT_EQ(this->row(1).combo->count(), 1);
    EXPECT_EQ(this->row(1).combo->itemText(0), "Wasser");
    EXPECT_STREQ(this->row(0).getParameterValue().c_str(), "Bier");
    EXPECT_STREQ(this->row(0).effectiveType().c_str(), "string");
}
