#pragma once
// Reference-counted shared objects, threads held in one process-wide registry,
// a recursive lock with a time-out, and the message-pump hook of the GUI layer.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace vesk {

// A counted object. With the auto-delete flag the last SharedObjectPointer
// deletes it; without it the object stays alive for its owner.
class SharedObject {
public:
    explicit SharedObject(bool autoDelete) : autoDelete(autoDelete) {}
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    int32_t referenceCount() const { return refCount.load(); }

protected:
    ~SharedObject() = default;

    void addReference() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // True when this was the last reference and the object is to be deleted.
    bool releaseReference() { return refCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && autoDelete; }

private:
    template <typename T> friend class SharedObjectPointer;

    std::atomic<int32_t> refCount{0};
    const bool autoDelete;
};

// A counted pointer to a SharedObject; T has a virtual destructor. Null allowed.
template <typename T> class SharedObjectPointer {
public:
    SharedObjectPointer() = default;
    explicit SharedObjectPointer(T* object) : object(object) { acquire(); }
    SharedObjectPointer(const SharedObjectPointer& other) : object(other.object) { acquire(); }
    ~SharedObjectPointer() { release(); }

    SharedObjectPointer& operator=(const SharedObjectPointer& other) {
        if (object != other.object) {
            T* old = object;
            object = other.object;
            acquire();
            releaseObject(old);
        }
        return *this;
    }

    T* get() const { return object; }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
    explicit operator bool() const { return object != nullptr; }

private:
    void acquire() {
        if (object) object->addReference();
    }
    void release() { releaseObject(object); }
    static void releaseObject(T* old) {
        if (old && old->releaseReference()) delete old;
    }

    T* object = nullptr;
};

// An auto-reset event: a signal wakes one wait, and stays set until a wait takes it.
class Conditional {
public:
    void signal();
    // True when the event was signalled within the time-out (milliseconds, -1: no limit).
    bool wait(int timeoutMs);

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool signalled = false;
};

// A recursive lock with a time-out. The owner may take it again and must
// release it as often; an unlock by another thread has no effect.
class Locker {
public:
    // Time-out in milliseconds, -1: no limit. False when the lock was not had in time.
    bool lock(int timeoutMs);
    void unlock();

private:
    Conditional released;
    std::atomic<std::thread::id> owner{};
    int depth = 0; // touched by the owner only
};

class LockGuard {
public:
    LockGuard(Locker& locker, int timeoutMs) : locker(locker), locked(locker.lock(timeoutMs)) {}
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    ~LockGuard() {
        if (locked) locker.unlock();
    }

    bool isLocked() const { return locked; }

private:
    Locker& locker;
    bool locked;
};

// One overridden body run on a system thread. A started thread is held by the
// process-wide registry until a purge after its end drops it.
class Thread : public SharedObject {
public:
    explicit Thread(bool autoDelete);
    virtual ~Thread();

    // Runs the body on a new system thread unless it is running already. Raises
    // TimeoutException when the registry lock is not had within 10 s, and
    // LibraryException when the system thread cannot be made; the flags then stay as they were.
    void start();
    // Requests the end: sets the stop request and wakes the body.
    void stop();
    // stop, wait for the system thread to end, purge.
    void stopAndWait();
    // Signals the wake-up event.
    void wakeUp() { wakeUpEvent.signal(); }

    bool terminated() const { return stopRequested; }
    bool isRunning() const { return running; }
    bool isWaiting() const { return waiting; }

    // Drops finished threads from the registry (deleting those whose last
    // reference that was) and returns the number of running threads, or with
    // onlyMine of those the caller started.
    static int purgeThreads(bool onlyMine = false);

protected:
    virtual void executeThread() = 0;
    // Waits on the wake-up event with isWaiting set; true when it was signalled.
    bool waitForWakeUp(int timeoutMs);

private:
    friend class ThreadRegistry;

    static void threadEntry(Thread* thread);
    void runThread();
    void join();

    std::thread::id startedBy; // guarded by the registry lock
    Conditional wakeUpEvent;
    std::mutex handleMutex;
    std::thread handle;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> running{false};
    std::atomic<bool> waiting{false};
};

// Writes what went wrong in a thread to standard error, which the desktop's
// journal keeps, as "Thread <class name> <event>: <text>".
void reportThreadError(const Thread& thread, const char* event, const char* text);

// Keeps the windows alive during long loops on the GUI thread: runs the hook
// that the GUI layer installs at start-up, or nothing without one.
void processMessages();
void setProcessMessagesHook(std::function<void()> hook);

} // namespace vesk
