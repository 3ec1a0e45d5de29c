#pragma once
// Test support for one till per database: the till program itself runs on
// the alias RIVOD in a process of its own, as a second till on the same
// database would find it.

#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/Tillstart.h"
#include "core/charset.h"
#include "platform/db/aliases.h"
#include "platform/db/tilllock.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/tests/guitest.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using vesk::operator""_ansi;

extern char** environ;

// The till program, started on the offscreen platform; its process id once
// it holds its database, -1 when it ended before. However slow the machine, it
// waits (the test's own time-out is the bound): the write end of a pipe that
// only the till holds closes when the till ends.
inline pid_t startTillProgram() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char program[] = VESK_KASSE_PROGRAM;
    char* argv[] = {program, nullptr};
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    pid_t till = -1;
    const int spawned = posix_spawn(&till, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    bool ended = spawned != 0;
    while (!ended && !vesk::db::tillLockHeld("RIVOD")) {
        pollfd gone{ends[0], POLLIN, 0};
        ended = poll(&gone, 1, 50) > 0;
    }
    close(ends[0]);
    if (!ended) return till;
    if (spawned == 0) waitpid(till, nullptr, 0);
    return -1;
}

// Counts the main windows shown while it lives.
class MainWindowsShown : public QObject {
public:
    MainWindowsShown() { qApp->installEventFilter(this); }
    ~MainWindowsShown() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && dynamic_cast<TKasseForm*>(watched)) ++count;
        return false;
    }
    int count = 0;
};

// The till's main window among the top-level windows; null when there is none.
inline const TKasseForm* tillMainWindow() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (const auto* main = dynamic_cast<const TKasseForm*>(window)) return main;
    return nullptr;
}

// A till runs on RIVOD; a second is refused before any window opens; the
// first runs on; after it is killed, a new till starts.
inline void expectOneTillPerDatabase(const vesk::ui::MessageRecorder& messages,
                                     const vesk::STRING& programFile) {
    const pid_t first = startTillProgram();
    ASSERT_GT(first, 0) << "the till program did not start";

    {
        const MainWindowsShown shown;
        EXPECT_EQ(runTill(testApplication(), programFile), 1);
        EXPECT_EQ(shown.count, 0);
    }
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].caption, "Kasse");
    EXPECT_EQ(messages.messages()[0].icon, vesk::ui::MessageIcon::Error);
    EXPECT_EQ(messages.messages()[0].text,
              "Die Kasse läuft bereits auf dieser Datenbank: "_ansi + vesk::db::aliases::title("RIVOD"));
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first till ended";
    EXPECT_TRUE(vesk::db::tillLockHeld("RIVOD"));

    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    while (vesk::db::tillLockHeld("RIVOD"))
        usleep(50000);
    bool started = false;
    QTimer::singleShot(0, [&] {
        const TKasseForm* main = tillMainWindow();
        started = main && main->databaseReady();
        QApplication::quit();
    });
    EXPECT_EQ(runTill(testApplication(), programFile), 0);
    EXPECT_TRUE(started);
    EXPECT_EQ(messages.messages().size(), 1u);
}
