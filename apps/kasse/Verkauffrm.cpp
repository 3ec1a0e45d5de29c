#include "apps/kasse/Verkauffrm.h"

#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/Completefrm.h"
#include "apps/common/Config.h"
#include "apps/kasse/Kassenserver.h"
#include "apps/kasse/Mdichild.h"
#include "apps/kasse/till/Rules.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/datetime.h"
#include "core/files.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"
#include "platform/ui/formats.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/qtext.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <unordered_map>

using namespace vesk;

TVerkaufForm* VerkaufForm = nullptr;

namespace {

const QColor entryGreen(0x55, 0xFF, 0x55);
const QColor entryRed(0xFF, 0x00, 0x00);
const QColor lightGreen(0xBB, 0xFF, 0xBB);
const QColor lightRed(0xFF, 0xBB, 0xBB);
const QColor white(0xFF, 0xFF, 0xFF);

constexpr int buttonWidth = 165;
constexpr int buttonHeight = 60;

bool beingEdited(const db::DataSet& dataSet) {
    return dataSet.state() == db::dsEdit || dataSet.state() == db::dsInsert;
}

bool databaseConnected() {
    const db::Database* database = db::Session::defaultSession().findDatabase(tillDatabaseName);
    return database && database->connected();
}

STRING fileNameOf(const STRING& path) {
    const char* text = path.c_str();
    const char* slash = std::strrchr(text, '/');
    return STRING(slash ? slash + 1 : text);
}

struct OrderedArticle {
    int article;
    int quantity;
};

// The articles of an order file, lines of one article summed. Raises
// BadOrderError unless every code is an article's code that the entry field
// reads as a code and every summed quantity can be typed.
std::vector<OrderedArticle> orderedArticles(till::Articles& known, const STRING& path) {
    std::vector<OrderedArticle> articles;
    std::unordered_map<int, size_t> indexOf;
    for (const OrderLine& line : readOrderFile(path)) {
        const int article = typedQuantity(line.code) ? -1 : known.findByCode(line.code);
        if (article < 1) throw BadOrderError("Not an article code: " + line.code);
        const auto [at, added] = indexOf.try_emplace(article, articles.size());
        if (added)
            articles.push_back({article, line.quantity});
        else if ((articles[at->second].quantity += line.quantity) > till::maxQuantity)
            throw BadOrderError("Quantity too large: " + line.code);
    }
    return articles;
}

} // namespace

// While an import runs: no second import starts, the grids and the total
// are read again once when it ends rather than at every post, and "Party"
// with its period is as it was before once it ends, whichever way it ends.
class TVerkaufForm::ImportScope {
public:
    explicit ImportScope(TVerkaufForm& form)
        : form(form), wasParty(form.CheckBoxParty->isChecked()), partyStart(form.partyStart),
          partyEnd(form.partyEnd) {
        form.importing = true;
        form.TableVerkauf.disableControls();
        form.TableVerkaufArtikel.disableControls();
    }
    ImportScope(const ImportScope&) = delete;
    ImportScope& operator=(const ImportScope&) = delete;
    ~ImportScope() {
        form.TableVerkaufArtikel.enableControls();
        form.TableVerkauf.enableControls();
        form.CheckBoxParty->setChecked(wasParty);
        form.partyStart = partyStart;
        form.partyEnd = partyEnd;
        form.importing = false;
    }

private:
    TVerkaufForm& form;
    bool wasParty;
    double partyStart;
    double partyEnd;
};

