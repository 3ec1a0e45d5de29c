#pragma once
// Completefrm: the sale completion dialog: the total, the amount given and the change.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TCompleteForm : public QDialog {
public:
    explicit TCompleteForm(QWidget* owner = nullptr);

    QLabel* LabelSumme;
    QLabel* Label3;
    QLineEdit* EditGiven;
    QLabel* LabelBack;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
};

extern TCompleteForm* CompleteForm;
