#include "net/connectionloop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace vesk::net {

namespace {

// Epoll keys of the descriptors that are no connection.
constexpr std::uint64_t stopKey = 0;
constexpr std::uint64_t listenKey = 1;
constexpr std::uint64_t wakeKey = 2;
constexpr std::uint64_t noDeadline = INT64_MAX;
// How long the rest of a refused request is read and dropped, so that the
// close does not reset the connection before the client has read the answer.
constexpr int drainMs = 2000;
// How long accepting pauses when the process has no descriptor left.
constexpr int acceptPauseMs = 100;
constexpr int maxEvents = 64;
// How long a worker that got a connection unread waits for its first bytes.
// Most clients send their request just after the connect; the rest are given
// back to the loop, so that a silent client holds a worker this long at most.
constexpr int firstBytesWaitMs = 1;

} // namespace

struct ConnectionLoop::Connection {
    Connection(std::uint64_t key, ClientConnection client, RequestReader reader)
        : key(key), client(std::move(client)), reader(std::move(reader)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { client.close(); }

    const std::uint64_t key;
    ClientConnection client; // received holds the request while it is read
    RequestReader reader;    // finds the request's end; the worker reads the request itself
    Phase phase = Phase::reading;
    bool watched = false; // added to the poller
    std::string unsent;
    size_t sent = 0;
    bool drainAfter = false;
    std::int64_t deadline = 0;
};

ConnectionLoop::ConnectionLoop(int listenSocket, std::uint16_t port, const StopEvent& stop,
                               const ServerSettings& settings)
    : listenSocket(listenSocket), port(port), stop(stop), settings(settings),
      poller(::epoll_create1(EPOLL_CLOEXEC)), wakeEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      nextExpiry(noDeadline), nextKey(wakeKey + 1), bodies(settings.bodyBudget) {
    if (poller < 0 || wakeEvent < 0) {
        LibraryException failure("Event Creation Failed");
        failure.addCerror(errno);
        if (poller >= 0) ::close(poller);
        if (wakeEvent >= 0) ::close(wakeEvent);
        throw failure;
    }
    ::fcntl(listenSocket, F_SETFL, ::fcntl(listenSocket, F_GETFL) | O_NONBLOCK);
    auto add = [this](int fd, std::uint64_t key) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = key;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
    };
    add(stop.descriptor(), stopKey);
    add(listenSocket, listenKey);
    add(wakeEvent, wakeKey);
}

ConnectionLoop::~ConnectionLoop() {
    connections.clear();
    for (Returned& returned : handedBack)
        returned.client.close();
    ::close(poller);
    ::close(wakeEvent);
}

void ConnectionLoop::run(const Submit& submit, const WorkerFree& workerFree) {
    epoll_event events[maxEvents];
    for (;;) {
        if (steadyMilliseconds() >= nextExpiry) expire();
        const std::int64_t wait = nextExpiry == noDeadline ? -1 : nextExpiry - steadyMilliseconds();
        const int count =
            ::epoll_wait(poller, events, maxEvents,
                         static_cast<int>(std::clamp<std::int64_t>(wait, wait < 0 ? -1 : 0, INT_MAX)));
        if (count < 0 && errno != EINTR) return;
        for (int i = 0; i < count; ++i) {
            const std::uint64_t key = events[i].data.u64;
            if (key == stopKey) return;
            if (key == listenKey) {
                accept(submit, workerFree);
            } else if (key == wakeKey) {
                takeHandedBack();
            } else {
                const auto found = connections.find(key);
                if (found == connections.end()) continue; // closed by an earlier event of this round
                Connection& connection = *found->second;
                if (connection.phase == Phase::reading)
                    receive(connection, submit);
                else if (connection.phase == Phase::writing)
                    write(connection);
                else
                    drain(connection);
            }
        }
    }
}

// Mostly the request is there already, so it is read before any wait for it.
bool ConnectionLoop::receiveArrived(ClientConnection& client) {
    RequestReader reader(settings.maxBodySize, false);
    int status = readInput(client, reader);
    if (status == RequestReader::needMore && client.received.empty()) {
        pollfd ready{client.socket, POLLIN, 0};
        ::poll(&ready, 1, firstBytesWaitMs);
        status = readInput(client, reader);
    }
    if (status == 0) {
        client.requestComplete = true;
        return true;
    }
    if (status == peerGone)
        client.close();
    else
        giveBack({std::move(client), std::move(reader), status});
    return false;
}

void ConnectionLoop::handBack(ClientConnection connection) {
    giveBack({std::move(connection), RequestReader(settings.maxBodySize, false), 0});
}

void ConnectionLoop::giveBack(Returned returned) {
    {
        std::lock_guard lock(handedBackMutex);
        handedBack.push_back(std::move(returned));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeEvent, &one, sizeof one);
}

// A connection that fails to be added is still ended by its deadline. One
// handed to a worker after the loop had watched it is still registered, disarmed.
void ConnectionLoop::watch(Connection& connection, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = connection.key;
    const int fd = connection.client.socket;
    if (::epoll_ctl(poller, connection.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) != 0 &&
        errno == EEXIST)
        ::epoll_ctl(poller, EPOLL_CTL_MOD, fd, &event);
    connection.watched = true;
}

