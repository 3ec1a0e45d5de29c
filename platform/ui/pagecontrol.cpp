/*
 * Builds a page control from a wrapping row widget of checkable tool buttons above a stacked
 * widget of pages, tied together by a button group whose ids are page indexes. Adding a page
 * appends a tab and a sheet at the same index, so the tab, its button id and the page index stay
 * in step. Removing pages trims the stack from the end and then deletes the matching tabs. TabRows
 * places its buttons itself, left to right, starting a new row when the next tab would overflow
 * the width, and reports its height for a given width so that the vertical layout gives it as many
 * rows as it needs.
 */
#include "platform/ui/pagecontrol.h"

#include "platform/ui/qtext.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk::ui {

// The tab buttons, placed left to right and wrapped into rows.
class TabRows : public QWidget {
public:
    // A fixed vertical policy with height-for-width makes the layout ask heightForWidth for the
    // tab area's height instead of stretching it.
    explicit TabRows(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void add(QAbstractButton* tab) {
        tab->setParent(this);
        tab->show();
        buttons.push_back(tab);
        placeTabs();
    }
    // Deletes the tabs from index on.
    void removeFrom(size_t index) {
        for (size_t tab = index; tab < buttons.size(); ++tab)
            delete buttons[tab];
        // min keeps an index past the end from growing the vector with null pointers; such an
        // index deletes nothing.
        buttons.resize(std::min(index, buttons.size()));
        placeTabs();
    }
    void setRowHeight(int pixels) {
        rowHeight = pixels;
        placeTabs();
    }

    bool hasHeightForWidth() const override { return true; }
    // Example: at the default row height of 24, tabs that need two rows take 48 pixels, and no
    // tabs take 0.
    int heightForWidth(int width) const override { return layoutTabs(width, false) * rowHeight; }
    QSize sizeHint() const override {
        int widest = 0;
        for (QAbstractButton* tab : buttons)
            widest = std::max(widest, tabWidth(tab));
        return {widest, heightForWidth(width())};
    }

protected:
    void resizeEvent(QResizeEvent*) override { layoutTabs(width(), true); }

private:
    // Each tab gets 8 pixels more than the button's own hint.
    static int tabWidth(QAbstractButton* tab) { return tab->sizeHint().width() + 8; }

    void placeTabs() {
        // updateGeometry lets the layout ask for the height again, since the row count may have
        // changed.
        updateGeometry();
        layoutTabs(width(), true);
    }

    // The number of rows at this width; with place, the tabs are moved there too.
    int layoutTabs(int width, bool place) const {
        int x = 0, row = 0;
        for (QAbstractButton* tab : buttons) {
            const int w = tabWidth(tab);
            // x > 0 puts a tab wider than the whole width on a row of its own instead of leaving
            // an empty row before it. Example: at width 100, tabs of 60, 60 and 30 go to row 0 at
            // 0, row 1 at 0 and row 1 at 60, giving 2 rows.
            if (x > 0 && x + w > width) {
                x = 0;
                ++row;
            }
            if (place) tab->setGeometry(x, row * rowHeight, w, rowHeight);
            x += w;
        }
        // No tabs count as zero rows, so an empty control takes no height.
        return buttons.empty() ? 0 : row + 1;
    }

    std::vector<QAbstractButton*> buttons;
    int rowHeight = 24;
};

PageControl::PageControl(QWidget* parent)
    : QWidget(parent), tabs(new TabRows(this)), pages(new QStackedWidget(this)),
      group(new QButtonGroup(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabs);
    layout->addWidget(pages, 1);
    // A click on a tab shows the page whose index equals the button's id.
    connect(group, &QButtonGroup::idClicked, pages, &QStackedWidget::setCurrentIndex);
}

QWidget* PageControl::addPage(const STRING& caption) {
    auto* tab = new QToolButton;
    tab->setText(toQString(caption));
    tab->setCheckable(true);
    tab->setAutoRaise(true);
    // The count before the sheet is added is the new page's index and the tab's button id.
    const int index = pages->count();
    group->addButton(tab, index);
    tabs->add(tab);
    auto* sheet = new QWidget;
    pages->addWidget(sheet);
    // Only the first tab is checked here; later tabs leave the current page as it is.
    if (index == 0) tab->setChecked(true);
    return sheet;
}

void PageControl::removePagesFrom(int index) {
    // An index out of range changes nothing.
    if (index < 0 || index >= count()) return;
    // If the current page is about to go, page 0 is made current first, through setCurrentIndex so
    // that its tab is checked too.
    if (currentIndex() >= index) setCurrentIndex(0);
    // Pages go from the end, so the lower indexes, and the button ids that match them, stay valid.
    while (pages->count() > index) {
        QWidget* sheet = pages->widget(pages->count() - 1);
        pages->removeWidget(sheet);
        delete sheet;
    }
    tabs->removeFrom(static_cast<size_t>(index));
}

int PageControl::count() const {
    return pages->count();
}

QWidget* PageControl::page(int index) const {
    return pages->widget(index);
}

int PageControl::currentIndex() const {
    return pages->currentIndex();
}

void PageControl::setCurrentIndex(int index) {
    // An index without a button changes nothing. setChecked does not emit idClicked, so the page
    // is switched here as well.
    if (QAbstractButton* tab = group->button(index)) {
        tab->setChecked(true);
        pages->setCurrentIndex(index);
    }
}

void PageControl::setTabHeight(int pixels) {
    tabs->setRowHeight(pixels);
}

} // namespace vesk::ui
