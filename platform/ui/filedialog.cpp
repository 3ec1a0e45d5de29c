/*
 * Implements FileDialog on a global, swappable FileDialogService pointer that execute forwards to.
 * The default service shows Qt's non-native dialog, sized to the screen, with a proxy model that
 * rewrites the modification dates in the program's locale. FileDialogRecorder installs itself when
 * built and puts back the service it replaced when destroyed. Its choose logs each dialog and
 * answers from a queue of scripted names.
 */
#include "platform/ui/filedialog.h"

#include "platform/ui/qtext.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QScreen>
#include <QTreeView>

#include <algorithm>

namespace vesk::ui {

namespace {

// Qt's file list writes its dates in the system's locale, whatever language
// the program speaks: they are written again in the program's.
class DatesInProgramLanguage : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        // Only the display text of the date column is rewritten; every other role and column
        // passes through unchanged.
        if (files && role == Qt::DisplayRole && index.column() == dateColumn)
            return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }

private:
    // In QFileSystemModel this is the "Date Modified" column; the others are name, size and type.
    static constexpr int dateColumn = 3;
};

// Big enough that the list's columns show their texts whole, within the screen.
void sizeFileDialog(QFileDialog& dialog, QWidget* parent) {
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableSize() : QSize(1024, 768);
    const QFontMetrics metrics(dialog.font());
    // The wanted size is 130 average characters by 34 lines, and each side is capped at the
    // screen's free area minus 40 and 80 pixels.
    const QSize wanted(metrics.averageCharWidth() * 130, metrics.height() * 34);
    dialog.resize(std::min(wanted.width(), room.width() - 40), std::min(wanted.height(), room.height() - 80));
    if (auto* list = dialog.findChild<QTreeView*>("treeView")) {
        list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

class QtFileDialogs : public FileDialogService {
public:
    bool choose(FileDialog& dialog, QWidget* parent) override {
        QFileDialog qt(parent, toQString(dialog.title), toQString(dialog.folder), toQString(dialog.filter));
        qt.setOption(QFileDialog::DontUseNativeDialog);
        // The proxy has the dialog as its parent, so it is destroyed with the dialog.
        qt.setProxyModel(new DatesInProgramLanguage(&qt));
        sizeFileDialog(qt, parent);
        const bool save = dialog.kind == FileDialog::Kind::save;
        qt.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        qt.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        qt.setDefaultSuffix(toQString(dialog.defaultExt));
        // On cancel or an empty selection the dialog's fileName keeps its earlier value.
        if (qt.exec() != QDialog::Accepted || qt.selectedFiles().isEmpty()) return false;
        dialog.fileName = fromQString(qt.selectedFiles().first());
        return true;
    }
};

QtFileDialogs qtFileDialogs;
FileDialogService* current = &qtFileDialogs;

} // namespace

FileDialog::FileDialog(Kind kind, const STRING& title, const STRING& filter, const STRING& defaultExt)
    : kind(kind), title(title), filter(filter), defaultExt(defaultExt) {}

bool FileDialog::execute(QWidget* parent) {
    return current->choose(*this, parent);
}

FileDialogService* replaceFileDialogService(FileDialogService* service) {
    FileDialogService* old = current;
    // Null restores the Qt dialogs, so there is always a service to call.
    current = service ? service : &qtFileDialogs;
    return old;
}

// Becomes the current service at once, keeping the one it replaces to restore in the destructor.
FileDialogRecorder::FileDialogRecorder() : previous(replaceFileDialogService(this)) {}

FileDialogRecorder::~FileDialogRecorder() {
    replaceFileDialogService(previous);
}

bool FileDialogRecorder::choose(FileDialog& dialog, QWidget*) {
    shown.push_back({dialog.kind, dialog.title, dialog.filter, dialog.defaultExt, dialog.folder});
    // A dialog is logged even when the script is empty and it counts as cancelled.
    if (script.empty()) return false;
    dialog.fileName = script.front();
    script.pop_front();
    return true;
}

} // namespace vesk::ui
