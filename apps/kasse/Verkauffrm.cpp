#include "apps/kasse/Verkauffrm.h"

#include "apps/kasse/Completefrm.h"
#include "apps/kasse/EntryPanelStyle.h"
#include "apps/kasse/Mdichild.h"
#include "apps/kasse/till/OrderImport.h"
#include "apps/kasse/till/Rules.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/datetime.h"
#include "platform/db/session.h"
#include "platform/ui/application.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"
#include "platform/ui/formats.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

using namespace vesk;

namespace {

const QColor entryGreen(0x55, 0xFF, 0x55);
const QColor entryRed(0xFF, 0x00, 0x00);
const QColor lightGreen(0xBB, 0xFF, 0xBB);
const QColor lightRed(0xFF, 0xBB, 0xBB);
const QColor white(0xFF, 0xFF, 0xFF);

bool databaseConnected() {
    const db::Database* database = db::Session::defaultSession().findDatabase(tillDatabaseName);
    return database && database->connected();
}

} // namespace

TVerkaufForm::TVerkaufForm(till::Sale& sale, TCompleteForm& completion, QWidget* owner,
                           till::OrderImport* orderImport)
    : QWidget(owner), sale(sale), TableVerkauf(sale.TableVerkauf),
      TableVerkaufArtikel(sale.TableVerkaufArtikel), QueryArtikel(sale.QueryArtikel),
      QueryMitarbeiter(sale.QueryMitarbeiter), QueryTopSeller(topSellers.QueryTopSeller),
      QueryGroups(topSellers.QueryGroups), Splitter1(new QSplitter(this)), PanelLeft(new QWidget(Splitter1)),
      DBNavigatorVerkauf(new ui::DBNavigator(PanelLeft)), CheckBoxParty(new QCheckBox("Party", PanelLeft)),
      CheckBoxFilter(new QCheckBox("Filter", PanelLeft)), DBGridVerkauf(new ui::DBGrid(PanelLeft)),
      PanelRight(new QWidget(Splitter1)), DBNavigatorVerkaufArtikel(new ui::DBNavigator(PanelRight)),
      EditNumbers(new QLineEdit(PanelRight)), CheckBoxKonto(new QCheckBox("Kontenwechsel", PanelRight)),
      DBTextGesamtpreis(new ui::DBText(PanelRight)), DBGridVerkaufArtikel(new ui::DBGrid(PanelRight)),
      PageControlProducts(new ProductPad(*EditNumbers, PanelRight)),
      TabSheetTop(PageControlProducts->TabSheetTop), TabSheetPrivate(PageControlProducts->TabSheetPrivate),
      TimerClientOrder(new QTimer(this)), orderImport(orderImport), nextSlice(new QTimer(this)),
      completion(completion) {
    setObjectName("VerkaufForm");
    setWindowTitle("Verkauf");
    partyEnd = Clock::nowDays();
    partyStart = partyEnd;

    Splitter1->setObjectName("Splitter1");
    PanelLeft->setObjectName("PanelLeft");
    DBNavigatorVerkauf->setObjectName("DBNavigatorVerkauf");
    DBNavigatorVerkauf->setDataSet(&TableVerkauf);
    CheckBoxParty->setObjectName("CheckBoxParty");
    CheckBoxFilter->setObjectName("CheckBoxFilter");
    DBGridVerkauf->setObjectName("DBGridVerkauf");
    DBGridVerkauf->setDataSet(&TableVerkauf);
    DBGridVerkauf->setReadOnly(true);
    // The last column (the account, the article) takes the rest of the panel.
    DBGridVerkauf->horizontalHeader()->setStretchLastSection(true);
    auto* left = new QVBoxLayout(PanelLeft);
    left->addWidget(DBNavigatorVerkauf);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(CheckBoxParty);
    boxes->addWidget(CheckBoxFilter);
    boxes->addStretch();
    left->addLayout(boxes);
    left->addWidget(DBGridVerkauf, 1);

    PanelRight->setObjectName("PanelRight");
    DBNavigatorVerkaufArtikel->setObjectName("DBNavigatorVerkaufArtikel");
    DBNavigatorVerkaufArtikel->setDataSet(&TableVerkaufArtikel);
    EditNumbers->setObjectName("EditNumbers");
    EditNumbers->setStyle(new EntryPanelStyle(EditNumbers));
    CheckBoxKonto->setObjectName("CheckBoxKonto");
    // A check box that is in no group looks through all buttons of its panel,
    // the product pad's hundreds among them, whenever it is checked or cleared.
    auto* kontoAlone = new QButtonGroup(this);
    kontoAlone->setExclusive(false);
    kontoAlone->addButton(CheckBoxKonto);
    DBTextGesamtpreis->setObjectName("DBTextGesamtpreis");
    DBTextGesamtpreis->setField(&TableVerkauf, "GESAMTPREIS");
    QFont total("Courier New");
    total.setPixelSize(24);
    total.setBold(true);
    DBTextGesamtpreis->setFont(total);
    DBTextGesamtpreis->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    DBGridVerkaufArtikel->setObjectName("DBGridVerkaufArtikel");
    DBGridVerkaufArtikel->setDataSet(&TableVerkaufArtikel);
    DBGridVerkaufArtikel->setReadOnly(true);
    DBGridVerkaufArtikel->horizontalHeader()->setStretchLastSection(true);
    auto* right = new QVBoxLayout(PanelRight);
    right->addWidget(DBNavigatorVerkaufArtikel);
    auto* entry = new QHBoxLayout;
    entry->addWidget(EditNumbers, 1);
    entry->addWidget(CheckBoxKonto);
    entry->addWidget(DBTextGesamtpreis);
    // Room for every total up to 9.999,99 €, the height of the entry row: a
    // label of a fixed size takes a new total without laying out the window
    // again, and a total that gains or loses a digit leaves the row as it is.
    QLabel widest(ui::toQString(ui::Format::currency(9999.99)));
    widest.setFont(total);
    DBTextGesamtpreis->setFixedSize(QFontMetrics(total).horizontalAdvance(widest.text()),
                                    std::max({widest.sizeHint().height(), EditNumbers->sizeHint().height(),
                                              CheckBoxKonto->sizeHint().height()}));
    // The entry row repaints at every step. Behind it the window shows its own
    // colour: filled with that colour itself, the row repaints without the
    // panels and the MDI frame behind it.
    for (QWidget* part : std::initializer_list<QWidget*>{EditNumbers, CheckBoxKonto, DBTextGesamtpreis}) {
        part->setBackgroundRole(QPalette::Window);
        part->setAutoFillBackground(true);
    }
    right->addLayout(entry);
    right->addWidget(DBGridVerkaufArtikel, 1);
    right->addWidget(PageControlProducts);

    Splitter1->addWidget(PanelLeft);
    Splitter1->addWidget(PanelRight);
    Splitter1->setSizes({337, 600});
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter1);

    // Whatever brings the window to the front focuses the entry field, so that a scanned code lands there.
    setFocusProxy(EditNumbers);

    TimerClientOrder->setObjectName("TimerClientOrder");
    TimerClientOrder->setInterval(1000);
    nextSlice->setSingleShot(true);
    nextSlice->setInterval(0);
    connectHandlers();
    TimerClientOrder->start();
}

