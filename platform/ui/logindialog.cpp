/*
 * Builds the login dialog with named child widgets and drives it from askLogin. askLogin fills in
 * the user name from the login parameters and runs the dialog modally. On cancel it throws
 * DatabaseError; otherwise it writes USER NAME and PASSWORD back into the parameters and clears
 * the password edit.
 */
#include "platform/ui/logindialog.h"

#include "platform/db/errors.h"
#include "platform/ui/qtext.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk::ui {

LoginDialog::LoginDialog(const STRING& alias, QWidget* owner)
    : QDialog(owner), EditUserName(new QLineEdit(this)), EditPassword(new QLineEdit(this)) {
    setObjectName("LoginDialog");
    setWindowTitle(toQString("Anmeldung an " + alias));
    EditUserName->setObjectName("EditUserName");
    EditPassword->setObjectName("EditPassword");
    EditPassword->setEchoMode(QLineEdit::Password);
    auto* fields = new QFormLayout;
    fields->addRow("Benutzername", EditUserName);
    fields->addRow("Kennwort", EditPassword);
    auto* buttons = new QDialogButtonBox(this);
    ButtonOK = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    ButtonOK->setObjectName("ButtonOK");
    // As the default button, OK is what the Enter key presses.
    ButtonOK->setDefault(true);
    ButtonCancel = buttons->addButton("Abbrechen", QDialogButtonBox::RejectRole);
    ButtonCancel->setObjectName("ButtonCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

void LoginDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    (EditUserName->text().isEmpty() ? EditUserName : EditPassword)->setFocus();
}

void askLogin(db::Database& database, db::ParamList& login) {
    LoginDialog dialog(database.aliasName());
    dialog.EditUserName->setText(toQString(login.value("USER NAME")));
    // Any result other than Accepted, including closing the window, ends the login with this
    // error.
    if (dialog.exec() != QDialog::Accepted)
        throw db::DatabaseError("Anmeldung an " + database.aliasName() + " abgebrochen");
    login.setValue("USER NAME", fromQString(dialog.EditUserName->text()));
    login.setValue("PASSWORD", fromQString(dialog.EditPassword->text()));
    // The password is copied into login first, then the edit is emptied while the dialog is still
    // alive.
    dialog.EditPassword->clear();
}

} // namespace vesk::ui
