/*
 * Builds the login dialog in code: two labelled fields in a fixed 490 by 99 window, with OK wired
 * to accept and Cancel to reject, so a caller reads both fields once exec returns accepted. Each
 * time the dialog is shown, focus starts in the user name field.
 */
#include "apps/tillbase/Logindlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TLoginForm::TLoginForm(QWidget* owner)
    : QDialog(owner), Label1(new QLabel("Username", this)), Label2(new QLabel("Password", this)),
      EditUserName(new QLineEdit(this)), EditPassword(new QLineEdit(this)),
      ButtonOK(new QPushButton("OK", this)), ButtonCancel(new QPushButton("Cancel", this)) {
    setObjectName("LoginForm");
    setWindowTitle("Login");
    setFixedSize(490, 99);
    Label1->setObjectName("Label1");
    Label1->setGeometry(8, 8, 60, 21);
    Label2->setObjectName("Label2");
    Label2->setGeometry(8, 32, 60, 21);
    EditUserName->setObjectName("EditUserName");
    EditUserName->setGeometry(80, 8, 400, 21);
    EditPassword->setObjectName("EditPassword");
    EditPassword->setGeometry(80, 32, 400, 21);
    EditPassword->setEchoMode(QLineEdit::Password);
    ButtonOK->setObjectName("ButtonOK");
    ButtonOK->setGeometry(8, 64, 75, 25);
    // Enter accepts the dialog, and Cancel never takes the default role, even when it has focus.
    ButtonOK->setDefault(true);
    ButtonCancel->setObjectName("ButtonCancel");
    ButtonCancel->setGeometry(88, 64, 75, 25);
    ButtonCancel->setAutoDefault(false);
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TLoginForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // This runs on every show, not only the first, so a reused dialog starts at the user name
    // again.
    EditUserName->setFocus();
}
