#include "apps/kasse/Verkauffrm.h"

#include "apps/kasse/Apperror.h"
#include "apps/kasse/Artikelfrm.h"
#include "apps/kasse/Completefrm.h"
#include "apps/common/Config.h"
#include "apps/kasse/Kassenserver.h"
#include "apps/kasse/Limits.h"
#include "apps/kasse/Mdichild.h"
#include "apps/kasse/Mitarbeiterfrm.h"
#include "apps/kasse/Tilldb.h"
#include "core/datetime.h"
#include "core/files.h"
#include "platform/db/driver.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"
#include "platform/ui/formats.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/qtext.h"
#include "core/charset.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <thread>
#include <tuple>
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
constexpr double twelveHours = 0.5;

// Money compared in whole cents, so that a sum that reaches the limit exactly passes.
bool exceedsLimit(double amount, double limit) {
    return std::llround(amount * 100) > std::llround(limit * 100);
}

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
    STRING code;
    int quantity;
};

// The articles of an order file, lines of one article summed. Raises
// BadOrderError unless every code is an article's code that the entry field
// reads as a code and every summed quantity can be typed.
std::vector<OrderedArticle> orderedArticles(const STRING& path) {
    std::vector<OrderedArticle> articles;
    std::unordered_map<int, size_t> indexOf;
    for (const OrderLine& line : readOrderFile(path)) {
        const int article = typedQuantity(line.code) ? -1 : ArtikelForm->findArticleByCode(line.code);
        if (article < 1) throw BadOrderError("Not an article code: " + line.code);
        const auto [at, added] = indexOf.try_emplace(article, articles.size());
        if (added)
            articles.push_back({article, line.code, line.quantity});
        else if ((articles[at->second].quantity += line.quantity) > maxQuantity)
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

TVerkaufForm::TVerkaufForm(QWidget* owner, OrderServer* orders)
    : QWidget(owner), Splitter1(new QSplitter(this)), PanelLeft(new QWidget(Splitter1)),
      DBNavigatorVerkauf(new ui::DBNavigator(PanelLeft)), CheckBoxParty(new QCheckBox("Party", PanelLeft)),
      CheckBoxFilter(new QCheckBox("Filter", PanelLeft)), DBGridVerkauf(new ui::DBGrid(PanelLeft)),
      PanelRight(new QWidget(Splitter1)), DBNavigatorVerkaufArtikel(new ui::DBNavigator(PanelRight)),
      EditNumbers(new QLineEdit(PanelRight)), CheckBoxKonto(new QCheckBox("Kontenwechsel", PanelRight)),
      DBTextGesamtpreis(new ui::DBText(PanelRight)), DBGridVerkaufArtikel(new ui::DBGrid(PanelRight)),
      PageControlProducts(new ui::PageControl(PanelRight)), TabSheetTop(PageControlProducts->addPage("Top")),
      TabSheetPrivate(PageControlProducts->addPage("Privat")), TimerClientOrder(new QTimer(this)),
      nextSlice(new QTimer(this)), orders(orders) {
    setObjectName("VerkaufForm");
    setWindowTitle("Verkauf");
    productCodes.setGrowStep(32);
    partyEnd = Clock::nowDays();
    partyStart = partyEnd;

    setUpTable(TableVerkauf, "TableVerkauf", "VERKAUF", "VERKAUF_DATUM_IDX");
    setUpTable(TableVerkaufArtikel, "TableVerkaufArtikel", "VERKAUF_ARTIKEL", "VERKAUF");
    TableVerkaufArtikel.setMasterSource(&TableVerkauf);
    TableVerkaufArtikel.setMasterFields("ID");
    setUpQuery(QueryArtikel, "QueryArtikel",
               {"select ID, BEZEICHNUNG, VERKAUFSPREIS, PARTYPREIS", "from ARTIKEL"});
    setUpQuery(QueryMitarbeiter, "QueryMitarbeiter", {"select ID, NAME", "from MITARBEITER"});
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
    defineFields();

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

void TVerkaufForm::defineFields() {
    TableVerkauf.addField("DATUM", db::ftDateTime).setDisplayLabel("Datum/Zeit").setRequired(true);
    TableVerkauf.addField("GESAMTPREIS", db::ftCurrency).setDisplayLabel("Summe").setRequired(true);
    TableVerkauf.addLookupField("MA_BEZ", db::ftString, 128, "MITARBEITER", QueryMitarbeiter, "ID", "NAME")
        .setDisplayLabel("Mitarbeiter");
    TableVerkauf.addField("MITARBEITER", db::ftInteger).setRequired(true).setVisible(false);
    TableVerkauf.addField("PARTYMODE", db::ftBoolean).setVisible(false);
    TableVerkauf.addField("FERTIG", db::ftBoolean).setVisible(false);
    TableVerkauf.addField("ID", db::ftInteger).setRequired(true).setVisible(false);

    TableVerkaufArtikel.addField("MENGE", db::ftInteger).setDisplayLabel("Menge").setRequired(true);
    TableVerkaufArtikel.addLookupField("AT_BEZ", db::ftString, 64, "ARTIKEL", QueryArtikel, "ID", "BEZ_PREIS")
        .setDisplayLabel("Artikel");
    TableVerkaufArtikel.addField("VERKAUF", db::ftInteger).setRequired(true).setVisible(false);
    TableVerkaufArtikel.addField("ARTIKEL", db::ftInteger).setRequired(true).setVisible(false);
    TableVerkaufArtikel.addField("ID", db::ftInteger).setRequired(true).setVisible(false);

    QueryArtikel.addCalcField("BEZ_PREIS", db::ftString, 128);
}

void TVerkaufForm::connectHandlers() {
    auto call = [this](void (TVerkaufForm::*handler)()) {
        return [this, handler](db::DataSet&) { (this->*handler)(); };
    };
    TableVerkauf.afterOpen = call(&TVerkaufForm::TableVerkaufAfterOpen);
    TableVerkauf.afterInsert = call(&TVerkaufForm::TableVerkaufAfterInsert);
    TableVerkauf.beforeEdit = TableVerkauf.beforeDelete = call(&TVerkaufForm::ProtectCompleted);
    TableVerkauf.afterPost = TableVerkauf.afterCancel = TableVerkauf.afterDelete = TableVerkauf.afterRefresh =
        call(&TVerkaufForm::EditNumbersSetFocus);
    TableVerkauf.afterScroll = call(&TVerkaufForm::TableVerkaufAfterScroll);

    TableVerkaufArtikel.beforeInsert = TableVerkaufArtikel.beforeEdit = call(&TVerkaufForm::ProtectCompleted);
    TableVerkaufArtikel.afterInsert = call(&TVerkaufForm::TableVerkaufArtikelAfterInsert);
    TableVerkaufArtikel.beforePost = call(&TVerkaufForm::TableVerkaufArtikelBeforePost);
    TableVerkaufArtikel.afterPost = call(&TVerkaufForm::TableVerkaufArtikelAfterPost);
    TableVerkaufArtikel.beforeDelete = call(&TVerkaufForm::TableVerkaufArtikelBeforeDelete);
    TableVerkaufArtikel.afterScroll = TableVerkaufArtikel.afterRefresh =
        call(&TVerkaufForm::TableVerkaufArtikelAfterScroll);
    TableVerkaufArtikel.afterCancel = TableVerkaufArtikel.afterDelete =
        call(&TVerkaufForm::EditNumbersSetFocus);

    QueryArtikel.onCalcFields = call(&TVerkaufForm::QueryArtikelCalcFields);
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

void TVerkaufForm::FormActivate() {
    if (!databaseConnected()) return;
    // The window is activated as it is added, before its first showing checks
    // "Filter": checked here already, the sales never open unfiltered over all years.
    if (!shown) CheckBoxFilter->setChecked(true);
    TableVerkauf.open();
    TableVerkaufArtikel.open();
    // Moving would post or drop what is being entered: a pending entry stays.
    if (!beingEdited(TableVerkauf) && !beingEdited(TableVerkaufArtikel)) TableVerkauf.last();
    // Articles and accounts made since are known from now on.
    QueryArtikel.close();
    QueryArtikel.open();
    QueryMitarbeiter.close();
    QueryMitarbeiter.open();
    // Articles, codes and groups made or changed since get their buttons.
    if (!topSellerPath.isEmpty() && !padReading && productPadOutdated()) fillProductPad();
    focusEntry();
}

// The top-seller query runs on a connection and a thread of its own: its sum
// reads every sale line, and the screen goes on meanwhile. Only the thread
// touches the session until it has ended.
class TVerkaufForm::PadReading {
public:
    explicit PadReading(const db::Query& topSeller) : database(session), query(session) {
        database.setDatabaseName(tillDatabaseName);
        database.connectLike(*db::Session::defaultSession().findDatabase(tillDatabaseName));
        database.open();
        // A restored connection is told on the screen's thread, never from this one's.
        database.connection().onRestored = nullptr;
        query.setName(topSeller.name());
        query.setDatabaseName(tillDatabaseName);
        query.setSQL(topSeller.sqlText());
    }
    ~PadReading() {
        if (thread.joinable()) thread.join();
    }

    // Reads the rows and writes the top-seller file, then tells the form on its own thread.
    void start(const STRING& path, TVerkaufForm* form) {
        thread = std::thread([this, path, form] {
            try {
                read(path);
            } catch (...) {
                failure = std::current_exception();
            }
            QMetaObject::invokeMethod(form, [form] { form->topSellersRead(); }, Qt::QueuedConnection);
        });
    }
    // Waits for the thread; its rows, or its failure raised.
    std::vector<TopSeller> rows() {
        thread.join();
        if (failure) std::rethrow_exception(failure);
        return std::move(found);
    }

private:
    void read(const STRING& path) {
        query.open();
        for (query.first(); !query.eof(); query.next())
            found.push_back({query.fieldByName("BEZEICHNUNG").asString(), query.fieldByName("GRUPPEN").asString(),
                             query.fieldByName("CODE").asString()});
        // Order clients never read a file half written.
        const STRING part = path + ".part";
        writeTopSellerFile(query, part);
        query.close();
        if (std::rename(part.c_str(), path.c_str()) != 0)
            throw WriteError(path);
    }

    db::Session session{"TopSeller"};
    db::Database database;
    db::Query query;
    std::vector<TopSeller> found;
    std::exception_ptr failure;
    std::thread thread;
};

TVerkaufForm::~TVerkaufForm() = default;

// The product buttons and the top-seller file; the order server that serves
// the file starts once it is written.
void TVerkaufForm::fillProductPad() {
    padReading = std::make_unique<PadReading>(QueryTopSeller);
    padReading->start(STRING(tempDirectory()) + "/topSeller.CSV", this);
}

// The path is set, and the order server started, once the file is there.
void TVerkaufForm::topSellersRead() {
    const std::unique_ptr<PadReading> done = std::move(padReading);
    buildProductButtons(done->rows());
    if (!topSellerPath.isEmpty()) return;
    topSellerPath = STRING(tempDirectory()) + "/topSeller.CSV";
    if (ConfigDataModule && orders) {
        ConfigDataModule->setDatabase(db::Session::defaultSession().findDatabase(tillDatabaseName));
        orders->start(*ConfigDataModule, topSellerPath);
    }
}

// Whether the articles that have a code, or the groups, differ from the pad's:
// a look at the articles alone, without the sum of the sales.
bool TVerkaufForm::productPadOutdated() {
    using Entry = std::tuple<std::string, std::string, std::string>;
    std::multiset<Entry> pad, now;
    for (const TopSeller& row : topSellers)
        pad.insert({row.name.c_str(), row.group.c_str(), row.code.c_str()});
    db::Query articles;
    setUpQuery(articles, "QueryPadArticles",
               {"select a.BEZEICHNUNG, a.GRUPPEN, c.CODE", "from artikel a",
                "join (select ARTIKEL, min(CODE) as CODE from artikel_code group by ARTIKEL) c",
                "\ton c.ARTIKEL = a.ID"});
    for (articles.open(); !articles.eof(); articles.next())
        now.insert({articles.fieldByName("BEZEICHNUNG").asString().c_str(),
                    articles.fieldByName("GRUPPEN").asString().c_str(), articles.fieldByName("CODE").asString().c_str()});
    if (pad != now) return true;
    std::vector<STRING> groups;
    for (QueryGroups.open(); !QueryGroups.eof(); QueryGroups.next())
        groups.push_back(QueryGroups.fieldByName("GRUPPEN").asString());
    QueryGroups.close();
    return groups != productGroups;
}

// The rows of the top-seller query are kept, so that the buttons can be placed
// again whenever the pad changes size: a maximised window holds many columns.
void TVerkaufForm::buildProductButtons(std::vector<TopSeller> rows) {
    topSellers = std::move(rows);
    productGroups.clear();
    PageControlProducts->removePagesFrom(2);
    QueryGroups.open();
    for (; !QueryGroups.eof(); QueryGroups.next()) {
        productGroups.push_back(QueryGroups.fieldByName("GRUPPEN").asString());
        PageControlProducts->addPage(productGroups.back())->installEventFilter(this);
    }
    QueryGroups.close();
    PageControlProducts->setCurrentIndex(0);
    productRoom = QSize();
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

namespace {

// The buttons of a page lie on a sheet that scrolls when they do not all fit;
// a finger drags it on a touch screen.
QWidget* productSheet(QWidget* page) {
    if (auto* scroll = page->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly)) return scroll->widget();
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(new QWidget);
    QScroller::grabGesture(scroll->viewport(), QScroller::TouchGesture);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    return scroll->widget();
}

// Columns of buttons across a width: the next goes right while there is room for it, else below.
int columnsFor(int width) {
    return std::max(1, width / buttonWidth);
}

} // namespace

// Every tab's buttons for the room of the "Top" tab; the pages of the pad all
// have the size of the one shown.
void TVerkaufForm::placeProductButtons(QSize room) {
    if (room == productRoom) return;
    productRoom = room;
    productCodes.clear();
    for (int page = 0; page < PageControlProducts->count(); ++page)
        qDeleteAll(productSheet(PageControlProducts->page(page))->findChildren<QPushButton*>());
    addProductButtons(TabSheetTop, room, [](const TopSeller&) { return true; });
    addProductButtons(TabSheetPrivate, room, [](const TopSeller& row) { return row.code.beginsWith("2666"); });
    for (size_t group = 0; group < productGroups.size(); ++group)
        addProductButtons(PageControlProducts->page(static_cast<int>(group) + 2), room,
                          [this, group](const TopSeller& row) { return row.group == productGroups[group]; });
}

// Buttons for the wanted top sellers, most sold first, left to right and row
// by row; rows that do not fit the room are reached by scrolling, which takes
// the scroll bar's width from the room.
void TVerkaufForm::addProductButtons(QWidget* tab, QSize room, const std::function<bool(const TopSeller&)>& wanted) {
    QWidget* sheet = productSheet(tab);
    const auto count = static_cast<int>(std::count_if(topSellers.begin(), topSellers.end(), wanted));
    int columns = columnsFor(room.width());
    if ((count + columns - 1) / columns * buttonHeight > room.height())
        columns = columnsFor(room.width() - sheet->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    int placed = 0;
    for (const TopSeller& row : topSellers) {
        if (!wanted(row)) continue;
        auto* button = new QPushButton(ui::toQString(row.name).replace('&', "&&"), sheet);
        button->setGeometry(placed % columns * buttonWidth, placed / columns * buttonHeight, buttonWidth,
                            buttonHeight);
        button->setProperty("tag", static_cast<int>(productCodes.size()));
        productCodes.append(row.code);
        connect(button, &QPushButton::clicked, this, [this, button] { topSellerButtonClick(button); });
        button->show();
        ++placed;
    }
    sheet->resize(columns * buttonWidth, (count + columns - 1) / columns * buttonHeight);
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
    for (db::Table* table : {&TableVerkauf, &TableVerkaufArtikel})
        if (table->active()) table->flushBuffers();
    focusEntry();
}

void TVerkaufForm::CheckBoxPartyClick() {
    (CheckBoxParty->isChecked() ? partyStart : partyEnd) = Clock::nowDays();
    focusEntry();
}

void TVerkaufForm::CheckBoxKontoClick() {
    focusEntry();
}

void TVerkaufForm::CheckBoxFilterClick() {
    const bool on = CheckBoxFilter->isChecked();
    if (on != TableVerkauf.filtered()) {
        TableVerkaufArtikel.close();
        TableVerkauf.close();
        TableVerkauf.setFilter(on ? "DATUM > '" + ui::Format::dateTime(Clock::nowDays() - twelveHours) + "'"
                                  : STRING());
        TableVerkauf.setFiltered(on);
        TableVerkauf.open();
        TableVerkaufArtikel.open();
    }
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
        enterText(ui::fromQString(EditNumbers->text()));
    } catch (...) {
        clearEntry();
        throw;
    }
    clearEntry();
}

void TVerkaufForm::enterText(const STRING& text) {
    if (const int quantity = typedQuantity(text)) {
        enterQuantity(quantity);
    } else if (const int article = ArtikelForm->findArticleByCode(text); article >= 1) {
        enterArticle(article);
    } else {
        enterAccount(text);
    }
}

bool TVerkaufForm::hasCurrentLine() {
    return TableVerkaufArtikel.active() &&
           (beingEdited(TableVerkaufArtikel) || !TableVerkaufArtikel.isEmpty());
}

// A quantity without a line to take it is dropped: a line without an article could never be posted.
void TVerkaufForm::enterQuantity(int quantity) {
    if (!hasCurrentLine()) return;
    TableVerkaufArtikel.edit();
    TableVerkaufArtikel.fieldByName("MENGE").setAsInteger(quantity);
    postLineWhenEdited();
}

void TVerkaufForm::enterArticle(int article) {
    if (!isOpenSale(TableVerkauf)) TableVerkauf.insert();
    const bool sameArticle =
        hasCurrentLine() && TableVerkaufArtikel.fieldByName("ARTIKEL").asInteger() == article;
    if (sameArticle) {
        TableVerkaufArtikel.edit();
        db::Field& quantity = TableVerkaufArtikel.fieldByName("MENGE");
        quantity.setAsInteger(quantity.asInteger() + 1);
    } else {
        TableVerkaufArtikel.insert();
        TableVerkaufArtikel.fieldByName("ARTIKEL").setAsInteger(article);
    }
    postLineWhenEdited();
}

void TVerkaufForm::enterAccount(const STRING& code) {
    double limit = -1, foundBalance = 0;
    const int account = MitarbeiterForm->findAccountByCode(code, limit, foundBalance);
    if (account < 1) {
        ui::messageBox("Artikel/Mitarbeiter nicht gefunden", "Fehler", ui::MessageIcon::Error);
        return;
    }
    const bool moving = CheckBoxKonto->isChecked() && isOpenSale(TableVerkauf);
    double amount = 0;
    if (moving)
        amount = TableVerkauf.fieldByName("PARTYMODE").asBoolean()
                     ? normalPriceTotal()
                     : TableVerkauf.fieldByName("GESAMTPREIS").asCurrency();
    // The balance as it is now; a sale that moves counts once, with its new amount.
    const double balance = moving ? withoutCurrentSale(account, foundBalance) : foundBalance;
    if (limit >= 0 && exceedsLimit(balance + amount, limit))
        throw ApplicationError("Kreditrahmen überzogen"_ansi);
    if (!beingEdited(TableVerkauf)) {
        if (moving) {
            TableVerkauf.edit();
        } else {
            TableVerkauf.insert();
            amount = 0;
        }
    }
    TableVerkauf.fieldByName("MITARBEITER").setAsInteger(account);
    creditLimit = limit;
    accountBalance = balance;
    TableVerkauf.fieldByName("PARTYMODE").setAsBoolean(false);
    TableVerkauf.fieldByName("GESAMTPREIS").setAsCurrency(amount);
    TableVerkauf.post();
}

// The current sale's lines at normal prices: a member never buys at party prices.
double TVerkaufForm::normalPriceTotal() {
    double total = 0;
    for (TableVerkaufArtikel.first(); !TableVerkaufArtikel.eof(); TableVerkaufArtikel.next())
        total += TableVerkaufArtikel.fieldByName("MENGE").asInteger() *
                 ArtikelForm->getArticlePrice(TableVerkaufArtikel.fieldByName("ARTIKEL").asInteger(), false);
    return total;
}

// The account's balance now, less the current sale when it is the account's:
// sales completed since the account was found count, the current one not twice.
double TVerkaufForm::balanceWithoutCurrentSale(int accountId) {
    return withoutCurrentSale(accountId, ::accountBalance(accountId));
}

double TVerkaufForm::withoutCurrentSale(int accountId, double balance) {
    if (TableVerkauf.active() && !TableVerkauf.isEmpty() &&
        TableVerkauf.fieldByName("MITARBEITER").asInteger() == accountId)
        balance -= TableVerkauf.fieldByName("GESAMTPREIS").asCurrency();
    return balance;
}

void TVerkaufForm::postLineWhenEdited() {
    if (beingEdited(TableVerkaufArtikel)) TableVerkaufArtikel.post();
}

// Completion

void TVerkaufForm::EditNumbersChange() {
    if (EditNumbers->text() != " ") return;
    try {
        if (isOpenSale(TableVerkauf) && TableVerkauf.fieldByName("GESAMTPREIS").asCurrency() > 0 &&
            CompleteForm->showCompletion(TableVerkauf.fieldByName("GESAMTPREIS").asCurrency()) ==
                QDialog::Accepted)
            completeSale();
    } catch (...) {
        EditNumbers->clear();
        throw;
    }
    EditNumbers->clear();
}

void TVerkaufForm::completeSale() {
    TableVerkauf.edit();
    TableVerkauf.fieldByName("FERTIG").setAsBoolean(true);
    TableVerkauf.post();
    TableVerkauf.flushBuffers();
    TableVerkaufArtikel.flushBuffers();
    importClientOrders();
}

// Data set events

void TVerkaufForm::ProtectCompleted() {
    if (!TableVerkauf.active() || TableVerkauf.isEmpty() || isOpenSale(TableVerkauf)) return;
    focusEntry();
    throw ApplicationError("Nicht mehr möglich"_ansi);
}

void TVerkaufForm::TableVerkaufAfterOpen() {
    TableVerkauf.last();
}

void TVerkaufForm::TableVerkaufAfterInsert() {
    try {
        takeNextId(TableVerkauf);
        TableVerkauf.fieldByName("DATUM").setAsDateTime(Clock::nowDays());
        TableVerkauf.fieldByName("GESAMTPREIS").setAsCurrency(0);
        if (MitarbeiterForm->kasseId == 0)
            MitarbeiterForm->kasseId = MitarbeiterForm->findOrCreateAccount(STRING(), "Kasse");
        TableVerkauf.fieldByName("MITARBEITER").setAsInteger(MitarbeiterForm->kasseId);
        TableVerkauf.fieldByName("PARTYMODE").setAsBoolean(CheckBoxParty->isChecked());
        const int sale = TableVerkauf.fieldByName("ID").asInteger();
        TableVerkauf.post();
        // Edited again only where the filter shows it: never another sale in its place.
        if (!TableVerkauf.isEmpty() && TableVerkauf.fieldByName("ID").asInteger() == sale)
            TableVerkauf.edit();
        creditLimit = -1;
    } catch (...) {
        if (TableVerkauf.state() == db::dsInsert) TableVerkauf.cancel();
        throw;
    }
}

void TVerkaufForm::TableVerkaufAfterScroll() {
    if (TableVerkauf.state() != db::dsBrowse || TableVerkauf.isEmpty() || !isOpenSale(TableVerkauf)) return;
    const int account = TableVerkauf.fieldByName("MITARBEITER").asInteger();
    double limit = -1;
    STRING userName;
    if (!MitarbeiterForm->findAccount(account, limit, userName)) return;
    creditLimit = limit;
    // Only a limit needs the balance; the till's own account, which every order
    // is booked on, has none, and summing its sales at every step would cost more with each.
    accountBalance = limit >= 0 ? balanceWithoutCurrentSale(account) : 0;
}

void TVerkaufForm::TableVerkaufArtikelAfterInsert() {
    takeNextId(TableVerkaufArtikel);
    TableVerkaufArtikel.fieldByName("MENGE").setAsInteger(1);
}

double TVerkaufForm::linePrice() {
    return ArtikelForm->getArticlePrice(TableVerkaufArtikel.fieldByName("ARTIKEL").asInteger(),
                                        TableVerkauf.fieldByName("PARTYMODE").asBoolean());
}

// The pieces of the line that its sale's total already holds.
int TVerkaufForm::previousQuantity() {
    return TableVerkaufArtikel.fieldByName("ARTIKEL").asInteger() == lastArticle ? lastQuantity : 0;
}

void TVerkaufForm::TableVerkaufArtikelBeforePost() {
    if (creditLimit < 0) return;
    const double total =
        TableVerkauf.fieldByName("GESAMTPREIS").asCurrency() +
        (TableVerkaufArtikel.fieldByName("MENGE").asInteger() - previousQuantity()) * linePrice();
    accountBalance = balanceWithoutCurrentSale(TableVerkauf.fieldByName("MITARBEITER").asInteger());
    if (exceedsLimit(accountBalance + total, creditLimit))
        throw ApplicationError("Kreditrahmen überzogen"_ansi);
}

void TVerkaufForm::TableVerkaufArtikelAfterPost() {
    const int article = TableVerkaufArtikel.fieldByName("ARTIKEL").asInteger();
    const int quantity = TableVerkaufArtikel.fieldByName("MENGE").asInteger();
    const double added = (quantity - previousQuantity()) * linePrice();
    if (!beingEdited(TableVerkauf)) TableVerkauf.edit();
    db::Field& total = TableVerkauf.fieldByName("GESAMTPREIS");
    total.setAsCurrency(total.asCurrency() + added);
    TableVerkauf.post();
    lastArticle = article;
    lastQuantity = quantity;
    TableVerkauf.flushBuffers();
    TableVerkaufArtikel.flushBuffers();
}

void TVerkaufForm::TableVerkaufArtikelBeforeDelete() {
    ProtectCompleted();
    const double removed = TableVerkaufArtikel.fieldByName("MENGE").asInteger() * linePrice();
    if (!beingEdited(TableVerkauf)) TableVerkauf.edit();
    db::Field& total = TableVerkauf.fieldByName("GESAMTPREIS");
    total.setAsCurrency(total.asCurrency() - removed);
    TableVerkauf.post();
}

void TVerkaufForm::TableVerkaufArtikelAfterScroll() {
    lastArticle = TableVerkaufArtikel.fieldByName("ARTIKEL").asInteger();
    lastQuantity = TableVerkaufArtikel.fieldByName("MENGE").asInteger();
}

void TVerkaufForm::QueryArtikelCalcFields() {
    const bool party = TableVerkauf.active() && TableVerkauf.fieldByName("PARTYMODE").asBoolean();
    const double partyPrice = QueryArtikel.fieldByName("PARTYPREIS").asCurrency();
    const double price =
        party && partyPrice != 0 ? partyPrice : QueryArtikel.fieldByName("VERKAUFSPREIS").asCurrency();
    QueryArtikel.fieldByName("BEZ_PREIS")
        .setAsString(QueryArtikel.fieldByName("BEZEICHNUNG").asString() + " (" + moneyText(price) + ")");
}

std::optional<QColor> TVerkaufForm::DBGridVerkaufDrawColumnCell(int row, const db::Field& field) {
    const bool party = db::valueAsBoolean(TableVerkauf.rowValue(row, TableVerkauf.fieldByName("PARTYMODE")));
    const bool open =
        row < TableVerkauf.rowCount() &&
        saleIsOpen(db::valueAsBoolean(TableVerkauf.rowValue(row, TableVerkauf.fieldByName("FERTIG"))),
                   db::valueAsDateTime(TableVerkauf.rowValue(row, TableVerkauf.fieldByName("DATUM"))));
    const bool firstColumn = &field == DBGridVerkauf->columnField(0);
    if (party) return open || !firstColumn ? lightGreen : lightRed;
    return open ? white : lightRed;
}

// Orders

void TVerkaufForm::TimerClientOrderTimer() {
    if (std::chrono::steady_clock::now() < importRetryAt) return;
    if (!isOpenSale(TableVerkauf)) importClientOrders();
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
                   "\nDie Datenbank ist vielleicht beschädigt; bitte mit tillbase prüfen (Check)."_ansi,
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
        articles = orderedArticles(path);
    } catch (const BadOrderError&) {
        setOrderAside(path);
        return false;
    }
    if (!articles.empty()) {
        db::Database& database = *db::Session::defaultSession().findDatabase(tillDatabaseName);
        database.startTransaction();
        try {
            for (const OrderedArticle& ordered : articles) {
                EditNumbers->setText(ui::toQString(ordered.code));
                EditNumbersKeyPress('\n');
                EditNumbers->setText(QString::number(ordered.quantity));
                EditNumbersKeyPress('\n');
                step(OrderStep::lineEntered);
            }
            TableVerkauf.edit();
            TableVerkauf.fieldByName("FERTIG").setAsBoolean(true);
            TableVerkauf.post();
            ConfigDataModule->setString(bookedOrderEntry, identity);
            database.commit();
        } catch (...) {
            EditNumbers->clear();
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