void TVerkaufForm::connectHandlers() {
    sale.onSettled = [this] { EditNumbersSetFocus(); };
    // A refused change brings the scanner's field back before its message.
    sale.onRefused = [this] { focusEntry(); };
    DBGridVerkauf->setRowColours([this](int row, std::span<std::optional<QColor>> columns) {
        DBGridVerkaufDrawColumnCell(row, columns);
    });

    connect(CheckBoxParty, &QCheckBox::toggled, this, ui::guarded([this] { CheckBoxPartyClick(); }));
    connect(CheckBoxKonto, &QCheckBox::toggled, this, ui::guarded([this] { CheckBoxKontoClick(); }));
    connect(CheckBoxFilter, &QCheckBox::toggled, this, ui::guarded([this] { CheckBoxFilterClick(); }));
    connect(EditNumbers, &QLineEdit::textChanged, this, ui::guarded([this] { EditNumbersChange(); }));
    connect(TimerClientOrder, &QTimer::timeout, this, ui::guarded([this] { TimerClientOrderTimer(); }));
    connect(nextSlice, &QTimer::timeout, this, ui::guarded([this] { TimerClientOrderTimer(); }));
    PageControlProducts->onClick = [this](QObject* button) { topSellerButtonClick(button); };
    EditNumbers->installEventFilter(this);
    for (ui::DBNavigator* navigator : {DBNavigatorVerkauf, DBNavigatorVerkaufArtikel})
        for (int button = 0; button < ui::DBNavigator::buttonCount; ++button)
            navigator->button(static_cast<ui::DBNavigator::Button>(button))->installEventFilter(this);
    DBGridVerkauf->installEventFilter(this);
    DBGridVerkaufArtikel->installEventFilter(this);
    if (!orderImport) return;
    orderImport->onRestLeft = [this] { nextSlice->start(); };
    orderImport->onNotice = [](const STRING& text) { ui::notice(text, "Fehler", ui::MessageIcon::Error); };
}

