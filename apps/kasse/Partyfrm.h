#pragma once
// Partyfrm: the party evaluation, a modal dialog over the party sales of a period.

#include "platform/db/query.h"

#include "core/strings.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vesk::ui {
class DBGrid;
} // namespace vesk::ui

class TPartyForm : public QDialog {
public:
    explicit TPartyForm(QWidget* owner = nullptr);

    // Shows the dialog on the period from one time to another.
    int showPeriod(double from, double to);
    void ButtonQueryStartClick();
    // Writes the evaluation with its style sheet into the private temporary
    // folder and opens it with the desktop's viewer.
    void ButtonExportClick();

    vesk::db::Query QueryParty;

    QWidget* PanelTop;
    QLineEdit* EditFromDate;
    QLineEdit* EditToDate;
    QPushButton* ButtonQueryStart;
    QPushButton* ButtonExport;
    vesk::ui::DBGrid* DBGridParty;
    QWidget* PanelBottom;
    QLabel* LabelResult;

    // The folder whose party.xsl the export takes; by default the program's.
    vesk::STRING styleSheetFolder;

    // The three sums of the last opened query.
    double umsatz = 0;
    double betreiber = 0;
    double veranstalter = 0;

protected:
    void done(int result) override;

private:
    void QueryPartyAfterOpen();
};
