#pragma once
// Partyfrm: the party evaluation, a modal dialog over the party sales of a period.

#include "platform/db/query.h"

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

    vesk::db::Query QueryParty;

    QWidget* PanelTop;
    QLineEdit* EditFromDate;
    QLineEdit* EditToDate;
    QPushButton* ButtonQueryStart;
    QPushButton* ButtonExport;
    vesk::ui::DBGrid* DBGridParty;
    QWidget* PanelBottom;
    QLabel* LabelResult;
};

extern TPartyForm* PartyForm;
