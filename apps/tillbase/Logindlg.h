#pragma once
// Logindlg: asks for the user name and password of an alias; the password is
// shown as "*" and kept nowhere but in the connector that asked.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TLoginForm : public QDialog {
public:
    explicit TLoginForm(QWidget* owner = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* EditUserName;
    QLineEdit* EditPassword;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

protected:
    void showEvent(QShowEvent* event) override;
};
