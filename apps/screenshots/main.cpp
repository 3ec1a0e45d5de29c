// Renders every window of the programs into PNG files, so that a reviewer can
// look at them without a display: screenshots <output folder>.

#include "apps/kasse/AboutFrm.h"
#include "apps/kasse/Statusfrm.h"
#include "platform/ui/application.h"

#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QStyle>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Window {
    const char* file;
    std::function<std::unique_ptr<QWidget>()> make;
};

const std::vector<Window> windows = {
    {"kasse-Statusfrm.png",
     [] {
         auto form = std::make_unique<TStatusForm>();
         form->setStatus("Verk\xE4ufe", "100/250 gel\xF6scht.");
         return form;
     }},
    {"kasse-AboutFrm.png", [] { return std::make_unique<TAboutProgramForm>(); }},
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshots <output folder>\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vesk::ui::Application application(argc, argv);
    application.setTitle("VESK Schankwerk");
    application.setIcon(application.style()->standardIcon(QStyle::SP_ComputerIcon));
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(".")) return 1;
    for (const Window& window : windows) {
        std::unique_ptr<QWidget> widget = window.make();
        widget->show();
        QCoreApplication::processEvents();
        const QString path = folder.filePath(window.file);
        if (!widget->grab().save(path)) return 1;
        std::printf("%s\n", path.toLocal8Bit().constData());
    }
    return 0;
}
