/*
 * Implements the socket stream buffer and its socket operations. Reading fills the data area
 * behind a small put-back room, using poll and a non-blocking recv that the receive time-out, the
 * receive deadline and the stop event can each cut short. Writing goes out in chunks and, when the
 * socket is full, either waits until the per-connection send deadline or, with deferred sending,
 * keeps the rest for takeUnsent to hand over with the socket. Each operation first clears
 * lastError and records its own failure there, together with the message that getLastErrorText
 * prefixes. connect and attachSocket start a fresh send deadline.
 */
#include "net/socketstream.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

namespace vesk::net {

namespace {

// One send call passes at most this many bytes (1 MiB); a longer buffer goes out in a loop of such
// chunks.
constexpr unsigned maxSendChunk = 0x100000;

// poll on a socket and, when given, the stop event; retried when a signal interrupts it.
// Returns the poll result; stopped tells whether the stop event is raised.
int pollSocket(int socket, const StopEvent* stopEvent, int timeoutMs, bool& stopped) {
    // Without a stop event the second slot holds -1, and count keeps poll to the first slot
    // anyway.
    pollfd fds[2] = {{socket, POLLIN, 0}, {stopEvent ? stopEvent->descriptor() : -1, POLLIN, 0}};
    const nfds_t count = stopEvent ? 2 : 1;
    int result;
    do {
        result = ::poll(fds, count, timeoutMs);
    } while (result < 0 && errno == EINTR);
    // A positive result can come from the socket alone, so stopped is true only when the second
    // slot itself reported POLLIN.
    stopped = result > 0 && count == 2 && (fds[1].revents & POLLIN);
    return result;
}

} // namespace

std::int64_t steadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ClientConnection::close() {
    if (socket >= 0) ::close(socket);
    socket = -1;
}

// Non-blocking, so that raise can never block on a write to a full counter.
StopEvent::StopEvent() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd < 0) {
        LibraryException failure("Event Creation Failed");
        failure.addCerror(errno);
        throw failure;
    }
}

StopEvent::~StopEvent() {
    ::close(fd);
}

void StopEvent::raise() {
    const std::uint64_t one = 1;
    // Nothing reads the counter, so it stays readable; a full counter is raised already.
    [[maybe_unused]] ssize_t written = ::write(fd, &one, sizeof one);
}

SocketStreambuf::SocketStreambuf() = default;

SocketStreambuf::~SocketStreambuf() {
    if (connected) close();
}

// Memory is reallocated only when there is no buffer or the size changes; each block has the
// put-back room in front and one spare byte. A failing 10240 retries with 5120, 2560 and so on,
// and a size of 0 or less leaves no buffer and bufferSize 0.
void SocketStreambuf::setBufferSize(int size) {
    if (!buffer || size != bufferSize) {
        buffer.reset();
        while (!buffer && size > 0) {
            buffer.reset(new (std::nothrow) char[static_cast<size_t>(size) + putBackRoom + 1]);
            if (!buffer) size >>= 1;
        }
        bufferSize = buffer ? size : 0;
    }
    resetBufferPointers();
}

void SocketStreambuf::resetBufferPointers() {
    if (buffer) {
        char* end = dataArea() + bufferSize;
        // An empty get area at the end makes the next read call underflow, while the whole data
        // area is free for output.
        setg(end, end, end);
        setp(dataArea(), end);
    } else {
        setg(nullptr, nullptr, nullptr);
        setp(nullptr, nullptr);
    }
}

void SocketStreambuf::setError(int code, const char* text) {
    lastError = code;
    message = text;
}

int SocketStreambuf::receiveWaitMs() const {
    // Example: a 10000 ms time-out with the deadline 3000 ms away waits 3000 ms. With a time-out
    // of -1 the time left is used, and a passed deadline gives 0, so poll only checks.
    if (receiveDeadline == 0) return receiveTimeoutMs;
    const std::int64_t left = std::max<std::int64_t>(receiveDeadline - steadyMilliseconds(), 0);
    return static_cast<int>(receiveTimeoutMs < 0 ? left : std::min<std::int64_t>(left, receiveTimeoutMs));
}

