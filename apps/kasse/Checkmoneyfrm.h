#pragma once
// Checkmoneyfrm: the cash audit, a modal dialog that compares the cash counted
// with the balance of the account Kasse and books the difference between Kasse
// and Inventur, so that Kasse's balance equals the count afterwards.

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

namespace till {
class Accounts;
class Bookings;
} // namespace till

class TCheckMoneyForm : public QDialog {
public:
    // The difference is booked through bookings; showBookings then brings the bookings window to the front.
    TCheckMoneyForm(till::Accounts& accounts, till::Bookings& bookings, std::function<void()> showBookings,
                    QWidget* owner = nullptr);

    void FormShow();
    // Whether the key's character may reach the counted cash: digits, the comma and backspace.
    static bool EditIstbestandKeyPress(const QString& typed);
    void EditIstbestandChange();
    void ButtonOKClick();

    QLineEdit* EditSollBestand;
    QLineEdit* EditIstbestand;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int kasseAccount(double& balance);
    int inventurAccount();

    till::Accounts& accounts;
    till::Bookings& bookings;
    std::function<void()> showBookings;
};
