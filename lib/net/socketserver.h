#pragma once
// A TCP server that runs a request processor class: listener threads accept
// connections and receive their requests in their readiness loops, queue each
// complete request, a dispatcher hands it to the first idle worker of a fixed
// pool, and the worker answers it and closes the connection.

#include "core/strings.h"
#include "core/threads.h"
#include "net/connectionloop.h"
#include "net/httpserver.h"
#include "net/socketstream.h"
#include "net/threadpool.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vesk::net {

template <typename Processor> class SocketServer {
public:
    // Gives each worker's processor what its handlers share, before the workers start.
    using Prepare = std::function<void(Processor&)>;

    class ListenerThread : public Thread {
    public:
        ListenerThread(int port, int poolSize, const ServerSettings& settings, Prepare prepare)
            : Thread(true), port(static_cast<std::uint16_t>(port)), poolSize(poolSize), settings(settings),
              prepare(std::move(prepare)) {}

        // Binds the listening socket; 0 or the error code, which the stream keeps.
        int listen() {
            const int error = listenSocket.listen(port);
            if (error == 0) port = static_cast<std::uint16_t>(listenSocket.listeningPort());
            return error;
        }
        // Cuts every wait of the listener and the workers short, then asks the thread to end.
        void requestStop() {
            stopEvent.raise();
            stop();
        }
        STRING getLastErrorText() { return listenSocket.getLastErrorText(); }
        std::uint16_t getPort() const { return port; }

    protected:
        // Runs the first listener's loop itself and each further one on a thread of its own.
        void executeThread() override {
            std::vector<std::unique_ptr<ConnectionLoop>> loops;
            for (unsigned i = 0; i < listenerShare(settings, 0).listeners; ++i)
                loops.push_back(std::make_unique<ConnectionLoop>(listenSocket.descriptor(), port, stopEvent,
                                                                 listenerShare(settings, i)));
            ThreadPool<ClientConnection, PoolThread<Processor>> pool(static_cast<unsigned>(poolSize),
                                                                     settings.queueLimit);
            for (unsigned i = 0; i < pool.size(); ++i) {
                // A worker sends what the socket takes at once and leaves the rest to a loop.
                ConnectionLoop& loop = *loops[i % loops.size()];
                pool[i].setHandBack([&loop](ClientConnection rest) { loop.handBack(std::move(rest)); });
                Processor& processor = pool[i].getProcessor();
                processor.setDeferredSending(true);
                processor.setRequestTimeout(settings.requestTimeoutMs);
                processor.setSendTimeout(settings.sendTimeoutMs);
                processor.setMaxBodySize(settings.maxBodySize);
                processor.setStopEvent(&stopEvent);
                if (prepare) prepare(processor);
            }
            pool.start();
            const ConnectionLoop::Submit submit = [&pool](ClientConnection& request) { return pool.submit(request); };
            std::vector<std::unique_ptr<LoopThread>> others;
            try {
                for (size_t i = 1; i < loops.size(); ++i) {
                    others.push_back(std::make_unique<LoopThread>(*loops[i], submit));
                    others.back()->start();
                }
                loops[0]->run(submit);
            } catch (...) {
                endLoops(others);
                throw;
            }
            endLoops(others);
            pool.shutdown();
        }

    private:
        class LoopThread final : public Thread {
        public:
            LoopThread(ConnectionLoop& loop, const ConnectionLoop::Submit& submit)
                : Thread(false), loop(loop), submit(submit) {}

        protected:
            void executeThread() override { loop.run(submit); }

        private:
            ConnectionLoop& loop;
            const ConnectionLoop::Submit& submit;
        };

        // A loop that ended on an error takes the others with it.
        void endLoops(const std::vector<std::unique_ptr<LoopThread>>& others) {
            stopEvent.raise();
            for (const auto& other : others)
                other->stopAndWait();
        }

        std::uint16_t port;
        const int poolSize;
        const ServerSettings settings;
        const Prepare prepare;
        StopEvent stopEvent;
        SocketStreambuf listenSocket;
    };

    // Stops a running server, then listens on port (0: a free one) and starts
    // the listener with a pool of poolSize workers. False when the listen failed.
    // The process's descriptor limit is raised as far as it goes, and the
    // server keeps half of it free for the rest of the program.
    bool start(int port, int poolSize, const ServerSettings& settings = {}, Prepare prepare = {}) {
        stop();
        listener = SharedObjectPointer<ListenerThread>(new ListenerThread(
            port, poolSize, withDescriptorReserve(settings, raiseDescriptorLimit()), std::move(prepare)));
        if (listener->listen() != 0) return false;
        listener->start();
        return true;
    }

    // Ends the listener, the dispatcher and the workers and waits for them; a
    // worker first finishes the request it is serving. Connections whose
    // request is not complete yet are closed unanswered.
    void stop() {
        if (!listener) return;
        listener->requestStop();
        listener->stopAndWait();
        listener = SharedObjectPointer<ListenerThread>();
    }

    bool isRunning() const { return listener && listener->isRunning(); }
    // Why the last start failed; empty when it did not.
    STRING getLastErrorText() const { return listener ? listener->getLastErrorText() : STRING(); }
    // The port served, or 0 when no server runs.
    int getPort() const { return isRunning() ? listener->getPort() : 0; }

private:
    SharedObjectPointer<ListenerThread> listener;
};

} // namespace vesk::net
