// kasse, the till program: takes no arguments.
//
// With CLUBTILL_START_CHECK set in the environment the till only starts: it
// shows its windows, ends as soon as its message loop runs, and writes each
// message box it would have shown to standard error instead; the exit code is
// 0 when it started without one.

#include "apps/kasse/Tillstart.h"
#include "core/charset.h"
#include "platform/ui/application.h"
#include "platform/ui/messagebox.h"

#include <QTimer>

#include <cstdlib>
#include <exception>
#include <iostream>

namespace {

int startCheck(vesk::ui::Application& application) {
    vesk::ui::MessageRecorder messages;
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    const int result = runTill(application);
    for (const auto& m : messages.messages())
        std::cerr << vesk::encodeUTF8(m.caption).c_str() << ": " << vesk::encodeUTF8(m.text).c_str() << "\n";
    if (result != 0 || !messages.messages().empty()) return 1;
    std::cout << "Till started\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    vesk::ui::Application application(argc, argv);
    application.setTitle("VESK Schankwerk");
    useTillLook();
    try {
        if (std::getenv("CLUBTILL_START_CHECK")) return startCheck(application);
        return runTill(application);
    } catch (...) {
        application.showException(std::current_exception());
        return 1;
    }
}
