/*
 * Tests MdiArea's child windows: closing one keeps it, minimised, and it can still be brought to
 * the front or maximised by its form. Each child shows the application's window icon, or none when
 * that is empty, but never the style's standard title bar icon.
 */
#include "platform/ui/mdi.h"

#include "platform/ui/tests/guitest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QStyle>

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
    // Closing a child does not remove it: the list still holds five windows and the closed one is
    // minimised.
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

// A child window carries the program's icon, or none: never the toolkit's logo.
TEST(MdiArea, ChildrenCarryTheProgramsIcon) {
    testApplication();
    // The style's own title bar icon, which a child must not show when the program has no icon of
    // its own.
    const QImage toolkitLogo =
        QApplication::style()->standardIcon(QStyle::SP_TitleBarMenuButton).pixmap(16).toImage();
    for (const bool programIcon : {false, true}) {
        SCOPED_TRACE(programIcon ? "program icon" : "no program icon");
        QPixmap red(16, 16);
        red.fill(Qt::red);
        QApplication::setWindowIcon(programIcon ? QIcon(red) : QIcon());
        MdiArea area;
        QMdiSubWindow* child = area.addChild(new QWidget);
        const QImage shown = child->windowIcon().pixmap(16).toImage();
        EXPECT_NE(shown, toolkitLogo);
        if (programIcon) {
            // Both images are converted to one format so that the comparison is of pixels, not of
            // pixel formats.
            EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32),
                      red.toImage().convertToFormat(QImage::Format_ARGB32));
        }
    }
    // The application icon is global and is reset so that later tests start without one.
    QApplication::setWindowIcon(QIcon());
}
