/*
 * Builds the till's windows, the rules they share and the order handling, then runs the program.
 * make creates each form and wraps it in an OwnedWindow, which fills the form's entry in TillForms
 * and clears it again when the window is destroyed; the wrapper is appended to windows, so the
 * size of windows counts the windows made. The constructor makes the main window first and stops
 * there when that window finds no usable database. Otherwise it builds the rules, bookings and
 * order queue before the other windows, because those windows take references into them. runTill
 * claims the database, builds the windows, makes sure the internal accounts exist and enters the
 * event loop.
 */
#include "apps/kasse/Tillstart.h"

#include "apps/common/AboutFrm.h"
#include "apps/common/Config.h"
#include "apps/common/Statusfrm.h"
#include "apps/kasse/Artikelfrm.h"
#include "apps/kasse/Buchungfrm.h"
#include "apps/kasse/Checkmoneyfrm.h"
#include "apps/kasse/Completefrm.h"
#include "apps/kasse/Configfrm.h"
#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/Kassenserver.h"
#include "apps/kasse/Lieferungfrm.h"
#include "apps/kasse/Mitarbeiterfrm.h"
#include "apps/kasse/Partyfrm.h"
#include "apps/kasse/Verkauffrm.h"
#include "apps/kasse/till/Bookings.h"
#include "apps/kasse/till/OrderImport.h"
#include "apps/kasse/till/Orderqueue.h"
#include "apps/kasse/till/Till.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/charset.h"
#include "core/files.h"
#include "platform/db/aliases.h"
#include "platform/db/session.h"
#include "platform/db/tilllock.h"
#include "platform/ui/application.h"
#include "platform/ui/mdi.h"
#include "platform/ui/messagebox.h"

#include <QApplication>
#include <QFont>

using namespace vesk;

// A common base, so that windows of different form types share one vector; the virtual destructor
// runs each OwnedWindow's clean-up.
class TillWindows::Window {
public:
    virtual ~Window() = default;
};

namespace {

// One for each make call in a constructor that runs to its end: main, settings, party, completion,
// cash audit, articles, accounts, deliveries, bookings, sales, about and status. started compares
// against it, so adding or removing a window means changing this count.
constexpr size_t windowCount = 12;

// One window and its entry in the windows handed out, cleared when the window goes.
template <typename Form> class OwnedWindow : public TillWindows::Window {
public:
    OwnedWindow(Form*& entry, std::unique_ptr<Form> made) : entry(entry), form(std::move(made)) {
        entry = form.get();
    }
    ~OwnedWindow() override {
        form.reset();
        entry = nullptr;
    }

private:
    // Refers into TillWindows::made, which is declared before windows and is therefore still alive
    // when each OwnedWindow is destroyed.
    Form*& entry;
    std::unique_ptr<Form> form;
};

// A nonzero id means the account is already known, so nothing is looked up. On an exception the
// failure text is shown and the exception goes no further; cachedId stays 0, so a later call tries
// again.
void ensureAccount(till::Accounts& accounts, int& cachedId, const STRING& code, const STRING& name,
                   const STRING& failure) {
    if (cachedId != 0) return;
    try {
        cachedId = accounts.findOrCreate(code, name);
    } catch (const std::exception&) {
        ui::messageBox(failure, "Kasse", ui::MessageIcon::Error);
    }
}

} // namespace

// The returned reference stays valid while the wrapper stays in windows, which lets the
// constructor wire windows to each other after they are made.
template <typename Form, typename... Args> Form& TillWindows::make(Form*& entry, Args&&... args) {
    auto form = std::make_unique<Form>(std::forward<Args>(args)...);
    Form& window = *form;
    windows.push_back(std::make_unique<OwnedWindow<Form>>(entry, std::move(form)));
    return window;
}

