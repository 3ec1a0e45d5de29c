#include "platform/ui/mdi.h"

#include "platform/ui/tests/guitest.h"

#include <gtest/gtest.h>

#include <QMdiSubWindow>

using namespace vesk::ui;

TEST(MdiArea, ChildrenStayOpenComeToTheFrontAndMaximise) {
    testApplication();
    MdiArea area;
    area.resize(800, 600);
    area.show();
    std::vector<QWidget*> forms;
    for (int i = 0; i < 5; ++i) {
        forms.push_back(new QWidget);
        area.addChild(forms.back());
    }

    QMdiSubWindow* third = area.subWindowList()[2];
    third->close();
    ASSERT_EQ(area.subWindowList().size(), 5);
    EXPECT_TRUE(third->isMinimized());

    for (QWidget* form : {forms[2], forms[0], forms[4]}) {
        area.bringToFront(form);
        EXPECT_EQ(area.activeSubWindow()->widget(), form);
    }
    area.maximise(forms[1]);
    EXPECT_TRUE(area.subWindowList()[1]->isMaximized());
}
