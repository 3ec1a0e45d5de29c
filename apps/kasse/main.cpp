// kasse, the till program: takes no arguments.

#include "apps/kasse/Kassenserver.h"
#include "apps/kasse/Tillstart.h"
#include "platform/ui/application.h"

#include <exception>

int main(int argc, char** argv) {
    vesk::ui::Application application(argc, argv);
    application.setTitle("VESK Schankwerk");
    try {
        TillWindows windows;
        if (!windows.started()) return 1;
        ensureInternalAccounts();
        const int result = application.exec();
        // The server's threads read the till's globals: they end before those are destroyed.
        stopOrderServer();
        return result;
    } catch (...) {
        application.showException(std::current_exception());
        return 1;
    }
}
