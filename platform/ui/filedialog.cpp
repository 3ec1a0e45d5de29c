#include "platform/ui/filedialog.h"

#include "platform/ui/qtext.h"

#include <QFileDialog>

namespace vesk::ui {

namespace {

class QtFileDialogs : public FileDialogService {
public:
    bool choose(FileDialog& dialog, QWidget* parent) override {
        QFileDialog qt(parent, toQString(dialog.title), toQString(dialog.folder), toQString(dialog.filter));
        const bool save = dialog.kind == FileDialog::Kind::save;
        qt.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        qt.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        qt.setDefaultSuffix(toQString(dialog.defaultExt));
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
    current = service ? service : &qtFileDialogs;
    return old;
}

FileDialogRecorder::FileDialogRecorder() : previous(replaceFileDialogService(this)) {}

FileDialogRecorder::~FileDialogRecorder() {
    replaceFileDialogService(previous);
}

bool FileDialogRecorder::choose(FileDialog& dialog, QWidget*) {
    shown.push_back({dialog.kind, dialog.title, dialog.filter, dialog.defaultExt, dialog.folder});
    if (script.empty()) return false;
    dialog.fileName = script.front();
    script.pop_front();
    return true;
}

} // namespace vesk::ui
