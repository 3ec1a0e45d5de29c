#include "platform/ui/application.h"

#include "core/threads.h"
#include "platform/db/session.h"
#include "platform/ui/logindialog.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"

#include <QThread>

namespace vesk::ui {

namespace {

// The pump only serves the GUI thread; a worker calling processMessages gets nothing.
void pumpMessages() {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) QCoreApplication::processEvents();
}

STRING textOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return STRING(e.what());
    } catch (...) {
        return fromQString(QCoreApplication::translate("Application", "Unknown exception"));
    }
}

} // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv), applicationTitle(fromQString(applicationName())) {
    setProcessMessagesHook(pumpMessages);
    db::Database::setDefaultLogin(askLogin);
}

Application::~Application() {
    db::Database::setDefaultLogin(nullptr);
    setProcessMessagesHook(nullptr);
}

void Application::showException(std::exception_ptr error) {
    messageBox(textOf(error), applicationTitle, MessageIcon::Error, MessageButtons::Ok);
}

void Application::terminate() {
    QMetaObject::invokeMethod(this, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showException(std::current_exception());
        return false;
    }
}

} // namespace vesk::ui
