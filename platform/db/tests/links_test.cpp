// What controls hear from a data set, and the field rules they rely on.

#include "platform/db/errors.h"
#include "platform/db/table.h"

#include "testsupport/db/engines.h"

using namespace vesk;
using namespace vesk::db;

namespace {

// Logs each notification a data link gets as a short word, so a test can compare their exact order
// as one comma-joined string.
class Recorder : public DataLink {
public:
    void activeChanged() override { heard.push_back("active"); }
    void dataSetChanged() override { heard.push_back("changed"); }
    void dataSetScrolled() override { heard.push_back("scrolled"); }
    void recordChanged(Field* field) override {
        heard.push_back(field ? "record " + std::string(field->fieldName().c_str()) : "record");
    }
    void editingChanged() override { heard.push_back("state"); }
    // When the data set asks its controls to write their edits before a post, the pending text
    // goes into NAME, which is why "record NAME" follows "update". Clearing it keeps a later post
    // from writing it again.
    void updateData() override {
        heard.push_back("update");
        if (pending) dataSet()->fieldByName("NAME").setAsString(pending);
        pending = nullptr;
    }
    void checkBrowseMode() override { heard.push_back("check"); }

    // Returns the log since the last call and empties it, so each check sees only what the step
    // before it caused.
    std::string take() {
        std::string s;
        for (const std::string& h : heard)
            s += (s.empty() ? "" : ",") + h;
        heard.clear();
        return s;
    }

    std::vector<std::string> heard;
    const char* pending = nullptr;
};

class Links : public EngineTest<engines::Sqlite> {
protected:
    void SetUp() override {
        EngineTest<engines::Sqlite>::SetUp();
        // Three rows are inserted with DAY left NULL; next from the first row lands on ID 2, the
        // row the post later writes.
        exec("testdb", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(8), DAY TIMESTAMP)");
        exec("testdb", "INSERT INTO T (ID, NAME) VALUES (1, 'eins'), (2, 'zwei'), (3, 'drei')");
        t.setDatabaseName("testdb");
        t.setTableName("t.db");
    }
    Table t;
    Recorder grid;
};

} // namespace

// Every state change is preceded by "check". A post, an insert or a cancel ends with "changed",
// while a move reports only "scrolled".
TEST_F(Links, ControlsHearEveryChange) {
    grid.setDataSet(&t);
    t.open();
    EXPECT_EQ(grid.take(), "active");
    t.next();
    EXPECT_EQ(grid.take(), "check,scrolled");
    t.edit();
    EXPECT_EQ(grid.take(), "check,state,record");
    grid.pending = "neu";
    t.post();
    EXPECT_EQ(grid.take(), "update,record NAME,check,state,changed");
    EXPECT_EQ(scalar("testdb", "select NAME from T where ID = 2"), "neu");
    t.insert();
    EXPECT_EQ(grid.take(), "check,state,changed");
    t.fieldByName("ID").setAsInteger(4);
    EXPECT_EQ(grid.take(), "record ID");
    t.cancel();
    EXPECT_EQ(grid.take(), "check,state,changed");
    t.close();
    EXPECT_EQ(grid.take(), "active");
}

// Disabling is counted: two disables need two enables, and no notice goes out until the count is
// back to zero. The moves made in between then arrive as one "active, state, changed".
TEST_F(Links, DisabledControlsHearOneChangeAtTheEnd) {
    grid.setDataSet(&t);
    t.open();
    grid.take();
    t.disableControls();
    t.disableControls();
    t.last();
    t.first();
    t.enableControls();
    EXPECT_EQ(grid.take(), "");
    t.enableControls();
    EXPECT_EQ(grid.take(), "active,state,changed");
    EXPECT_FALSE(t.controlsDisabled());
}

// A VARCHAR(8) column has size and display width 8. Writing outside edit or to a read-only field
// throws DatabaseError, text that is too long is cut to 8 characters as in "viel zu ", and text a
// column cannot convert throws ConvertError.
TEST_F(Links, FieldRules) {
    t.open();
    Field& name = t.fieldByName("NAME");
    EXPECT_EQ(name.size(), 8);
    EXPECT_EQ(name.displayWidth(), 8);
    EXPECT_THROW(name.setAsString("x"), DatabaseError);
    t.edit();
    name.setAsString("viel zu lang");
    EXPECT_EQ(name.asString(), "viel zu ");
    name.setReadOnly(true);
    EXPECT_THROW(name.setAsString("x"), DatabaseError);
    name.setReadOnly(false);
    Field& day = t.fieldByName("DAY");
    // The display form is read in, and read back out with seconds added.
    day.setAsString("15.12.2025 10:30");
    EXPECT_EQ(day.asString(), "15.12.2025 10:30:00");
    EXPECT_THROW(day.setAsString("morgen"), ConvertError);
    t.fieldByName("ID").setAsString("12");
    EXPECT_EQ(t.fieldByName("ID").asInteger(), 12);
    EXPECT_THROW(t.fieldByName("ID").setAsString("zwölf"), ConvertError);
    t.cancel();

    Table readOnly;
    readOnly.setDatabaseName("testdb");
    readOnly.setTableName("T");
    readOnly.setReadOnly(true);
    readOnly.open();
    try {
        readOnly.edit();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "Cannot modify a read-only dataset");
    }
    // Once the table has a name, errors from looking up a field carry that name as a prefix.
    readOnly.setName("TableT");
    try {
        readOnly.fieldByName("NOPE");
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "TableT: Field 'NOPE' not found");
    }
}

// Fields added before open must match columns, or open throws and the table stays closed. Without
// added fields, open creates a field for each of the three columns and close removes them.
TEST_F(Links, PersistentFieldsMustExistAndDefaultFieldsComeAndGo) {
    t.addField("ID", ftInteger);
    t.addField("MISSING", ftString, 10);
    EXPECT_THROW(t.open(), DatabaseError);
    EXPECT_FALSE(t.active());

    Table plain;
    plain.setDatabaseName("testdb");
    plain.setTableName("T");
    plain.open();
    EXPECT_EQ(plain.fieldCount(), 3);
    plain.close();
    EXPECT_EQ(plain.fieldCount(), 0);
}
