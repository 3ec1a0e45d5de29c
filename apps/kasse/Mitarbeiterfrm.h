#pragma once
// Mitarbeiterfrm: the accounts window, an MDI child of the main window. It
// keeps the ids of the till's internal accounts Kasse and Inventur.

#include "platform/db/query.h"
#include "platform/db/table.h"

#include "core/strings.h"

#include <QWidget>

class QPushButton;

namespace vesk::ui {
class DBGrid;
class DBNavigator;
} // namespace vesk::ui

class TMitarbeiterForm : public QWidget {
public:
    explicit TMitarbeiterForm(QWidget* owner = nullptr);

    // The id of the account with this code, created with the name when there
    // is none; balance is its balance (0 for a new account). Raises
    // ApplicationError "Kann Konto <name> nicht ermitteln" when it cannot be created.
    int findOrCreateAccount(const vesk::STRING& code, const vesk::STRING& name, double& balance);

    vesk::db::Table TableMitarbeiter;
    vesk::db::Query QuerySoll;
    vesk::db::Query QueryHaben;
    vesk::db::Query QueryVerkauf;

    QWidget* PanelTop;
    vesk::ui::DBNavigator* DBNavigatorMitarbeiter;
    QWidget* PaintBoxBarCode;
    QPushButton* ButtonCreateEAN8;
    QPushButton* ButtonPrint;
    vesk::ui::DBGrid* DBGridMitarbeiter;

    // Ids of Kasse and Inventur; 0 while unknown.
    int kasseId = 0;
    int inventurId = 0;
};

extern TMitarbeiterForm* MitarbeiterForm;