TVerkaufForm::TVerkaufForm(till::Sale& sale, QWidget* owner)
    : QWidget(owner), sale(sale), TableVerkauf(sale.TableVerkauf), TableVerkaufArtikel(sale.TableVerkaufArtikel),
      QueryArtikel(sale.QueryArtikel), QueryMitarbeiter(sale.QueryMitarbeiter), Splitter1(new QSplitter(this)),
      PanelLeft(new QWidget(Splitter1)),
      DBNavigatorVerkauf(new ui::DBNavigator(PanelLeft)), CheckBoxParty(new QCheckBox("Party", PanelLeft)),
      CheckBoxFilter(new QCheckBox("Filter", PanelLeft)), DBGridVerkauf(new ui::DBGrid(PanelLeft)),
      PanelRight(new QWidget(Splitter1)), DBNavigatorVerkaufArtikel(new ui::DBNavigator(PanelRight)),
      EditNumbers(new QLineEdit(PanelRight)), CheckBoxKonto(new QCheckBox("Kontenwechsel", PanelRight)),
      DBTextGesamtpreis(new ui::DBText(PanelRight)), DBGridVerkaufArtikel(new ui::DBGrid(PanelRight)),
      PageControlProducts(new ui::PageControl(PanelRight)), TabSheetTop(PageControlProducts->addPage("Top")),
      TabSheetPrivate(PageControlProducts->addPage("Privat")), TimerClientOrder(new QTimer(this)),
      nextSlice(new QTimer(this)) {
    setObjectName("VerkaufForm");
    setWindowTitle("Verkauf");
    productCodes.setGrowStep(32);
    partyEnd = Clock::nowDays();
    partyStart = partyEnd;

    // The pieces are summed per article before its codes join, so an article
    // with two codes counts its pieces once. Articles never sold have no MENGE;
    // they come last on every engine, and articles sold alike by name.
    setUpQuery(QueryTopSeller, "QueryTopSeller",
               {"select a.BEZEICHNUNG, a.GRUPPEN, s.MENGE, c.CODE, a.VERKAUFSPREIS, a.PARTYPREIS",
                "from artikel a",
                "join (select ARTIKEL, min(CODE) as CODE from artikel_code group by ARTIKEL) c",
                "\ton c.ARTIKEL = a.ID",
                "left outer join (select ARTIKEL, sum(MENGE) as MENGE from verkauf_artikel group by ARTIKEL) s",
                "\ton s.ARTIKEL = a.ID",
                "order by 3 desc nulls last, 1"});
    setUpQuery(QueryGroups, "QueryGroups",
               {"select distinct GRUPPEN from ARTIKEL where GRUPPEN is not null order by GRUPPEN"});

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
    CheckBoxKonto->setObjectName("CheckBoxKonto");
    DBTextGesamtpreis->setObjectName("DBTextGesamtpreis");
    DBTextGesamtpreis->setField(&TableVerkauf, "GESAMTPREIS");
    QFont total("Courier New");
    total.setPixelSize(24);
    total.setBold(true);
    DBTextGesamtpreis->setFont(total);
    DBGridVerkaufArtikel->setObjectName("DBGridVerkaufArtikel");
    DBGridVerkaufArtikel->setDataSet(&TableVerkaufArtikel);
    DBGridVerkaufArtikel->setReadOnly(true);
    DBGridVerkaufArtikel->horizontalHeader()->setStretchLastSection(true);
    PageControlProducts->setObjectName("PageControlProducts");
    PageControlProducts->setTabHeight(30);
    PageControlProducts->setFixedHeight(400);
    TabSheetTop->setObjectName("TabSheetTop");
    TabSheetPrivate->setObjectName("TabSheetPrivate");
    TabSheetTop->installEventFilter(this);
    TabSheetPrivate->installEventFilter(this);
    auto* right = new QVBoxLayout(PanelRight);
    right->addWidget(DBNavigatorVerkaufArtikel);
    auto* entry = new QHBoxLayout;
    entry->addWidget(EditNumbers, 1);
    entry->addWidget(CheckBoxKonto);
    entry->addWidget(DBTextGesamtpreis);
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
    DBGridVerkauf->setCellColour(
        [this](int row, const db::Field& field) { return DBGridVerkaufDrawColumnCell(row, field); });

    connect(CheckBoxParty, &QCheckBox::toggled, this, [this] { CheckBoxPartyClick(); });
    connect(CheckBoxKonto, &QCheckBox::toggled, this, [this] { CheckBoxKontoClick(); });
    connect(CheckBoxFilter, &QCheckBox::toggled, this, [this] { CheckBoxFilterClick(); });
    connect(EditNumbers, &QLineEdit::textChanged, this, [this] { EditNumbersChange(); });
    connect(TimerClientOrder, &QTimer::timeout, this, [this] { TimerClientOrderTimer(); });
    connect(nextSlice, &QTimer::timeout, this, [this] { TimerClientOrderTimer(); });
    EditNumbers->installEventFilter(this);
    for (ui::DBNavigator* navigator : {DBNavigatorVerkauf, DBNavigatorVerkaufArtikel})
        for (int button = 0; button < ui::DBNavigator::buttonCount; ++button)
            navigator->button(static_cast<ui::DBNavigator::Button>(button))->installEventFilter(this);
    DBGridVerkauf->installEventFilter(this);
    DBGridVerkaufArtikel->installEventFilter(this);
}

