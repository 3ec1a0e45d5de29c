/*
 * Exercises the threading helpers: reference counting through SharedObjectPointer, the auto-reset
 * Conditional, the recursive Locker with timeouts and LockGuard, Thread start, stop and purge, and
 * the processMessages hook. TestThread counts its runs and can report its own deletion through a
 * caller's flag, so auto-delete is observable without touching freed memory. The HeldLocker
 * fixture keeps a Locker owned by a second thread so that timeouts and non-owner unlocks can be
 * tested. Several tests depend on the registry's reference to a started thread, which only
 * purgeThreads gives up.
 */
#include "core/threads.h"

#include "core/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <latch>
#include <semaphore>
#include <stdexcept>
#include <thread>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

class TestThread : public Thread {
public:
    using Body = std::function<void(TestThread&)>;
    explicit TestThread(bool autoDelete, Body body = {}) : Thread(autoDelete), body(std::move(body)) {}
    ~TestThread() override {
        if (deleted) *deleted = true;
    }
    using Thread::waitForWakeUp;

    // Atomic because the thread body increments it while the test thread reads it.
    std::atomic<int> runs{0};
    bool* deleted = nullptr;

private:
    void executeThread() override {
        ++runs;
        if (body) body(*this);
    }
    Body body;
};

// Blocks without a timeout between wake-ups; stop is what ends the loop.
void untilStopped(TestThread& self) {
    while (!self.terminated())
        self.waitForWakeUp(-1);
}

// Only safe while nothing purges: a purge may delete a finished auto-delete thread.
void waitUntilFinished(const Thread& thread) {
    while (thread.isRunning())
        std::this_thread::sleep_for(1ms);
}

// The probe runs on a fresh std::thread, so the calling thread's own ownership of a recursive lock
// does not count. A successful probe unlocks at once, and the join comes before locked is read.
bool lockElsewhere(Locker& locker, int timeoutMs) {
    bool locked = false;
    std::thread([&] {
        locked = locker.lock(timeoutMs);
        if (locked) locker.unlock();
    }).join();
    return locked;
}

// A second thread owns the locker until release() or the end of the fixture.
class HeldLocker : public ::testing::Test {
protected:
    void SetUp() override {
        holder = std::thread([this] {
            locker.lock(-1);
            held.count_down();
            releaseNow.acquire();
            locker.unlock();
        });
        // Ensures the second thread already owns the locker before any test body runs.
        held.wait();
    }
    void TearDown() override {
        release();
        holder.join();
    }
    void release() {
        // The exchange turns every call after the first into a no-op, so tests may call release
        // and TearDown still calls it safely.
        if (!released.exchange(true)) releaseNow.release();
    }

    Locker locker;
    std::thread holder;
    std::latch held{1};
    std::binary_semaphore releaseNow{0};
    std::atomic<bool> released{false};
};

} // namespace

class Counted : public SharedObject {
public:
    Counted(bool autoDelete, bool& deleted) : SharedObject(autoDelete), deleted(deleted) {}
    virtual ~Counted() { deleted = true; }

private:
    bool& deleted;
};

// first and second share the object, so the count is 2; emptying second drops it to 1; leaving the
// scope drops it to 0, which deletes the object only when autoDelete is set.
TEST(SharedObjectPointer, CountsCopiesAndDeletesOnlyWithAutoDelete) {
    for (bool autoDelete : {true, false}) {
        SCOPED_TRACE(autoDelete);
        bool deleted = false;
        Counted* object = new Counted(autoDelete, deleted);
        {
            SharedObjectPointer<Counted> first(object);
            SharedObjectPointer<Counted> second(first);
            EXPECT_EQ(object->referenceCount(), 2);
            second = SharedObjectPointer<Counted>();
            EXPECT_EQ(object->referenceCount(), 1);
        }
        EXPECT_EQ(deleted, autoDelete);
        if (!autoDelete) {
            // Without autoDelete the object outlives its last pointer, and the test frees it
            // itself.
            EXPECT_EQ(object->referenceCount(), 0);
            delete object;
        }
    }
}

TEST(SharedObjectPointer, AssigningAnotherObjectReleasesTheOld) {
    bool oldDeleted = false, newDeleted = false;
    SharedObjectPointer<Counted> pointer(new Counted(true, oldDeleted));
    pointer = SharedObjectPointer<Counted>(new Counted(true, newDeleted));
    EXPECT_TRUE(oldDeleted);
    EXPECT_FALSE(newDeleted);
    EXPECT_EQ(pointer->referenceCount(), 1);
}

