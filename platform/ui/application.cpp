#include "platform/ui/application.h"

#include "core/threads.h"
#include "platform/db/errors.h"
#include "platform/db/session.h"
#include "platform/ui/logindialog.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"

#include <QThread>
#include <QTimer>

namespace vesk::ui {

namespace {

// The pump only serves the GUI thread; a worker calling processMessages gets nothing.
void pumpMessages() {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) QCoreApplication::processEvents();
}

// What a lost connection to the database cost, and the engine's reason.
STRING connectionLostText(const db::ConnectionLost& lost) {
    const char* text = "The connection to the database is lost and could not be restored:\n%1";
    if (lost.loss() == db::ConnectionLost::changeNotSaved)
        text = "The connection to the database was lost and is restored. The change in progress was not "
               "saved.\n%1";
    else if (lost.loss() == db::ConnectionLost::transactionRolledBack)
        text = "The connection to the database was lost and is restored. The open transaction was rolled "
               "back: none of its changes were saved.\n%1";
    return fromQString(QCoreApplication::translate("Database", text).arg(toQString(lost.reason())));
}

// Shown once the event at hand is done, so that no message loop runs inside the database work.
void tellRestored(db::Database& database) {
    const QString alias = toQString(database.aliasName());
    QTimer::singleShot(0, QCoreApplication::instance(), [alias] {
        messageBox(fromQString(QCoreApplication::translate(
                                   "Database", "The connection to the database %1 was lost and is restored.")
                                   .arg(alias)),
                   Application::instance().title(), MessageIcon::Information, MessageButtons::Ok);
    });
}

STRING textOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const db::ConnectionLost& e) {
        return connectionLostText(e);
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
    db::Database::setRestoredNotice(tellRestored);
}

Application::~Application() {
    db::Database::setRestoredNotice(nullptr);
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