// Fills the data area from its start; the count received, 0 at the end of input.
int SocketStreambuf::receive() {
    // Past the deadline nothing is read, and underflow reports end of input.
    if (receiveDeadline != 0 && steadyMilliseconds() >= receiveDeadline) return 0;
    bool stopped = false;
    // A poll time-out or a raised stop event falls through to the non-blocking recv. With no data
    // that recv fails with EAGAIN and returns 0 without setting lastError.
    if (pollSocket(socket, stopEvent, receiveWaitMs(), stopped) < 0) {
        lastError = errno;
        return 0;
    }
    // Data that is there is still read while stopping or after a time-out; only the wait is cut short.
    ssize_t count;
    do {
        count = ::recv(socket, dataArea(), static_cast<size_t>(bufferSize), MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    // Only a recv of 0 bytes means the peer closed. A time-out also returns 0 but leaves
    // peerClosed false and lastError 0.
    closedByPeer = count == 0;
    if (count >= 0) return static_cast<int>(count);
    if (errno != EAGAIN && errno != EWOULDBLOCK) lastError = errno;
    return 0;
}

int SocketStreambuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // The wait is added to receiveTime even when nothing arrives.
    const std::int64_t started = steadyMilliseconds();
    lastError = 0;
    int received = 0;
    if (!connected)
        lastError = notConnectedError;
    else if (buffer)
        received = receive();
    if (lastError) message = "Receive failed";
    receiveTime += steadyMilliseconds() - started;
    if (received <= 0) return traits_type::eof();
    // The get area now covers exactly the bytes just received.
    setg(dataArea(), dataArea(), dataArea() + received);
    setp(dataArea(), dataArea() + received);
    return traits_type::to_int_type(*gptr());
}

int SocketStreambuf::overflow(int c) {
    // Flushing first resets the put area to the whole data area. Without a buffer both put
    // pointers are null and equal, so the character is refused with eof.
    sync();
    if (traits_type::eq_int_type(c, traits_type::eof()) || pptr() == epptr()) return traits_type::eof();
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

// Resetting the pointers also empties the get area, so bytes that were received but not yet read
// are dropped by a flush.
int SocketStreambuf::sync() {
    int result = 0;
    if (pptr() > pbase()) result = send(pbase(), static_cast<unsigned>(pptr() - pbase()));
    resetBufferPointers();
    return result;
}

// The character goes into the byte before gptr, which may reach into the put-back room. At the
// very start of the allocation nothing more can be put back.
int SocketStreambuf::pbackfail(int c) {
    if (!buffer || traits_type::eq_int_type(c, traits_type::eof()) || gptr() <= buffer.get())
        return traits_type::eof();
    char* at = gptr() - 1;
    *at = traits_type::to_char_type(c);
    setg(std::min(eback(), at), at, egptr());
    return c;
}

int SocketStreambuf::send(const char* data, unsigned length) {
    const std::int64_t started = steadyMilliseconds();
    lastError = 0;
    if (!connected) {
        lastError = notConnectedError;
        return -1;
    }
    // The deadline starts at the first send after connect or attachSocket, so sendTimeoutMs bounds
    // all sends of a connection together.
    if (sendDeadline == 0 && sendTimeoutMs >= 0) sendDeadline = started + sendTimeoutMs;
    // Once data is kept, later data is appended behind it so the order of bytes holds. Such a call
    // returns 0.
    if (!unsent.empty()) {
        unsent.append(data, length);
        return 0;
    }
    while (length > 0) {
        const ssize_t sent =
            ::send(socket, data, std::min(length, maxSendChunk), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            const bool full = errno == EAGAIN || errno == EWOULDBLOCK;
            // With deferral a full socket ends the call with the rest kept and lastError still 0.
            if (full && deferSending) {
                unsent.assign(data, length);
                break;
            }
            if (errno == EINTR || (full && waitUntilWritable())) continue;
            // After waitUntilWritable gives up, lastError already holds ETIMEDOUT, and this keeps
            // it from being overwritten by errno's EAGAIN.
            if (lastError == 0) lastError = errno;
            break;
        }
        data += sent;
        length -= static_cast<unsigned>(sent);
    }
    sendTime += steadyMilliseconds() - started;
    if (lastError) message = "Send failed";
    return lastError;
}

bool SocketStreambuf::waitUntilWritable() {
    // Without a send deadline the wait has no limit.
    int waitMs = -1;
    if (sendDeadline != 0) {
        const std::int64_t left = sendDeadline - steadyMilliseconds();
        if (left <= 0) {
            lastError = ETIMEDOUT;
            return false;
        }
        waitMs = static_cast<int>(left);
    }
    pollfd fd{socket, POLLOUT, 0};
    int result;
    do {
        result = ::poll(&fd, 1, waitMs);
    } while (result < 0 && errno == EINTR);
    if (result == 0) lastError = ETIMEDOUT;
    return result > 0;
}

int SocketStreambuf::connect(const char* host, int port, int size) {
    connectTime = connectDuration = steadyMilliseconds();
    lastError = 0;
    setBufferSize(size);
    // A host that cannot be resolved throws ResolverError from here, before any socket is created.
    const sockaddr_in address = resolveHost(host, port);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        lastError = errno;
    } else if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        lastError = errno;
        ::close(fd);
    } else {
        socket = fd;
        connected = true;
        // A new connection gets a new send deadline on its first send.
        sendDeadline = 0;
    }
    connectDuration = steadyMilliseconds() - connectTime;
    if (!connected) message = "Connect failed";
    return lastError;
}

