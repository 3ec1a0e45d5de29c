#pragma once
// The application object: title and icon, the default display of exceptions
// that leave an event handler, and the message pump behind processMessages.

#include "core/strings.h"
#include "platform/ui/translations.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QPointer>

#include <concepts>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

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

    // The one language of the program's texts and Qt's (translations.h):
    // English until the program's start sets it. False when Qt's translations
    // of it are missing.
    Language language() const { return applicationLanguage; }
    bool setLanguage(Language language);

    // The default exception display: a message box with the exception's text,
    // captioned with the title, error icon; an empty required field is asked
    // for in German under the caption of the focused window. The program goes
    // on afterwards.
    void showException(std::exception_ptr error);

    // Ends the message loop, also when it has not begun yet: it then ends as soon as it runs.
    void terminate();

    // Catches what an event handler throws and shows it. When a modal dialog
    // or message box closes, the window and control that had the focus before
    // it get it back, also where no window manager gives it.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    STRING focusedCaption() const;
    void noteModal(QObject* receiver, const QEvent* event);
    int titleBarWidth(const QString& title);

    STRING applicationTitle;
    Language applicationLanguage = Language::english;
    // The open modal dialogs, innermost last, each with the control focused before it.
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> modals;
    std::optional<QFontMetrics> titleMetrics;
};

// A slot that shows what it throws with the application's exception display
// where it is thrown, so that no exception passes through Qt's signal code.
// It takes the leading arguments of the signal that the handler takes.
template <typename Handler> auto guarded(Handler handler) {
    return [handler = std::move(handler)](
        auto&&... arguments) mutable requires std::invocable<Handler&, decltype(arguments)...> {
        try {
            handler(std::forward<decltype(arguments)>(arguments)...);
        } catch (...) {
            Application::instance().showException(std::current_exception());
        }
    };
}

} // namespace vesk::ui
