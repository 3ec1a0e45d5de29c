#pragma once
// Verkauffrm: the sales window, the till's working screen and the MDI child
// that the main window keeps in front.

#include "platform/db/query.h"
#include "platform/db/table.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QSplitter;

namespace vesk::ui {
class DBGrid;
class DBNavigator;
class DBText;
class PageControl;
} // namespace vesk::ui

class TVerkaufForm : public QWidget {
public:
    explicit TVerkaufForm(QWidget* owner = nullptr);

    vesk::db::Table TableVerkauf;
    vesk::db::Table TableVerkaufArtikel;
    vesk::db::Query QueryArtikel;
    vesk::db::Query QueryMitarbeiter;
    vesk::db::Query QueryTopSeller;
    vesk::db::Query QueryGroups;

    QSplitter* Splitter1;
    QWidget* PanelLeft;
    vesk::ui::DBNavigator* DBNavigatorVerkauf;
    QCheckBox* CheckBoxParty;
    QCheckBox* CheckBoxFilter;
    vesk::ui::DBGrid* DBGridVerkauf;
    QWidget* PanelRight;
    vesk::ui::DBNavigator* DBNavigatorVerkaufArtikel;
    QLineEdit* EditNumbers;
    QCheckBox* CheckBoxKonto;
    vesk::ui::DBText* DBTextGesamtpreis;
    vesk::ui::DBGrid* DBGridVerkaufArtikel;
    vesk::ui::PageControl* PageControlProducts;
    QWidget* TabSheetTop;
    QWidget* TabSheetPrivate;
};

extern TVerkaufForm* VerkaufForm;
