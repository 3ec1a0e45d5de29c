/*
 * Tests of the alias configuration that the session and the aliases functions read and write. Each
 * test owns an AliasFolder: its constructor makes a fresh temporary folder and points
 * VESK_DB_CONFIG at aliases.cfg inside it, and its destructor unsets the variable and removes the
 * folder. So writeConfig decides what the next lookup sees, and no two tests share a file.
 */
#include "platform/db/aliases.h"
#include "platform/db/errors.h"
#include "platform/db/session.h"
#include "platform/db/tilllock.h"

#include "testsupport/db/backend.h"

#include <iterator>

using namespace vesk;
using namespace vesk::db;

namespace {

using test::fileText;

class Aliases : public ::testing::Test {
protected:
    AliasFolder folder;
};

} // namespace

// No file has been written yet, so the alias list is empty and asking for a driver raises
// DatabaseError with the alias in its text.
TEST_F(Aliases, AMissingFileMeansNoAliases) {
    EXPECT_EQ(aliases::names().size(), 0u);
    EXPECT_FALSE(Session::defaultSession().isAlias("RIVOD"));
    try {
        aliases::driverName("RIVOD");
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "Unknown database: RIVOD");
    }
}

TEST_F(Aliases, TheFileListsAliasesWithTheirParameters) {
    // One section ends its lines with CRLF and the other with LF; both parse. The server's HOST,
    // PORT and DATABASE NAME come back joined as host:port/name for the physical path.
    folder.writeConfig("[RIVOD]\r\nTYPE=STANDARD\r\nPATH=/data/till\r\n\r\n[SERVER]\nTYPE=POSTGRESQL\n"
                       "HOST=db.local\nPORT=5433\nDATABASE NAME=till\nUSER NAME=kasse\nPASSWORD=secret\n");
    Session& s = Session::defaultSession();
    ArrayOfStrings names = s.getAliasNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "RIVOD");
    // Alias names and parameter names match in any case, and the PASSWORD line is not among the
    // returned parameters.
    EXPECT_TRUE(s.isAlias("rivod"));
    EXPECT_EQ(s.getAliasDriverName("server"), "POSTGRESQL");
    ParamList p = aliases::params("SERVER");
    EXPECT_EQ(p.value("database name"), "till");
    EXPECT_FALSE(p.contains("PASSWORD"));
    DatabaseDesc d = s.getDatabaseDesc("RIVOD");
    EXPECT_EQ(d.physicalPath, "/data/till");
    EXPECT_EQ(d.databaseType, "STANDARD");
    EXPECT_EQ(s.getDatabaseDesc("SERVER").physicalPath, "db.local:5433/till");
}

TEST_F(Aliases, AddingModifyingAndDeletingAreSaved) {
    Session& s = Session::defaultSession();
    ArrayOfStrings params;
    // An entry written NAME:value is saved as NAME=value, the PASSWORD entry is dropped, and
    // addAlias writes the file at once in CRLF form.
    params[0] = "PATH:/data/new";
    params[1] = "PASSWORD=never";
    s.addAlias("RIVOD", "STANDARD", params);
    EXPECT_EQ(fileText(folder.path("aliases.cfg")), "[RIVOD]\r\nTYPE=STANDARD\r\nPATH=/data/new\r\n\r\n");
    EXPECT_THROW(s.addAlias("rivod", "STANDARD", params), DatabaseError);
    EXPECT_THROW(s.addAlias("OTHER", "ORACLE", params), DatabaseError);

    ArrayOfStrings change;
    change[0] = "PATH=/data/old";
    // The new alias copies the old one's parameters and the change replaces PATH. After
    // saveConfigFile the file holds only the remaining section.
    s.addAlias("RIVOD_OLD", "STANDARD", s.getAliasParams("RIVOD"));
    s.modifyAlias("RIVOD_OLD", change);
    s.deleteAlias("RIVOD");
    EXPECT_EQ(aliases::params("RIVOD_OLD").value("PATH"), "/data/old");
    s.saveConfigFile();
    EXPECT_EQ(fileText(folder.path("aliases.cfg")), "[RIVOD_OLD]\r\nTYPE=STANDARD\r\nPATH=/data/old\r\n\r\n");
}

TEST_F(Aliases, AnAliasNameOpensADatabaseThatTheSessionKeeps) {
    folder.writeConfig("[LOCAL]\nTYPE=STANDARD\nPATH=" + folder.folder + "\n");
    Database made;
    made.setAliasName("LOCAL");
    made.create();
    made.close();
    Session session("Second");
    Database& db = session.openDatabase("LOCAL");
    EXPECT_TRUE(db.connected());
    // Opening the alias again in another case returns the Database the session already keeps, and
    // closing the session disconnects it.
    EXPECT_EQ(&session.openDatabase("local"), &db);
    EXPECT_EQ(db.driverName(), "STANDARD");
    session.close();
    EXPECT_FALSE(db.connected());
    EXPECT_THROW(session.openDatabase("NOWHERE"), DatabaseError);
}

TEST_F(Aliases, ATypeOfTheFileThatNoDriverHasOpensNothing) {
    folder.writeConfig("[ODD]\nTYPE=PARADOX\nPATH=" + folder.folder + "\n");
    Database db;
    db.setAliasName("ODD");
    try {
        // A type with no driver fails at open and leaves the database disconnected. TillLock
        // refuses that alias too, and its title shows empty parentheses.
        db.open();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "Unknown driver: PARADOX");
    }
    EXPECT_FALSE(db.connected());
    EXPECT_THROW(TillLock("ODD"), DatabaseError);
    EXPECT_EQ(aliases::title("ODD"), "ODD ()");
}

TEST_F(Aliases, WithoutTheVariableTheEngineKeyOfTheMachineStoreNamesTheFile) {
    // Without VESK_DB_CONFIG, the file is named by the CONFIGFILE01 value under the engine key of
    // the store file that VESK_MACHINE_STORE names. Until that store exists there are no aliases,
    // and adding one creates the named file.
    unsetenv("VESK_DB_CONFIG");
    setenv("VESK_MACHINE_STORE", folder.path("machine.reg").c_str(), 1);
    EXPECT_EQ(aliases::names().size(), 0u);
    std::ofstream(folder.path("machine.reg"))
        << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\BORLAND\\Database Engine]\n\"CONFIGFILE01\"=\""
        << folder.path("IDAPI32.CFG") << "\"\n";
    Session::defaultSession().addAlias("RIVOD", "STANDARD", ArrayOfStrings());
    EXPECT_EQ(aliases::configFile(), folder.path("IDAPI32.CFG").c_str());
    EXPECT_NE(fileText(folder.path("IDAPI32.CFG")).find("[RIVOD]"), std::string::npos);
    unsetenv("VESK_MACHINE_STORE");
}
