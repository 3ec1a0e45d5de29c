// tillbase, the administration tool of the till's database. The word UPGRADE
// as the last argument (the installer passes it) offers the upgrade. With
// CLUBTILL_START_CHECK set it only starts (apps/common/Startcheck.h).

#include "apps/common/Config.h"
#include "apps/common/Startcheck.h"
#include "apps/common/Statusfrm.h"
#include "apps/tillbase/Logindlg.h"
#include "apps/tillbase/Tillbasefrm.h"
#include "core/files.h"
#include "platform/ui/application.h"

#include <exception>

int main(int argc, char** argv) {
    vesk::ui::Application application(argc, argv);
    application.setLanguage(vesk::ui::Language::english);
    try {
        vesk::STRING commandLine;
        for (int i = 1; i < argc; ++i)
            commandLine += (i > 1 ? " " : "") + vesk::fromSystemName(argv[i]);
        TConfigDataModule config;
        TLoginForm login;
        TTillbaseConvertForm form(config, login, nullptr, vesk::STRING(), commandLine);
        TStatusForm status;
        form.show();
        return runOrCheckStart(
            application, [&] { return application.exec(); }, "Tool started");
    } catch (...) {
        application.showException(std::current_exception());
        return 1;
    }
}
