#pragma once
// The activation of a form that lives in an MDI child window of the main
// window, as the VCL's OnActivate of an MDI child. Such a form needs no
// maximising of its own: the MDI area shows an activated child maximised once
// the one before was, and the main window maximises the sales window.

#include <QEvent>
#include <QMdiSubWindow>
#include <QWidget>

#include <functional>

// Called from the form's event(): once the form sits in an MDI child window,
// handler runs each time that window becomes the active one.
inline void callOnActivation(QWidget* form, QEvent* event, const std::function<void()>& handler) {
    if (event->type() != QEvent::ParentChange) return;
    auto* child = qobject_cast<QMdiSubWindow*>(form->parentWidget());
    if (!child) return;
    QObject::connect(child, &QMdiSubWindow::windowStateChanged, form,
                     [handler](Qt::WindowStates before, Qt::WindowStates now) {
                         if (!(before & Qt::WindowActive) && (now & Qt::WindowActive)) handler();
                     });
}
