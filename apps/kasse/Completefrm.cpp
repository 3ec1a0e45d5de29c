#include "apps/kasse/Completefrm.h"

#include "platform/ui/qtext.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace vesk;

TCompleteForm* CompleteForm = nullptr;

TCompleteForm::TCompleteForm(QWidget* owner)
    : QDialog(owner), LabelSumme(new QLabel("Summe:", this)), Label3(new QLabel("Gegeben:", this)),
      EditGiven(new QLineEdit(this)), LabelBack(new QLabel(ui::toQString("Zur\374ck:"), this)),
      ButtonOK(new QPushButton("OK", this)), ButtonCancel(new QPushButton("Abbruch", this)) {
    setObjectName("CompleteForm");
    setWindowTitle(ui::toQString("Abschlu\xDF"));
    LabelSumme->setObjectName("LabelSumme");
    Label3->setObjectName("Label3");
    EditGiven->setObjectName("EditGiven");
    LabelBack->setObjectName("LabelBack");
    ButtonOK->setObjectName("ButtonOK");
    ButtonOK->setDefault(true);
    ButtonCancel->setObjectName("ButtonCancel");
    QFont large = font();
    large.setPixelSize(21);
    large.setBold(true);
    for (QWidget* control : std::initializer_list<QWidget*>{LabelSumme, Label3, EditGiven, LabelBack})
        control->setFont(large);
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(LabelSumme, 0, 0, 1, 2);
    layout->addWidget(Label3, 1, 0);
    layout->addWidget(EditGiven, 1, 1);
    layout->addWidget(LabelBack, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons, 3, 0, 1, 2);
}
