// The shipped reports, started from the till's report menu on its demonstration data.

#include "apps/kasse/tests/tillwindow.h"

#include "apps/awrViewer/Awrviewerfrm.h"
#include "apps/common/Config.h"
#include "apps/common/Statusfrm.h"
#include "apps/kasse/Kassemainfrm.h"
#include "core/datetime.h"
#include "core/files.h"
#include "dbtools/schema/datascript.h"
#include "dbtools/schema/schema.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

// Declared so the spawned viewer gets this process's environment, including QT_QPA_PLATFORM set
// just before.
extern char** environ;

using namespace vesk;

namespace {

class TillReportsTest : public TillWindowTest {
public:
    void SetUp() override {
        TillWindowTest::SetUp();
        // The demonstration data's times count back from now; at noon its last
        // sales fall on the same day as at any other time of a working day.
        Clock::set(std::chrono::system_clock::from_time_t(localNoon()));
        // The demonstration data goes into the RIVOD alias after the clock is pinned to noon.
        vcl::runDataScript(vcl::DBconnector{"RIVOD", "", ""},
                           fromSystemName(VESK_SOURCE_DIR "/scripts/run-demo.sql"));
        std::filesystem::create_directory(programPath("reports"));
        // Every file of the source's reports folder is copied into the program's reports folder;
        // copy_file throws if a target already exists.
        for (const auto& entry : std::filesystem::directory_iterator(VESK_SOURCE_DIR "/data/reports"))
            std::filesystem::copy_file(entry.path(),
                                       programPath("reports/" + entry.path().filename().string()));
    }

    void TearDown() override {
        Clock::reset();
        TillWindowTest::TearDown();
    }

    static std::time_t localNoon() {
        std::tm day{};
        day.tm_year = 2026 - 1900;
        day.tm_mon = 4;
        day.tm_mday = 15;
        // With tm_isdst -1, mktime decides from the zone's rules whether daylight saving applies
        // at that noon.
        day.tm_hour = 12;
        day.tm_isdst = -1;
        return std::mktime(&day);
    }

    // The words the till's report menu starts the viewer with, for the report of that caption.
    std::vector<STRING> startedFromMenu(const char* caption) {
        db::Database database;
        TConfigDataModule config;
        TKasseForm till(database, config, noWindows, nullptr, programFile());
        std::vector<STRING> started;
        // Menu clicks record the arguments instead of starting a program; started stays empty when
        // no item carries the caption.
        till.startProgram = [&](const std::vector<STRING>& arguments) { started = arguments; };
        till.show();
        // Every item whose text equals the caption is clicked; if several match, the last one's
        // arguments remain.
        for (QAction* item : till.Berichte1->actions())
            if (item->text() == caption) till.ReportClick(item);
        till.close();
        return started;
    }
};

} // namespace

TEST_F(TillReportsTest, EveryShippedReportIsListedAndShowsItsRows) {
    struct Case {
        const char* caption;
        int rows;
    } cases[] = {{"Bestand", 6}, {"Kontostaende", 3}, {"Renner", 5}, {"Umsatz pro Tag", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const std::vector<STRING> started = startedFromMenu(c.caption);
        // Three words are expected: the viewer program's path, then the two arguments FormShow
        // takes.
        ASSERT_EQ(started.size(), 3u);
        EXPECT_STREQ(started[0].c_str(), programPath("awrViewer").c_str());
        TawrViewerForm viewer;
        TStatusForm status;
        viewer.statusForm = &status;
        ASSERT_TRUE(viewer.FormShow({started[1], started[2]}));
        if (!viewer.paramEditor.empty()) viewer.ButtonStartClick();
        ASSERT_TRUE(viewer.QueryMain.active());
        EXPECT_TRUE(viewer.PageControl->isVisible());
        EXPECT_TRUE(viewer.PageControl->isTabVisible(1));
        // At least the listed number of rows: 6, 3, 5 and 4.
        EXPECT_GE(viewer.DBGridMain->model()->rowCount(), c.rows);
        ASSERT_GT(viewer.Chart->chart().seriesCount(), 0);
        // The first chart series must hold one point per grid row.
        EXPECT_EQ(static_cast<int>(viewer.Chart->chart().series(0).points.size()),
                  viewer.DBGridMain->model()->rowCount());
        viewer.close();
    }
    // No message may have been shown by any of the four reports.
    EXPECT_EQ(messageTexts(), std::vector<std::string>());
}

TEST_F(TillReportsTest, TheViewerProgramStaysUpOnTheReport) {
    std::vector<STRING> started = startedFromMenu("Kontostaende");
    ASSERT_EQ(started.size(), 3u);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char* argv[] = {const_cast<char*>(VESK_VIEWER_PROGRAM), const_cast<char*>(started[1].c_str()),
                    const_cast<char*>(started[2].c_str()), nullptr};
    pid_t viewer = 0;
    // The viewer is started as its own process with the menu's two arguments and this process's
    // environment.
    ASSERT_EQ(posix_spawn(&viewer, VESK_VIEWER_PROGRAM, nullptr, nullptr, argv, environ), 0);
    // It makes its private folder and shows the report; an unusable one would end it.
    const std::string folder = temp() + "/AWR_VIEWER" + std::to_string(viewer);
    int status = 0;
    bool ended = false;
    // Polls up to 150 times, 10 ms apart, about 1.5 s; waitpid with WNOHANG returns the pid only
    // once the child has ended.
    for (int i = 0; i < 150 && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ended = waitpid(viewer, &status, WNOHANG) == viewer;
    }
    // Ending within the window fails the test, and the exit status is printed.
    EXPECT_FALSE(ended) << "exit status " << WEXITSTATUS(status);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // A viewer still running is sent SIGTERM and reaped, so no process outlives the test.
    if (!ended) {
        kill(viewer, SIGTERM);
        waitpid(viewer, &status, 0);
    }
}