TEST(Conditional, AutoResetSignalWakesOneWait) {
    Conditional event;
    EXPECT_FALSE(event.wait(0));
    event.signal();
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));

    // The waiter may start waiting before or after the signal; a signal stays set until one wait
    // consumes it, so either order passes.
    std::thread waiter([&] { EXPECT_TRUE(event.wait(-1)); });
    event.signal();
    waiter.join();
}

TEST(Locker, OwnerTakesItTwiceAndReleasesItTwice) {
    Locker locker;
    ASSERT_TRUE(locker.lock(-1));
    ASSERT_TRUE(locker.lock(0));
    EXPECT_FALSE(lockElsewhere(locker, 0));
    locker.unlock();
    EXPECT_FALSE(lockElsewhere(locker, 0));
    locker.unlock();
    EXPECT_TRUE(lockElsewhere(locker, 0));
}

TEST_F(HeldLocker, TimeOutWhileAnotherThreadOwnsIt) {
    struct Case {
        int timeoutMs;
        std::chrono::milliseconds atLeast;
    };
    // A 500 ms timeout must take at least 400 ms, while a zero timeout simply polls.
    for (const Case& c : {Case{0, 0ms}, Case{500, 400ms}}) {
        SCOPED_TRACE(c.timeoutMs);
        auto begin = std::chrono::steady_clock::now();
        EXPECT_FALSE(locker.lock(c.timeoutMs));
        EXPECT_GE(std::chrono::steady_clock::now() - begin, c.atLeast);
    }
}

TEST_F(HeldLocker, UnlockByNonOwnerHasNoEffect) {
    // The holder thread still owns the locker, so this unlock changes nothing.
    locker.unlock();
    EXPECT_FALSE(locker.lock(0));
    EXPECT_FALSE(lockElsewhere(locker, 0));
}

TEST_F(HeldLocker, WaiterGetsItWhenTheOwnerReleases) {
    std::thread releaser([this] {
        // The sleep gives the test's lock(-1) time to block before the owner lets go.
        std::this_thread::sleep_for(100ms);
        release();
    });
    EXPECT_TRUE(locker.lock(-1));
    locker.unlock();
    releaser.join();
}

TEST_F(HeldLocker, LockGuardReportsWhetherItGotTheLock) {
    {
        LockGuard guard(locker, 0);
        EXPECT_FALSE(guard.isLocked());
    }
    release();
    {
        LockGuard guard(locker, -1);
        EXPECT_TRUE(guard.isLocked());
        // The guard holds the lock until its scope ends, which the probe at the end confirms.
        EXPECT_FALSE(lockElsewhere(locker, 0));
    }
    EXPECT_TRUE(lockElsewhere(locker, 0));
}

TEST(Thread, StartingARunningThreadStartsNoSecondOneAndAFinishedOneRunsAgain) {
    TestThread thread(false, untilStopped);
    thread.start();
    thread.start();
    EXPECT_TRUE(thread.isRunning());
    // purgeThreads returns how many registered threads are still running; here only the one
    // started thread.
    EXPECT_EQ(Thread::purgeThreads(), 1);
    thread.stopAndWait();
    EXPECT_EQ(thread.runs, 1);

    // A finished thread can be started again, and runs reaches 2.
    thread.start();
    thread.stopAndWait();
    EXPECT_EQ(thread.runs, 2);
    EXPECT_EQ(Thread::purgeThreads(), 0);
}

TEST(Thread, StopWakesAWaitingBodyAndStopAndWaitReturns) {
    TestThread thread(false, untilStopped);
    thread.start();
    // Waiting until the body is blocked makes stopAndWait depend on stop waking it.
    while (!thread.isWaiting())
        std::this_thread::sleep_for(1ms);
    thread.stopAndWait();
    EXPECT_TRUE(thread.terminated());
    EXPECT_FALSE(thread.isRunning());
    EXPECT_FALSE(thread.isWaiting());
    EXPECT_EQ(thread.referenceCount(), 0);
}

TEST(Thread, BodyThatThrowsIsPurgedAndItsErrorNamedWithTheThread) {
    TestThread thread(false, [](TestThread&) { throw std::runtime_error("body failed"); });
    testing::internal::CaptureStderr();
    thread.start();
    waitUntilFinished(thread);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("TestThread ended by an error: body failed\n"));
    // After the body ends, the registry still holds one reference until a purge drops it.
    EXPECT_EQ(thread.referenceCount(), 1);
    EXPECT_EQ(Thread::purgeThreads(), 0);
    EXPECT_EQ(thread.referenceCount(), 0);
}

