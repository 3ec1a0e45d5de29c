/*
 * A bar of tool buttons, one per entry of looks, that moves through, edits and refreshes a data
 * set. The Link receives the data set's notifications and only asks for a queued update.
 * updateButtons enables each button from the data set's state. A click first brings the buttons up
 * to date and then acts only through a button that is still enabled. setDataSet updates at once
 * rather than through the queue.
 */
#include "platform/ui/dbnavigator.h"

#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QToolButton>

#include <algorithm>

namespace vesk::ui {

namespace {

// An object name, the UTF-8 text shown on the button and the untranslated tooltip.
struct ButtonLook {
    const char* name;
    const char* glyph;
    const char* hint;
};

// The entries follow the order of Button: the constructor casts each index to Button, and
// updateButtons reaches the buttons by those values.
const std::array<ButtonLook, DBNavigator::buttonCount> looks = {{
    {"nbFirst", "|\u25C0", "First record"},
    {"nbPrior", "\u25C0", "Prior record"},
    {"nbNext", "\u25B6", "Next record"},
    {"nbLast", "\u25B6|", "Last record"},
    {"nbInsert", "+", "Insert record"},
    {"nbDelete", "\u2212", "Delete record"},
    {"nbEdit", "\u25B2", "Edit record"},
    {"nbPost", "\u2713", "Post edit"},
    {"nbCancel", "\u2717", "Cancel edit"},
    {"nbRefresh", "\u21BB", "Refresh data"},
}};

} // namespace

// None of its notifications touch the buttons directly; each only schedules an update.
class DBNavigator::Link : public db::DataLink {
public:
    explicit Link(DBNavigator& navigator) : navigator(navigator) {}

    void activeChanged() override { navigator.updateLater(); }
    void dataSetChanged() override { navigator.updateLater(); }
    void dataSetScrolled() override { navigator.updateLater(); }
    void editingChanged() override { navigator.updateLater(); }

private:
    DBNavigator& navigator;
};

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent), link(std::make_unique<Link>(*this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < buttonCount; ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(looks[i].name);
        button->setText(QString::fromUtf8(looks[i].glyph));
        button->setToolTip(QCoreApplication::translate("DBNavigator", looks[i].hint));
        button->setMinimumSize(25, 25);
        // The index is captured by value. The navigator as context ends the connection when the
        // navigator is destroyed.
        connect(button, &QToolButton::clicked, this, [this, i] { click(static_cast<Button>(i)); });
        layout->addWidget(button);
        buttons[i] = button;
    }
    updateButtons();
}

// Defaulted here, where Link is a complete type, as the unique_ptr's deleter needs.
DBNavigator::~DBNavigator() = default;

void DBNavigator::setDataSet(db::DataSet* dataSet) {
    link->setDataSet(dataSet);
    updateButtons();
}

db::DataSet* DBNavigator::dataSet() const {
    return link->dataSet();
}

// Buttons missing from shown are hidden, so an empty list hides all of them; a duplicate in the
// list changes nothing.
void DBNavigator::setVisibleButtons(std::initializer_list<Button> shown) {
    for (int i = 0; i < buttonCount; ++i)
        buttons[i]->setVisible(std::find(shown.begin(), shown.end(), static_cast<Button>(i)) != shown.end());
}

// A step of the program changes its data set's state many times over; the
// buttons follow once, when the event loop next runs.
void DBNavigator::updateLater() {
    // Three notifications before the event loop runs give a single update, because updateButtons
    // clears the flag only when it runs.
    if (updatePending) return;
    updatePending = true;
    QMetaObject::invokeMethod(
        this, [this] { updateButtons(); }, Qt::QueuedConnection);
}

void DBNavigator::updateButtons() {
    updatePending = false;
    const db::DataSet* data = dataSet();
    // Every flag below is false without an active data set, so data is read only behind active.
    const bool active = data && data->active();
    const bool editing = active && (data->state() == db::dsEdit || data->state() == db::dsInsert);
    const bool canModify = active && data->canModify();
    // On the first row bof holds, so First and Prior are disabled; at eof Next and Last are.
    const bool up = active && !data->bof();
    const bool down = active && !data->eof();
    buttons[nbFirst]->setEnabled(up);
    buttons[nbPrior]->setEnabled(up);
    buttons[nbNext]->setEnabled(down);
    buttons[nbLast]->setEnabled(down);
    buttons[nbInsert]->setEnabled(canModify);
    // canModify is checked first, so isEmpty is asked only of an active data set.
    buttons[nbDelete]->setEnabled(canModify && !data->isEmpty());
    // Edit is offered only outside editing, and Post and Cancel only during it.
    buttons[nbEdit]->setEnabled(canModify && !editing);
    buttons[nbPost]->setEnabled(canModify && editing);
    buttons[nbCancel]->setEnabled(canModify && editing);
    buttons[nbRefresh]->setEnabled(active);
}

void DBNavigator::click(Button which) {
    // A click acts only as the data set's state allows now.
    updateButtons();
    // With no active data set every button is disabled, so the dereference below happens only with
    // a data set present.
    if (!buttons[which]->isEnabled()) return;
    db::DataSet& data = *dataSet();
    switch (which) {
    case nbFirst:
        data.first();
        break;
    case nbPrior:
        data.prior();
        break;
    case nbNext:
        data.next();
        break;
    case nbLast:
        data.last();
        break;
    case nbInsert:
        data.insert();
        break;
    case nbDelete:
        // The record is deleted only on Ok; Cancel leaves it as it is.
        if (messageBox(fromQString(QCoreApplication::translate("DBNavigator", "Delete record?")),
                       fromQString(QCoreApplication::translate("DBNavigator", "Confirm")),
                       MessageIcon::Question, MessageButtons::OkCancel) == MessageResult::Ok)
            data.deleteRecord();
        break;
    case nbEdit:
        data.edit();
        break;
    case nbPost:
        data.post();
        break;
    case nbCancel:
        data.cancel();
        break;
    case nbRefresh:
        data.refresh();
        break;
    }
}

} // namespace vesk::ui
