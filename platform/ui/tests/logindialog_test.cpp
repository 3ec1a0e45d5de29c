/*
 * Tests the login dialog that the application sets up as the default login of its databases, for
 * each engine in engines::PostgresOnly. A zero timer finds the modal dialog while open() runs it,
 * takes down its caption, user name and password echo mode, and then plays a script on it. A right
 * password opens the connection, while a wrong one or Cancel ends the open with a reason that is
 * checked.
 */
#include "platform/db/tests/pg_password.h"

#include "guitest.h"
#include "platform/ui/logindialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

using namespace vesk;

namespace {

// Opening through the application's own default login, with the dialog
// answered by a script as soon as it shows.
template <typename Engine> class LoginDialogTest : public PasswordLogin<Engine> {
protected:
    void SetUp() override {
        testApplication();
        PasswordLogin<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        db::Database::setDefaultLogin(ui::askLogin);
    }

    // The timer fires inside the dialog's own event loop while open() waits. If no login dialog is
    // active yet, it posts itself again on the next pass until one is.
    void whenShown(std::function<void(ui::LoginDialog&)> script) {
        QTimer::singleShot(0, [this, script] {
            auto* dialog = dynamic_cast<ui::LoginDialog*>(QApplication::activeModalWidget());
            if (!dialog) return whenShown(script);
            ++shown;
            caption = dialog->windowTitle().toStdString();
            user = dialog->EditUserName->text().toStdString();
            hidden = dialog->EditPassword->echoMode() == QLineEdit::Password;
            script(*dialog);
        });
    }

    int shown = 0;
    std::string caption, user;
    bool hidden = false;
};

} // namespace

// The tests run once for each type in engines::PostgresOnly, named by engines::Names.
TYPED_TEST_SUITE(LoginDialogTest, engines::PostgresOnly, engines::Names);

TYPED_TEST(LoginDialogTest, AsksForThePasswordWithTheAliasInTheCaption) {
    this->whenShown([](ui::LoginDialog& d) {
        d.EditPassword->setText("geheim");
        click(d.ButtonOK);
    });
    // Blocks in the dialog's modal loop, in which the timer queued above answers it.
    this->other.open();
    EXPECT_TRUE(this->other.connected());
    EXPECT_EQ(this->shown, 1);
    EXPECT_EQ(this->caption, "Anmeldung an TESTDB");
    EXPECT_EQ(this->user, this->role);
    EXPECT_TRUE(this->hidden);
    // The password typed into the dialog is not left in the connection's parameters.
    EXPECT_FALSE(this->other.params().contains("PASSWORD"));
}

TYPED_TEST(LoginDialogTest, WrongPasswordAndCancelEndTheOpenWithTheirReason) {
    this->whenShown([](ui::LoginDialog& d) {
        d.EditPassword->setText("falsch");
        click(d.ButtonOK);
    });
    EXPECT_NE(this->reasonOfFailedOpen().find("password authentication failed"), std::string::npos);
    // Queued before the next open so that it answers the second dialog.
    this->whenShown([](ui::LoginDialog& d) { click(d.ButtonCancel); });
    EXPECT_EQ(this->reasonOfFailedOpen(), "Anmeldung an TESTDB abgebrochen");
    EXPECT_EQ(this->shown, 2);
    EXPECT_FALSE(this->other.connected());
}
