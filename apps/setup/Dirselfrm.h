#pragma once
// Dirselfrm: the folder picker of the installer: a place (the root, the mount
// points, the home folder), the folders along the current one and below it,
// and a new folder made below the current one.

#include "core/strings.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TDirectorySelector : public QDialog {
public:
    explicit TDirectorySelector(QWidget* owner = nullptr);

    // The dialog's value: the current folder of the list.
    vesk::STRING directory() const { return current; }
    void setDirectory(const vesk::STRING& folder);

    void FormShow();
    void ButtonOKClick();
    void ButtonMkdirClick();

    QComboBox* DriveComboBox;
    QListWidget* DirectoryListBox;
    QLabel* LabelDirectory;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
    QLineEdit* EditMkdir;
    QPushButton* ButtonMkdir;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillPlaces();
    void fillList();
    void placeChosen(int index);

    vesk::STRING current = "/";
};

// The places of the picker's drive box: "/", the mount points of real file
// systems, and the home folder.
std::vector<vesk::STRING> pickerPlaces();
