// Other programs ask whether a till runs while a till may be starting: the
// question must never be what refuses the till.
#include "platform/db/tilllock.h"

#include "pg_backend.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace vesk;
using namespace vesk::db;

namespace {

class TillClaim : public Backend {};

TEST_F(TillClaim, AskingWhetherATillRunsNeverRefusesOne) {
    std::atomic<bool> done = false;
    std::atomic<int> asked = 0;
    std::vector<std::thread> asking;
    for (int program = 0; program < 4; ++program)
        asking.emplace_back([&] {
            while (!done) {
                tillLockHeld("TESTDB");
                ++asked;
            }
        });
    while (asked < 4)
        std::this_thread::yield();
    int refused = 0;
    for (int claim = 0; claim < 100; ++claim) {
        try {
            TillLock till("TESTDB");
        } catch (const TillLockError&) {
            ++refused;
        }
    }
    done = true;
    for (std::thread& program : asking)
        program.join();
    EXPECT_EQ(refused, 0);
    EXPECT_FALSE(tillLockHeld("TESTDB"));
}

} // namespace