bool TVerkaufForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EditNumbers) {
        if (entryFieldEvent(*this, event)) return true;
    } else if (event->type() == QEvent::Resize && watched->parent() == TabSheetTop->parent()) {
        if (!topSellers.empty()) placeProductButtons(static_cast<QResizeEvent*>(event)->size());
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
        QTimer::singleShot(0, this, [this] {
            // What the first paint left to lay out and paint is shown before the pad's long sum.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            repaint();
            fillProductPad();
        });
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

// The product buttons, the top-seller file, and the order server that serves it.
void TVerkaufForm::fillProductPad() {
    buildProductButtons();
    if (ConfigDataModule) {
        ConfigDataModule->setDatabase(db::Session::defaultSession().findDatabase(tillDatabaseName));
        startOrderServer(*ConfigDataModule);
    }
}

void TVerkaufForm::FormActivate() {
    if (!databaseConnected()) return;
    // The window is activated as it is added, before its first showing checks
    // "Filter": checked here already, the sales never open unfiltered over all years.
    if (!shown) CheckBoxFilter->setChecked(true);
    sale.open();
    focusEntry();
}

// The rows of the top-seller query are kept, so that the buttons can be placed
// again whenever the pad changes size: a maximised window holds many columns.
void TVerkaufForm::buildProductButtons() {
    QueryTopSeller.open();
    for (QueryTopSeller.first(); !QueryTopSeller.eof(); QueryTopSeller.next())
        topSellers.push_back({QueryTopSeller.fieldByName("BEZEICHNUNG").asString(),
                              QueryTopSeller.fieldByName("GRUPPEN").asString(),
                              QueryTopSeller.fieldByName("CODE").asString()});
    QueryGroups.open();
    for (; !QueryGroups.eof(); QueryGroups.next()) {
        productGroups.push_back(QueryGroups.fieldByName("GRUPPEN").asString());
        PageControlProducts->addPage(productGroups.back())->installEventFilter(this);
    }
    QueryGroups.close();
    topSellerPath = STRING(tempDirectory()) + "/topSeller.CSV";
    writeTopSellerFile(QueryTopSeller, topSellerPath);
    QueryTopSeller.close();
    PageControlProducts->setCurrentIndex(0);
    placeProductButtons(TabSheetTop->size());
}

void TVerkaufForm::dropProductButtons(const std::vector<STRING>& codes) {
    const auto gone = [&codes](const TopSeller& row) {
        return std::find(codes.begin(), codes.end(), row.code) != codes.end();
    };
    const auto kept = std::remove_if(topSellers.begin(), topSellers.end(), gone);
    if (kept == topSellers.end()) return;
    topSellers.erase(kept, topSellers.end());
    productRoom = QSize();
    placeProductButtons(TabSheetTop->size());
}

// Every tab's buttons for the room of the "Top" tab; the pages of the pad all
// have the size of the one shown.
void TVerkaufForm::placeProductButtons(QSize room) {
    if (room == productRoom) return;
    productRoom = room;
    productCodes.clear();
    for (int page = 0; page < PageControlProducts->count(); ++page)
        qDeleteAll(PageControlProducts->page(page)->findChildren<QPushButton*>(QString(),
                                                                               Qt::FindDirectChildrenOnly));
    addProductButtons(TabSheetTop, room, [](const TopSeller&) { return true; });
    addProductButtons(TabSheetPrivate, room, [](const TopSeller& row) { return row.code.beginsWith("2666"); });
    for (size_t group = 0; group < productGroups.size(); ++group)
        addProductButtons(PageControlProducts->page(static_cast<int>(group) + 2), room,
                          [this, group](const TopSeller& row) { return row.group == productGroups[group]; });
}

// Buttons for the wanted top sellers, most sold first, left to right and row
// by row until the room is used up.
void TVerkaufForm::addProductButtons(QWidget* tab, QSize room, const std::function<bool(const TopSeller&)>& wanted) {
    int x = 0, y = 0;
    for (const TopSeller& row : topSellers) {
        if (!wanted(row)) continue;
        auto* button = new QPushButton(ui::toQString(row.name).replace('&', "&&"), tab);
        button->setGeometry(x, y, buttonWidth, buttonHeight);
        button->setProperty("tag", static_cast<int>(productCodes.size()));
        productCodes.append(row.code);
        connect(button, &QPushButton::clicked, this, [this, button] { topSellerButtonClick(button); });
        button->show();
        if (room.width() >= x + 2 * buttonWidth) {
            x += buttonWidth;
        } else if (room.height() >= y + 2 * buttonHeight) {
            x = 0;
            y += buttonHeight;
        } else {
            return;
        }
    }
}

// Entry field

void TVerkaufForm::colourEntry(const QColor& colour) {
    // Every step focuses the entry again; a palette set anew repaints it.
    if (EditNumbers->palette().color(QPalette::Base) == colour) return;
    QPalette colours = EditNumbers->palette();
    colours.setColor(QPalette::Base, colour);
    EditNumbers->setPalette(colours);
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
    if (auto* button = qobject_cast<QPushButton*>(sender))
        EditNumbers->setText(
            ui::toQString(productCodes[static_cast<unsigned>(button->property("tag").toInt())]));
    focusEntry();
    EditNumbersKeyPress('\n');
}

void TVerkaufForm::EditNumbersKeyPress(char key) {
    if ((key != '\r' && key != '\n') || !QueryArtikel.active() || EditNumbers->text().isEmpty()) return;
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
        if (sale.isOpen() && sale.total() > 0 && CompleteForm->showCompletion(sale.total()) == QDialog::Accepted)
            completeSale();
    } catch (...) {
        EditNumbers->clear();
        throw;
    }
    EditNumbers->clear();
}

