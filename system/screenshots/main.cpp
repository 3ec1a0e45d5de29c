// Renders every window of the programs into PNG files, so that a reviewer can
// look at them without a display: screenshots <output folder>.

#include "apps/awrViewer/Awrviewerfrm.h"
#include "apps/common/AboutFrm.h"
#include "apps/common/Config.h"
#include "apps/common/Statusfrm.h"
#include "apps/kasse/Artikelfrm.h"
#include "apps/kasse/Buchungfrm.h"
#include "apps/kasse/Checkmoneyfrm.h"
#include "apps/kasse/Completefrm.h"
#include "apps/kasse/Configfrm.h"
#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/Lieferungfrm.h"
#include "apps/kasse/Mitarbeiterfrm.h"
#include "apps/kasse/Partyfrm.h"
#include "apps/kasse/Tillstart.h"
#include "apps/kasse/Verkauffrm.h"
#include "apps/setup/Dirselfrm.h"
#include "apps/setup/Installermain.h"
#include "apps/tillbase/Logindlg.h"
#include "apps/tillbase/Tillbasefrm.h"
#include "core/charset.h"
#include "core/datetime.h"
#include "core/files.h"
#include "platform/chart/tests/samples.h"
#include "platform/db/aliases.h"
#include "platform/os/desktop.h"
#include "platform/os/process.h"
#include "platform/os/system.h"
#include "platform/ui/application.h"
#include "platform/ui/formats.h"
#include "platform/ui/mdi.h"
#include "platform/ui/printdialog.h"
#include "platform/ui/qtext.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using vesk::operator""_ansi;

