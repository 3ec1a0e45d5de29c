#pragma once
// The login dialog that opening a database shows when the server wants a
// password that neither the program nor libpq's own sources gave: user name
// and hidden password, the alias in the caption. The password is handed to
// the database layer and kept nowhere else.

#include "core/strings.h"
#include "platform/db/session.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace vesk::ui {

class LoginDialog : public QDialog {
public:
    explicit LoginDialog(const STRING& alias, QWidget* owner = nullptr);

    QLineEdit* EditUserName;
    QLineEdit* EditPassword;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

protected:
    void showEvent(QShowEvent* event) override;
};

// The database layer's default login: the dialog, modally. Cancel ends the
// open with the error "Anmeldung an <alias> abgebrochen".
void askLogin(db::Database& database, db::ParamList& login);

} // namespace vesk::ui
