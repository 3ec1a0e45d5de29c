#pragma once
// Configfrm: the settings dialog "Einrichtung". The settings command fills it
// from the store, shows it and, after OK, writes the entries back. The stored
// password is never shown: both password fields start empty, and leaving them
// empty keeps it.

#include "core/strings.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TConfigDataModule;

// The report folder when the store has none, relative to the program's folder.
inline constexpr const char* defaultReportPath = "reports/";

class TConfigForm : public QDialog {
public:
    explicit TConfigForm(QWidget* owner = nullptr);

    // Fills the controls from the store.
    void fillFrom(TConfigDataModule& config);
    // Writes the controls' entries to the store, in the dialog's order.
    void writeBack(TConfigDataModule& config);

    QLineEdit* EditOrganisation;
    QLineEdit* EditReports;
    QCheckBox* CheckBoxEnableServer;
    QLineEdit* EditServerPort;
    QLineEdit* EditPassword1;
    QLineEdit* EditPassword2;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

private:
    void ButtonOKClick();
};
