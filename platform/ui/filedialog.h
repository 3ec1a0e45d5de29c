#pragma once
// File dialogs as components, as the message boxes and the print dialog: a
// dialog is set up once (title, filter, default extension) and shown through
// one replaceable service, Qt's file dialog by default, a recorder in tests.

#include "core/strings.h"

#include <deque>
#include <vector>

class QWidget;

namespace vesk::ui {

class FileDialog {
public:
    enum class Kind {
        open, // the chosen file must exist
        save, // asks before an existing file is overwritten
    };

    // filter in Qt's form: "CSV-Dateien (*.csv *.CSV)".
    FileDialog(Kind kind, const STRING& title, const STRING& filter, const STRING& defaultExt);

    // Shows the dialog; true with the chosen file in fileName, false when cancelled.
    bool execute(QWidget* parent = nullptr);

    Kind kind;
    STRING title;
    STRING filter;
    // Added to a chosen name that has no extension.
    STRING defaultExt;
    // The folder the dialog opens in; empty for the toolkit's choice.
    STRING folder;
    STRING fileName;
};

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // Sets dialog.fileName and returns true, or returns false when cancelled.
    virtual bool choose(FileDialog& dialog, QWidget* parent) = 0;
};

// Makes service the current one (null: Qt's file dialog) and returns the one it replaces.
FileDialogService* replaceFileDialogService(FileDialogService* service);

// While it lives, answers every file dialog instead of showing it: with the
// next scripted file name, or cancels when none is left.
class FileDialogRecorder : public FileDialogService {
public:
    struct Shown {
        FileDialog::Kind kind;
        STRING title;
        STRING filter;
        STRING defaultExt;
        STRING folder;
    };

    FileDialogRecorder();
    FileDialogRecorder(const FileDialogRecorder&) = delete;
    FileDialogRecorder& operator=(const FileDialogRecorder&) = delete;
    ~FileDialogRecorder() override;

    void answer(const STRING& fileName) { script.push_back(fileName); }
    const std::vector<Shown>& dialogs() const { return shown; }

    bool choose(FileDialog& dialog, QWidget* parent) override;

private:
    FileDialogService* previous;
    std::deque<STRING> script;
    std::vector<Shown> shown;
};

} // namespace vesk::ui
