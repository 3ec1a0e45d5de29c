// awrViewer, the report viewer: awrViewer [user[/password]@]alias report.awr

#include "apps/awrViewer/Awrviewerfrm.h"

#include "platform/ui/application.h"
#include "platform/ui/translations.h"

#include <vector>

int main(int argc, char** argv) {
    std::vector<vesk::STRING> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    // The connection word is the first word; its password leaves the argument memory at once.
    for (int i = 1; i < argc; ++i)
        if (*argv[i]) {
            blankPassword(argv[i]);
            break;
        }
    vesk::ui::Application application(argc, argv);
    vesk::ui::useGermanTexts();
    application.setTitle("AWR Report Viewer");
    return awrViewerMain(arguments);
}