void TVerkaufForm::completeSale() {
    sale.complete();
    importClientOrders();
}

std::optional<QColor> TVerkaufForm::DBGridVerkaufDrawColumnCell(int row, const db::Field& field) {
    const bool party = sale.rowIsParty(row);
    const bool open = sale.rowIsOpen(row);
    const bool firstColumn = &field == DBGridVerkauf->columnField(0);
    if (party) return open || !firstColumn ? lightGreen : lightRed;
    return open ? white : lightRed;
}

// Orders

void TVerkaufForm::TimerClientOrderTimer() {
    if (std::chrono::steady_clock::now() < importRetryAt) return;
    if (!sale.isOpen()) importClientOrders();
}

// Orders wait until the entry field can take lines: none is ever deleted unbooked.
void TVerkaufForm::importClientOrders() {
    if (importing || ordersOnHold || !QueryArtikel.active()) return;
    const std::vector<STRING> files = waitingOrderFiles();
    if (files.empty()) return;
    std::vector<STRING> setAside;
    try {
        bookSlice(files, setAside);
        importBackoff = std::chrono::seconds(0);
    } catch (const LibraryException& error) {
        importFailed(error);
    }
    reportSetAside(setAside);
}

// The order that failed, and every one after it, waits for the next try. A
// failure that lasts is told once, not at every try.
void TVerkaufForm::importFailed(const LibraryException& error) {
    constexpr std::chrono::seconds longestWait(60);
    const bool first = importBackoff.count() == 0;
    importBackoff = first ? std::chrono::seconds(1) : std::min(importBackoff * 2, longestWait);
    importRetryAt = std::chrono::steady_clock::now() + importBackoff;
    if (!first) return;
    ui::notice(STRING("Bestellungen konnten nicht gebucht werden und warten: ") + error.what() +
                   "\nDie Datenbank ist vielleicht besch\xE4" "digt; bitte mit tillbase pr\xFC" "fen (Check).",
               "Fehler", ui::MessageIcon::Error);
}

