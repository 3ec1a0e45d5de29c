#pragma once
// A TCP server that runs a request processor class: a listener thread accepts
// connections and queues them, a dispatcher hands each to the first idle worker
// of a fixed pool, and the worker answers its request and closes the connection.
// A request that is not complete when its worker reads it goes back to the
// listener's readiness loop, which receives the rest and queues it again; while
// every worker is busy the listener reads new connections itself.

#include "core/strings.h"
#include "core/threads.h"
#include "net/connectionloop.h"
#include "net/httpserver.h"
#include "net/socketstream.h"
#include "net/threadpool.h"

#include <cstdint>
#include <functional>
#include <utility>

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
        void executeThread() override {
            ConnectionLoop loop(listenSocket.descriptor(), port, stopEvent, settings);
            ThreadPool<ClientConnection, PoolThread<Processor>> pool(static_cast<unsigned>(poolSize),
                                                                     settings.queueLimit);
            for (unsigned i = 0; i < pool.size(); ++i) {
                // A worker sends what the socket takes at once and leaves the rest to the loop.
                pool[i].setHandBack([&loop](ClientConnection rest) { loop.handBack(std::move(rest)); });
                pool[i].setReceive([&loop](ClientConnection& client) { return loop.receiveArrived(client); });
                Processor& processor = pool[i].getProcessor();
                processor.setDeferredSending(true);
                processor.setRequestTimeout(settings.requestTimeoutMs);
                processor.setSendTimeout(settings.sendTimeoutMs);
                processor.setMaxBodySize(settings.maxBodySize);
                processor.setStopEvent(&stopEvent);
                if (prepare) prepare(processor);
            }
            pool.start();
            loop.run([&pool](ClientConnection& client) { return pool.submit(client); },
                     [&pool] { return pool.hasWorkerFree(); });
            pool.shutdown();
        }

    private:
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