unsigned raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, UINT_MAX));
}

ServerSettings withDescriptorReserve(ServerSettings settings, unsigned descriptorLimit) {
    const unsigned quarter = std::max(descriptorLimit / 4, 1u);
    settings.maxConnections = std::min(settings.maxConnections, quarter);
    settings.queueLimit = std::min(settings.queueLimit, quarter);
    return settings;
}

bool ConnectionLoop::closeOldestReading() {
    for (auto& [key, connection] : connections)
        if (connection->phase == Phase::reading) {
            close(*connection);
            return true;
        }
    return false;
}

bool ConnectionLoop::makeRoom() {
    return connections.size() < settings.maxConnections || closeOldestReading();
}

void ConnectionLoop::accept(const Submit& submit, const WorkerFree& workerFree) {
    // A batch at a time: while clients keep connecting, the connections whose
    // requests are still arriving get their turn between the batches.
    for (int batch = 0; batch < maxEvents; ++batch) {
        // Room for the new one first: a client that holds connections open
        // without sending loses its oldest, never the descriptors of the program.
        if (!makeRoom()) return;
        ClientConnection client;
        socklen_t length = sizeof client.peerAddress;
        client.socket = ::accept4(listenSocket, reinterpret_cast<sockaddr*>(&client.peerAddress), &length,
                                  SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client.socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if ((errno == EMFILE || errno == ENFILE) && closeOldestReading()) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The listener stays readable; it is looked at again after a pause.
                epoll_event event{};
                event.data.u64 = listenKey;
                ::epoll_ctl(poller, EPOLL_CTL_MOD, listenSocket, &event);
                acceptPausedUntil = steadyMilliseconds() + acceptPauseMs;
                nextExpiry = std::min(nextExpiry, acceptPausedUntil);
            }
            return;
        }
        client.localPort = port;
        client.acceptedAt = steadyMilliseconds();
        // An idle worker reads the request itself, beside the listener's accepts.
        if (workerFree()) {
            hand(client, submit);
            continue;
        }
        // A client sends its request as soon as it is connected, so it is mostly
        // here already; only a connection still waiting for it is held and watched.
        RequestReader reader(settings.maxBodySize, false);
        const int status = readInput(client, reader);
        if (status == 0) {
            client.requestComplete = true;
            hand(client, submit);
        } else if (status == peerGone) {
            client.close();
        } else {
            holdReading(std::move(client), std::move(reader), status);
        }
    }
}

void ConnectionLoop::holdReading(ClientConnection client, RequestReader reader, int status) {
    const std::uint64_t key = nextKey++;
    auto held = std::make_unique<Connection>(key, std::move(client), std::move(reader));
    Connection& connection = *connections.emplace(key, std::move(held)).first->second;
    setReadingDeadline(connection);
    if (status == RequestReader::needMore)
        watch(connection, EPOLLIN | EPOLLONESHOT);
    else
        answer(connection, status);
}

// The registration is one-shot: an event disarms it, so a connection handed to
// a worker needs no removal and wakes the loop no more.
void ConnectionLoop::receive(Connection& connection, const Submit& submit) {
    const int status = readInput(connection.client, connection.reader);
    if (status == RequestReader::needMore) {
        setReadingDeadline(connection);
        watch(connection, EPOLLIN | EPOLLONESHOT);
        return;
    }
    if (status == peerGone) {
        close(connection);
        return;
    }
    if (status != 0) {
        answer(connection, status);
        return;
    }
    ClientConnection request = std::move(connection.client);
    connection.client.socket = -1;
    close(connection);
    request.requestComplete = true;
    hand(request, submit);
}

