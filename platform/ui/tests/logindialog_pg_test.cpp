/*
 * Tests the login dialog that the application sets up as the default login of its databases,
 * against a PostgreSQL server. A zero timer finds the modal dialog while open() runs it, takes
 * down its caption, user name and password echo mode, and then plays a script on it. A right
 * password opens the connection. A wrong one or Cancel ends the open with a reason.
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
class LoginDialogTest : public PasswordLogin {
protected:
    void SetUp() override {
        testApplication();
        PasswordLogin::SetUp();
        if (HasFatalFailure()) return;
        Database::setDefaultLogin(ui::askLogin);
    }

    // The timer fires inside the dialog's own event loop while open() waits. If no login dialog is
    // active yet, it posts itself again until one is.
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

TEST_F(LoginDialogTest, AsksForThePasswordWithTheAliasInTheCaption) {
    whenShown([](ui::LoginDialog& d) {
        d.EditPassword->setText("geheim");
        click(d.ButtonOK);
    });
    // Blocks in the dialog's modal loop, in which the timer queued above answers it.
    other.open();
    EXPECT_TRUE(other.connected());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(caption, "Anmeldung an TESTDB");
    EXPECT_EQ(user, role);
    EXPECT_TRUE(hidden);
    // The password typed into the dialog is not left in the connection's parameters.
    EXPECT_FALSE(other.params().contains("PASSWORD"));
}

TEST_F(LoginDialogTest, WrongPasswordAndCancelEndTheOpenWithTheirReason) {
    whenShown([](ui::LoginDialog& d) {
        d.EditPassword->setText("falsch");
        click(d.ButtonOK);
    });
    EXPECT_NE(reasonOfFailedOpen().find("password authentication failed"), std::string::npos);
    // Queued before the next open so that it answers the second dialog.
    whenShown([](ui::LoginDialog& d) { click(d.ButtonCancel); });
    EXPECT_EQ(reasonOfFailedOpen(), "Anmeldung an TESTDB abgebrochen");
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(other.connected());
}
