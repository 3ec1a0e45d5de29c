#pragma once
// Mitarbeiterfrm: the accounts window, an MDI child of the main window. It
// keeps the ids of the till's internal accounts Kasse and Inventur.

#include "apps/kasse/till/Accounts.h"
#include "apps/kasse/till/Bookings.h"
#include "apps/kasse/till/Tilluser.h"
#include "platform/db/query.h"
#include "platform/db/table.h"

#include "core/strings.h"

#include <QWidget>

class QPainter;
class QPushButton;

namespace vesk::ui {
class DBGrid;
class DBNavigator;
class PaintBox;
} // namespace vesk::ui

class TConfigDataModule;

class TMitarbeiterForm : public QWidget {
public:
    // user: who works at the till, as the main window decided it; the sums
    // are read again after bookings changed. settings: the till's settings,
    // whose organisation the member cards print.
    TMitarbeiterForm(till::Accounts& accounts, till::Bookings& bookings, const TillUser& user,
                     TConfigDataModule& settings, QWidget* owner = nullptr);
    ~TMitarbeiterForm() override;

    // Whether the account exists; then its credit limit (-1: none), user name and
    // its balance as the database holds it now.
    bool findAccountById(int accountId, double& creditLimit, double& balance, vesk::STRING& userName);
    // The same without the balance, whose sum grows with the account's sales.
    bool findAccount(int accountId, double& creditLimit, vesk::STRING& userName);
    // The account with exactly this code, or -1; credit limit and balance (of
    // the moment) are written only when it is found.
    int findAccountByCode(const vesk::STRING& code, double& creditLimit, double& balance);
    // Positions the table on the first account whose code is not less than
    // code, unless an account is being edited.
    void showAccountWithCode(const vesk::STRING& code);
    // The balance of the current row of TableMitarbeiter.
    double computeBalance();
    // Whether the account belongs to another operating-system user (never in administrator mode).
    bool isForeignAccount(int accountId);

    // The id of the account with this code, created with the name when there
    // is none; no balance, whose sum grows with the account's sales. Raises
    // ApplicationError "Kann Konto <name> nicht ermitteln" when it cannot be created.
    int findOrCreateAccount(const vesk::STRING& code, const vesk::STRING& name);

    // Fresh sums, and the accounts in name order.
    void FormActivate();
    // Whether an account is being edited.
    bool editing() const;
    // Read-only, and no initial balances, outside administrator mode.
    void FormShow();
    void TableMitarbeiterBeforeOpen();
    void TableMitarbeiterBeforePost();
    void TableMitarbeiterBeforeDelete();
    void TableMitarbeiterCalcFields();
    // The card code of the current account when it is a valid EAN-8 (the
    // "EAN-8" button then off), else none; the barcode shown again.
    void TableMitarbeiterAfterScroll();
    void PaintBoxBarCodePaint(QPainter& canvas);
    // Gives the account its card code "2" + id, in the same post that stores
    // a new account; nothing when the id is too long for the code.
    void ButtonCreateEAN8Click();
    // Prints the current account's member card.
    void ButtonPrintClick();

    vesk::db::Table TableMitarbeiter;
    vesk::db::Query QuerySoll;
    vesk::db::Query QueryHaben;
    vesk::db::Query QueryVerkauf;

    QWidget* PanelTop;
    vesk::ui::DBNavigator* DBNavigatorMitarbeiter;
    vesk::ui::PaintBox* PaintBoxBarCode;
    QPushButton* ButtonCreateEAN8;
    QPushButton* ButtonPrint;
    vesk::ui::DBGrid* DBGridMitarbeiter;

    // The current account's code when it is a valid EAN-8, else empty.
    vesk::STRING cardCode;
    till::Accounts& accounts;
    // Ids of Kasse and Inventur (the accounts' own); 0 while unknown.
    int& kasseId;
    int& inventurId;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void addFields();
    void layOut();
    int currentId() const;
    // Credit limit and user name as the database holds them now; false, with
    // nothing written, when there is no such account.
    bool readAccount(int accountId, double& creditLimit, vesk::STRING& userName);
    void closeSums();

    till::Bookings& bookings;
    const TillUser& user;
    TConfigDataModule& settings;
};
