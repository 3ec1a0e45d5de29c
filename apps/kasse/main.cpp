// kasse, the till program: takes no arguments.

#include "apps/kasse/Tillstart.h"
#include "platform/ui/application.h"

#include <exception>

int main(int argc, char** argv) {
    vesk::ui::Application application(argc, argv);
    application.setTitle("VESK Schankwerk");
    useTillLook();
    try {
        return runTill(application);
    } catch (...) {
        application.showException(std::current_exception());
        return 1;
    }
}
