// setup, the installer: installs the distribution in its own folder; takes no arguments.
// With CLUBTILL_START_CHECK set it only starts (apps/common/Startcheck.h).

#include "apps/common/Startcheck.h"
#include "apps/setup/Dirselfrm.h"
#include "apps/setup/Installermain.h"

#include "platform/os/desktop.h"
#include "platform/os/invokinguser.h"
#include "platform/os/system.h"
#include "platform/ui/application.h"

#include <exception>

int main(int argc, char** argv) {
    vesk::ui::Application application(argc, argv);
    application.setLanguage(vesk::ui::Language::english);
    application.setTitle("Application Installer");
    // What the run opens for an administrator opens as the user who asked for it.
    vesk::os::setDesktopOpener([](const vesk::STRING& path) {
        vesk::os::startProgramAsUser({"xdg-open", path}, vesk::os::invokingUser());
    });
    try {
        TInstallerForm form(vesk::os::programFolder());
        TDirectorySelector selector(&form);
        form.selectFoldersWith(selector);
        form.show();
        return runOrCheckStart(
            application,
            [&] {
                application.exec();
                return 0;
            },
            "Installer started");
    } catch (...) {
        application.showException(std::current_exception());
    }
    return 0;
}
