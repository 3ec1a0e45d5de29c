#pragma once
// Artikelfrm: the articles window, an MDI child of the main window, with the
// barcodes of the current article beside the articles.

#include "apps/kasse/Tillforms.h"
#include "apps/kasse/till/Articles.h"
#include "apps/kasse/till/Deliveries.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/ui/filedialog.h"

#include "core/strings.h"

#include <QWidget>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QPainter;
class QPushButton;

namespace vesk::ui {
class DBGrid;
class DBNavigator;
class PaintBox;
} // namespace vesk::ui

class TArtikelForm : public QWidget {
public:
    // The inventory transfer writes its lines through deliveries; the import
    // brings the window to the front through forms.
    TArtikelForm(till::Articles& articles, till::Deliveries& deliveries, const TillForms& forms,
                 QWidget* owner = nullptr);

    // The article of a code (the first row's when several have it), or -1.
    int findArticleByCode(const vesk::STRING& code);
    // Positions TableArtikel on the article; true when the current row then has
    // this id. While an article or a code is being edited nothing moves.
    bool locateArticle(int articleId);
    // PARTYPREIS when party is set and it is not 0, else VERKAUFSPREIS; 0 for an unknown id.
    double getArticlePrice(int articleId, bool party);
    // EINHEIT, 1 when it is 0 or NULL or the id is unknown.
    int getPackUnit(int articleId);

    // The inventory transfer of deliveries, then fresh figures.
    void transferInventory();

    // The whole articles table, calculated fields included, as the CSV file
    // chosen in SaveDialog; the grid stays on its article.
    void exportArticles();
    // Sets the sale and party prices of the articles that the CSV file chosen
    // in OpenDialog names by id, in one transaction: a failure changes no price.
    void importArticles();

    // Told the codes of a deleted article, once the delete is stored.
    std::function<void(const std::vector<vesk::STRING>& codes)> onCodesDeleted;

    // Fresh sums, and the articles in name order with their codes.
    void FormActivate();
    // Whether an article or one of its codes is being edited.
    bool editing() const;
    void TableArtikelBeforeDelete();
    void TableArtikelAfterDelete();
    void TableArtikelCodeBeforeInsert();
    void TableArtikelCalcFields();
    // The "EAN-13" button only for a code that is no EAN yet, and the barcode shown again.
    void TableArtikelCodeAfterScroll();
    void PaintBoxBarCodePaint(QPainter& canvas);
    // Gives the article its own code "2666" + id, unless the id is too long for it.
    void ButtonCreateEAN13Click();
    // Labels: the current article's from the button and "Aktuelles", else every
    // article the menu item chooses, one column down the pages.
    void ButtonPrintClick(QObject* sender);
    // One label of the current article with the code's barcode.
    void drawLabel(QPainter& canvas, const vesk::STRING& code, int left, int top, int labelWidth,
                   int labelHeight, int barcodeWidth, int barcodeHeight);

    vesk::db::Table TableArtikel;
    vesk::db::Table TableArtikelCode;
    vesk::db::Query QueryVerkauf;
    vesk::db::Query QueryLieferung;
    vesk::db::Query QueryArtikelImport;

    QWidget* PanelTop;
    vesk::ui::DBNavigator* DBNavigatorArtikel;
    vesk::ui::PaintBox* PaintBoxBarCode;
    QPushButton* ButtonCreateEAN13;
    QPushButton* ButtonPrint;
    // The "Drucken" button's pop-up menu.
    QMenu* PopupMenuPrint;
    QAction* Aktuelles1;
    QAction* Privat1;
    QAction* Bestand1;
    QAction* BestandUndPrivat1;
    QAction* AktuelleGruppe1;
    vesk::ui::DBNavigator* DBNavigatorArtikelCode;
    vesk::ui::DBGrid* DBGridArtikel;
    vesk::ui::DBGrid* DBGridBarCodes;
    vesk::ui::FileDialog SaveDialog;
    vesk::ui::FileDialog OpenDialog;

protected:
    bool event(QEvent* event) override;

private:
    void addFields();
    void layOut();
    void buildPrintMenu();
    vesk::STRING currentCode() const;
    // Commits or rolls back the transaction that an article's delete began.
    void endArticleDelete(bool done);
    static std::vector<vesk::STRING> codesOf(int articleId);

    till::Articles& articles;
    till::Deliveries& deliveries;
    const TillForms& forms;
    bool deleteBegun = false;
    std::vector<vesk::STRING> deletedCodes;
};
