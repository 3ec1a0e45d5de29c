// Orders are booked exactly once, whatever stops the till during the booking, on each engine.
#include "apps/kasse/tests/enginetill.h"
#include "apps/kasse/tests/orderkill.h"
#include "testsupport/tempfolder.h"

#include "testsupport/clock.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace vesk;

TEST(OrderBookingChild, BooksTheWaitingOrders) {
    if (!std::getenv(orderkill::killAtVariable)) GTEST_SKIP() << "runs only as the child of a booking test";
    orderkill::bookInChild();
}

namespace {

// A trigger that fails every line of article 3 (Wein), and its removal.
template <typename Engine> struct FailingLine;
template <> struct FailingLine<engines::Sqlite> {
    static constexpr const char* create[] = {
        "create trigger failing before insert on VERKAUF_ARTIKEL when new.ARTIKEL = 3 "
        "begin select raise(abort, 'forced failure'); end"};
    static constexpr const char* drop = "drop trigger failing";
};
template <> struct FailingLine<engines::Postgres> {
    static constexpr const char* create[] = {
        "create function failing() returns trigger language plpgsql as "
        "$$ begin if new.ARTIKEL = 3 then raise exception 'forced failure'; end if; return new; end $$",
        "create trigger failing before insert or update on VERKAUF_ARTIKEL for each row execute function "
        "failing()"};
    static constexpr const char* drop = "drop trigger failing on VERKAUF_ARTIKEL";
};

// Ways in which the till's user cannot remove a file from the order folder.
// Each makes the failure and returns whether it could; lift ends it.
struct RemovalFailure {
    const char* name;
    std::function<bool(const std::string& folder)> make;
    std::function<void(const std::string& folder)> lift;
};

// This thread's capabilities, effective ones as given; false when they cannot be set.
bool setEffectiveCapabilities(bool all) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (__user_cap_data_struct& word : data)
        word.effective = all ? word.permitted : 0;
    return ::syscall(SYS_capset, &header, data) == 0;
}

bool setImmutable(const std::string& file, bool on) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

const RemovalFailure removalFailures[] = {
    {"folder mounted read-only",
     [](const std::string& folder) {
         if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
         if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0)
             return true;
         ::umount2(folder.c_str(), MNT_DETACH);
         return false;
     },
     [](const std::string& folder) { ::umount2(folder.c_str(), MNT_DETACH); }},
    // Root passes modes: this thread gives up its capabilities meanwhile, as the till's user has none.
    {"folder of mode 0500",
     [](const std::string& folder) {
         ::chmod(folder.c_str(), 0500);
         return ::geteuid() != 0 || setEffectiveCapabilities(false);
     },
     [](const std::string& folder) {
         if (::geteuid() == 0) setEffectiveCapabilities(true);
         ::chmod(folder.c_str(), 0700);
     }},
    {"first order file immutable",
     [](const std::string& folder) { return setImmutable(folder + "/order0001.csv", true); },
     [](const std::string& folder) { setImmutable(folder + "/order0001.csv", false); }},
};

} // namespace

template <typename Engine> class OrderBooking : public TillOnEngine<Engine> {
protected:
    void SetUp() override {
        TillOnEngine<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        for (const char* statement : orderkill::tillData)
            this->run(statement);
    }
    void TearDown() override {
        windows.reset();
        TillOnEngine<Engine>::TearDown();
    }

    void startTill() {
        windows = std::make_unique<TillWindows>(this->programPath().c_str());
        ASSERT_TRUE(windows->started());
        windows->ensureInternalAccounts();
        this->forms().sales->FormActivate();
    }

    std::vector<std::string> waiting() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(this->temp()))
            if (entry.path().filename().string().rfind("order", 0) == 0)
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    const TillForms& forms() const { return windows->forms(); }
    std::unique_ptr<TillWindows> windows;
};
TYPED_TEST_SUITE(OrderBooking, engines::All, engines::Names);

TYPED_TEST(OrderBooking, AKillAtAnyStepBooksEachOrderOnce) {
    orderkill::killAtEveryStep("RIVOD", this->temp(), this->programPath());
    EXPECT_EQ(this->waiting(), std::vector<std::string>{});
}

// An engine error in the middle of an order leaves nothing of it booked and
// every order waiting; it is told once, and once the engine works, all are booked.
TYPED_TEST(OrderBooking, AFailedBookingLeavesNothingAndTheOrdersWaiting) {
    for (const char* statement : FailingLine<TypeParam>::create)
        this->run(statement);
    this->startTill();
    // Both orders in one import, however busy the machine: a slice ends after 100 ms.
    this->forms().sales->orderImport->slice = std::chrono::seconds(30);
    orderkill::putOrders(this->temp());
    for (int tick = 0; tick < 3; ++tick)
        this->forms().sales->TimerClientOrderTimer();
    EXPECT_EQ(orderkill::bookings("RIVOD"), "0 0");
    EXPECT_EQ(this->waiting(), (std::vector<std::string>{"order0001.csv", "order0002.csv"}));
    ASSERT_EQ(this->messages.messages().size(), 1u);
    EXPECT_FALSE(this->messages.messages()[0].modal);
    EXPECT_NE(std::string(this->messages.messages()[0].text.c_str()).find("tillbase"), std::string::npos);
    EXPECT_EQ(this->forms().sales->TableVerkauf.rowCount(), 0);
    this->run(FailingLine<TypeParam>::drop);
    this->forms().sales->importClientOrders();
    EXPECT_EQ(orderkill::bookings("RIVOD"), std::string("2 0 ") + orderkill::bookedPieces);
    EXPECT_EQ(this->waiting(), std::vector<std::string>{});
}

