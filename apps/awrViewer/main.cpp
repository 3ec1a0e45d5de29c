// awrViewer, the report viewer: awrViewer [user[/password]@]alias report.awr

#include "apps/awrViewer/Awrviewerfrm.h"

#include "platform/ui/application.h"

#include <vector>

int main(int argc, char** argv) {
    // Before anything else runs: the password leaves the argument memory.
    const std::vector<vesk::STRING> arguments = takeArguments(argc, argv);
    vesk::ui::Application application(argc, argv);
    application.setLanguage(vesk::ui::Language::english);
    application.setTitle("AWR Report Viewer");
    return awrViewerMain(arguments);
}
