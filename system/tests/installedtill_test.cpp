// The built distribution installed by the installer's dialog, and the
// installed till started on the installed data.

#include "apps/setup/tests/installerdialog.h"

#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/Tillstart.h"
#include "dbtools/schema/schema.h"
#include "platform/ui/messagebox.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

using namespace vesk;

TEST_F(InstallerDialog, TheBuiltDistributionInstallsAndItsTillStarts) {
    std::filesystem::copy(VESK_BUILD "/distribution", path("dist"), std::filesystem::copy_options::recursive);
    ui::MessageRecorder messages;
    messages.answer(ui::MessageResult::Yes);
    messages.answer(ui::MessageResult::No);
    TInstallerForm form(path("dist").c_str());
    form.show();
    ASSERT_TRUE(form.ButtonInstall->isEnabled());
    click(form.ButtonInstall);
    ASSERT_EQ(messages.messages().size(), 2u) << messages.messages().back().text.c_str();
    EXPECT_EQ(messages.messages()[1].text,
              "Schankwerk 1.0.0 is now installed on Your hard disk.Do You want to start it now?");
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.ProgressBar->maximum() >= 4, true);

    const std::string installed = path("opt/Nordstadt-Verein/Schankwerk");
    for (const auto& e : std::filesystem::recursive_directory_iterator(path("dist/PROGRAM"))) {
        if (!e.is_regular_file()) continue;
        const std::string relative = e.path().string().substr(path("dist/PROGRAM").size());
        EXPECT_EQ(fileBytes(installed + relative), fileBytes(e.path().string())) << relative;
    }
    // The menu's reports entry starts the viewer on the till's database, which then asks for the report.
    const std::string reports = fileBytes(path("menu/Schankwerk/Berichte.desktop"));
    EXPECT_NE(reports.find(" " + installed + "/awrViewer RIVOD\n"), std::string::npos) << reports;
    // The installed database checks against the installed schema file.
    vcl::DatabaseSchema expected, actual;
    expected.readSchemaFile((installed + "/RIVOD.XML").c_str());
    vcl::DBconnector connector{"RIVOD", "", ""};
    EXPECT_EQ(vcl::checkDatabase(actual, expected, connector), "No errors");

    // The installed till opens the installed data.
    bool ready = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (const auto* main = dynamic_cast<const TKasseForm*>(window)) ready = main->databaseReady();
        QApplication::quit();
    });
    EXPECT_EQ(runTill(testApplication(), (installed + "/kasse").c_str()), 0);
    EXPECT_TRUE(ready);
}
