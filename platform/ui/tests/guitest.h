#pragma once
// Test support for GUI tests: one application object on the offscreen
// platform, and clicks and keys delivered as real events.

#include "platform/ui/application.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <functional>

// The application of the test program, made on first use and never destroyed,
// so that no widget outlives it.
inline vesk::ui::Application& testApplication() {
    static vesk::ui::Application* application = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "guitest";
        static char* argv[] = {name, nullptr};
        return new vesk::ui::Application(argc, argv);
    }();
    return *application;
}

// A left click in the middle of the widget, through the application's event
// delivery, on the window as the event loop last showed it.
inline void click(QWidget* widget) {
    QCoreApplication::sendPostedEvents();
    const QPointF centre = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// A key press and release; text is what the key types, if anything.
inline void pressKey(QWidget* widget, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// QtGui's entry for its test library: offers a key press to the shortcut map
// of the widget's window; true when a shortcut took it.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* receiver, ulong timestamp, int key,
                                               Qt::KeyboardModifiers modifiers, const QString& text,
                                               bool autorepeat, ushort count);

// A key typed on the keyboard into the focused widget of the application,
// where shortcuts see it first.
inline void typeOnKeyboard(int key, const QString& text = {}) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused) return;
    if (qt_sendShortcutOverrideEvent(focused, 0, key, Qt::NoModifier, text, false, 1)) return;
    pressKey(focused, key, text);
}

// Runs the event loop until done() holds, for a minute at most: for what
// another thread posts to the GUI thread.
inline bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(std::chrono::minutes(1));
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
