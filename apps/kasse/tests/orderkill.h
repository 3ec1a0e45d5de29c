#pragma once
// Test support: a till in a child process books the waiting orders and is
// killed (SIGKILL) at a chosen step of the booking; a till started afresh then
// books what is left. The child is this test program running the test
// OrderBookingChild.BooksTheWaitingOrders, which does nothing unless its
// environment names the step.

#include "apps/kasse/Kassenserver.h"
#include "apps/kasse/Tillstart.h"
#include "apps/kasse/Verkauffrm.h"
#include "core/files.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/tests/guitest.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace orderkill {

inline constexpr const char* killAtVariable = "VESK_ORDER_KILL_AT";
inline constexpr const char* programVariable = "VESK_ORDER_PROGRAM";

inline const char* const tillData[] = {
    "insert into ARTIKEL (ID, BEZEICHNUNG, VERKAUFSPREIS, PARTYPREIS) values "
    "(1, 'Pils', 2, 1.5), (2, 'Cola', 1.5, 1), (3, 'Wein', 5, 4)",
    "insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (1, '4001', 1), (2, '4002', 2), (3, '4003', 3)",
    "insert into MITARBEITER (ID, CODE, NAME) values (1, NULL, 'Kasse'), (2, '1', 'Inventur')",
};

struct Order {
    const char* name;
    const char* content;
    int lines;
};
// Two orders, so that a kill also falls between the end of one and the start of the next.
inline const Order orders[] = {{"order0001.csv", "4001,1\r\n4002,2\r\n4003,3\r\n", 3},
                               {"order0002.csv", "4001,4\r\n4002,5\r\n", 2}};
// Per order: one step per line, the commit and the file's removal.
inline int bookingSteps() {
    int steps = 0;
    for (const Order& order : orders)
        steps += order.lines + 2;
    return steps;
}
// Pieces of each article that the two orders book, in article order.
inline const char* const bookedPieces = "1:5 2:7 3:3";

inline void putOrders(const std::string& folder) {
    for (const Order& order : orders)
        std::ofstream(folder + "/" + order.name, std::ios::binary) << order.content;
}

// The child's work: the till's start, then the import, killed at step killAt (0: never).
inline void bookInChild() {
    testApplication();
    vesk::ui::MessageRecorder messages;
    TillWindows windows(std::getenv(programVariable));
    ASSERT_TRUE(windows.started());
    windows.ensureInternalAccounts();
    windows.forms().sales->FormActivate();
    windows.forms().sales->orderImport->slice = std::chrono::seconds(60);
    const int killAt = std::atoi(std::getenv(killAtVariable));
    int steps = 0;
    windows.forms().sales->orderImport->orderQueue().onStep = [&](till::OrderQueue::Step) {
        if (++steps == killAt) ::raise(SIGKILL);
    };
    windows.forms().sales->importClientOrders();
    EXPECT_TRUE(till::waitingOrderFiles(vesk::tempDirectory()).empty());
    EXPECT_TRUE(messages.messages().empty());
}

// Runs the child with the test's environment; its wait status.
inline int runChild(const std::string& program, int killAt) {
    setenv(killAtVariable, std::to_string(killAt).c_str(), 1);
    setenv(programVariable, program.c_str(), 1);
    std::string self(4096, '\0');
    self.resize(static_cast<size_t>(::readlink("/proc/self/exe", self.data(), self.size())));
    std::string filter = "--gtest_filter=OrderBookingChild.BooksTheWaitingOrders";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ);
    unsetenv(killAtVariable);
    unsetenv(programVariable);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// Sales as "count open pieces": how many, how many not completed, and the
// pieces per article ("article:pieces" in article order).
inline std::string bookings(const char* alias) {
    vesk::db::Database database;
    database.setDatabaseName("bookingsdb");
    database.setAliasName(alias);
    database.open();
    auto scalar = [](const char* sql) {
        vesk::db::Query query;
        query.setDatabaseName("bookingsdb");
        query.setSQL(sql);
        query.open();
        return std::string(query.field(0).asString().c_str());
    };
    std::string text = scalar("select count(*) from VERKAUF") + " " +
                       scalar("select count(*) from VERKAUF where FERTIG is null or FERTIG = 0");
    vesk::db::Query pieces;
    pieces.setDatabaseName("bookingsdb");
    pieces.setSQL("select ARTIKEL, sum(MENGE) from VERKAUF_ARTIKEL group by ARTIKEL order by ARTIKEL");
    for (pieces.open(); !pieces.eof(); pieces.next())
        text +=
            " " + std::string(pieces.field(0).asString().c_str()) + ":" + pieces.field(1).asString().c_str();
    return text;
}

inline void clearSales(const char* alias) {
    vesk::db::Database database;
    database.setDatabaseName("bookingsdb");
    database.setAliasName(alias);
    database.open();
    for (const char* sql : {"delete from VERKAUF_ARTIKEL", "delete from VERKAUF"}) {
        vesk::db::Query query;
        query.setDatabaseName("bookingsdb");
        query.setSQL(sql);
        query.execSQL();
    }
}

// For every step of the booking: the till is killed right after it, a new
// till books the rest, and each order is then booked once, none left open.
inline void killAtEveryStep(const char* alias, const std::string& temp, const std::string& program) {
    for (int killAt = 1; killAt <= bookingSteps(); ++killAt) {
        clearSales(alias);
        putOrders(temp);
        const int killed = runChild(program, killAt);
        ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << "step " << killAt;
        const int restarted = runChild(program, 0);
        ASSERT_TRUE(WIFEXITED(restarted) && WEXITSTATUS(restarted) == 0) << "step " << killAt;
        EXPECT_EQ(bookings(alias), std::string("2 0 ") + bookedPieces) << "killed after step " << killAt;
    }
}

} // namespace orderkill
