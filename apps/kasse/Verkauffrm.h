#pragma once
// Verkauffrm: the sales window, the till's working screen and the MDI child
// that the main window keeps in front. Everything is entered through one entry
// field: article codes, member codes and quantities, ended with Enter; a
// single blank completes the sale.

#include "apps/kasse/ProductPad.h"
#include "apps/kasse/till/OrderImport.h"
#include "apps/kasse/till/Sale.h"
#include "apps/kasse/till/TopSellers.h"
#include "platform/db/query.h"
#include "platform/db/table.h"

#include "core/errors.h"
#include "core/stringarrays.h"
#include "core/strings.h"

#include <QColor>
#include <QSize>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class TCompleteForm;
class QCheckBox;
class QLineEdit;
class QSplitter;
class QTimer;

namespace vesk::ui {
class DBGrid;
class DBNavigator;
class DBText;
class PageControl;
} // namespace vesk::ui

class TVerkaufForm : public QWidget {
public:
    // completion: the dialog that a blank opens; orderImport: the orders the
    // window books between the cashier's steps; none: it books none.
    TVerkaufForm(till::Sale& sale, TCompleteForm& completion, QWidget* owner = nullptr,
                 till::OrderImport* orderImport = nullptr);
    ~TVerkaufForm() override;

    // The entry logic: carriage return or line feed enters the field's text as
    // a quantity, an article code or an account code.
    void EditNumbersKeyPress(char key);
    // A product button types its article's code and enters it.
    void topSellerButtonClick(QObject* sender);
    // Books the waiting orders, each as one completed party sale on Kasse.
    void importClientOrders();
    // The product pad without the buttons of these codes (of a deleted article).
    void dropProductButtons(const std::vector<vesk::STRING>& codes);

    void FormShow();
    void FormActivate();
    void CheckBoxPartyClick();
    void CheckBoxKontoClick();
    void CheckBoxFilterClick();
    void EditNumbersEnter();
    void EditNumbersExit();
    void EditNumbersSetFocus();
    void EditNumbersChange();
    void TimerClientOrderTimer();
    // Whether the sale or one of its lines is being edited.
    bool editing() const;
    // Escape: the line being entered, unposted (a refused one), is dropped;
    // false when there is none.
    bool dropPendingLine();
    // Whether the current sale is still open.
    bool saleOpen();
    // A new sale, as the menu starts one.
    void newSale();
    // The entry field takes the focus, green.
    void focusEntry();
    // When "Party" was last switched on and off.
    std::pair<double, double> partyTimes() const { return {partyStart, partyEnd}; }
    // While on, waiting orders stay waiting: the year-end closing runs.
    void holdOrders(bool hold);
    // The backgrounds of the cells of a row of the sales grid.
    void DBGridVerkaufDrawColumnCell(int row, std::span<std::optional<QColor>> columns);

    // The sale's data sets, under the window's names for them.
    till::Sale& sale;
    vesk::db::Table& TableVerkauf;
    vesk::db::Table& TableVerkaufArtikel;
    vesk::db::Query& QueryArtikel;
    vesk::db::Query& QueryMitarbeiter;
    // The product pad's rows, read beside the screen.
    till::TopSellers topSellers;
    vesk::db::Query& QueryTopSeller;
    vesk::db::Query& QueryGroups;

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
    ProductPad* PageControlProducts;
    QWidget* TabSheetTop;
    QWidget* TabSheetPrivate;
    QTimer* TimerClientOrder;

    vesk::STRING topSellerPath;
    // Told the top-seller file's bytes (none when it could not be written)
    // each time the pad is filled; first at the first filling. None by default.
    std::function<void(std::optional<std::string> list, bool first)> onTopSellersWritten;
    // When "Party" was last switched on and off.
    double partyStart = 0;
    double partyEnd = 0;
    till::OrderImport* const orderImport;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectHandlers();
    void completeSale();
    void colourEntry(const QColor& colour);
    void fillProductPad();
    void topSellersRead();

    // The rest of a long queue of orders, booked from the event loop.
    QTimer* nextSlice;
    TCompleteForm& completion;
    bool shown = false;
    // Shown, and the product pad waits for the first paint.
    bool padPending = false;
};
