#pragma once
// AboutFrm: the about box, and ProgramVersionInfo, the version record of a
// program file as the about box shows it.

#include "core/strings.h"

#include <QDialog>

#include <cstdint>

class QFrame;
class QLabel;
class QPushButton;

// All texts empty and all numbers 0 when the file carries no version record.
class ProgramVersionInfo {
public:
    explicit ProgramVersionInfo(const vesk::STRING& programFile);

    vesk::STRING productName;
    // major.minor.release.build
    vesk::STRING versionText;
    vesk::STRING companyName;
    vesk::STRING legalCopyright;
    vesk::STRING fileDescription;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t release = 0;
    std::uint16_t build = 0;
};

class TAboutProgramForm : public QDialog {
public:
    // Shows the record of programFile, by default the running program's.
    explicit TAboutProgramForm(QWidget* owner = nullptr, const vesk::STRING& programFile = {});

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Copyright;
    QLabel* Comments;
    QLabel* Image1;
    QPushButton* OKButton;

private:
    void FormCreate();

    ProgramVersionInfo versionInfo;
};