namespace {

struct Window {
    const char* file;
    std::function<std::unique_ptr<QWidget>()> make;
};

const std::vector<Window> windows = {
    {"kasse-Statusfrm.png",
     [] {
         auto form = std::make_unique<TStatusForm>();
         form->setStatus("Verkäufe"_ansi, "100/250 gelöscht."_ansi);
         return form;
     }},
    {"kasse-AboutFrm.png", [] { return std::make_unique<TAboutProgramForm>(); }},
    {"kasse-Configfrm.png", [] { return std::make_unique<TConfigForm>(); }},
    {"kasse-Partyfrm.png", [] { return std::make_unique<TPartyForm>(); }},
    {"kasse-Completefrm.png", [] { return std::make_unique<TCompleteForm>(); }},
    // The installer on the build's distribution folder, with the paths it proposes here.
    {"setup-Installermain.png",
     [] {
         return std::make_unique<TInstallerForm>(
             vesk::fullPath(vesk::os::programFile(), "../../distribution"));
     }},
    {"setup-Dirselfrm.png",
     [] {
         auto picker = std::make_unique<TDirectorySelector>();
         picker->setDirectory("/usr/local");
         return picker;
     }},
};

bool save(QWidget* widget, const QDir& folder, const char* file) {
    QCoreApplication::processEvents();
    const QString path = folder.filePath(file);
    if (!widget->grab().save(path)) return false;
    std::printf("%s\n", path.toLocal8Bit().constData());
    return true;
}

// The article labels in each print mode and the first account's member card,
// printed to PDF files at 300 dpi (scripts/screenshots.sh renders them).
void printLabels(const TillForms& forms, const QDir& folder) {
    const std::vector<std::pair<QObject*, const char*>> modes = {
        {forms.articles->Aktuelles1, "Aktuelles"},
        {forms.articles->Privat1, "Privat"},
        {forms.articles->Bestand1, "Bestand"},
        {forms.articles->BestandUndPrivat1, "BestandUndPrivat"},
        {forms.articles->AktuelleGruppe1, "AktuelleGruppe"},
    };
    for (const auto& [sender, mode] : modes) {
        vesk::ui::PrintRecorder printer(
            folder.filePath(QString("kasse-Etiketten-") + mode + "-").toStdString(), 300);
        forms.articles->ButtonPrintClick(sender);
        std::printf("%s\n", printer.files().back().c_str());
    }
    vesk::ui::PrintRecorder printer(folder.filePath("kasse-Ausweis-").toStdString(), 300);
    forms.accounts->ButtonPrintClick();
    std::printf("%s\n", printer.files().back().c_str());
}

// The cash audit as it opens on the till's cash and with a count typed in
// (it needs the accounts, so it is left out of the windows shown without
// data), and the party evaluation of the last week with its export rendered
// by the style sheet (xsltproc) in a text browser.
bool dialogsWithData(const TillForms& forms, const QDir& folder) {
    forms.cashAudit->show();
    if (!save(forms.cashAudit, folder, "kasse-Checkmoneyfrm.png")) return false;
    forms.cashAudit->EditIstbestand->setText("95,50");
    if (!save(forms.cashAudit, folder, "kasse-Checkmoneyfrm-Daten.png")) return false;
    forms.cashAudit->hide();

    const double now = vesk::Clock::nowDays();
    forms.party->EditFromDate->setText(vesk::ui::toQString(vesk::ui::Format::dateTime(now - 7)));
    forms.party->EditToDate->setText(vesk::ui::toQString(vesk::ui::Format::dateTime(now)));
    forms.party->styleSheetFolder = vesk::fullPath(vesk::os::programFile(), "../../apps/kasse");
    forms.party->ButtonQueryStartClick();
    forms.party->show();
    if (!save(forms.party, folder, "kasse-Partyfrm-Daten.png")) return false;
    vesk::STRING exported;
    vesk::os::setDesktopOpener([&exported](const vesk::STRING& path) { exported = path; });
    forms.party->ButtonExportClick();
    vesk::os::setDesktopOpener({});
    forms.party->hide();
    const QString html = folder.filePath("party.html");
    const vesk::STRING sheet = vesk::fullPath(exported, "party.xsl");
    if (vesk::os::runProgram({"xsltproc", "-o", vesk::ui::fromQString(html), sheet, exported}) != 0)
        return false;
    QFile page(html);
    if (!page.open(QIODevice::ReadOnly)) return false;
    QTextBrowser browser;
    browser.setHtml(QString::fromUtf8(page.readAll()));
    browser.resize(640, 400);
    browser.show();
    return save(&browser, folder, "kasse-party-html.png");
}

// The till's main window on the database of alias RIVOD (the one scripts/run.sh
// sets up), with each of its MDI children in front once. The database is only read.
bool tillWindows(const QDir& folder) {
    if (!vesk::db::aliases::exists("RIVOD")) {
        std::fprintf(stderr, "no alias RIVOD (VESK_DB_CONFIG): the till's main window is left out\n");
        return true;
    }
    vesk::ui::Application::instance().setLanguage(vesk::ui::Language::german);
    TillWindows till(vesk::fullPath(vesk::os::programFile(), "../../apps/kasse/kasse"));
    if (!till.started()) return false;
    const TillForms& forms = till.forms();
    forms.main->FormActivate();
    if (!save(forms.main, folder, "kasse-Kassemainfrm.png")) return false;
    const std::vector<std::pair<QWidget*, const char*>> children = {
        {forms.articles, "kasse-Artikelfrm.png"},     {forms.accounts, "kasse-Mitarbeiterfrm.png"},
        {forms.deliveries, "kasse-Lieferungfrm.png"}, {forms.bookings, "kasse-Buchungfrm.png"},
        {forms.sales, "kasse-Verkauffrm.png"},
    };
    for (const auto& [child, file] : children) {
        forms.main->bringToFront(child);
        forms.main->MdiArea->maximise(child);
        if (!save(forms.main, folder, file)) return false;
    }
    printLabels(forms, folder);
    return dialogsWithData(forms, folder);
}

// A database with no schema yet, under an alias of its own and its backup alias.
class NewDatabaseForm : public TTillbaseConvertForm {
public:
    using TTillbaseConvertForm::TTillbaseConvertForm;
    vesk::STRING getAliasName() const override { return "NEU"; }
};

// The administration dialog on the aliases RIVOD and RIVOD_BACKUP: as it opens,
// after a check and after a backup; then on databases without a schema, and its login dialog.
bool tillbaseWindows(const QDir& folder) {
    using namespace vesk;
    if (!db::aliases::exists("RIVOD_BACKUP")) {
        std::fprintf(stderr, "no alias RIVOD_BACKUP (VESK_DB_CONFIG): the database tool is left out\n");
        return true;
    }
    ui::Application::instance().setLanguage(ui::Language::english);
    const STRING tillbase = fullPath(os::programFile(), "../../apps/tillbase/tillbase");
    TConfigDataModule config;
    TLoginForm login;
    bool saved = false;
    {
        TTillbaseConvertForm form(config, login, nullptr, tillbase);
        form.show();
        saved = save(&form, folder, "tillbase-Tillbasefrm.png");
        form.ButtonCheckClick();
        saved = saved && save(&form, folder, "tillbase-Tillbasefrm-check.png");
        form.copyDatabase(form.mainConnector, form.backupConnector);
        form.BackupButton->setText("Finish");
        saved = saved && save(&form, folder, "tillbase-Tillbasefrm-backup.png");
    }
    for (const char* alias : {"NEU", "NEU_BACKUP"}) {
        const STRING path = fullPath(db::aliases::params("RIVOD").value("PATH"), alias);
        if (checkAccess(path, 0) != 0) makeDirectory(path);
        db::ParamList params;
        params.setValue("PATH", path);
        db::aliases::add(alias, "STANDARD", params, false);
    }
    {
        NewDatabaseForm form(config, login, nullptr, tillbase);
        form.show();
        saved = saved && save(&form, folder, "tillbase-Tillbasefrm-create.png");
    }
    login.setWindowTitle("Login to RIVOD");
    login.EditUserName->setText("kassenwart");
    login.EditPassword->setText("geheim");
    login.show();
    saved = saved && save(&login, folder, "tillbase-Logindlg.png");
    return saved;
}

// One picture of each chart kind and stacking mode.
bool chartPictures(const QDir& folder) {
    for (const vesk::chart::samples::Sample& sample : vesk::chart::samples::all()) {
        vesk::chart::Chart chart;
        sample.build(chart);
        const QString path = folder.filePath(QString("chart-") + sample.name + ".png");
        if (!chart.saveBitmap(path, QSize(480, 320), "PNG")) return false;
        std::printf("%s\n", path.toLocal8Bit().constData());
    }
    return true;
}

// The report viewer on each shipped report, its table and its chart, on the alias RIVOD.
bool viewerWindows(const QDir& folder) {
    if (!vesk::db::aliases::exists("RIVOD")) return true;
    vesk::ui::Application::instance().setLanguage(vesk::ui::Language::english);
    const QDir reports(VESK_REPORTS_DIR);
    for (const QString& file : reports.entryList({"*.awr"}, QDir::Files, QDir::Name)) {
        TawrViewerForm viewer;
        if (!viewer.FormShow({"RIVOD", vesk::ui::fromQString(reports.filePath(file))})) return false;
        if (!viewer.paramEditor.empty()) viewer.ButtonStartClick();
        const QByteArray name = ("awrViewer-" + QFileInfo(file).completeBaseName()).toUtf8();
        if (!save(&viewer, folder, (name + ".png").constData())) return false;
        viewer.PageControl->setCurrentIndex(1);
        if (!save(&viewer, folder, (name + "-chart.png").constData())) return false;
        viewer.close();
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshots <output folder>\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vesk::ui::Application application(argc, argv);
    application.setTitle("VESK Schankwerk");
    useTillLook();
    application.setIcon(application.style()->standardIcon(QStyle::SP_ComputerIcon));
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(".")) return 1;
    // The installer reads the machine store; this run changes nothing in it.
    setenv("VESK_MACHINE_STORE", folder.filePath("machine.reg").toLocal8Bit().constData(), 0);
    for (const Window& window : windows) {
        // Each program in its own language: the installer English, the till German.
        application.setLanguage(QByteArray(window.file).startsWith("setup-") ? vesk::ui::Language::english
                                                                             : vesk::ui::Language::german);
        std::unique_ptr<QWidget> widget = window.make();
        widget->show();
        if (!save(widget.get(), folder, window.file)) return 1;
    }
    return chartPictures(folder) && viewerWindows(folder) && tillWindows(folder) && tillbaseWindows(folder)
               ? 0
               : 1;
}