int SocketStreambuf::close() {
    // Kept unsent data is discarded together with the connection.
    unsent = std::string();
    if (connected) {
        ::close(socket);
        socket = -1;
        connected = false;
    }
    // connectTime, which held the start, now becomes the time from then until this close.
    connectTime = steadyMilliseconds() - connectTime;
    return static_cast<int>(connectTime);
}

void SocketStreambuf::attachSocket(int fd) {
    socket = fd;
    connected = fd >= 0;
    sendDeadline = 0;
    closedByPeer = false;
    unsent.clear();
}

ClientConnection SocketStreambuf::takeUnsent() {
    // The socket passes to the returned connection, and this stream no longer closes it. The
    // connection's other fields keep their defaults.
    ClientConnection rest;
    if (!connected || unsent.empty()) return rest;
    rest.socket = socket;
    rest.received = std::move(unsent);
    unsent = std::string();
    socket = -1;
    connected = false;
    return rest;
}

void SocketStreambuf::shutdownSending() {
    if (connected) ::shutdown(socket, SHUT_WR);
}

STRING SocketStreambuf::getLastErrorText() {
    if (lastError == 0) return STRING();
    // notConnectedError is not an errno value, so its text is taken from ENOTCONN.
    return message + " " + systemErrorText(lastError == notConnectedError ? ENOTCONN : lastError);
}

int SocketStreambuf::listen(int port) {
    lastError = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        setError(errno, "Listen failed");
        return lastError;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const int on = 1;
    // SO_REUSEADDR lets the port be bound again while older connections on it are still in
    // TIME_WAIT.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        setError(errno, "Listen failed");
        ::close(fd);
        return lastError;
    }
    socket = fd;
    connected = true;
    return 0;
}

int SocketStreambuf::listeningPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // Returns 0 when not listening or when getsockname fails.
    if (!connected || ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

ClientConnection SocketStreambuf::accept(int timeoutMs) {
    ClientConnection connection;
    if (!connected) return connection;
    bool stopped = false;
    // A time-out, a poll failure and a raised stop event each give an invalid connection. A raised
    // stop event wins even when a connection is waiting.
    if (pollSocket(socket, stopEvent, timeoutMs, stopped) <= 0 || stopped) return connection;
    socklen_t length = sizeof connection.peerAddress;
    const int fd =
        ::accept4(socket, reinterpret_cast<sockaddr*>(&connection.peerAddress), &length, SOCK_CLOEXEC);
    connection.socket = fd < 0 ? -1 : fd;
    return connection;
}

sockaddr_in resolveHost(const char* host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // A dotted IPv4 address is used as it is, without a lookup.
    if (host && ::inet_pton(AF_INET, host, &address.sin_addr) == 1) return address;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A null host skips the lookup with EAI_NONAME and so always throws.
    const int result = host ? ::getaddrinfo(host, nullptr, &hints, &found) : EAI_NONAME;
    if (result == 0) {
        // Only the first IPv4 result of the lookup is used.
        address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
        return address;
    }
    ResolverError failure;
    failure.addErrorText(host ? host : "");
    // errno is meaningful only for EAI_SYSTEM, so only then is it added.
    if (result == EAI_SYSTEM && errno != 0) failure.addCerror(errno);
    throw failure;
}

} // namespace vesk::net
