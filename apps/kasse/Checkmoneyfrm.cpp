#include "apps/kasse/Checkmoneyfrm.h"

#include "platform/ui/qtext.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace vesk;

TCheckMoneyForm* CheckMoneyForm = nullptr;

TCheckMoneyForm::TCheckMoneyForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), EditSollBestand(new QLineEdit(this)),
      EditIstbestand(new QLineEdit(this)), ButtonOK(new QPushButton("&OK", this)),
      ButtonCancel(new QPushButton("A&bbruch", this)) {
    setObjectName("CheckMoneyForm");
    setWindowTitle(ui::toQString("Kassenpr\374fung"));
    EditSollBestand->setObjectName("EditSollBestand");
    EditSollBestand->setEnabled(false);
    EditIstbestand->setObjectName("EditIstbestand");
    ButtonOK->setObjectName("ButtonOK");
    ButtonOK->setDefault(true);
    ButtonCancel->setObjectName("ButtonCancel");
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel("Sollbestand:", this), 0, 0);
    layout->addWidget(EditSollBestand, 0, 1);
    layout->addWidget(new QLabel("Istbestand:", this), 1, 0);
    layout->addWidget(EditIstbestand, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons, 2, 0, 1, 2);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
