#pragma once
// The listener's readiness loop: one thread watches every open connection of
// the server. It accepts connections and receives each request while it
// arrives, so that a worker never waits long for a client: a new connection
// goes unread to a worker that is idle, which waits a moment for the request
// and gives back one not complete by then. The loop answers requests that are
// refused or cut off by their time-out itself, and sends what a worker could
// not send at once, each send within its deadline.

#include "net/httpserver.h"
#include "net/socketstream.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vesk::net {

struct ServerSettings {
    // From the connect to the end of the request head.
    int headTimeoutMs = defaultReceiveTimeoutMs;
    // From the connect to the end of the whole request.
    int requestTimeoutMs = defaultRequestTimeoutMs;
    // For sending the whole answer.
    int sendTimeoutMs = defaultSendTimeoutMs;
    // Complete requests waiting for a worker; past it a request's connection is closed unanswered.
    unsigned queueLimit = 1024;
    // Connections the listener holds while their requests arrive; a new one
    // past it closes the one that has waited longest.
    unsigned maxConnections = 1024;
    unsigned maxBodySize = HTTPserverBase::defaultMaxBodySize;
    // Bytes that the bodies of the requests being received or waiting for a
    // worker may hold together; a body announced past it is refused with 503.
    size_t bodyBudget = size_t{64} << 20;
    // Looked at as soon as a request's head is in, before its body is taken:
    // 0 lets the request go on, else the status it is refused with at once,
    // with its answer's body. Called on the listener's and the workers'
    // threads; it must not wait.
    std::function<int(const HTTPserverBase::HTTPserverRequest& head, const sockaddr_in& peer,
                      std::string& body)>
        headCheck;
};

// What the request bodies held take of a budget of bytes, for any thread.
class BodyBudget {
public:
    explicit BodyBudget(size_t bytes) : limit(bytes), used(std::make_shared<std::atomic<size_t>>(0)) {}
    // A share of bytes, given back when its last copy goes; empty when the budget has no room for it.
    std::shared_ptr<const void> take(size_t bytes);
    size_t held() const { return used->load(); }

private:
    const size_t limit;
    // Shared with the shares, which may outlive the budget.
    std::shared_ptr<std::atomic<size_t>> used;
};

// Raises the process's soft limit of open descriptors to its hard limit; the soft limit then.
unsigned raiseDescriptorLimit();
// The settings with the connections the listener holds and the requests that
// wait for a worker capped at a quarter of the descriptor limit each, so that
// half of the process's descriptors are always left to the rest of the program.
ServerSettings withDescriptorReserve(ServerSettings settings, unsigned descriptorLimit);

class ConnectionLoop {
public:
    // Takes a connection for the workers; false when there is no room for it.
    using Submit = std::function<bool(ClientConnection&)>;
    // Whether a connection submitted now goes to an idle worker at once.
    using WorkerFree = std::function<bool()>;

    ConnectionLoop(int listenSocket, std::uint16_t port, const StopEvent& stop,
                   const ServerSettings& settings);
    ConnectionLoop(const ConnectionLoop&) = delete;
    ConnectionLoop& operator=(const ConnectionLoop&) = delete;
    // Closes every connection still held.
    ~ConnectionLoop();

    // Serves until the stop event is raised.
    void run(const Submit& submit, const WorkerFree& workerFree);
    // Called by a worker for a connection it got unread: waits a moment for
    // the first bytes and reads what has arrived. True once the request is
    // complete; otherwise the loop has taken the connection, to receive the
    // rest or to refuse it, or it is closed.
    bool receiveArrived(ClientConnection& client);
    // Takes back a served connection whose answer (in received) was not sent
    // whole; called by the workers, also after run has ended.
    void handBack(ClientConnection connection);

private:
    struct Connection;
    enum class Phase { reading, writing, draining };

    // A connection a worker gave back: with status 0 its request was served
    // and received holds the rest of the answer; else the reader that read the
    // bytes received so far, and its status for them.
    struct Returned {
        ClientConnection client;
        RequestReader reader;
        int status;
    };

    void watch(Connection& connection, std::uint32_t events);
    // Accepts the connections waiting, up to a batch; reads what they sent
    // unless a worker is idle to read it.
    void accept(const Submit& submit, const WorkerFree& workerFree);
    // Holds a connection whose request is not complete: watched while more is to come, else refused.
    void holdReading(ClientConnection client, RequestReader reader, int status);
    void receive(Connection& connection, const Submit& submit);
    // Reads what the client has sent so far: 0 once the request is complete,
    // RequestReader::needMore while more is to come, peerGone when the client
    // left without a byte or the socket failed, else the status refusing it.
    int readInput(ClientConnection& client, RequestReader& reader);
    // Once the head is in: 0 when the request may go on and its body has its
    // share of the budget, else the status refusing it.
    int admitBody(ClientConnection& client, const RequestReader& reader);
    static constexpr int peerGone = -2;
    // Gives a connection to the workers; closed unanswered when there is no room.
    static void hand(ClientConnection& client, const Submit& submit);
    void giveBack(Returned returned);
    void answer(Connection& connection, int status);
    void startWriting(Connection& connection, bool drainAfter);
    void write(Connection& connection);
    void drain(Connection& connection);
    void takeHandedBack();
    void expire();
    // Closes the connection still reading its request that came first; false when there is none.
    bool closeOldestReading();
    // Whether the loop may hold one more connection, after closing the oldest one still reading if it must.
    bool makeRoom();
    void setDeadline(Connection& connection, std::int64_t at);
    void setReadingDeadline(Connection& connection);
    void close(Connection& connection);

    const int listenSocket;
    const std::uint16_t port;
    const StopEvent& stop;
    const ServerSettings settings;
    int poller;
    int wakeEvent;
    // By key, which grows with each connection, so the first is the oldest.
    std::map<std::uint64_t, std::unique_ptr<Connection>> connections;
    std::int64_t nextExpiry;
    std::uint64_t nextKey;
    std::int64_t acceptPausedUntil = 0;

    BodyBudget bodies;

    // The rest is the loop thread's own; workers reach the loop only through these.
    std::mutex handedBackMutex;
    std::vector<Returned> handedBack; // guarded by handedBackMutex
};

} // namespace vesk::net
