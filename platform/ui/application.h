#pragma once
// The application object: title and icon, the default display of exceptions
// that leave an event handler, and the message pump behind processMessages.

#include "core/strings.h"

#include <QApplication>
#include <QIcon>

#include <exception>

namespace vesk::ui {

class Application : public QApplication {
public:
    // Installs the message pump of processMessages and the login dialog as the
    // database layer's default login. The title starts as the program's name.
    Application(int& argc, char** argv);
    ~Application() override;

    static Application& instance() { return *static_cast<Application*>(QCoreApplication::instance()); }

    const STRING& title() const { return applicationTitle; }
    void setTitle(const STRING& title) { applicationTitle = title; }
    QIcon icon() const { return windowIcon(); }
    void setIcon(const QIcon& icon) { setWindowIcon(icon); }

    // The default exception display: a message box with the exception's text,
    // captioned with the title, error icon. The program goes on afterwards.
    void showException(std::exception_ptr error);

    // Ends the message loop, also when it has not begun yet: it then ends as soon as it runs.
    void terminate();

    // Catches what an event handler throws and shows it.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    STRING applicationTitle;
};

} // namespace vesk::ui
