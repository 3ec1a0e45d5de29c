#include "apps/kasse/Accessgate.h"

#include "apps/kasse/Password.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace vesk;

namespace {

// A gate for the password "geheim" on a clock that moves only when told.
class GateTest : public ::testing::Test {
public:
    std::atomic<std::int64_t> now{1000};
    AccessGate gate{"/" + hashPassword("geheim"), [this] { return now.load(); }};
};

using Verdict = AccessGate::Verdict;

std::string wrong(std::uint32_t address) {
    return "/wrong-" + std::to_string(address);
}

} // namespace

// Addresses never seen before take the budget (4 checks at once, 4 a second)
// like any others; once refused or failed they leave the last 2 checks of it
// to new addresses, so a device logging in for the first time is checked.
TEST_F(GateTest, AFloodOfNewAddressesTakesOnlyTheBudget) {
    constexpr std::uint32_t addresses = 240;
    // The checked ones are wrong; the others are not checked now, which is not the same.
    for (std::uint32_t a = 1; a <= addresses; ++a)
        EXPECT_EQ(gate.check(wrong(a).c_str(), a), a <= 4 ? Verdict::wrongPassword : Verdict::notNow) << a;
    EXPECT_EQ(gate.checksMade(), 4);
    now += 1000;
    for (std::uint32_t a = 1; a <= addresses; ++a)
        EXPECT_NE(gate.check(wrong(a).c_str(), a), Verdict::passes) << a;
    EXPECT_EQ(gate.checksMade(), 6);
    EXPECT_EQ(gate.check("/geheim", addresses + 1), Verdict::passes);
    EXPECT_EQ(gate.checksMade(), 7);
    // Once the password has passed, every path is answered without a check.
    EXPECT_EQ(gate.check(wrong(1).c_str(), 1), Verdict::wrongPassword);
    EXPECT_EQ(gate.check("/geheim", 1), Verdict::passes);
    EXPECT_EQ(gate.checksMade(), 7);
}

// A device sends its first requests together: they share one check, whether
// the password is right or wrong.
TEST_F(GateTest, ConcurrentRequestsOfOnePathShareOneCheck) {
    const struct {
        const char* path;
        bool passes;
    } cases[] = {{"/falsch", false}, {"/geheim", true}};
    std::uint32_t address = 1;
    for (const auto& c : cases) {
        const int before = gate.checksMade();
        std::atomic<int> passed{0};
        std::vector<std::thread> requests;
        for (int r = 0; r < 20; ++r)
            requests.emplace_back([&] { passed += gate.check(c.path, address) == Verdict::passes; });
        for (std::thread& request : requests)
            request.join();
        EXPECT_EQ(passed, c.passes ? 20 : 0) << c.path;
        EXPECT_EQ(gate.checksMade(), before + 1) << c.path;
        ++address;
    }
}
