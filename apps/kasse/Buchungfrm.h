#pragma once
// Buchungfrm: the bookings window, an MDI child of the main window. Outside
// administrator mode a user sees and changes only bookings between accounts
// that belong to no other user.

#include "apps/kasse/till/Bookings.h"
#include "apps/kasse/till/Tilluser.h"
#include "platform/db/query.h"
#include "platform/db/table.h"

#include <QWidget>

namespace vesk::ui {
class DBGrid;
class DBNavigator;
} // namespace vesk::ui

class TBuchungenForm : public QWidget {
public:
    // user: who works at the till; bookings keeps the rules of what the user books and sees.
    TBuchungenForm(till::Bookings& bookings, const TillUser& user, QWidget* owner = nullptr);
    ~TBuchungenForm() override;

    // Fresh accounts, and the bookings with the newest current.
    void FormActivate();
    // Whether a booking is being edited.
    bool editing() const;
    // Before an edit, a post or a delete: ApplicationError unless both accounts are the user's to book on.
    void TableBuchungBeforePost();
    void TableBuchungFilterRecord(bool& accept);

    vesk::db::Table TableBuchung;
    vesk::db::Query QueryMitarbeiter;

    vesk::ui::DBNavigator* DBNavigatorBuchung;
    vesk::ui::DBGrid* DBGridBuchung;

protected:
    bool event(QEvent* event) override;

private:
    void addFields();
    void connectHandlers();
    void TableBuchungAfterInsert();
    void TableBuchungAfterPost();
    void checkAmountAndAccounts();
    void showBooking(int bookingId);

    till::Bookings& bookings;
    const TillUser& user;
};
