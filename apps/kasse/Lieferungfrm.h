#pragma once
// Lieferungfrm: the deliveries window, an MDI child of the main window; its
// tables also carry the inventory corrections.

#include "platform/db/table.h"

#include <QWidget>

class QLineEdit;
class QSplitter;

namespace vesk::ui {
class DBGrid;
class DBNavigator;
} // namespace vesk::ui

class TLieferungForm : public QWidget {
public:
    explicit TLieferungForm(QWidget* owner = nullptr);

    vesk::db::Table TableLieferung;
    vesk::db::Table TableLieferungArtikel;
    vesk::db::Table TableArtikel;

    QSplitter* Splitter1;
    QWidget* PanelLeft;
    vesk::ui::DBNavigator* DBNavigatorLieferung;
    vesk::ui::DBGrid* DBGridLieferung;
    QWidget* PanelRight;
    vesk::ui::DBNavigator* DBNavigatorLieferungArtikel;
    QLineEdit* EditNumbers;
    vesk::ui::DBGrid* DBGridLieferungArtikel;
};

extern TLieferungForm* LieferungForm;
