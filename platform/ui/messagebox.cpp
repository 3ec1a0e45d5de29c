/*
 * Routes message boxes and notices through a global, replaceable MessageBoxService, by default one
 * that shows QMessageBox. messageBox blocks on a modal box and maps the pressed button to a
 * MessageResult. notice shows a non-modal box, or adds its text to a visible notice that has the
 * same caption. postNotice lets any thread queue a notice under a mutex and then wakes the
 * application's thread with a queued call. MessageRecorder records each call and answers from a
 * script, falling back to the negative answer.
 */
#include "platform/ui/messagebox.h"

#include "platform/ui/qtext.h"

#include <QApplication>
#include <QMessageBox>

#include <deque>
#include <mutex>

namespace vesk::ui {

namespace {

QMessageBox::Icon qtIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons qtButtons(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

// Any button not listed, Ok among them, counts as Ok.
MessageResult resultOf(int button) {
    switch (button) {
    case QMessageBox::Yes:
        return MessageResult::Yes;
    case QMessageBox::No:
        return MessageResult::No;
    case QMessageBox::Cancel:
        return MessageResult::Cancel;
    default:
        return MessageResult::Ok;
    }
}

class QtMessageBoxes : public MessageBoxService {
public:
    MessageResult show(const STRING& text, const STRING& caption, MessageIcon icon,
                       MessageButtons buttons) override {
        QMessageBox box(qtIcon(icon), toQString(caption), toQString(text), qtButtons(buttons),
                        QApplication::activeWindow());
        // Closing the box without a button counts as its negative answer.
        box.setEscapeButton(buttons == MessageButtons::YesNo      ? QMessageBox::No
                            : buttons == MessageButtons::OkCancel ? QMessageBox::Cancel
                                                                  : QMessageBox::Ok);
        return resultOf(box.exec());
    }

    void notify(const STRING& text, const STRING& caption, MessageIcon icon) override {
        const QString title = toQString(caption);
        // The search covers only visible boxes marked as notices, so modal message boxes are never
        // merged into.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* open = qobject_cast<QMessageBox*>(widget);
            if (open && open->isVisible() && open->property(noticeProperty).toBool() &&
                open->windowTitle() == title) {
                // A merged notice keeps the first box's icon, and the new text goes on a new line.
                open->setText(open->text() + "\n" + toQString(text));
                return;
            }
        }
        auto* box = new QMessageBox(qtIcon(icon), title, toQString(text), QMessageBox::Ok);
        box->setProperty(noticeProperty, true);
        // The box has no parent and is not owned here; it deletes itself once closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    }

private:
    static constexpr const char* noticeProperty = "veskNotice";
};

QtMessageBoxes qtMessageBoxes;
MessageBoxService* current = &qtMessageBoxes;

} // namespace

MessageResult messageBox(const STRING& text, const STRING& caption, MessageIcon icon,
                         MessageButtons buttons) {
    return current->show(text, caption, icon, buttons);
}

void notice(const STRING& text, const STRING& caption, MessageIcon icon) {
    current->notify(text, caption, icon);
}

namespace {

// Notices of other threads wait here under a lock that thread checkers see;
// Qt's queue, whose own lock they do not see, carries only the wake-up.
struct PendingNotice {
    STRING text, caption;
    MessageIcon icon;
};
std::mutex pendingMutex;
std::deque<PendingNotice> pending; // guarded by pendingMutex

void showPendingNotice() {
    PendingNotice next;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        // Each postNotice queues one notice and one wake-up, and each wake-up shows at most one;
        // an empty queue simply returns.
        if (pending.empty()) return;
        next = std::move(pending.front());
        pending.pop_front();
    }
    // The notice is shown after the lock is released, through whichever service is current at that
    // moment.
    notice(next.text, next.caption, next.icon);
}

} // namespace

void postNotice(const STRING& text, const STRING& caption, MessageIcon icon) {
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application object, the notice is dropped rather than queued.
    if (!application) return;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        pending.push_back({text, caption, icon});
    }
    // A queued call on the application object runs the lambda later in that object's thread, the
    // GUI thread.
    QMetaObject::invokeMethod(
        application, [] { showPendingNotice(); }, Qt::QueuedConnection);
}

MessageBoxService* replaceMessageBoxService(MessageBoxService* service) {
    MessageBoxService* old = current;
    current = service ? service : &qtMessageBoxes;
    return old;
}

MessageResult MessageRecorder::show(const STRING& text, const STRING& caption, MessageIcon icon,
                                    MessageButtons buttons) {
    recorded.push_back({text, caption, icon, buttons});
    // Scripted answers are used in order, whatever the buttons of the box.
    if (!script.empty()) {
        MessageResult result = script.front();
        script.pop_front();
        return result;
    }
    return buttons == MessageButtons::YesNo      ? MessageResult::No
           : buttons == MessageButtons::OkCancel ? MessageResult::Cancel
                                                 : MessageResult::Ok;
}

void MessageRecorder::notify(const STRING& text, const STRING& caption, MessageIcon icon) {
    // Notices are recorded like boxes, with Ok as their buttons, and never take a scripted answer.
    recorded.push_back({text, caption, icon, MessageButtons::Ok, false});
}

} // namespace vesk::ui