TillWindows::TillWindows(const STRING& programFile) {
    // The main window gets made by reference while only its own entry is filled; the other entries
    // appear in it as the later make calls run.
    TKasseForm& main = make(made.main, database, config, made, nullptr, programFile, &orderServer);
    // made.main is read at each call, so the lambda does nothing once the main window is gone.
    made.bringToFront = [this](QWidget* form) {
        if (made.main) made.main->bringToFront(form);
    };
    main.maximise();
    // With no usable database only one window exists: started is false and runTill returns 1.
    if (!main.databaseReady()) return;
    rules = std::make_unique<till::Till>(database);
    bookings = std::make_unique<till::Bookings>(database, rules->accounts, main.user);
    orderQueue = std::make_unique<till::OrderQueue>(tempDirectory(), rules->sale, database);
    orderQueue->watch(orderServer.orders());
    orderImport = std::make_unique<till::OrderImport>(*orderQueue, rules->sale);
    make(made.settings, &main);
    make(made.party, &main);
    TCompleteForm& completion = make(made.completion, &main);
    // made.bookings is still null at this point; the lambda reads it only when it is called, after
    // the bookings window has been made.
    make(
        made.cashAudit, rules->accounts, *bookings, [this] { made.bringToFront(made.bookings); }, &main);
    TArtikelForm& articles = make(made.articles, rules->articles, rules->deliveries, made);
    main.MdiArea->addChild(&articles);
    TMitarbeiterForm& accounts = make(made.accounts, rules->accounts, *bookings, main.user, config);
    main.MdiArea->addChild(&accounts);
    main.MdiArea->addChild(&make(made.deliveries, rules->articles, rules->deliveries));
    main.MdiArea->addChild(&make(made.bookings, *bookings, main.user));
    TVerkaufForm& sales = make(made.sales, rules->sale, completion, nullptr, orderImport.get());
    // topSellerPath is read at call time; topSellersRead sets it before it calls this.
    sales.onTopSellersWritten = [this, &sales](std::optional<std::string> list, bool first) {
        topSellersWritten(std::move(list), first, sales.topSellerPath);
    };
    main.MdiArea->addChild(&sales);
    // Sales is made after articles, so this hook can only be set once both exist.
    articles.onCodesDeleted = [&sales](const std::vector<STRING>& codes) { sales.dropProductButtons(codes); };
    // The accounts window follows the account codes entered in the sales window.
    rules->sale.onAccountCode = [&accounts](const STRING& code) { accounts.showAccountWithCode(code); };
    make(made.about, &main);
    make(made.status, &main);
}

TillWindows::~TillWindows() {
    // Popping from the back destroys the windows in the reverse order of making, so the main
    // window goes last and bringToFront finds it until the end. The rules, queue, server and
    // database go after this, as members.
    while (!windows.empty())
        windows.pop_back();
}

// Served from memory: the temporary folder may be cleaned away while the
// till runs. The server starts once the first file is written.
void TillWindows::topSellersWritten(std::optional<std::string> list, bool first, const STRING& path) {
    if (list) orderServer.publishTopSellers(std::move(*list));
    // Only the first writing starts the server; every writing republishes the list when there is
    // one.
    if (!first) return;
    // The settings need the database before the server starts with them.
    config.setDatabase(&database);
    orderServer.start(config, path);
}

bool TillWindows::started() const {
    return windows.size() == windowCount;
}

void useTillLook() {
    ui::Application::instance().setLanguage(ui::Language::german);
    QApplication::setFont(QFont("Arial", 8));
}

void TillWindows::ensureInternalAccounts() {
    till::Accounts& accounts = rules->accounts;
    ensureAccount(accounts, accounts.kasseId, STRING(), "Kasse", "Kann Kasse nicht erstellen");
    ensureAccount(accounts, accounts.inventurId, "1", "Inventur", "Kann Inventur nicht erstellen");
}

int runTill(ui::Application& application, const STRING& programFile) {
    // The lock is held for as long as claim lives, which is until runTill returns.
    std::unique_ptr<db::TillLock> claim;
    try {
        claim = std::make_unique<db::TillLock>(tillAliasName);
    } catch (const db::TillLockError&) {
        ui::messageBox("Die Kasse läuft bereits auf dieser Datenbank: "_ansi +
                           db::aliases::title(tillAliasName),
                       "Kasse", ui::MessageIcon::Error);
        return 1;
    } catch (const std::exception&) {
        // A database that cannot be reached is the main window's to report.
    }
    TillWindows windows(programFile);
    if (!windows.started()) return 1;
    // Only after started: rules is null when start-up ended early, and this dereferences it.
    windows.ensureInternalAccounts();
    return application.exec();
}
