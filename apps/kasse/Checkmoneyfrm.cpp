/*
 * Runs the cash audit dialog. Each showing reads Kasse's balance as the expected amount and clears
 * the count. An event filter lets only digits, the comma and Backspace reach the count. OK
 * compares the count with Kasse's balance as read again at that moment, books any difference
 * between Kasse and Inventur, brings up the bookings, and closes the dialog.
 */
#include "apps/kasse/Checkmoneyfrm.h"

#include "apps/kasse/till/Accounts.h"
#include "apps/kasse/till/Bookings.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/charset.h"
#include "platform/ui/application.h"
#include "platform/ui/formats.h"
#include "platform/ui/qtext.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

using namespace vesk;

TCheckMoneyForm::TCheckMoneyForm(till::Accounts& accounts, till::Bookings& bookings,
                                 std::function<void()> showBookings, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), EditSollBestand(new QLineEdit(this)),
      EditIstbestand(new QLineEdit(this)), ButtonOK(new QPushButton("&OK", this)),
      ButtonCancel(new QPushButton("A&bbruch", this)), accounts(accounts), bookings(bookings),
      showBookings(std::move(showBookings)) {
    setObjectName("CheckMoneyForm");
    setWindowTitle(ui::toQString("Kassenprüfung"_ansi));
    EditSollBestand->setObjectName("EditSollBestand");
    // Only shows the expected balance; it is never typed into.
    EditSollBestand->setEnabled(false);
    EditIstbestand->setObjectName("EditIstbestand");
    // Key presses reach eventFilter before the edit handles them.
    EditIstbestand->installEventFilter(this);
    ButtonOK->setObjectName("ButtonOK");
    ButtonOK->setDefault(true);
    ButtonCancel->setObjectName("ButtonCancel");
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonOK, &QPushButton::clicked, this, ui::guarded([this] { ButtonOKClick(); }));
    connect(EditIstbestand, &QLineEdit::textChanged, this, ui::guarded([this] { EditIstbestandChange(); }));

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

void TCheckMoneyForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Keys that type nothing (Enter for the default button, Escape, the arrows) go on as usual.
bool TCheckMoneyForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EditIstbestand && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        const bool typesText = !typed.isEmpty() && typed[0].isPrint();
        // A refused key is swallowed: "5" and "," pass, while "a" or "." are dropped. Keys with no
        // printable text are not checked here.
        if ((typesText || key->key() == Qt::Key_Backspace) && !EditIstbestandKeyPress(typed)) return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Kasse's id, which the accounts keep, and its balance of the moment.
int TCheckMoneyForm::kasseAccount(double& balance) {
    // The lookup runs on each call, so a Kasse account created or removed meanwhile is picked up.
    accounts.kasseId = accounts.findOrCreate(STRING(), "Kasse");
    balance = accounts.balance(accounts.kasseId);
    return accounts.kasseId;
}

int TCheckMoneyForm::inventurAccount() {
    // Looked up or created only on first need and then kept in accounts.
    if (accounts.inventurId == 0) accounts.inventurId = accounts.findOrCreate("1", "Inventur");
    return accounts.inventurId;
}

void TCheckMoneyForm::FormShow() {
    double balance = 0;
    kasseAccount(balance);
    EditSollBestand->setText(ui::toQString(ui::Format::currency(balance)));
    // OK stays disabled until something has been counted; EditIstbestandChange enables it.
    ButtonOK->setEnabled(false);
    EditIstbestand->clear();
    EditIstbestand->setFocus();
}

bool TCheckMoneyForm::EditIstbestandKeyPress(const QString& typed) {
    if (typed.size() != 1) return false;
    const QChar c = typed[0];
    // "\b" is the text Qt gives for Backspace.
    return (c >= '0' && c <= '9') || c == ',' || c == '\b';
}

void TCheckMoneyForm::EditIstbestandChange() {
    ButtonOK->setEnabled(!EditIstbestand->text().isEmpty());
}

// Compared and booked in whole cents, with Kasse's balance at the moment of the OK.
void TCheckMoneyForm::ButtonOKClick() {
    const double counted = ui::Format::toNumber(ui::fromQString(EditIstbestand->text()));
    checkCents(counted, "Istbestand");
    double balance = 0;
    const int kasse = kasseAccount(balance);
    // Both sides are rounded to cents, so float noise such as 0.1 + 0.2 books nothing. Example: a
    // balance of 120.50 and a count of 118.25 give 12050 − 11825 = 225, so addBooking(kasse,
    // inventur, 2.25); a count of 121.00 gives −50, so addBooking(inventur, kasse, 0.50).
    const long long missing = std::llround(balance * 100) - std::llround(counted * 100);
    if (missing != 0) {
        const int inventur = inventurAccount();
        const double amount = static_cast<double>(std::llabs(missing)) / 100;
        if (missing > 0)
            bookings.addBooking(kasse, inventur, amount);
        else
            bookings.addBooking(inventur, kasse, amount);
        // Without a difference nothing is booked and the bookings window is not brought up, but
        // the dialog still closes.
        showBookings();
    }
    accept();
}
