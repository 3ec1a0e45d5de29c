#pragma once
// Verkauffrm: the sales window, the till's working screen and the MDI child
// that the main window keeps in front. Everything is entered through one entry
// field: article codes, member codes and quantities, ended with Enter; a
// single blank completes the sale.

#include "apps/kasse/till/Sale.h"
#include "platform/db/query.h"
#include "platform/db/table.h"

#include "core/errors.h"
#include "core/stringarrays.h"
#include "core/strings.h"

#include <QColor>
#include <QSize>
#include <QWidget>

#include <chrono>
#include <utility>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class OrderServer;
namespace till {
class OrderQueue;
}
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
    // completion: the dialog that a blank opens; orders: the order server that
    // the first showing starts; none: no server. orderQueue: the orders the
    // window books; none: it books none.
    TVerkaufForm(till::Sale& sale, TCompleteForm& completion, QWidget* owner = nullptr, OrderServer* orders = nullptr,
                 till::OrderQueue* orderQueue = nullptr);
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
    void holdOrders(bool hold) { ordersOnHold = hold; }
    // The backgrounds of the cells of a row of the sales grid.
    void DBGridVerkaufDrawColumnCell(int row, std::span<std::optional<QColor>> columns);

    // The sale's data sets, under the window's names for them.
    till::Sale& sale;
    vesk::db::Table& TableVerkauf;
    vesk::db::Table& TableVerkaufArtikel;
    vesk::db::Query& QueryArtikel;
    vesk::db::Query& QueryMitarbeiter;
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
    QTimer* TimerClientOrder;

    vesk::STRING topSellerPath;
    // The code behind each product button, indexed by the button's tag.
    vesk::ArrayOfStrings productCodes;
    // When "Party" was last switched on and off.
    double partyStart = 0;
    double partyEnd = 0;
    // While set, waiting orders stay waiting: the year-end closing runs.
    bool ordersOnHold = false;
    // How long one import step may hold the screen before it leaves the rest to the next.
    std::chrono::milliseconds importSlice{100};
    till::OrderQueue* const orderQueue;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ImportScope;

    void connectHandlers();
    void completeSale();
    void colourEntry(const QColor& colour);
    struct TopSeller {
        vesk::STRING name;
        vesk::STRING group;
        vesk::STRING code;
    };
    class PadReading;
    void fillProductPad();
    void topSellersRead();
    bool productPadOutdated();
    void buildProductButtons(std::vector<TopSeller> rows);
    void placeProductButtons(QSize room);
    void addProductButtons(QWidget* tab, QSize room, const std::function<bool(const TopSeller&)>& wanted);
    void bookSlice(const std::vector<vesk::STRING>& files, std::vector<vesk::STRING>& setAside);
    void reportSetAside(const std::vector<vesk::STRING>& names);
    void importFailed(const vesk::LibraryException& error);

    // The top-seller query's rows, the group of each tab after "Privat", and
    // the room of the "Top" tab that the buttons were placed for.
    std::vector<TopSeller> topSellers;
    std::vector<vesk::STRING> productGroups;
    QSize productRoom;
    // The rest of a long queue of orders, booked from the event loop.
    QTimer* nextSlice;
    TCompleteForm& completion;
    OrderServer* orders;
    bool importing = false;
    bool shown = false;
    // Shown, and the product pad waits for the first paint.
    bool padPending = false;
    // The top sellers being read beside the screen; null when none are.
    std::unique_ptr<PadReading> padReading;
};
