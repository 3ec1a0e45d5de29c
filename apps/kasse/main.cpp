// kasse, the till program: takes no arguments.
//
// With CLUBTILL_START_CHECK set in the environment the till only starts
// (apps/common/Startcheck.h).

#include "apps/common/Startcheck.h"
#include "apps/kasse/Tillstart.h"
#include "platform/ui/application.h"

#include <exception>

int main(int argc, char** argv) {
    vesk::ui::Application application(argc, argv);
    application.setTitle("VESK Schankwerk");
    useTillLook();
    try {
        return runOrCheckStart(
            application, [&] { return runTill(application); }, "Till started");
    } catch (...) {
        application.showException(std::current_exception());
        return 1;
    }
}
