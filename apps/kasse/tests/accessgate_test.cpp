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

std::string wrong(std::uint32_t address) {
    return "/wrong-" + std::to_string(address);
}

} // namespace

// Addresses never seen before take the budget (4 checks at once, 4 a second)
// like any others; once refused or failed they leave the last 2 checks of it
// to new addresses, so a device logging in for the first time is checked.
TEST_F(GateTest, AFloodOfNewAddressesTakesOnlyTheBudget) {
    constexpr std::uint32_t addresses = 240;
    for (std::uint32_t a = 1; a <= addresses; ++a)
        EXPECT_FALSE(gate.allowed(wrong(a).c_str(), a)) << a;
    EXPECT_EQ(gate.checksMade(), 4);
    now += 1000;
    for (std::uint32_t a = 1; a <= addresses; ++a)
        EXPECT_FALSE(gate.allowed(wrong(a).c_str(), a)) << a;
    EXPECT_EQ(gate.checksMade(), 6);
    EXPECT_TRUE(gate.allowed("/geheim", addresses + 1));
    EXPECT_EQ(gate.checksMade(), 7);
    // Once the password has passed, every path is answered without a check.
    EXPECT_FALSE(gate.allowed(wrong(1).c_str(), 1));
    EXPECT_TRUE(gate.allowed("/geheim", 1));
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
            requests.emplace_back([&] { passed += gate.allowed(c.path, address); });
        for (std::thread& request : requests)
            request.join();
        EXPECT_EQ(passed, c.passes ? 20 : 0) << c.path;
        EXPECT_EQ(gate.checksMade(), before + 1) << c.path;
        ++address;
    }
}