TEST(Thread, FinishedThreadIsDeletedByPurgeOnlyWithAutoDelete) {
    for (bool autoDelete : {true, false}) {
        SCOPED_TRACE(autoDelete);
        bool deleted = false;
        // With an empty body the thread finishes at once, but deletion waits for the purge.
        auto* thread = new TestThread(autoDelete);
        thread->deleted = &deleted;
        thread->start();
        waitUntilFinished(*thread);
        EXPECT_FALSE(deleted);
        Thread::purgeThreads();
        EXPECT_EQ(deleted, autoDelete);
        if (!autoDelete) delete thread;
    }
}

TEST(Thread, ABodyHoldingAPointerToItselfDoesNotDeleteItself) {
    bool deleted = false;
    std::atomic<bool> bodyDone{false};
    auto* thread = new TestThread(true, [&](TestThread& self) {
        { SharedObjectPointer<Thread> me(&self); }
        bodyDone = true;
    });
    thread->deleted = &deleted;
    thread->start();
    while (!bodyDone)
        std::this_thread::yield();
    EXPECT_FALSE(deleted) << "the registry holds its reference from the start";
    waitUntilFinished(*thread);
    Thread::purgeThreads();
    EXPECT_TRUE(deleted);
}

TEST(Thread, OnlyMineCountsThreadsTheCallerStarted) {
    TestThread thread(false, untilStopped);
    std::thread([&] {
        thread.start();
        // Counted from the starting thread, so the running thread is counted; from the main thread
        // the same call with true returns 0.
        EXPECT_EQ(Thread::purgeThreads(true), 1);
    }).join();
    EXPECT_EQ(Thread::purgeThreads(true), 0);
    EXPECT_EQ(Thread::purgeThreads(false), 1);
    thread.stopAndWait();
}

namespace {
// Holds the registry lock from inside a purge until it is let go.
class SlowToDelete : public Thread {
public:
    SlowToDelete(Conditional& entered, Conditional& letGo) : Thread(true), entered(entered), letGo(letGo) {}
    // Runs inside the purge that deletes this auto-delete thread and blocks it there until letGo
    // is signalled.
    ~SlowToDelete() override {
        entered.signal();
        letGo.wait(-1);
    }

private:
    void executeThread() override {}
    Conditional& entered;
    Conditional& letGo;
};
} // namespace

TEST(Thread, StartRaisesWhenTheRegistryLockIsNotHadAndKeepsTheFlags) {
    TestThread thread(false, untilStopped);
    thread.stop();
    Conditional entered, letGo;
    auto* slow = new SlowToDelete(entered, letGo);
    slow->start();
    waitUntilFinished(*slow);
    std::thread purger([] { Thread::purgeThreads(); });
    entered.wait(-1);

    // While the purger is stuck, start cannot get the registry lock and throws, leaving terminated
    // set from the earlier stop.
    EXPECT_THROW(thread.start(), TimeoutException);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_TRUE(thread.terminated());

    letGo.signal();
    purger.join();
    EXPECT_EQ(thread.referenceCount(), 0);
}

TEST(Thread, StartRaisesWhenTheSystemThreadCannotBeMadeAndKeepsTheFlags) {
    TestThread thread(false, untilStopped);
    thread.stop();

    pthread_attr_t saved, huge;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    ASSERT_EQ(pthread_attr_init(&huge), 0);
    // A default stack of 2^62 bytes cannot be set up, so creating the system thread fails.
    ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t(1) << 62), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    try {
        thread.start();
        ADD_FAILURE() << "start did not raise";
    } catch (const LibraryException& error) {
        EXPECT_STREQ(error.what(), "Thread Creation Failed: Caused by: Resource temporarily unavailable");
    }
    // Restores the saved defaults before the retry below and before later tests create threads.
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);

    EXPECT_FALSE(thread.isRunning());
    EXPECT_TRUE(thread.terminated());
    EXPECT_EQ(thread.referenceCount(), 0);

    thread.start();
    EXPECT_TRUE(thread.isRunning());
    thread.stopAndWait();
    EXPECT_EQ(thread.runs, 1);
}

TEST(ThreadDeathTest, ExitWithRunningAndUnpurgedThreadsEndsNormally) {
    // The threadsafe style runs the death test in a freshly started process, which suits a program
    // that creates threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            (new TestThread(true, untilStopped))->start();
            auto* finished = new TestThread(true);
            finished->start();
            waitUntilFinished(*finished);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ProcessMessages, RunsTheInstalledHook) {
    // With no hook installed, the call has no effect.
    processMessages();
    int calls = 0;
    setProcessMessagesHook([&] { ++calls; });
    processMessages();
    processMessages();
    // An empty function removes the hook, so the last call is not counted.
    setProcessMessagesHook({});
    processMessages();
    EXPECT_EQ(calls, 2);
}
