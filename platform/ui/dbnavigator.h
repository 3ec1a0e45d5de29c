#pragma once
// The data-aware navigator: the buttons first, prior, next, last, insert,
// delete, edit, post, cancel and refresh, each enabled as the data set's state
// allows once the event loop runs. Delete asks for confirmation first.

#include "platform/db/dataset.h"

#include <QWidget>

#include <array>
#include <initializer_list>
#include <memory>

class QToolButton;

namespace vesk::ui {

class DBNavigator : public QWidget {
public:
    enum Button { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
    static constexpr int buttonCount = nbRefresh + 1;

    explicit DBNavigator(QWidget* parent = nullptr);
    ~DBNavigator() override;

    void setDataSet(db::DataSet* dataSet);
    db::DataSet* dataSet() const;
    // Shows only these buttons, in the fixed order.
    void setVisibleButtons(std::initializer_list<Button> shown);
    QToolButton* button(Button which) const { return buttons[which]; }

private:
    class Link;

    void updateLater();
    void updateButtons();
    void click(Button which);

    std::array<QToolButton*, buttonCount> buttons{};
    std::unique_ptr<Link> link;
    bool updatePending = false;
};

} // namespace vesk::ui
