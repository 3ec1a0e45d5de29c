#pragma once
// Artikelfrm: the articles window, an MDI child of the main window, with the
// barcodes of the current article beside the articles.

#include "platform/db/query.h"
#include "platform/db/table.h"

#include <QWidget>

class QPushButton;

namespace vesk::ui {
class DBGrid;
class DBNavigator;
} // namespace vesk::ui

class TArtikelForm : public QWidget {
public:
    explicit TArtikelForm(QWidget* owner = nullptr);

    vesk::db::Table TableArtikel;
    vesk::db::Table TableArtikelCode;
    vesk::db::Query QueryVerkauf;
    vesk::db::Query QueryLieferung;
    vesk::db::Query QueryArtikelCode;

    QWidget* PanelTop;
    vesk::ui::DBNavigator* DBNavigatorArtikel;
    QWidget* PaintBoxBarCode;
    QPushButton* ButtonCreateEAN13;
    QPushButton* ButtonPrint;
    vesk::ui::DBNavigator* DBNavigatorArtikelCode;
    vesk::ui::DBGrid* DBGridArtikel;
    vesk::ui::DBGrid* DBGridBarCodes;
};

extern TArtikelForm* ArtikelForm;
