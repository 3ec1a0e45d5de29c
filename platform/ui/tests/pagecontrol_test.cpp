#include "platform/ui/pagecontrol.h"

#include "platform/ui/tests/guitest.h"

#include <gtest/gtest.h>

#include <QToolButton>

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
        rows = std::max(rows, tab->y() / 30 + 1);
    }
    EXPECT_GT(rows, 1);
    // The pages start below the last row.
    EXPECT_GE(control.page(0)->mapTo(&control, QPoint(0, 0)).y(), rows * 30);

    EXPECT_EQ(control.currentIndex(), 0);
    click(tabs[7]);
    EXPECT_EQ(control.currentIndex(), 7);
    EXPECT_TRUE(control.page(7)->isVisible());
    control.setCurrentIndex(3);
    EXPECT_TRUE(tabs[3]->isChecked());
    EXPECT_FALSE(tabs[7]->isChecked());
}