int ConnectionLoop::readInput(ClientConnection& client, RequestReader& reader) {
    char chunk[16384];
    std::string& received = client.received;
    for (;;) {
        const ssize_t got = ::recv(client.socket, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return RequestReader::needMore;
        if (got < 0 || (got == 0 && received.empty())) return peerGone;
        if (got == 0) return RequestReader::cutOff(false);
        const bool headWasRead = reader.headRead();
        received.append(chunk, static_cast<size_t>(got));
        int status = reader.read(received.data(), received.size());
        if (!headWasRead && reader.headRead() && (status == 0 || status == RequestReader::needMore)) {
            const int refusal = admitBody(client, reader);
            if (refusal != 0) return refusal;
        }
        if (status != RequestReader::needMore) return status;
        // A client that waits for it has sent nothing more; its socket takes these few bytes at once.
        if (!headWasRead && reader.expectsContinue())
            ::send(client.socket, continueAnswer, sizeof continueAnswer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

int ConnectionLoop::admitBody(ClientConnection& client, const RequestReader& reader) {
    if (settings.headCheck) {
        const int refusal = settings.headCheck(reader.request, client.peerAddress, client.refusalBody);
        if (refusal != 0) return refusal;
    }
    const size_t length = reader.bodySize();
    if (length == 0) return 0;
    client.bodyShare = bodies.take(length);
    return client.bodyShare ? 0 : 503;
}

std::shared_ptr<const void> BodyBudget::take(size_t bytes) {
    size_t now = used->load();
    do
        if (bytes > limit || now > limit - bytes) return nullptr;
    while (!used->compare_exchange_weak(now, now + bytes));
    const std::shared_ptr<std::atomic<size_t>> counter = used;
    return std::shared_ptr<const void>(counter.get(), [counter, bytes](const void*) { *counter -= bytes; });
}

void ConnectionLoop::hand(ClientConnection& client, const Submit& submit) {
    if (!submit(client)) client.close();
}

void ConnectionLoop::answer(Connection& connection, int status) {
    HTTPserverResponse response;
    response.status = status;
    // The loop refuses with 503 only for a moment: no room for the body, or a client's delay.
    if (status == 503) response.retryAfter = 1;
    const std::string& body = connection.client.refusalBody;
    response.body.addElements(body.data(), static_cast<unsigned>(body.size()));
    connection.unsent.clear();
    response.writeResponse(connection.unsent, response.body);
    connection.client.received = std::string();
    connection.client.refusalBody = std::string();
    connection.client.bodyShare.reset();
    startWriting(connection, true);
}

void ConnectionLoop::startWriting(Connection& connection, bool drainAfter) {
    connection.phase = Phase::writing;
    connection.drainAfter = drainAfter;
    connection.sent = 0;
    setDeadline(connection, steadyMilliseconds() + settings.sendTimeoutMs);
    watch(connection, EPOLLOUT);
    write(connection);
}

void ConnectionLoop::write(Connection& connection) {
    const int fd = connection.client.socket;
    while (connection.sent < connection.unsent.size()) {
        const ssize_t sent = ::send(fd, connection.unsent.data() + connection.sent,
                                    connection.unsent.size() - connection.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (sent <= 0) {
            close(connection);
            return;
        }
        connection.sent += static_cast<size_t>(sent);
    }
    if (!connection.drainAfter) {
        close(connection);
        return;
    }
    std::string().swap(connection.unsent);
    ::shutdown(fd, SHUT_WR);
    connection.phase = Phase::draining;
    setDeadline(connection, steadyMilliseconds() + drainMs);
    watch(connection, EPOLLIN);
}

void ConnectionLoop::drain(Connection& connection) {
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::recv(connection.client.socket, chunk, sizeof chunk, 0);
        if (got > 0 || (got < 0 && errno == EINTR)) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        close(connection);
        return;
    }
}

void ConnectionLoop::takeHandedBack() {
    std::uint64_t count;
    [[maybe_unused]] const ssize_t got = ::read(wakeEvent, &count, sizeof count);
    std::vector<Returned> taken;
    {
        std::lock_guard lock(handedBackMutex);
        taken.swap(handedBack);
    }
    for (Returned& returned : taken) {
        if (returned.status != 0) {
            if (makeRoom())
                holdReading(std::move(returned.client), std::move(returned.reader), returned.status);
            else
                returned.client.close();
            continue;
        }
        const std::uint64_t key = nextKey++;
        auto connection =
            std::make_unique<Connection>(key, std::move(returned.client), std::move(returned.reader));
        connection->unsent = std::move(connection->client.received);
        Connection& added = *connections.emplace(key, std::move(connection)).first->second;
        startWriting(added, false);
    }
}

// Ends what has run out of time: a request not received in time is answered
// 408, an answer not taken in time and a drain are given up.
void ConnectionLoop::expire() {
    const std::int64_t now = steadyMilliseconds();
    nextExpiry = noDeadline;
    if (acceptPausedUntil != 0) {
        if (now >= acceptPausedUntil) {
            acceptPausedUntil = 0;
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = listenKey;
            ::epoll_ctl(poller, EPOLL_CTL_MOD, listenSocket, &event);
        } else {
            nextExpiry = acceptPausedUntil;
        }
    }
    std::vector<std::uint64_t> due;
    for (const auto& [key, connection] : connections) {
        if (connection->deadline <= now)
            due.push_back(key);
        else
            nextExpiry = std::min(nextExpiry, connection->deadline);
    }
    for (const std::uint64_t key : due) {
        Connection& connection = *connections.at(key);
        if (connection.phase == Phase::reading)
            answer(connection, requestTimeoutStatus);
        else
            close(connection);
    }
}

void ConnectionLoop::setDeadline(Connection& connection, std::int64_t at) {
    connection.deadline = at;
    nextExpiry = std::min(nextExpiry, at);
}

// The head must be in within its time of the accept, the whole request within its own.
void ConnectionLoop::setReadingDeadline(Connection& connection) {
    const int allowed = connection.reader.headRead() ? settings.requestTimeoutMs : settings.headTimeoutMs;
    setDeadline(connection, connection.client.acceptedAt + allowed);
}

void ConnectionLoop::close(Connection& connection) {
    connections.erase(connection.key);
}

} // namespace vesk::net
