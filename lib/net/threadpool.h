#pragma once
// The queues between a producer and the dispatcher, and the pool of workers
// that each job goes to, the first idle one in array order: straight from the
// producer while nothing waits, else through the queue and the dispatcher; a
// worker that finishes a job while others wait takes the next one itself.

#include "core/arrays.h"
#include "core/errors.h"
#include "core/lists.h"
#include "core/threads.h"
#include "net/socketstream.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <utility>

namespace vesk {

// A queue guarded by its Locker.
template <typename T, typename Q = Queue<T>> class LockQueue {
public:
    void push(T value) {
        LockGuard guard(listLocker, -1);
        queue.push(std::move(value));
        count.store(queue.size(), std::memory_order_release);
    }
    // Queues the value unless limit values wait already; false, with the value
    // left to the caller, then. One lock, so producers side by side keep the limit.
    bool pushBelow(T& value, unsigned limit) {
        LockGuard guard(listLocker, -1);
        if (queue.size() >= limit) return false;
        queue.push(std::move(value));
        count.store(queue.size(), std::memory_order_release);
        return true;
    }
    // Takes the first value; false when the queue is empty.
    bool tryPop(T& value) {
        LockGuard guard(listLocker, -1);
        if (queue.isEmpty()) return false;
        value = queue.pop();
        count.store(queue.size(), std::memory_order_release);
        return true;
    }
    unsigned size() {
        LockGuard guard(listLocker, -1);
        return queue.size();
    }
    // Without the lock: whether the queue was empty an instant ago. A caller
    // that finds it so leaves a value pushed meanwhile to those who wait for one.
    // What its taker wrote before the last pop is seen once it is.
    bool seemsEmpty() const { return count.load(std::memory_order_acquire) == 0; }

private:
    Locker listLocker;
    Q queue;                        // guarded by listLocker
    std::atomic<unsigned> count{0}; // written under listLocker, read without it
};

// A LockQueue whose consumers wait for a value; consumers queue behind each other
// on their own Locker, so producers are never blocked by a waiting consumer.
template <typename T> class BlockedQueue : public LockQueue<T, Queue<T>> {
public:
    void push(T value) {
        LockQueue<T, Queue<T>>::push(std::move(value));
        wakeUp.signal();
    }
    bool pushBelow(T& value, unsigned limit) {
        if (!LockQueue<T, Queue<T>>::pushBelow(value, limit)) return false;
        wakeUp.signal();
        return true;
    }

    // Waits up to timeoutMs (-1: no limit) for a value; raises TimeoutException.
    T pop(int timeoutMs) {
        using namespace std::chrono;
        const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
        LockGuard consumer(consumerLocker, timeoutMs);
        if (!consumer.isLocked()) throw TimeoutException();
        T value;
        while (!this->tryPop(value)) {
            int waitMs = -1;
            if (timeoutMs >= 0) {
                waitMs = static_cast<int>(ceil<milliseconds>(deadline - steady_clock::now()).count());
                if (waitMs <= 0) throw TimeoutException();
            }
            wakeUp.wait(waitMs);
        }
        return value;
    }

    // Waits up to timeoutMs (-1: no limit) until a value is queued, without
    // taking it; false when none came. For a single consumer.
    bool waitForValue(int timeoutMs) {
        while (this->seemsEmpty())
            if (!wakeUp.wait(timeoutMs)) return !this->seemsEmpty();
        return true;
    }

private:
    Conditional wakeUp;
    Locker consumerLocker;
};

// A fixed pool of Worker threads fed from a bounded queue of jobs by a
// dispatcher thread. A Job has isValid() and close() (dropping it unserved);
// a Worker has isBusy() and tryAssign(job, dispatcher, queue), takes further
// jobs from the queue while it finds some, and signals the dispatcher when it is idle again.
template <typename Job, typename Worker> class ThreadPool {
public:
    class PoolDispatcher : public Thread {
    public:
        explicit PoolDispatcher(ThreadPool& pool) : Thread(false), pool(pool) {}

    protected:
        // A job stays queued until a worker is idle, so that one waiting behind
        // busy workers is not overtaken by those the finishing workers take.
        void executeThread() override {
            while (!terminated()) {
                if (!pool.hasIdleWorker()) {
                    waitForWakeUp(retryMs);
                    continue;
                }
                if (pool.queue.waitForValue(-1)) pool.dispatchQueued(*this);
            }
        }

    private:
        // While every worker is busy the dispatcher looks again this often, or when one finishes.
        static constexpr int retryMs = 100;
        ThreadPool& pool;
    };

    ThreadPool(unsigned poolSize, unsigned queueLimit)
        : workers(poolSize), queueLimit(queueLimit), dispatcher(*this) {}
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool() { shutdown(); }

    unsigned size() const { return workers.size(); }
    Worker& operator[](unsigned index) { return workers[index]; }

    // Starts every worker in array order, then the dispatcher.
    void start() {
        if (dispatcher.isRunning()) return;
        for (Worker& worker : workers)
            worker.start();
        dispatcher.start();
    }

    // Hands a job to the first idle worker when nothing waits before it, which
    // saves waking the dispatcher for it, else queues it; false, with the job
    // left to the caller, when the queue is full.
    bool submit(Job& job) {
        if (queue.seemsEmpty() && !dispatching.load() && !dispatcher.terminated() &&
            handOver(job, dispatcher))
            return true;
        return queue.pushBelow(job, queueLimit);
    }
    // Whether a job submitted now would go to an idle worker at once: one is
    // idle and nothing waits before it. A hint, as workers finish and start meanwhile.
    bool hasWorkerFree() { return queue.seemsEmpty() && hasIdleWorker(); }

    // Stops the dispatcher first, so no worker gets a new job, drops the queued
    // jobs, then stops the workers, each after the job it is serving.
    void shutdown() {
        dispatcher.stop();
        queue.push(Job());
        dispatcher.stopAndWait();
        for (Job job; queue.tryPop(job);)
            job.close();
        for (Worker& worker : workers)
            worker.stop();
        for (Worker& worker : workers)
            worker.stopAndWait();
    }

private:
    bool hasIdleWorker() {
        for (Worker& worker : workers)
            if (!worker.isBusy()) return true;
        return false;
    }
    // The dispatcher's step: the first queued job to the first idle worker.
    // While it runs no producer hands a job over itself, so the worker seen
    // idle stays idle for it; a producer sees the flag once it sees the queue
    // emptied by the pop (a producer's own push comes after its own hand-over).
    void dispatchQueued(Thread& from) {
        dispatching.store(true);
        Job job;
        if (hasIdleWorker() && queue.tryPop(job) && job.isValid()) // else the wake-up entry of a shutdown
            handOver(job, from);
        dispatching.store(false);
    }
    // False when no worker was idle; the job is then left to the caller.
    bool handOver(Job& job, Thread& to) {
        for (Worker& worker : workers)
            if (!worker.isBusy() && worker.tryAssign(job, to, queue)) return true;
        return false;
    }

    FixedHeapArray<Worker> workers;
    BlockedQueue<Job> queue;
    const unsigned queueLimit;
    std::atomic<bool> dispatching{false};
    PoolDispatcher dispatcher;
};

// A worker that serves each connection it is handed with its own request processor.
template <typename Processor> class PoolThread : public Thread {
public:
    static constexpr int bufferSize = 10240;

    PoolThread() : Thread(false) {}

    Processor& getProcessor() { return processor; }
    // Whom a connection goes to whose answer the socket did not take at once;
    // set before the worker starts.
    void setHandBack(std::function<void(net::ClientConnection)> to) { handBack = std::move(to); }
    // Who reads a connection handed over before its request is complete: true
    // once it is, false when the reader took the connection. Set before the
    // worker starts; without it the processor reads the request itself.
    void setReceive(std::function<bool(net::ClientConnection&)> reader) { receive = std::move(reader); }

    bool isBusy() const { return busy.load(std::memory_order_acquire); }

    // Takes the connection when the worker is idle; false, with the connection
    // left to the caller, when it is busy. Busy is claimed first, so that of
    // the dispatcher and a producer only one hands over; the job is written before it is marked handed.
    bool tryAssign(net::ClientConnection& connection, Thread& from,
                   BlockedQueue<net::ClientConnection>& jobs) {
        bool idle = false;
        if (!busy.compare_exchange_strong(idle, true, std::memory_order_acquire)) return false;
        job = std::move(connection);
        dispatcher = &from;
        queue = &jobs;
        handed.store(true, std::memory_order_release);
        wakeUp();
        return true;
    }

protected:
    void executeThread() override {
        while (!terminated()) {
            waitForWakeUp(-1);
            if (!handed.load(std::memory_order_acquire)) continue;
            handed.store(false, std::memory_order_relaxed);
            do
                serve();
            while (takeQueued());
            // Once busy is clear the dispatcher may hand over the next job, and with it new pointers.
            Thread* const signalled = dispatcher;
            busy.store(false, std::memory_order_release);
            signalled->wakeUp();
        }
    }

private:
    // The next queued job, taken while the worker is still busy, which saves
    // waking a worker for it; none once the pool shuts down. An empty queue is
    // seen without its lock, which the listener and the dispatcher then have to themselves.
    bool takeQueued() {
        if (terminated() || dispatcher->terminated() || queue->seemsEmpty() || !queue->tryPop(job))
            return false;
        if (job.isValid()) return true;
        queue->push(std::move(job)); // the wake-up entry of a shutdown is the dispatcher's
        return false;
    }

    void serve() {
        try {
            if (receive && !job.requestComplete && !receive(job)) return;
            processor.attach(std::move(job), bufferSize);
            processor.handleRequest();
            if (handBack) {
                net::ClientConnection rest = processor.takeUnsent();
                if (rest.isValid()) handBack(std::move(rest));
            }
        } catch (const std::exception& error) {
            // A failed request ends like any other, its connection closed below, and is told.
            reportThreadError(*this, "failed a request", error.what());
        } catch (...) {
            reportThreadError(*this, "failed a request", "an exception of unknown type");
        }
        processor.close();
    }

    Processor processor;
    std::function<void(net::ClientConnection)> handBack;
    std::function<bool(net::ClientConnection&)> receive;
    // Handed over by handed: whoever claimed busy writes them, the worker
    // reads them once handed is set.
    net::ClientConnection job;
    Thread* dispatcher = nullptr;
    BlockedQueue<net::ClientConnection>* queue = nullptr;
    std::atomic<bool> busy{false};
    std::atomic<bool> handed{false};
};

} // namespace vesk
