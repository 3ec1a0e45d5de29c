#pragma once
// Checkmoneyfrm: the cash audit, a modal dialog that compares the cash counted
// with the balance of the account Kasse.

#include <QDialog>

class QLineEdit;
class QPushButton;

class TCheckMoneyForm : public QDialog {
public:
    explicit TCheckMoneyForm(QWidget* owner = nullptr);

    QLineEdit* EditSollBestand;
    QLineEdit* EditIstbestand;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
};

extern TCheckMoneyForm* CheckMoneyForm;
