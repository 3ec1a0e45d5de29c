// Renders every window of the programs into PNG files, so that a reviewer can
// look at them without a display: screenshots <output folder>.

#include "apps/kasse/AboutFrm.h"
#include "apps/kasse/Artikelfrm.h"
#include "apps/kasse/Buchungfrm.h"
#include "apps/kasse/Checkmoneyfrm.h"
#include "apps/kasse/Completefrm.h"
#include "apps/kasse/Configfrm.h"
#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/Lieferungfrm.h"
#include "apps/kasse/Mitarbeiterfrm.h"
#include "apps/kasse/Partyfrm.h"
#include "apps/kasse/Statusfrm.h"
#include "apps/kasse/Tillstart.h"
#include "apps/kasse/Verkauffrm.h"
#include "core/files.h"
#include "platform/db/aliases.h"
#include "platform/os/system.h"
#include "platform/ui/application.h"
#include "platform/ui/mdi.h"

#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QStyle>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

// One window to render: the name of its PNG file and a factory that builds the widget new for each
// run.
struct Window {
    const char* file;
    std::function<std::unique_ptr<QWidget>()> make;
};

const std::vector<Window> windows = {
    {"kasse-Statusfrm.png",
     [] {
         auto form = std::make_unique<TStatusForm>();
         // A status is set, so the window is shown with text in its fields and not empty.
         form->setStatus("Verk\xE4ufe", "100/250 gel\xF6scht.");
         return form;
     }},
    {"kasse-AboutFrm.png", [] { return std::make_unique<TAboutProgramForm>(); }},
    {"kasse-Configfrm.png", [] { return std::make_unique<TConfigForm>(); }},
    {"kasse-Partyfrm.png", [] { return std::make_unique<TPartyForm>(); }},
    {"kasse-Completefrm.png", [] { return std::make_unique<TCompleteForm>(); }},
    {"kasse-Checkmoneyfrm.png", [] { return std::make_unique<TCheckMoneyForm>(); }},
};

// processEvents lets pending layout and paint events run before the grab. The path is printed only
// once the file is saved; false stops the program with exit code 1.
bool save(QWidget* widget, const QDir& folder, const char* file) {
    QCoreApplication::processEvents();
    const QString path = folder.filePath(file);
    if (!widget->grab().save(path)) return false;
    std::printf("%s\n", path.toLocal8Bit().constData());
    return true;
}

// The till's main window on the database of alias RIVOD (the one scripts/run.sh
// sets up), with each of its MDI children in front once. The database is only read.
bool tillWindows(const QDir& folder) {
    // A missing alias is not a failure: true is returned, so the program still ends with 0 after
    // the other windows.
    if (!vesk::db::aliases::exists("RIVOD")) {
        std::fprintf(stderr, "no alias RIVOD (VESK_DB_CONFIG): the till's main window is left out\n");
        return true;
    }
    // The till is started from the program at ../kasse/kasse, taken relative to this program's own
    // file.
    TillWindows till(vesk::fullPath(vesk::os::programFile(), "../kasse/kasse"));
    if (!till.started()) return false;
    KasseForm->FormActivate();
    if (!save(KasseForm, folder, "kasse-Kassemainfrm.png")) return false;
    const std::vector<std::pair<QWidget*, const char*>> children = {
        {ArtikelForm, "kasse-Artikelfrm.png"},     {MitarbeiterForm, "kasse-Mitarbeiterfrm.png"},
        {LieferungForm, "kasse-Lieferungfrm.png"}, {BuchungenForm, "kasse-Buchungfrm.png"},
        {VerkaufForm, "kasse-Verkauffrm.png"},
    };
    for (const auto& [child, file] : children) {
        // Each child is brought to the front and maximised, and then the whole main window is
        // grabbed, so each PNG shows the main window with that child filling its MDI area.
        KasseForm->bringToFront(child);
        KasseForm->MdiArea->maximise(child);
        if (!save(KasseForm, folder, file)) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshots <output folder>\n");
        return 2;
    }
    // The last argument 0 keeps a platform the caller has already set. The variable must be set
    // before the application object is made, since Qt picks its platform when it starts.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vesk::ui::Application application(argc, argv);
    application.setTitle("VESK Schankwerk");
    useTillLook();
    application.setIcon(application.style()->standardIcon(QStyle::SP_ComputerIcon));
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // mkpath(".") makes the folder and any missing parents; if that fails, the exit code is 1.
    if (!folder.mkpath(".")) return 1;
    for (const Window& window : windows) {
        std::unique_ptr<QWidget> widget = window.make();
        // The widget is shown before the grab so that it is laid out at its real size.
        widget->show();
        if (!save(widget.get(), folder, window.file)) return 1;
    }
    // Exit codes: 2 for wrong arguments, 1 when a folder or a file could not be made, or when the
    // till did not start, and 0 otherwise.
    return tillWindows(folder) ? 0 : 1;
}
