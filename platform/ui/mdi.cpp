/*
 * Wraps QMdiArea so that added forms become sub-windows carrying the program's icon and watched by
 * the area's event filter. A close event on such a sub-window is swallowed and the window is
 * minimised instead, so closing never destroys it. childOf finds a form's sub-window by linear
 * search, so bringToFront and maximise do nothing for a form that was never added.
 */
#include "platform/ui/mdi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QPixmap>

namespace vesk::ui {

namespace {

// The program's icon; a program without one shows none rather than the toolkit's logo.
QIcon childIcon() {
    if (!QApplication::windowIcon().isNull()) return QApplication::windowIcon();
    // A transparent 16×16 pixmap serves as an icon that shows nothing.
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

} // namespace

QMdiSubWindow* MdiArea::addChild(QWidget* form) {
    QMdiSubWindow* child = addSubWindow(form);
    child->setWindowIcon(childIcon());
    // Without this filter, closing the child would go through Qt's normal close instead of
    // minimising.
    child->installEventFilter(this);
    child->show();
    return child;
}

QMdiSubWindow* MdiArea::childOf(QWidget* form) const {
    for (QMdiSubWindow* child : subWindowList())
        if (child->widget() == form) return child;
    return nullptr;
}

void MdiArea::bringToFront(QWidget* form) {
    if (QMdiSubWindow* child = childOf(form)) {
        setActiveSubWindow(child);
        child->raise();
        form->setFocus();
    }
}

void MdiArea::maximise(QWidget* form) {
    if (QMdiSubWindow* child = childOf(form)) child->showMaximized();
}

bool MdiArea::eventFilter(QObject* watched, QEvent* event) {
    auto* child = qobject_cast<QMdiSubWindow*>(watched);
    if (child && event->type() == QEvent::Close) {
        // Ignoring the event and returning true both keep the close from reaching the sub-window.
        event->ignore();
        child->showMinimized();
        return true;
    }
    return QMdiArea::eventFilter(watched, event);
}

} // namespace vesk::ui
