/*
 * Shows an Installation in a dialog and drives it. The constructor builds the four path rows, the
 * status line, the progress bar and the two buttons, and routes the installation's progress and
 * front callbacks to those widgets. On the first showing the window is centred and FormShow reads
 * the description and fills the proposed paths; a StartupStop there ends the application.
 * PathChanged enables Install only while every required edit has text. ButtonInstallClick copies
 * the edits into installation.paths, checks write rights and runs; the dialog closes only when the
 * run reaches its end. selectFoldersWith must be called before any path button is pressed.
 */
#include "apps/setup/Installermain.h"

#include "apps/setup/Dirselfrm.h"

#include "core/dirlist.h"
#include "core/threads.h"
#include "platform/ui/application.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

using namespace vesk;

TInstallerForm::TInstallerForm(const STRING& distributionFolder, QWidget* owner)
    : QWidget(owner), Label1(new QLabel("Destination:", this)), EditDestination(new QLineEdit(this)),
      ButtonSelectDestination(new QPushButton("Select...", this)), Label2(new QLabel("BDE Path:", this)),
      EditBDE(new QLineEdit(this)), ButtonSelectBDE(new QPushButton("Select...", this)),
      Label3(new QLabel("Data Path:", this)), EditDataPath(new QLineEdit(this)),
      ButtonSelectDataPath(new QPushButton("Select...", this)), Label4(new QLabel("Start menu:", this)),
      EditStartMenu(new QLineEdit(this)), ButtonSelectStartMenu(new QPushButton("Select...", this)),
      LabelStatus(new QLabel("Status", this)), ProgressBar(new QProgressBar(this)),
      ButtonInstall(new QPushButton("Install", this)), ButtonCancel(new QPushButton("Cancel", this)),
      installation(distributionFolder) {
    // Each widget gets its member's name as its Qt object name, so it can be looked up by that
    // name.
    setObjectName("InstallerForm");
    setWindowTitle("Application Installer");
    resize(726, 260);
    const std::pair<QWidget*, const char*> names[] = {{Label1, "Label1"},
                                                      {EditDestination, "EditDestination"},
                                                      {ButtonSelectDestination, "ButtonSelectDestination"},
                                                      {Label2, "Label2"},
                                                      {EditBDE, "EditBDE"},
                                                      {ButtonSelectBDE, "ButtonSelectBDE"},
                                                      {Label3, "Label3"},
                                                      {EditDataPath, "EditDataPath"},
                                                      {ButtonSelectDataPath, "ButtonSelectDataPath"},
                                                      {Label4, "Label4"},
                                                      {EditStartMenu, "EditStartMenu"},
                                                      {ButtonSelectStartMenu, "ButtonSelectStartMenu"},
                                                      {LabelStatus, "LabelStatus"},
                                                      {ProgressBar, "ProgressBar"},
                                                      {ButtonInstall, "ButtonInstall"},
                                                      {ButtonCancel, "ButtonCancel"}};
    for (const auto& [widget, name] : names)
        widget->setObjectName(name);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    // Install starts disabled; PathChanged enables it once the required edits are filled.
    ButtonInstall->setEnabled(false);

    auto* layout = new QGridLayout(this);
    const std::tuple<QLabel*, QLineEdit*, QPushButton*> rows[] = {
        {Label1, EditDestination, ButtonSelectDestination},
        {Label2, EditBDE, ButtonSelectBDE},
        {Label3, EditDataPath, ButtonSelectDataPath},
        {Label4, EditStartMenu, ButtonSelectStartMenu}};
    int row = 0;
    // Each row puts the label in column 0, the edit across columns 1 and 2, and the picker in
    // column 3. The button is captured so SelectPath knows which edit to fill.
    for (const auto& [label, edit, button] : rows) {
        layout->addWidget(label, row, 0);
        layout->addWidget(edit, row, 1, 1, 2);
        layout->addWidget(button, row, 3);
        connect(edit, &QLineEdit::textChanged, this, ui::guarded([this] { PathChanged(); }));
        QPushButton* select = button;
        connect(button, &QPushButton::clicked, this, ui::guarded([this, select] { SelectPath(select); }));
        ++row;
    }
    // Status and progress span all four columns below the rows; Install and Cancel sit under
    // columns 2 and 3.
    layout->addWidget(LabelStatus, row++, 0, 1, 4);
    layout->addWidget(ProgressBar, row++, 0, 1, 4);
    layout->addWidget(ButtonInstall, row, 2);
    layout->addWidget(ButtonCancel, row, 3);
    layout->setColumnStretch(1, 1);
    connect(ButtonInstall, &QPushButton::clicked, this, ui::guarded([this] { ButtonInstallClick(); }));
    connect(ButtonCancel, &QPushButton::clicked, this, ui::guarded([this] { ButtonCancelClick(); }));

    // Pending messages are processed after each status text because the run executes inside the
    // Install click handler.
    installation.progress.status = [this](const STRING& text) {
        LabelStatus->setText(ui::toQString(text));
        processMessages();
    };
    installation.progress.position = [this] { return ProgressBar->value(); };
    installation.progress.setPosition = [this](int position) { ProgressBar->setValue(position); };
    // The maximum is kept at least 1: a run reporting 0 would give a 0..0 range, which
    // QProgressBar shows as a busy indicator instead of a bar.
    installation.setProgressMaximum = [this](int maximum) { ProgressBar->setMaximum(std::max(maximum, 1)); };
    installation.toFront = [this] {
        raise();
        activateWindow();
    };
}