bool TVerkaufForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EditNumbers) {
        if (entryFieldEvent(*this, event)) return true;
    } else if ((watched == DBGridVerkauf || watched == DBGridVerkaufArtikel) &&
               typedIntoEntry(event, EditNumbers)) {
        return true;
    } else if (event->type() == QEvent::FocusIn) {
        EditNumbersExit();
    }
    return QWidget::eventFilter(watched, event);
}

bool TVerkaufForm::event(QEvent* event) {
    callOnActivation(this, event, [this] { FormActivate(); });
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint && padPending) {
        padPending = false;
        QTimer::singleShot(0, this, ui::guarded([this] {
                               // What the first paint left to lay out and paint is shown before the pad's
                               // long sum.
                               QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                               repaint();
                               fillProductPad();
                           }));
    }
    return handled;
}

void TVerkaufForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown) return;
    shown = true;
    FormShow();
}

// Showing and activation

// The product pad sums every sale line that was ever booked: it follows the
// window's first paint, so that the till shows at once however many years it keeps.
void TVerkaufForm::FormShow() {
    if (!databaseConnected()) return;
    CheckBoxFilter->setChecked(true);
    focusEntry();
    padPending = true;
}

void TVerkaufForm::FormActivate() {
    if (!databaseConnected()) return;
    // The window is activated as it is added, before its first showing checks
    // "Filter": checked here already, the sales never open unfiltered over all years.
    if (!shown) CheckBoxFilter->setChecked(true);
    sale.open();
    // Articles, codes and groups made or changed since get their buttons.
    if (!topSellerPath.isEmpty() && !topSellers.reading() &&
        topSellers.outdated(PageControlProducts->rows(), PageControlProducts->groups()))
        fillProductPad();
    focusEntry();
}

TVerkaufForm::~TVerkaufForm() = default;

// The product buttons and the top-seller file; the order server that serves
// the file starts once it is written.
void TVerkaufForm::fillProductPad() {
    topSellers.start(till::topSellerFile(), [this] {
        QMetaObject::invokeMethod(this, ui::guarded([this] { topSellersRead(); }), Qt::QueuedConnection);
    });
}

// The path is set once the pad is built; a top-seller file that could not be
// written is told after.
void TVerkaufForm::topSellersRead() {
    PageControlProducts->build(topSellers.rows(), topSellers.groups());
    const bool first = topSellerPath.isEmpty();
    if (first) topSellerPath = till::topSellerFile();
    // Served from memory: the temporary folder may be cleaned away while the till runs.
    if (onTopSellersWritten) onTopSellersWritten(topSellers.takeList(), first);
    topSellers.checkFile();
}

