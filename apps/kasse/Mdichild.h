#pragma once
// What the forms in MDI child windows of the main window share: the
// activation, as the VCL's OnActivate of an MDI child (such a form needs no
// maximising of its own: the MDI area shows an activated child maximised once
// the one before was, and the main window maximises the sales window), and the
// entry field of the forms that book by code.

#include "platform/db/errors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QWidget>

#include <functional>

// A server out of reach is told by the next entry or command, which needs it:
// told by the activation, each message's closing activates the window again
// and brings the next one.
inline void runActivation(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const vesk::db::ConnectionLost& lost) {
        if (lost.loss() != vesk::db::ConnectionLost::notRestored) throw;
    }
}

// Called from the form's event(): once the form sits in an MDI child window,
// handler runs each time that window becomes the active one.
inline void callOnActivation(QWidget* form, QEvent* event, const std::function<void()>& handler) {
    if (event->type() != QEvent::ParentChange) return;
    auto* child = qobject_cast<QMdiSubWindow*>(form->parentWidget());
    if (!child) return;
    QObject::connect(child, &QMdiSubWindow::windowStateChanged, form,
                     [handler](Qt::WindowStates before, Qt::WindowStates now) {
                         if (!(before & Qt::WindowActive) && (now & Qt::WindowActive)) runActivation(handler);
                     });
}

// The entry field of a form that books by code: focus in and out, and Enter
// and Escape typed into it, go to the form's handlers. True when the event is
// consumed.
template <class Form> bool entryFieldEvent(Form& form, QEvent* event) {
    if (event->type() == QEvent::FocusIn) form.EditNumbersEnter();
    if (event->type() == QEvent::FocusOut) form.EditNumbersExit();
    if (event->type() != QEvent::KeyPress) return false;
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) return form.dropPendingLine();
    const QString typed = static_cast<QKeyEvent*>(event)->text();
    if (typed != "\r" && typed != "\n") return false;
    form.EditNumbersKeyPress(typed[0].toLatin1());
    return true;
}

// A code typed while a list of the window has the focus belongs in the entry
// field: printable keys and Enter go there, with the focus. True when the
// event went so.
inline bool typedIntoEntry(QEvent* event, QWidget* entry) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString typed = key->text();
    if (typed.isEmpty() || (!typed[0].isPrint() && typed != "\r" && typed != "\n")) return false;
    entry->setFocus(Qt::OtherFocusReason);
    QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), typed, key->isAutoRepeat(), key->count());
    QCoreApplication::sendEvent(entry, &copy);
    return true;
}
