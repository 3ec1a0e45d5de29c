/*
 * Lets the user pick a folder, or make a new one, in a dialog with three parts: a box of places, a
 * list, and an edit box for a new folder's name. The places are the root, the mount points of
 * devices and the home folder. The list shows the folders from the root down to the current one,
 * indented by depth, and then the visible subfolders of the current one. Choosing a place,
 * activating a list item and making a folder all go through setDirectory, which sets `current` and
 * refills the list. Each item keeps its full path under folderRole, so its indented text is never
 * parsed back. While the edit box is shown, OK makes the folder instead of closing the dialog.
 */
#include "apps/setup/Dirselfrm.h"

#include "apps/setup/Fileinstall.h"

#include "core/dirlist.h"
#include "core/errors.h"
#include "core/files.h"
#include "platform/ui/application.h"
#include "platform/ui/qtext.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace vesk;

namespace {

// The data of an item: the folder it stands for.
constexpr int folderRole = Qt::UserRole;

// Mount points of file systems on a device, where folders are made.
std::vector<STRING> mountPoints() {
    // Each line of the mount table starts with the device and the mount point. Only file systems
    // on a /dev/ device are kept, and the root is skipped because pickerPlaces puts it first.
    std::vector<STRING> points;
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, point;
        fields >> device >> point;
        if (!device.starts_with("/dev/") || point == "/") continue;
        // The table writes blanks and tabs as octal escapes.
        std::string decoded;
        for (size_t i = 0; i < point.size(); ++i) {
            // For example "\040" takes the three digits "040", read in base 8 as 32 (a blank), and
            // i moves past them.
            if (point[i] == '\\' && i + 3 < point.size()) {
                decoded += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                decoded += point[i];
            }
        }
        points.push_back(fromSystemName(decoded.c_str()));
    }
    return points;
}

// "/a/b" gives "/a", and "/a" gives "/" because the slash is at 0. A path with no slash also gives
// "/", so fillList's walk up always reaches the root.
STRING parentOf(const STRING& folder) {
    int cut = folder.searchCharBackward('/');
    return cut <= 0 ? STRING("/") : folder.leftString(cut);
}

} // namespace

// The order is the root, then the mount points in table order, then home. Duplicates are dropped
// by a linear search, and HOME counts only if it is an absolute path.
std::vector<STRING> pickerPlaces() {
    std::vector<STRING> places = {"/"};
    for (const STRING& point : mountPoints())
        if (std::find(places.begin(), places.end(), point) == places.end()) places.push_back(point);
    if (const char* home = std::getenv("HOME"); home && *home == '/') {
        const STRING folder = fromSystemName(home);
        if (std::find(places.begin(), places.end(), folder) == places.end()) places.push_back(folder);
    }
    return places;
}

// Every widget has the dialog as its parent, so Qt deletes them with it. `current` starts as "/",
// so the first list shows the root.
TDirectorySelector::TDirectorySelector(QWidget* owner)
    : QDialog(owner), DriveComboBox(new QComboBox(this)), DirectoryListBox(new QListWidget(this)),
      LabelDirectory(new QLabel(this)), ButtonOK(new QPushButton("OK", this)),
      ButtonCancel(new QPushButton("Cancel", this)), EditMkdir(new QLineEdit(this)),
      ButtonMkdir(new QPushButton("New", this)) {
    setObjectName("DirectorySelector");
    setWindowTitle("Directory Selector");
    resize(555, 310);
    DriveComboBox->setObjectName("DriveComboBox");
    DirectoryListBox->setObjectName("DirectoryListBox");
    LabelDirectory->setObjectName("LabelDirectory");
    ButtonOK->setObjectName("ButtonOK");
    ButtonCancel->setObjectName("ButtonCancel");
    EditMkdir->setObjectName("EditMkdir");
    ButtonMkdir->setObjectName("ButtonMkdir");
    // OK is the default button, so Enter in the new-folder box presses OK, which makes the folder.
    // The other buttons are not auto-default, so taking the focus does not let them catch Enter.
    ButtonOK->setDefault(true);
    ButtonCancel->setAutoDefault(false);
    ButtonMkdir->setAutoDefault(false);

    auto* layout = new QGridLayout(this);
    layout->addWidget(DriveComboBox, 0, 0, 1, 4);
    layout->addWidget(DirectoryListBox, 1, 0, 1, 4);
    layout->addWidget(LabelDirectory, 2, 0, 1, 4);
    layout->addWidget(EditMkdir, 3, 0);
    layout->addWidget(ButtonMkdir, 3, 1);
    layout->addWidget(ButtonOK, 3, 2);
    layout->addWidget(ButtonCancel, 3, 3);
    layout->setRowStretch(1, 1);
    layout->setColumnStretch(0, 1);

    connect(ButtonOK, &QPushButton::clicked, this, ui::guarded([this] { ButtonOKClick(); }));
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonMkdir, &QPushButton::clicked, this, ui::guarded([this] { ButtonMkdirClick(); }));
    connect(DirectoryListBox, &QListWidget::itemActivated, this, ui::guarded([this](QListWidgetItem* item) {
                setDirectory(ui::fromQString(item->data(folderRole).toString()));
            }));
    // activated is emitted only on a user's choice, even of the same entry again, and not when
    // fillPlaces refills the box.
    connect(DriveComboBox, &QComboBox::activated, this,
            ui::guarded([this](int index) { placeChosen(index); }));
    fillPlaces();
    fillList();
    EditMkdir->hide();
}