void TVerkaufForm::dropProductButtons(const std::vector<STRING>& codes) {
    PageControlProducts->drop(codes);
}

// Entry field

void TVerkaufForm::colourEntry(const QColor& colour) {
    // Every step focuses the entry again; a palette set anew repaints it.
    if (EditNumbers->palette().color(QPalette::Base) == colour) return;
    QPalette colours = EditNumbers->palette();
    colours.setColor(QPalette::Base, colour);
    EditNumbers->setPalette(colours);
}

bool TVerkaufForm::editing() const {
    return beingEdited(TableVerkauf) || beingEdited(TableVerkaufArtikel);
}

bool TVerkaufForm::dropPendingLine() {
    EditNumbers->clear();
    return sale.dropRefusedLine();
}

bool TVerkaufForm::saleOpen() {
    return isOpenSale(TableVerkauf);
}

void TVerkaufForm::newSale() {
    TableVerkauf.insert();
}

void TVerkaufForm::focusEntry() {
    EditNumbers->setFocus();
    colourEntry(entryGreen);
}

void TVerkaufForm::EditNumbersEnter() {
    colourEntry(entryGreen);
}

void TVerkaufForm::EditNumbersExit() {
    colourEntry(entryRed);
}

void TVerkaufForm::EditNumbersSetFocus() {
    focusEntry();
}

void TVerkaufForm::CheckBoxPartyClick() {
    sale.party = CheckBoxParty->isChecked();
    (sale.party ? partyStart : partyEnd) = Clock::nowDays();
    focusEntry();
}

void TVerkaufForm::CheckBoxKontoClick() {
    focusEntry();
}

void TVerkaufForm::CheckBoxFilterClick() {
    sale.showRecent(CheckBoxFilter->isChecked());
    focusEntry();
}

void TVerkaufForm::topSellerButtonClick(QObject* sender) {
    PageControlProducts->typeCode(sender);
    focusEntry();
    EditNumbersKeyPress('\n');
}

void TVerkaufForm::EditNumbersKeyPress(char key) {
    if ((key != '\r' && key != '\n') || !databaseConnected() || EditNumbers->text().isEmpty()) return;
    auto clearEntry = [this] {
        EditNumbers->clear();
        CheckBoxKonto->setChecked(false);
    };
    try {
        if (!sale.enterText(ui::fromQString(EditNumbers->text()), CheckBoxKonto->isChecked()))
            ui::messageBox("Artikel/Mitarbeiter nicht gefunden", "Fehler", ui::MessageIcon::Error);
    } catch (...) {
        clearEntry();
        throw;
    }
    clearEntry();
}

// Completion

void TVerkaufForm::EditNumbersChange() {
    if (EditNumbers->text() != " ") return;
    try {
        if (sale.isOpen() && sale.total() > 0 && completion.showCompletion(sale.total()) == QDialog::Accepted)
            completeSale();
    } catch (...) {
        EditNumbers->clear();
        throw;
    }
    EditNumbers->clear();
}

void TVerkaufForm::completeSale() {
    sale.complete();
    if (orderImport) orderImport->afterSale();
}

// An open sale is white, a party sale green and a completed sale light red;
// a completed party sale stays green but in its first column.
void TVerkaufForm::DBGridVerkaufDrawColumnCell(int row, std::span<std::optional<QColor>> columns) {
    const bool party = sale.rowIsParty(row);
    const bool open = sale.rowIsOpen(row);
    std::fill(columns.begin(), columns.end(), party ? lightGreen : open ? white : lightRed);
    if (party && !open && !columns.empty()) columns.front() = lightRed;
}

// Orders

void TVerkaufForm::TimerClientOrderTimer() {
    if (orderImport) orderImport->tick();
}

void TVerkaufForm::holdOrders(bool hold) {
    if (orderImport) orderImport->onHold = hold;
}

void TVerkaufForm::importClientOrders() {
    if (orderImport) orderImport->importClientOrders();
}
