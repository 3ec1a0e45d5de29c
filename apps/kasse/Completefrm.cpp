#include "apps/kasse/Completefrm.h"

#include "core/charset.h"
#include "platform/ui/application.h"
#include "platform/ui/qtext.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <charconv>
#include <cmath>
#include <string>

using namespace vesk;

namespace {

// The amount the text begins with after blanks; a decimal comma reads as a
// point, so that "20,50" is what the customer handed over. 0 without a number.
double givenAmount(const QString& text) {
    std::string digits = text.toStdString();
    digits.erase(0, digits.find_first_not_of(" \t"));
    if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
    for (char& c : digits)
        if (c == ',') c = '.';
    double amount = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), amount);
    return error == std::errc() && std::isfinite(amount) ? amount : 0;
}

// "%.2f" of the amount rounded to cents; a zero is never shown with a minus.
STRING centsText(double amount) {
    double cents = std::round(amount * 100);
    if (cents == 0) cents = 0;
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text - 1, cents / 100, std::chars_format::fixed, 2);
    *end = 0;
    return STRING(text);
}

QString moneyLine(const char* label, double amount) {
    return ui::toQString(STRING(label) + centsText(amount) + " €"_ansi);
}

} // namespace

TCompleteForm::TCompleteForm(QWidget* owner)
    : QDialog(owner), LabelSumme(new QLabel("Summe:", this)), Label3(new QLabel("Gegeben:", this)),
      EditGiven(new QLineEdit(this)), LabelBack(new QLabel(ui::toQString("Zurück:"_ansi), this)),
      ButtonOK(new QPushButton("OK", this)), ButtonCancel(new QPushButton("Abbruch", this)) {
    setObjectName("CompleteForm");
    setWindowTitle(ui::toQString("Abschluß"_ansi));
    LabelSumme->setObjectName("LabelSumme");
    Label3->setObjectName("Label3");
    EditGiven->setObjectName("EditGiven");
    LabelBack->setObjectName("LabelBack");
    ButtonOK->setObjectName("ButtonOK");
    ButtonCancel->setObjectName("ButtonCancel");
    // OK alone is the default: a button that takes the focus never becomes one.
    ButtonOK->setAutoDefault(false);
    ButtonCancel->setAutoDefault(false);
    ButtonOK->setDefault(true);
    QFont large = font();
    large.setPixelSize(21);
    large.setBold(true);
    for (QWidget* control : std::initializer_list<QWidget*>{LabelSumme, Label3, EditGiven, LabelBack})
        control->setFont(large);
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(EditGiven, &QLineEdit::textChanged, this, ui::guarded([this] { EditGivenChange(); }));
    ButtonOK->installEventFilter(this);
    ButtonCancel->installEventFilter(this);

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

int TCompleteForm::showCompletion(double saleTotal) {
    LabelSumme->setText(moneyLine("Summe: ", saleTotal));
    total = saleTotal;
    EditGiven->clear();
    LabelBack->setText(moneyLine("Zurück: "_ansi, -saleTotal));
    return execOverOwner();
}

// Shown modally, the dialog blocks its owner's window and takes the
// activation from it, and Qt tells that window and then each of its widgets
// one by one (the product pad's hundreds of buttons among them) that they are
// blocked and inactive, and on closing that they are not; since the style
// paints an inactive window in other colours, each change of activation also
// repaints the whole window. Input is refused at the window itself and no
// widget of the till acts on being told, so the news stops at the window,
// which stays painted as active behind the dialog. Its activation comes back
// only after the dialog has closed, and is kept from it as well.
int TCompleteForm::execOverOwner() {
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (owner != blockedWindow) {
        releaseOwner();
        if (owner) owner->installEventFilter(this);
        blockedWindow = owner;
    }
    awaitingActivation = false;
    const int result = exec();
    if (blockedWindow && blockedWindow->isActiveWindow())
        releaseOwner();
    else
        awaitingActivation = blockedWindow != nullptr;
    return result;
}

void TCompleteForm::releaseOwner() {
    if (blockedWindow) blockedWindow->removeEventFilter(this);
    blockedWindow = nullptr;
    awaitingActivation = false;
}

void TCompleteForm::EditGivenChange() {
    LabelBack->setText(moneyLine("Zurück: "_ansi, givenAmount(EditGiven->text()) - total));
}

void TCompleteForm::FormShow() {
    activateWindow();
    EditGiven->setFocus();
}

void TCompleteForm::FormActivate() {
    EditGiven->setFocus();
}

void TCompleteForm::NoButtonFocus() {
    EditGiven->setFocus();
}

// At each showing Qt centres the dialog over its owner, and looks through
// every window of the program for their frames to do so. While neither the
// owner nor the dialog has moved or changed size since, the dialog is put
// where Qt put it last.
void TCompleteForm::showEvent(QShowEvent* event) {
    const bool samePlace = !event->spontaneous() && !testAttribute(Qt::WA_Moved) && placement &&
                           *placement == currentPlacement();
    if (samePlace) move(pos());
    QDialog::showEvent(event);
    if (samePlace) setAttribute(Qt::WA_Moved, false);
    if (parentWidget()) placement = currentPlacement();
    FormShow();
}

TCompleteForm::Placement TCompleteForm::currentPlacement() const {
    const QWidget* owner = parentWidget()->window();
    return {QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size()), owner->frameGeometry(), geometry(),
            owner->screen()->availableGeometry()};
}

void TCompleteForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

// Enter always means OK and Escape Cancel: the buttons never keep the focus.
// The owner's window keeps its blocking and activation to itself (execOverOwner).
bool TCompleteForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == blockedWindow) {
        switch (event->type()) {
        case QEvent::WindowBlocked:
        case QEvent::WindowUnblocked:
        case QEvent::WindowDeactivate:
            return true;
        case QEvent::WindowActivate:
            if (awaitingActivation) releaseOwner();
            return true;
        default:
            return false;
        }
    }
    if (event->type() == QEvent::FocusIn && (watched == ButtonOK || watched == ButtonCancel)) NoButtonFocus();
    return QDialog::eventFilter(watched, event);
}