// Only the till's user can place an order: files of another user, links and
// every file of a folder that others can write in are left alone.
TYPED_TEST(OrderBooking, OnlyOwnFilesInAPrivateFolderAreBooked) {
    const std::string order = "4001,1\r\n";
    const std::string folder = this->aliases.folder;
    const std::string temp = this->temp();
    const struct {
        const char* name;
        std::function<void(const std::string&)> plant;
        mode_t folderMode;
        const char* booked;
    } cases[] = {
        {"own file", [&](const std::string& file) { std::ofstream(file) << order; }, 0700, "1 0 1:1"},
        {"another user's file",
         [&](const std::string& file) {
             // Written by that user, as a local attacker would while the folder was open to him.
             ::chmod(folder.c_str(), 0711);
             ::chmod(temp.c_str(), 0777);
             const PassableAbove passable(folder);
             const pid_t child = ::fork();
             if (child == 0) {
                 if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
                 std::ofstream(file) << order;
                 ::_exit(0);
             }
             ::waitpid(child, nullptr, 0);
             ::chmod(temp.c_str(), 0700);
             ::chmod(folder.c_str(), 0700);
         },
         0700, "0 0"},
        {"link to an own file",
         [&](const std::string& file) {
             std::ofstream(folder + "/elsewhere.csv") << order;
             std::filesystem::create_symlink(folder + "/elsewhere.csv", file);
         },
         0700, "0 0"},
        {"own file in a folder open to all", [&](const std::string& file) { std::ofstream(file) << order; },
         01777, "0 0"},
    };
    if (::geteuid() != 0) GTEST_SKIP() << "only root can write as another user";
    this->startTill();
    // Each case's order in one import, however busy the machine: a slice ends after 100 ms.
    this->forms().sales->orderImport->slice = std::chrono::seconds(30);
    for (const auto& c : cases) {
        orderkill::clearSales("RIVOD");
        std::filesystem::remove(folder + "/elsewhere.csv");
        const std::string file = temp + "/order0001.csv";
        c.plant(file);
        ::chmod(temp.c_str(), c.folderMode);
        this->forms().sales->importClientOrders();
        EXPECT_EQ(orderkill::bookings("RIVOD"), c.booked) << c.name;
        ::chmod(temp.c_str(), 0700);
        EXPECT_EQ(std::filesystem::is_symlink(file) || std::filesystem::exists(file),
                  std::string(c.booked) == "0 0")
            << c.name;
        std::filesystem::remove(file);
    }
}

// A booked order whose file cannot be removed is never booked again: the import
// stops with one notice naming the folder, and goes on once the folder is writable.
TYPED_TEST(OrderBooking, AFileThatCannotBeRemovedIsBookedOnceAndToldOnce) {
    this->startTill();
    this->forms().sales->orderImport->slice = std::chrono::seconds(30);
    for (const RemovalFailure& failure : removalFailures) {
        SCOPED_TRACE(failure.name);
        orderkill::clearSales("RIVOD");
        const size_t toldBefore = this->messages.messages().size();
        orderkill::putOrders(this->temp());
        if (!failure.make(this->temp())) {
            std::filesystem::remove(this->temp() + "/order0001.csv");
            std::filesystem::remove(this->temp() + "/order0002.csv");
            std::cout << "[ SKIPPED  ] " << failure.name << ": not possible here\n";
            continue;
        }
        // Every try meets the booked file first; the timer's tries wait for a back-off, these do not.
        for (int attempt = 0; attempt < 4; ++attempt)
            this->forms().sales->importClientOrders();
        const std::string booked = orderkill::bookings("RIVOD");
        failure.lift(this->temp());
        EXPECT_EQ(booked, "1 0 1:1 2:2 3:3");
        EXPECT_EQ(this->waiting(), (std::vector<std::string>{"order0001.csv", "order0002.csv"}));
        ASSERT_EQ(this->messages.messages().size(), toldBefore + 1);
        const std::string told = this->messages.messages().back().text.c_str();
        EXPECT_NE(told.find(this->temp()), std::string::npos) << told;
        EXPECT_EQ(told.find("tillbase"), std::string::npos) << told;
        this->forms().sales->importClientOrders();
        EXPECT_EQ(orderkill::bookings("RIVOD"), std::string("2 0 ") + orderkill::bookedPieces);
        EXPECT_EQ(this->waiting(), std::vector<std::string>{});
        EXPECT_EQ(this->messages.messages().size(), toldBefore + 1);
    }
}

// The sales list shows twelve hours; orders are booked whichever way the clock
// was set after the till started, and nothing is told.
TYPED_TEST(OrderBooking, OrdersAreBookedWhereverTheClockWasSet) {
    const std::time_t start = test::localInstant(2024, 5, 1, 20);
    const struct {
        const char* name;
        std::time_t now;
    } cases[] = {
        {"set back 13 hours", start - 13 * 3600},
        {"set back a day", start - 24 * 3600},
        {"set forward a day", start + 24 * 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orderkill::clearSales("RIVOD");
        test::setClock(start);
        this->startTill();
        this->forms().sales->orderImport->slice = std::chrono::seconds(30);
        orderkill::putOrders(this->temp());
        this->forms().sales->importClientOrders();
        test::setClock(c.now);
        orderkill::putOrders(this->temp());
        this->forms().sales->importClientOrders();
        EXPECT_EQ(orderkill::bookings("RIVOD"), "4 0 1:10 2:14 3:6");
        EXPECT_EQ(this->waiting(), std::vector<std::string>{});
        EXPECT_TRUE(this->messages.messages().empty()) << this->messages.messages()[0].text.c_str();
        this->windows.reset();
    }
    Clock::reset();
}
