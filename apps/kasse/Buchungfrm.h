#pragma once
// Buchungfrm: the bookings window, an MDI child of the main window.

#include "platform/db/query.h"
#include "platform/db/table.h"

#include <QWidget>

namespace vesk::ui {
class DBGrid;
class DBNavigator;
} // namespace vesk::ui

class TBuchungenForm : public QWidget {
public:
    explicit TBuchungenForm(QWidget* owner = nullptr);

    vesk::db::Table TableBuchung;
    vesk::db::Query QueryMitarbeiter;

    vesk::ui::DBNavigator* DBNavigatorBuchung;
    vesk::ui::DBGrid* DBGridBuchung;
};

extern TBuchungenForm* BuchungenForm;
