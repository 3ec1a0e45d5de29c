/*
 * Checks how a Database on a PostgreSQL alias gets its user and password: from a per-database
 * onLogin handler, from the alias when the login prompt is off, from the libpq password file, or
 * from the process-wide default login. The Login fixture names the user nobody in alias TESTDB, so
 * an open succeeds only when something supplies the real user. The PasswordLogin fixture from
 * pg_password.h names a role that must give a password and counts how often the default login is
 * asked. Several tests also check that no PASSWORD parameter is left on the database after an
 * open.
 */
#include "platform/db/errors.h"

#include "pg_password.h"

using namespace vesk;
using namespace vesk::db;

namespace {

template <typename Engine> class Login : public EngineTest<Engine> {
protected:
    // An alias on the test database whose user name does not exist.
    void SetUp() override {
        EngineTest<Engine>::SetUp();
        // A fatal failure in the engine's SetUp means there is no engine to point the alias at, so
        // the alias is not written.
        if (this->HasFatalFailure()) return;
        this->aliases.writeConfig("[TESTDB]\nTYPE=POSTGRESQL\nHOST=" + this->engine.cluster["VESK_PG_HOST"] +
                                  "\nPORT=" + this->engine.cluster["VESK_PG_PORT"] +
                                  "\nDATABASE NAME=" + this->engine.name + "\nUSER NAME=nobody\n");
        other.setDatabaseName("login");
        other.setAliasName("TESTDB");
    }
    // A second Database, besides the fixture's own, so that each open in these tests goes through
    // the alias and its login.
    Database other;
};

} // namespace

TYPED_TEST_SUITE(Login, engines::PostgresOnly, engines::Names);
TYPED_TEST_SUITE(PasswordLogin, engines::PostgresOnly, engines::Names);

TYPED_TEST(Login, TheLoginHandlerGivesUserAndPassword) {
    std::string offered;
    // The handler sees the parameters read from the alias, and what it writes back is used to
    // connect.
    this->other.onLogin = [&](Database&, ParamList& login) {
        offered = login.value("USER NAME").c_str();
        login.setValue("USER NAME", this->engine.cluster["VESK_PG_USER"].c_str());
        login.setValue("PASSWORD", "geheim");
    };
    this->other.open();
    EXPECT_EQ(offered, "nobody");
    EXPECT_TRUE(this->other.connected());
    // The password the handler gave was used to connect, but it is not kept in the parameters.
    EXPECT_FALSE(this->other.params().contains("PASSWORD"));
}

TYPED_TEST(Login, WithoutThePromptTheParametersApply) {
    this->other.setLoginPrompt(false);
    bool asked = false;
    this->other.onLogin = [&](Database&, ParamList&) { asked = true; };
    try {
        this->other.open();
        FAIL() << "connected as an unknown user";
    } catch (const EngineError& e) {
        EXPECT_NE(std::string(e.what()).find("nobody"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(asked);
    // The parameters can still be changed after the failed open, and with the real user the next
    // open connects without any prompt.
    this->other.params().setValue("USER NAME", this->engine.cluster["VESK_PG_USER"].c_str());
    this->other.open();
    EXPECT_TRUE(this->other.connected());
}

TYPED_TEST(PasswordLogin, ThePasswordFileComesBeforeTheDefaultLogin) {
    this->writePasswordFile("geheim");
    // The default login would give a wrong password, so connecting with asked still 0 shows the
    // file was used and the default login never ran.
    this->answer("falsch");
    this->other.open();
    EXPECT_TRUE(this->other.connected());
    EXPECT_EQ(this->asked, 0);
}

TYPED_TEST(PasswordLogin, TheDefaultLoginIsAskedOnceAndKeptForReopening) {
    this->answer("geheim");
    this->other.open();
    EXPECT_TRUE(this->other.connected());
    EXPECT_EQ(this->asked, 1);
    EXPECT_EQ(this->askedAlias, "TESTDB");
    EXPECT_EQ(this->askedUser, this->role);
    EXPECT_FALSE(this->other.params().contains("PASSWORD"));
    // Reopening uses the password from the first answer; asked staying at 1 shows it was not asked
    // again.
    this->other.reopen();
    EXPECT_TRUE(this->other.connected());
    EXPECT_EQ(this->asked, 1);
}

// A password typed in the login is text of the library, kept as Windows-1252 where it
// fits; the server checks it as UTF-8.
TYPED_TEST(PasswordLogin, APasswordWithUmlautsLogsIn) {
    pgtest::admin(this->engine.cluster, "ALTER ROLE " + this->role + " PASSWORD 'Grüße€'");
    this->answer("Gr\xfc\xdf"
                 "e\x80");
    this->other.open();
    EXPECT_TRUE(this->other.connected());
}

TYPED_TEST(PasswordLogin, FailuresCarryTheEnginesReason) {
    // Without any source of a password the engine says so.
    EXPECT_NE(this->reasonOfFailedOpen().find("no password supplied"), std::string::npos);
    this->answer("falsch");
    EXPECT_NE(this->reasonOfFailedOpen().find("password authentication failed"), std::string::npos);
    // The first failed open had no default login, because the fixture clears it, so only the
    // second one asked.
    EXPECT_EQ(this->asked, 1);
    // A wrong password in the password file is the engine's to report; nobody is asked.
    this->writePasswordFile("falsch");
    EXPECT_NE(this->reasonOfFailedOpen().find("password authentication failed"), std::string::npos);
    // A wrong password in the file still wins over the default login, so the count stays at 1.
    EXPECT_EQ(this->asked, 1);
}

TYPED_TEST(PasswordLogin, ALoginThatRaisesCancelsTheOpen) {
    Database::setDefaultLogin([](Database&, ParamList&) { throw DatabaseError("abgebrochen"); });
    EXPECT_EQ(this->reasonOfFailedOpen(), "abgebrochen");
    // The message of the exception the login raised is passed through unchanged, and the database
    // stays closed.
    EXPECT_FALSE(this->other.connected());
}