// showEvent fires on every showing; the shown flag limits the centring and the start-up to the
// first one.
void TInstallerForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown) return;
    shown = true;
    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    FormShow();
}

// Shows the text as an error, closes the dialog and ends the application, so nothing after the
// start-up runs.
void TInstallerForm::stop(const STRING& text) {
    ui::messageBox(text, setuptext::error, ui::MessageIcon::Error);
    close();
    ui::Application::instance().terminate();
}

// readSetup must come first, since installsEngine and propose depend on what it read. Only
// StartupStop is caught here; any other error reaches the caller.
void TInstallerForm::FormShow() {
    ProposedPaths proposed;
    try {
        installation.readSetup();
        if (!installation.installsEngine()) {
            EditBDE->setEnabled(false);
            ButtonSelectBDE->setEnabled(false);
        }
        proposed = installation.propose();
    } catch (const StartupStop& e) {
        stop(e.what());
        return;
    }
    // An empty proposal leaves an edit as it was, but the start menu is set even when empty, so
    // PathChanged then keeps Install disabled.
    if (!proposed.destination.isEmpty()) EditDestination->setText(ui::toQString(proposed.destination));
    if (installation.installsEngine() && !proposed.engineFolder.isEmpty())
        EditBDE->setText(ui::toQString(proposed.engineFolder));
    if (installation.installsData()) {
        if (!proposed.dataFolder.isEmpty()) EditDataPath->setText(ui::toQString(proposed.dataFolder));
    } else {
        EditDataPath->clear();
        EditDataPath->setEnabled(false);
        ButtonSelectDataPath->setEnabled(false);
    }
    EditStartMenu->setText(ui::toQString(proposed.startMenu));
    // Disabling or re-filling an edit with the same text emits no textChanged, so readiness is
    // checked once explicitly.
    PathChanged();
}

// Any button other than the three named, including ButtonSelectDestination, maps to the
// destination edit.
QLineEdit* TInstallerForm::editOf(QPushButton* button) const {
    if (button == ButtonSelectBDE) return EditBDE;
    if (button == ButtonSelectDataPath) return EditDataPath;
    if (button == ButtonSelectStartMenu) return EditStartMenu;
    return EditDestination;
}

// Starts the picker at the nearest existing ancestor of the edit's path. For "/opt/app/new" with
// only /opt present: "/opt/app/new", then "/opt/app", then "/opt". "/x" becomes "/", and a
// slash-free name that does not exist becomes empty, leaving the picker where it was.
void TInstallerForm::SelectPath(QPushButton* sender) {
    QLineEdit* edit = editOf(sender);
    STRING folder = ui::fromQString(edit->text());
    folder.replaceChar('\\', '/');
    while (!folder.isEmpty() && exists(folder) == 0) {
        const int cut = folder.searchCharBackward('/');
        folder = cut < 0 ? STRING() : cut == 0 ? STRING("/") : folder.leftString(cut);
    }
    if (!folder.isEmpty()) directorySelector->setDirectory(folder);
    // Only an accepted picker changes the edit; the new text triggers PathChanged through
    // textChanged.
    if (directorySelector->exec() == QDialog::Accepted)
        edit->setText(ui::toQString(directorySelector->directory()));
}

void TInstallerForm::PathChanged() {
    // An edit may be empty only when its part is not installed. With no engine, an empty BDE edit
    // still allows Install, but an empty start menu never does.
    const bool ready = !EditDestination->text().isEmpty() &&
                       (!EditBDE->text().isEmpty() || !installation.installsEngine()) &&
                       (!EditDataPath->text().isEmpty() || !installation.installsData()) &&
                       !EditStartMenu->text().isEmpty();
    ButtonInstall->setEnabled(ready);
}

void TInstallerForm::ButtonCancelClick() {
    close();
}

void TInstallerForm::ButtonInstallClick() {
    // All four edits are copied even when disabled, so an engine or data path may be empty here.
    installation.paths = {pathOfEdit(ui::fromQString(EditDestination->text())),
                          pathOfEdit(ui::fromQString(EditBDE->text())),
                          pathOfEdit(ui::fromQString(EditDataPath->text())),
                          pathOfEdit(ui::fromQString(EditStartMenu->text()))};
    // LibraryException errors, SetupError and StartupStop included, pass unchanged. Other standard
    // exceptions keep their text inside a SetupError, and anything else becomes a SetupError with
    // a fixed text. A run answered with other than Yes returns false and leaves the dialog open.
    try {
        installation.checkWriteRights();
        if (installation.run()) close();
    } catch (const LibraryException&) {
        throw;
    } catch (const std::exception& e) {
        throw SetupError(e.what());
    } catch (...) {
        throw SetupError("Unkown Error");
    }
}
