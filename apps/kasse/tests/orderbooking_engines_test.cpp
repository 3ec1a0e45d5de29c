// Orders are booked exactly once, whatever stops the till during the booking, on each engine.
#include "apps/kasse/tests/enginetill.h"
#include "apps/kasse/tests/orderkill.h"
#include "lib/core/tests/tempfolder.h"

#include <sys/stat.h>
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
    this->forms().sales->importSlice = std::chrono::seconds(30);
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
    this->forms().sales->importSlice = std::chrono::seconds(30);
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
