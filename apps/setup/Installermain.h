#pragma once
// Installermain: the installer's dialog: the four paths with their pickers,
// the status line, the progress bar, Install and Cancel.

#include "apps/setup/Installation.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TDirectorySelector;

class TInstallerForm : public QWidget {
public:
    explicit TInstallerForm(const vesk::STRING& distributionFolder, QWidget* owner = nullptr);

    // The start-up, on the first showing: reads the description and proposes the paths.
    void FormShow();
    // The folder picker that the path buttons open.
    void selectFoldersWith(TDirectorySelector& selector) { directorySelector = &selector; }
    void SelectPath(QPushButton* sender);
    void PathChanged();
    void ButtonCancelClick();
    void ButtonInstallClick();

    QLabel* Label1;
    QLineEdit* EditDestination;
    QPushButton* ButtonSelectDestination;
    QLabel* Label2;
    QLineEdit* EditBDE;
    QPushButton* ButtonSelectBDE;
    QLabel* Label3;
    QLineEdit* EditDataPath;
    QPushButton* ButtonSelectDataPath;
    QLabel* Label4;
    QLineEdit* EditStartMenu;
    QPushButton* ButtonSelectStartMenu;
    QLabel* LabelStatus;
    QProgressBar* ProgressBar;
    QPushButton* ButtonInstall;
    QPushButton* ButtonCancel;

    Installation installation;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void stop(const vesk::STRING& text);
    QLineEdit* editOf(QPushButton* button) const;

    bool shown = false;
    TDirectorySelector* directorySelector = nullptr;
};