void TDirectorySelector::fillPlaces() {
    DriveComboBox->clear();
    for (const STRING& place : pickerPlaces())
        DriveComboBox->addItem(ui::toQString(place), ui::toQString(place));
}

void TDirectorySelector::placeChosen(int index) {
    // The index is -1 when nothing is chosen.
    if (index >= 0) setDirectory(ui::fromQString(DriveComboBox->itemData(index).toString()));
}

void TDirectorySelector::setDirectory(const STRING& folder) {
    // Trailing slashes are cut but a lone "/" stays: "/usr/local//" becomes "/usr/local", and an
    // empty folder becomes "/".
    STRING path = folder.isEmpty() ? STRING("/") : folder;
    while (path.strlen() > 1 && path.endsWith("/"))
        path = path.leftString(int(path.strlen()) - 1);
    current = path;
    fillList();
}

void TDirectorySelector::fillList() {
    DirectoryListBox->clear();
    LabelDirectory->setText(ui::toQString(current));
    // The folders from the root down to the current one, then the ones below it.
    std::vector<STRING> along;
    // For "/usr/local" this collects "/usr/local" and then "/usr", putting each at the front; the
    // root ends the loop and is added below, giving "/", "/usr", "/usr/local".
    for (STRING folder = current; folder != "/"; folder = parentOf(folder))
        along.insert(along.begin(), folder);
    along.insert(along.begin(), "/");
    int depth = 0;
    for (const STRING& folder : along) {
        const int cut = folder.searchCharBackward('/');
        // The item text is the last part: "/usr/local" has its last slash at 4, so 10-4-1 = 5
        // characters give "local".
        const STRING name = folder == "/" ? folder : folder.rightString(int(folder.strlen()) - cut - 1);
        auto* item = new QListWidgetItem(QString(depth * 2, ' ') + ui::toQString(name), DirectoryListBox);
        item->setData(folderRole, ui::toQString(folder));
        ++depth;
    }
    // This selects the current folder, the last row of the walk.
    DirectoryListBox->setCurrentRow(depth - 1);
    DirectoryList below;
    try {
        below.dirlist(current == "/" ? STRING("/*.*") : current + "/*.*");
    } catch (const LibraryException&) {
        return;
    }
    for (const DirectoryEntry& entry : below) {
        if (!entry.isDirectory || entry.isHidden || entry.fileName == "." || entry.fileName == "..") continue;
        auto* item =
            new QListWidgetItem(QString(depth * 2, ' ') + ui::toQString(entry.fileName), DirectoryListBox);
        // Child paths are joined as the root's pattern is, so no path starts with "//".
        item->setData(folderRole,
                      ui::toQString(current == "/" ? "/" + entry.fileName : current + "/" + entry.fileName));
    }
}

void TDirectorySelector::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each showing hides and clears the new-folder box, so it never comes back from an earlier
    // use.
    FormShow();
}

void TDirectorySelector::FormShow() {
    EditMkdir->hide();
    EditMkdir->clear();
}

void TDirectorySelector::ButtonMkdirClick() {
    EditMkdir->show();
    EditMkdir->clear();
    EditMkdir->setFocus();
}

void TDirectorySelector::ButtonOKClick() {
    if (EditMkdir->isHidden()) {
        accept();
        return;
    }
    // An empty name only hides the box. The new folder goes under the label's text, which fillList
    // keeps equal to `current`. If makeFolder throws, the later steps are skipped and the box
    // stays open.
    const STRING name = ui::fromQString(EditMkdir->text());
    if (!name.isEmpty()) {
        const STRING folder = ui::fromQString(LabelDirectory->text());
        const STRING made = folder == "/" ? "/" + name : folder + "/" + name;
        makeFolder(made);
        setDirectory(made);
    }
    EditMkdir->hide();
}
