#include "core/threads.h"

#include "core/arrays.h"
#include "core/errors.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

namespace vesk {

using Clock = std::chrono::steady_clock;

namespace {

// Sleeps while word holds expected, at most timeout (none: no limit); it may also wake for nothing.
void sleepWhile(std::atomic<std::uint32_t>& word, std::uint32_t expected, const timespec* timeout) {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

void wakeOne(std::atomic<std::uint32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace

// The store and the waiters' count are ordered against a wait's count and the
// kernel's look at the state, so either the signal sees the waiter or the waiter sees the signal.
void Conditional::signal() {
    signalled.store(1, std::memory_order_seq_cst);
    if (waiters.load(std::memory_order_seq_cst) > 0) wakeOne(signalled);
}

bool Conditional::wait(int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (signalled.exchange(0, std::memory_order_acq_rel) == 1) return true;
        timespec left{};
        if (timeoutMs >= 0) {
            const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
            if (rest <= 0) return false;
            left.tv_sec = static_cast<time_t>(rest / 1000000000);
            left.tv_nsec = static_cast<long>(rest % 1000000000);
        }
        waiters.fetch_add(1, std::memory_order_seq_cst);
        sleepWhile(signalled, 0, timeoutMs >= 0 ? &left : nullptr);
        waiters.fetch_sub(1, std::memory_order_seq_cst);
    }
}

bool Locker::lock(int timeoutMs) {
    const std::thread::id me = std::this_thread::get_id();
    if (owner.load(std::memory_order_relaxed) == me) {
        ++depth;
        return true;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::thread::id free{};
        if (owner.compare_exchange_strong(free, me, std::memory_order_acquire)) {
            depth = 1;
            return true;
        }
        if (timeoutMs < 0) {
            released.wait(-1);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        released.wait(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
    }
}

void Locker::unlock() {
    if (owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
    if (--depth > 0) return;
    owner.store(std::thread::id{}, std::memory_order_release);
    released.signal();
}

// The started threads. The storage lives until the process ends, so threads
// still running at exit (a server may never be stopped) keep a valid
// registry and stay alive; at exit a last purge joins and releases the finished ones.
class ThreadRegistry {
public:
    static ThreadRegistry& instance() {
        static ThreadRegistry* registry = new ThreadRegistry;
        return *registry;
    }

    Locker locker;
    Array<SharedObjectPointer<Thread>> threads; // touched only under locker

    int purge(bool onlyMine);
};

namespace {
struct PurgeAtExit {
    PurgeAtExit() { ThreadRegistry::instance(); }
    ~PurgeAtExit() { Thread::purgeThreads(); }
} purgeAtExit;
} // namespace

int ThreadRegistry::purge(bool onlyMine) {
    const std::thread::id me = onlyMine ? std::this_thread::get_id() : std::thread::id{};
    int othersRunning = 0;
    LockGuard guard(locker, -1);
    unsigned i = 0;
    while (i < threads.size()) {
        Thread* thread = threads[i].get();
        if (thread->isRunning()) {
            if (me != std::thread::id{} && thread->startedBy != me) ++othersRunning;
            ++i;
            continue;
        }
        // The system thread is joined before the registry's reference may delete its object.
        thread->join();
        SharedObjectPointer<Thread> finished = threads[i];
        threads.removeElementAt(i);
    }
    return static_cast<int>(threads.size()) - othersRunning;
}

Thread::Thread(bool autoDelete) : SharedObject(autoDelete) {
    purgeThreads();
}

Thread::~Thread() {
    join();
}

int Thread::purgeThreads(bool onlyMine) {
    return ThreadRegistry::instance().purge(onlyMine);
}

void Thread::start() {
    ThreadRegistry& registry = ThreadRegistry::instance();
    LockGuard guard(registry.locker, 10000);
    if (!guard.isLocked()) throw TimeoutException();
    registry.purge(false);
    if (running) return;

    const bool wasTerminated = stopRequested;
    const bool wasWaiting = waiting;
    stopRequested = false;
    waiting = false;
    running = true;
    // Registered before the body runs: a body that takes and drops a counted
    // pointer to itself must not bring the count to 0 and delete itself.
    registry.threads.append(SharedObjectPointer<Thread>(this));
    try {
        std::lock_guard<std::mutex> handleGuard(handleMutex);
        if (handle.joinable()) handle.join();
        handle = std::thread(&Thread::threadEntry, this);
    } catch (const std::system_error& error) {
        // Hand the object back to the caller with the count it had.
        addReference();
        registry.threads.removeElementAt(registry.threads.size() - 1);
        releaseReference();
        running = false;
        waiting = wasWaiting;
        stopRequested = wasTerminated;
        LibraryException failure("Thread Creation Failed");
        failure.addCerror(error.code().value());
        throw failure;
    }
    startedBy = std::this_thread::get_id();
}

void Thread::stop() {
    purgeThreads();
    stopRequested = true;
    wakeUp();
}

void Thread::stopAndWait() {
    stop();
    join();
    purgeThreads();
}

bool Thread::waitForWakeUp(int timeoutMs) {
    waiting = true;
    const bool woken = wakeUpEvent.wait(timeoutMs);
    waiting = false;
    return woken;
}

void Thread::threadEntry(Thread* thread) {
    thread->runThread();
}

void Thread::runThread() {
    running = true;
    try {
        executeThread();
    } catch (...) {
    }
    running = false;
}

void Thread::join() {
    std::lock_guard<std::mutex> guard(handleMutex);
    if (handle.joinable()) handle.join();
}

namespace {
std::function<void()>& processMessagesHook() {
    static std::function<void()> hook;
    return hook;
}
} // namespace

void processMessages() {
    if (processMessagesHook()) processMessagesHook()();
}

void setProcessMessagesHook(std::function<void()> hook) {
    processMessagesHook() = std::move(hook);
}

} // namespace vesk
