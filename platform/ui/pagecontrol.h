#pragma once
// A page control whose tabs wrap into as many rows as its width needs
// (Qt's tab bar keeps one row).

#include "core/strings.h"

#include <QWidget>

class QButtonGroup;
class QStackedWidget;

namespace vesk::ui {

class TabRows;

class PageControl : public QWidget {
public:
    explicit PageControl(QWidget* parent = nullptr);

    // Appends a tab and returns its page, on which the caller puts its controls.
    QWidget* addPage(const STRING& caption);
    // Removes the tabs and their pages from index on.
    void removePagesFrom(int index);
    int count() const;
    QWidget* page(int index) const;
    int currentIndex() const;
    void setCurrentIndex(int index);
    // The height of one row of tabs in pixels.
    void setTabHeight(int pixels);

private:
    TabRows* tabs;
    QStackedWidget* pages;
    QButtonGroup* group;
};

} // namespace vesk::ui
