/*
 * Checks how opening a PostgreSQL database gets its user name and password. They can come from the
 * onLogin handler, from the alias parameters when the prompt is off, from a password file, or from
 * the default login set on Database. The Login fixture points its alias at the test database with
 * the user name "nobody", which the cluster rejects. An open therefore succeeds only when one of
 * these sources supplies the real user.
 */
#include "platform/db/errors.h"

#include "pg_backend.h"
#include "pg_password.h"

using namespace vesk;
using namespace vesk::db;

namespace {

class Login : public Backend {
protected:
    // An alias on the test database whose user name does not exist.
    void SetUp() override {
        Backend::SetUp();
        if (HasFatalFailure()) return;
        aliases.writeConfig("[TESTDB]\nTYPE=POSTGRESQL\nHOST=" + cluster["VESK_PG_HOST"] + "\nPORT=" +
                            cluster["VESK_PG_PORT"] + "\nDATABASE NAME=" + name + "\nUSER NAME=nobody\n");
        other.setDatabaseName("login");
        other.setAliasName("TESTDB");
    }
    Database other;
};

} // namespace

// The handler sees the alias's user name, and the password it adds is used for this open without
// being kept in the database's parameters.
TEST_F(Login, TheLoginHandlerGivesUserAndPassword) {
    std::string offered;
    other.onLogin = [&](Database&, ParamList& login) {
        offered = login.value("USER NAME").c_str();
        login.setValue("USER NAME", cluster["VESK_PG_USER"].c_str());
        login.setValue("PASSWORD", "geheim");
    };
    other.open();
    EXPECT_EQ(offered, "nobody");
    EXPECT_TRUE(other.connected());
    EXPECT_FALSE(other.params().contains("PASSWORD"));
}

// With the prompt off, the handler is never called and the alias's user name is used as it stands,
// so the open fails until the parameters are changed.
TEST_F(Login, WithoutThePromptTheParametersApply) {
    other.setLoginPrompt(false);
    bool asked = false;
    other.onLogin = [&](Database&, ParamList&) { asked = true; };
    try {
        other.open();
        FAIL() << "connected as an unknown user";
    } catch (const EngineError& e) {
        EXPECT_NE(std::string(e.what()).find("nobody"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(asked);
    other.params().setValue("USER NAME", cluster["VESK_PG_USER"].c_str());
    other.open();
    EXPECT_TRUE(other.connected());
}

TEST_F(PasswordLogin, ThePasswordFileComesBeforeTheDefaultLogin) {
    writePasswordFile("geheim");
    answer("falsch");
    other.open();
    EXPECT_TRUE(other.connected());
    EXPECT_EQ(asked, 0);
}

// The answer is kept, so reopen connects without asking again; the default login is given the
// alias and the role.
TEST_F(PasswordLogin, TheDefaultLoginIsAskedOnceAndKeptForReopening) {
    answer("geheim");
    other.open();
    EXPECT_TRUE(other.connected());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(askedAlias, "TESTDB");
    EXPECT_EQ(askedUser, role);
    EXPECT_FALSE(other.params().contains("PASSWORD"));
    other.reopen();
    EXPECT_TRUE(other.connected());
    EXPECT_EQ(asked, 1);
}

// asked stays at 1 after the password file is written, because the file's password is tried
// without asking anyone.
TEST_F(PasswordLogin, FailuresCarryTheEnginesReason) {
    // Without any source of a password the engine says so.
    EXPECT_NE(reasonOfFailedOpen().find("no password supplied"), std::string::npos);
    answer("falsch");
    EXPECT_NE(reasonOfFailedOpen().find("password authentication failed"), std::string::npos);
    EXPECT_EQ(asked, 1);
    // A wrong password in the password file is the engine's to report; nobody is asked.
    writePasswordFile("falsch");
    EXPECT_NE(reasonOfFailedOpen().find("password authentication failed"), std::string::npos);
    EXPECT_EQ(asked, 1);
}

// An exception from the default login ends the open, and its message becomes the whole reason for
// the failure.
TEST_F(PasswordLogin, ALoginThatRaisesCancelsTheOpen) {
    Database::setDefaultLogin([](Database&, ParamList&) { throw DatabaseError("abgebrochen"); });
    EXPECT_EQ(reasonOfFailedOpen(), "abgebrochen");
    EXPECT_FALSE(other.connected());
}
