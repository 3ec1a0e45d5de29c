/*
 * Implements the auto-reset event, the recursive timed lock built on it, and the thread machinery.
 * A started Thread is held by the process-wide registry until a purge after its body ends joins
 * the system thread and drops the registry's counted reference. Purges run under the registry's
 * Locker from construction, start, stop, stopAndWait and at exit. start purges while it already
 * holds that lock, which works because the lock is recursive.
 */
#include "core/threads.h"

#include "core/arrays.h"
#include "core/charset.h"
#include "core/errors.h"
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include <chrono>
#include <system_error>

namespace vesk {

using Clock = std::chrono::steady_clock;

void Conditional::signal() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        signalled = true;
    }
    condition.notify_one();
}

// The predicate absorbs spurious wake-ups, and a signal already set is taken even with a time-out
// of 0. Clearing the flag afterwards makes one signal satisfy exactly one wait.
bool Conditional::wait(int timeoutMs) {
    std::unique_lock<std::mutex> guard(mutex);
    auto isSignalled = [this] { return signalled; };
    if (timeoutMs < 0)
        condition.wait(guard, isSignalled);
    else if (!condition.wait_until(guard, Clock::now() + std::chrono::milliseconds(timeoutMs), isSignalled))
        return false;
    signalled = false;
    return true;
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
        // A failed exchange writes the current owner into free, so free is made empty again on
        // each round.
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
        // Waits at most the time left, rounded up: 0.4 ms left becomes 1 ms rather than a 0 wait
        // that would spin until the deadline.
        released.wait(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
    }
}

void Locker::unlock() {
    if (owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
    // Only the outermost unlock frees the lock; the release store publishes the owner's writes to
    // the next thread that acquires it.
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
    // Building the registry during static initialization makes it exist before the destructor's
    // purge at exit needs it.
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
        // The copy holds the object while its entry leaves the array; when it leaves scope at the
        // end of the iteration it may delete the thread, once the array no longer refers to it.
        SharedObjectPointer<Thread> finished = threads[i];
        threads.removeElementAt(i);
    }
    // Only running threads remain here: with 3 left, 1 of them started by another thread, an
    // onlyMine purge returns 2.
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
        // A thread that ran before keeps a joinable handle, and assigning over a joinable
        // std::thread would end the process.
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

namespace {

void reportEnd(const Thread& thread, const char* text) {
    reportThreadError(thread, "ended by an error", text);
}

} // namespace

void reportThreadError(const Thread& thread, const char* event, const char* text) {
    int status = 0;
    // typeid of the polymorphic Thread names the derived class. A status of 0 means demangling
    // worked; otherwise the raw name is printed. The buffer is released with free.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(thread).name(), nullptr, nullptr, &status), std::free);
    std::fprintf(stderr, "Thread %s %s: %s\n", status == 0 ? name.get() : typeid(thread).name(), event,
                 encodeUTF8(STRING(text)).c_str());
}

void Thread::runThread() {
    // Exceptions are caught below because one leaving the thread function would end the process.
    // running turns false only after the body and any report have finished, so a later purge can
    // then drop the thread.
    running = true;
    try {
        executeThread();
    } catch (const std::exception& error) {
        reportEnd(*this, error.what());
    } catch (...) {
        reportEnd(*this, "an exception of unknown type");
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
