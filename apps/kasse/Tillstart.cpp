#include "apps/kasse/Tillstart.h"

#include "apps/common/AboutFrm.h"
#include "apps/kasse/Artikelfrm.h"
#include "apps/kasse/Buchungfrm.h"
#include "apps/kasse/Checkmoneyfrm.h"
#include "apps/kasse/Kassenserver.h"
#include "apps/kasse/Completefrm.h"
#include "apps/kasse/Configfrm.h"
#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/Lieferungfrm.h"
#include "apps/kasse/Mitarbeiterfrm.h"
#include "apps/kasse/Partyfrm.h"
#include "apps/common/Statusfrm.h"
#include "apps/kasse/till/Orderqueue.h"
#include "apps/kasse/till/Till.h"
#include "apps/kasse/till/Tilldb.h"
#include "apps/kasse/Verkauffrm.h"
#include "platform/db/aliases.h"
#include "platform/db/tilllock.h"
#include "platform/ui/application.h"
#include "platform/ui/mdi.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/translations.h"
#include "core/charset.h"
#include "core/files.h"

#include <QApplication>
#include <QFont>

using namespace vesk;

TAboutProgramForm* AboutProgramForm = nullptr;
TStatusForm* StatusForm = nullptr;

class TillWindows::Window {
public:
    virtual ~Window() = default;
};

namespace {

constexpr size_t windowCount = 12;

// One window and the unit's pointer to it, cleared when the window goes.
template <typename Form> class OwnedWindow : public TillWindows::Window {
public:
    OwnedWindow(Form*& global, std::unique_ptr<Form> made) : global(global), form(std::move(made)) {
        global = form.get();
    }
    ~OwnedWindow() override {
        form.reset();
        global = nullptr;
    }

private:
    Form*& global;
    std::unique_ptr<Form> form;
};

void ensureAccount(int& cachedId, const STRING& code, const STRING& name, const STRING& failure) {
    if (cachedId != 0) return;
    try {
        cachedId = MitarbeiterForm->findOrCreateAccount(code, name);
    } catch (const std::exception&) {
        ui::messageBox(failure, "Kasse", ui::MessageIcon::Error);
    }
}

} // namespace

template <typename Form, typename... Args> Form& TillWindows::make(Form*& global, Args&&... args) {
    auto form = std::make_unique<Form>(std::forward<Args>(args)...);
    Form& made = *form;
    windows.push_back(std::make_unique<OwnedWindow<Form>>(global, std::move(form)));
    return made;
}

TillWindows::TillWindows(const STRING& programFile) {
    TKasseForm& main = make(KasseForm, nullptr, programFile, &orderServer);
    main.maximise();
    if (!main.databaseReady()) return;
    rules = std::make_unique<till::Till>(main.theDatabase);
    orderQueue = std::make_unique<till::OrderQueue>(tempDirectory(), rules->sale, main.theDatabase);
    make(ConfigForm, &main);
    make(PartyForm, &main);
    make(CompleteForm, &main);
    make(CheckMoneyForm, &main);
    main.MdiArea->addChild(&make(ArtikelForm, rules->articles));
    main.MdiArea->addChild(&make(MitarbeiterForm, rules->accounts));
    main.MdiArea->addChild(&make(LieferungForm, rules->articles));
    main.MdiArea->addChild(&make(BuchungenForm));
    main.MdiArea->addChild(&make(VerkaufForm, rules->sale, nullptr, &orderServer, orderQueue.get()));
    ArtikelForm->onCodesDeleted = [](const std::vector<STRING>& codes) { VerkaufForm->dropProductButtons(codes); };
    // The accounts window follows the account codes entered in the sales window.
    rules->sale.onAccountCode = [](const STRING& code) { MitarbeiterForm->showAccountWithCode(code); };
    make(AboutProgramForm, &main);
    make(StatusForm, &main);
}

TillWindows::~TillWindows() {
    while (windows.size() > 1)
        windows.pop_back();
    // The rules' data sets go before the main window closes their database:
    // closed under them, a pending line would be posted on a closed sale.
    rules.reset();
    windows.clear();
}

bool TillWindows::started() const {
    return windows.size() == windowCount;
}

void useTillLook() {
    ui::useGermanTexts();
    QApplication::setFont(QFont("Arial", 8));
}

void ensureInternalAccounts() {
    ensureAccount(MitarbeiterForm->kasseId, STRING(), "Kasse", "Kann Kasse nicht erstellen");
    ensureAccount(MitarbeiterForm->inventurId, "1", "Inventur", "Kann Inventur nicht erstellen");
}

int runTill(ui::Application& application, const STRING& programFile) {
    std::unique_ptr<db::TillLock> claim;
    try {
        claim = std::make_unique<db::TillLock>(tillAliasName);
    } catch (const db::TillLockError&) {
        ui::messageBox("Die Kasse läuft bereits auf dieser Datenbank: "_ansi + db::aliases::title(tillAliasName),
                       "Kasse", ui::MessageIcon::Error);
        return 1;
    } catch (const std::exception&) {
        // A database that cannot be reached is the main window's to report.
    }
    TillWindows windows(programFile);
    if (!windows.started()) return 1;
    ensureInternalAccounts();
    return application.exec();
}
