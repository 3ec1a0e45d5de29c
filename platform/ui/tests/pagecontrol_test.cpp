/*
 * Tests PageControl's tabs, which are tool buttons that wrap into rows of the set tab height when
 * they do not fit the width. The pages sit below the last row. A click on a tab and
 * setCurrentIndex choose a page and keep exactly one tab checked. Removing pages from an index on
 * takes their tabs along, and tabs added later still choose their own pages.
 */
#include "platform/ui/pagecontrol.h"

#include "platform/ui/tests/guitest.h"

#include <gtest/gtest.h>

#include <QToolButton>

#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::ui;

TEST(PageControl, TabsWrapIntoRowsAndChoosePages) {
    testApplication();
    PageControl control;
    control.setTabHeight(30);
    for (int i = 0; i < 12; ++i)
        control.addPage(STRING("Gruppe ") + STRING(std::to_string(i).c_str()));
    control.resize(300, 400);
    control.show();

    const QList<QToolButton*> tabs = control.findChildren<QToolButton*>();
    ASSERT_EQ(tabs.size(), 12);
    int rows = 0;
    for (QToolButton* tab : tabs) {
        EXPECT_LE(tab->geometry().right(), control.width()) << tab->text().toStdString();
        EXPECT_EQ(tab->height(), 30);
        // A tab's row is its top divided by the tab height: a tab at y 60 with height 30 is in the
        // third row.
        rows = std::max(rows, tab->y() / 30 + 1);
    }
    EXPECT_GT(rows, 1);
    // The pages start below the last row.
    EXPECT_GE(control.page(0)->mapTo(&control, QPoint(0, 0)).y(), rows * 30);

    // The first page added is current from the start.
    EXPECT_EQ(control.currentIndex(), 0);
    click(tabs[7]);
    EXPECT_EQ(control.currentIndex(), 7);
    EXPECT_TRUE(control.page(7)->isVisible());
    // Choosing a page in code moves the check mark from the clicked tab to the new one.
    control.setCurrentIndex(3);
    EXPECT_TRUE(tabs[3]->isChecked());
    EXPECT_FALSE(tabs[7]->isChecked());
}

// Pages removed from an index on take their tabs along; pages added after
// them are chosen by their own tabs.
TEST(PageControl, RemovedPagesLeaveTheOthersChoosable) {
    testApplication();
    PageControl control;
    for (const char* caption : {"Top", "Privat", "Bier", "Wein"})
        control.addPage(caption);
    control.resize(300, 400);
    control.show();
    control.setCurrentIndex(3);

    control.removePagesFrom(2);
    EXPECT_EQ(control.count(), 2);
    // Page 3 was current and was removed, so the first page becomes current.
    EXPECT_EQ(control.currentIndex(), 0) << "the page in front went";
    QWidget* mix = control.addPage("Mix");
    const QList<QToolButton*> tabs = control.findChildren<QToolButton*>();
    std::vector<std::string> captions;
    for (QToolButton* tab : tabs)
        captions.push_back(tab->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{"Top", "Privat", "Mix"}));
    click(tabs[2]);
    EXPECT_EQ(control.currentIndex(), 2);
    EXPECT_TRUE(mix->isVisible());
    EXPECT_TRUE(tabs[2]->isChecked());
    EXPECT_FALSE(tabs[0]->isChecked());
}
