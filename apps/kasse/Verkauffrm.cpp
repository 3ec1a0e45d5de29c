#include "apps/kasse/Verkauffrm.h"

#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/Completefrm.h"
#include "apps/common/Config.h"
#include "apps/kasse/Kassenserver.h"
#include "apps/kasse/till/Orderqueue.h"
#include "apps/kasse/Mdichild.h"
#include "apps/kasse/till/Rules.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/datetime.h"
#include "core/files.h"
#include "core/safefile.h"
#include "platform/db/driver.h"
#include "platform/db/errors.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"
#include "platform/ui/formats.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/qtext.h"
#include "core/charset.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>

using namespace vesk;

namespace {

const QColor entryGreen(0x55, 0xFF, 0x55);
const QColor entryRed(0xFF, 0x00, 0x00);
const QColor lightGreen(0xBB, 0xFF, 0xBB);
const QColor lightRed(0xFF, 0xBB, 0xBB);
const QColor white(0xFF, 0xFF, 0xFF);

constexpr int buttonWidth = 165;
constexpr int buttonHeight = 60;

// The entry field's panel (its base and frame) as the style draws it, copied
// from the picture last drawn of the same look: every step repaints the field
// whole, and the style's frame of a field a screen wide costs more than its text.
class EntryPanelStyle : public QProxyStyle {
public:
    explicit EntryPanelStyle(QObject* owner) : QProxyStyle(QApplication::style()->name()) { setParent(owner); }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (element != PE_PanelLineEdit || !frame) return QProxyStyle::drawPrimitive(element, option, painter, widget);
        const qreal ratio = painter->device()->devicePixelRatio();
        const Look look{option->rect.size(), option->state, option->palette.cacheKey(), option->direction,
                        frame->lineWidth, frame->midLineWidth, frame->features, ratio};
        if (!drawn || drawn->look != look) {
            QImage image(look.size * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter onImage(&image);
            QStyleOptionFrame moved = *frame;
            moved.rect = QRect(QPoint(0, 0), look.size);
            QProxyStyle::drawPrimitive(element, &moved, &onImage, widget);
            drawn = Picture{look, std::move(image)};
        }
        painter->drawImage(option->rect.topLeft(), drawn->image);
    }

private:
    struct Look {
        QSize size;
        State state;
        qint64 colours;
        Qt::LayoutDirection direction;
        int lineWidth;
        int midLineWidth;
        QStyleOptionFrame::FrameFeatures features;
        qreal ratio;
        bool operator==(const Look&) const = default;
    };
    struct Picture {
        Look look;
        QImage image;
    };
    mutable std::optional<Picture> drawn;
};

bool databaseConnected() {
    const db::Database* database = db::Session::defaultSession().findDatabase(tillDatabaseName);
    return database && database->connected();
}

// Written for the order server's devices at each filling of the product pad.
STRING topSellerFile() {
    return STRING(tempDirectory()) + "/topSeller.CSV";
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

TVerkaufForm::TVerkaufForm(till::Sale& sale, TCompleteForm& completion, QWidget* owner, OrderServer* orders,
                           till::OrderQueue* orderQueue)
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
      orderQueue(orderQueue), nextSlice(new QTimer(this)), completion(completion), orders(orders) {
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
    // Room for every total up to 9.999,99 €, the height of the entry row: a
    // label of a fixed size takes a new total without laying out the window
    // again, and a total that gains or loses a digit leaves the row as it is.
    QLabel widest(ui::toQString(ui::Format::currency(9999.99)));
    widest.setFont(total);
    DBTextGesamtpreis->setFixedSize(
        QFontMetrics(total).horizontalAdvance(widest.text()),
        std::max({widest.sizeHint().height(), EditNumbers->sizeHint().height(), CheckBoxKonto->sizeHint().height()}));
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
    } else if ((watched == DBGridVerkauf || watched == DBGridVerkaufArtikel) && typedIntoEntry(event, EditNumbers)) {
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
    sale.open();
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
    // Waits for the thread; its rows, or the query's failure raised.
    std::vector<TopSeller> rows() {
        thread.join();
        if (failure) std::rethrow_exception(failure);
        return std::move(found);
    }
    // Raises the file's failure, if it could not be written.
    void checkFile() const {
        if (fileFailure) std::rethrow_exception(fileFailure);
    }
    // The bytes of the file as written; none when it could not be written.
    std::optional<std::string> takeList() { return std::move(list); }

private:
    void read(const STRING& path) {
        query.open();
        for (query.first(); !query.eof(); query.next())
            found.push_back({query.fieldByName("BEZEICHNUNG").asString(), query.fieldByName("GRUPPEN").asString(),
                             query.fieldByName("CODE").asString()});
        // A file that cannot be written costs the devices their list, never the cashier the pad.
        try {
            writeFile(path);
            list = readFileBytes(path);
        } catch (const LibraryException&) {
            fileFailure = std::current_exception();
        }
        query.close();
    }
    // Order clients never read a file half written.
    void writeFile(const STRING& path) {
        // Never where another user could put a link in its place.
        const STRING folder = path.leftString(path.searchCharBackward('/'));
        if (!isPrivateFolder(folder))
            throw LibraryException("Top-Seller-Datei nicht geschrieben: andere Benutzer können in "_ansi + folder +
                                   " schreiben");
        publishFile(path, [this](const STRING& fresh) { writeTopSellerFile(query, fresh); });
    }

    db::Session session{"TopSeller"};
    db::Database database;
    db::Query query;
    std::vector<TopSeller> found;
    std::exception_ptr failure;
    std::exception_ptr fileFailure;
    std::optional<std::string> list;
    std::thread thread;
};

TVerkaufForm::~TVerkaufForm() = default;

// The product buttons and the top-seller file; the order server that serves
// the file starts once it is written.
void TVerkaufForm::fillProductPad() {
    padReading = std::make_unique<PadReading>(QueryTopSeller);
    padReading->start(topSellerFile(), this);
}

// The path is set, and the order server started, once the pad is built; a
// top-seller file that could not be written is told after.
void TVerkaufForm::topSellersRead() {
    const std::unique_ptr<PadReading> done = std::move(padReading);
    buildProductButtons(done->rows());
    // Served from memory: the temporary folder may be cleaned away while the till runs.
    std::optional<std::string> list = done->takeList();
    if (list && orders) orders->publishTopSellers(std::move(*list));
    if (topSellerPath.isEmpty()) {
        topSellerPath = topSellerFile();
        if (ConfigDataModule && orders) {
            ConfigDataModule->setDatabase(db::Session::defaultSession().findDatabase(tillDatabaseName));
            orders->start(*ConfigDataModule, topSellerPath);
        }
    }
    done->checkFile();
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
    if (auto* button = qobject_cast<QPushButton*>(sender))
        EditNumbers->setText(
            ui::toQString(productCodes[static_cast<unsigned>(button->property("tag").toInt())]));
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
    if (orderQueue && orderQueue->mayWait()) importClientOrders();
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
    if (orderQueue && orderQueue->retryDue() && !sale.isOpen()) importClientOrders();
}

// Orders wait until the entry field can take lines: none is ever deleted unbooked.
void TVerkaufForm::importClientOrders() {
    if (!orderQueue || importing || ordersOnHold || !QueryArtikel.active()) return;
    const std::vector<STRING> files = orderQueue->waiting();
    if (files.empty()) return;
    std::vector<STRING> setAside;
    try {
        bookSlice(files, setAside);
        orderQueue->succeeded();
    } catch (const LibraryException& error) {
        importFailed(error);
    }
    reportSetAside(setAside);
}

// The order that failed, and every one after it, waits for the next try. A
// failure that lasts is told once, not at every try, with its own cause: only
// the database's failures send the cashier to the database's check.
void TVerkaufForm::importFailed(const LibraryException& error) {
    if (!orderQueue->failed()) return;
    STRING text = error.what();
    if (!dynamic_cast<const till::OrderFolderError*>(&error)) {
        text = STRING("Bestellungen konnten nicht gebucht werden und warten: ") + text;
        if (dynamic_cast<const db::DatabaseError*>(&error))
            text += "\nDie Datenbank ist vielleicht beschädigt; bitte mit tillbase prüfen (Check)."_ansi;
    }
    ui::notice(text, "Fehler", ui::MessageIcon::Error);
}

// A long queue is booked in slices, and the till answers its user in between.
void TVerkaufForm::bookSlice(const std::vector<STRING>& files, std::vector<STRING>& setAside) {
    ImportScope scope(*this);
    CheckBoxParty->setChecked(true);
    // One next slice at most, however many timer ticks and completions start
    // slices meanwhile: every extra one would hold the screen longer.
    if (!orderQueue->bookUntil(files, std::chrono::steady_clock::now() + importSlice, setAside)) nextSlice->start();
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