// A long queue is booked in slices, and the till answers its user in between.
void TVerkaufForm::bookSlice(const std::vector<STRING>& files, std::vector<STRING>& setAside) {
    ImportScope scope(*this);
    CheckBoxParty->setChecked(true);
    const auto sliceEnd = std::chrono::steady_clock::now() + importSlice;
    for (const STRING& path : files) {
        if (std::chrono::steady_clock::now() >= sliceEnd) {
            // One next slice at most, however many timer ticks and completions
            // start slices meanwhile: every extra one would hold the screen longer.
            nextSlice->start();
            return;
        }
        if (!bookOrder(path)) setAside.push_back(fileNameOf(path));
    }
}

// One notice for the orders a slice set aside; it waits for nobody, so the
// orders after them are booked while it is shown.
void TVerkaufForm::reportSetAside(const std::vector<STRING>& names) {
    if (names.empty()) return;
    STRING text = "Bestellung fehlerhaft, beiseitegelegt: ";
    for (size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : "") + names[i];
    ui::notice(text, "Fehler", ui::MessageIcon::Error);
}

// A file that is not a valid order is set aside whole, and false returned;
// nothing of it is booked. A valid one is booked in one transaction, which
// also records the file as booked, so that a stop at any point books it
// exactly once: before the commit nothing is left of it, after the commit its
// file is only removed. A failure rolls everything back and leaves the file waiting.
bool TVerkaufForm::bookOrder(const STRING& path) {
    const STRING identity = orderFileIdentity(path);
    if (identity == ConfigDataModule->getString(bookedOrderEntry, STRING())) {
        removeFile(path);
        return true;
    }
    std::vector<OrderedArticle> articles;
    try {
        articles = orderedArticles(sale.articles, path);
    } catch (const BadOrderError&) {
        setOrderAside(path);
        return false;
    }
    if (!articles.empty()) {
        db::Database& database = *db::Session::defaultSession().findDatabase(tillDatabaseName);
        database.startTransaction();
        try {
            for (const OrderedArticle& ordered : articles) {
                sale.enterArticle(ordered.article);
                sale.enterQuantity(ordered.quantity);
                step(OrderStep::lineEntered);
            }
            sale.markCompleted();
            ConfigDataModule->setString(bookedOrderEntry, identity);
            database.commit();
        } catch (...) {
            rollBackOrder();
            throw;
        }
        step(OrderStep::committed);
    }
    removeFile(path);
    step(OrderStep::fileRemoved);
    return true;
}

// The sale of a failed order is gone with the rollback; the data sets drop
// what they still show of it.
void TVerkaufForm::rollBackOrder() {
    db::Database& database = *db::Session::defaultSession().findDatabase(tillDatabaseName);
    if (database.inTransaction()) database.rollback();
    for (db::Table* table : {&TableVerkaufArtikel, &TableVerkauf}) {
        if (beingEdited(*table)) table->cancel();
        table->close();
    }
    TableVerkauf.open();
    TableVerkaufArtikel.open();
}

void TVerkaufForm::step(OrderStep done) {
    if (orderStep) orderStep(done);
}
