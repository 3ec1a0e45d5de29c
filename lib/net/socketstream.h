#pragma once
// A stream buffer over one TCP socket that also carries the socket's own
// operations and remembers the last error; the host resolver for connect.

#include "core/errors.h"
#include "core/strings.h"

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>

namespace vesk::net {

// The code kept for an operation on a stream that is not connected; other codes are errno values.
inline constexpr int notConnectedError = 10057;
inline constexpr int defaultReceiveTimeoutMs = 10000;
inline constexpr int defaultAcceptTimeoutMs = 10000;
inline constexpr int defaultSendTimeoutMs = 10000;

// One accepted connection, moved into queues and workers.
struct ClientConnection {
    sockaddr_in peerAddress{};
    int socket = -1;
    std::uint16_t localPort = 0;
    // The bytes received so far; with requestComplete set they hold a whole
    // request, and the socket is not read again.
    std::string received;
    bool requestComplete = false;
    // When the listener accepted it (steady milliseconds): its request's time-outs count from here.
    std::int64_t acceptedAt = 0;
    // The part of the listener's budget for request bodies that this request's
    // body holds, given back with it.
    std::shared_ptr<const void> bodyShare;
    // The body of the answer the listener gives when it refuses the request.
    std::string refusalBody;

    bool isValid() const { return socket >= 0; }
    // Closes the socket of a connection that will not be served.
    void close();
};

// An event that wakes every wait on it once raised and stays raised: a server
// raises it to cut the waits of its listener and workers short when it stops.
class StopEvent {
public:
    StopEvent();
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;
    ~StopEvent();

    void raise();
    // The descriptor that becomes readable when the event is raised.
    int descriptor() const { return fd; }

private:
    int fd;
};

class SocketStreambuf : public std::basic_streambuf<char> {
public:
    SocketStreambuf();
    SocketStreambuf(const SocketStreambuf&) = delete;
    SocketStreambuf& operator=(const SocketStreambuf&) = delete;
    ~SocketStreambuf() override;

    // (Re)allocates the data area, halving the size while the allocation fails.
    void setBufferSize(int size);
    void resetBufferPointers();

    // Listens on all local addresses; port 0 takes a free one. Returns 0 or the error code.
    int listen(int port);
    // The port the listening socket is bound to, or 0.
    int listeningPort() const;
    // The socket, -1 when there is none.
    int descriptor() const { return connected ? socket : -1; }
    // Waits up to timeoutMs for a connection; an invalid connection after a
    // time-out, a failure, or when the stop event (if any) is raised.
    ClientConnection accept(int timeoutMs = defaultAcceptTimeoutMs);

    virtual int connect(const char* host, int port, int bufferSize);
    // 0, the error code, or -1 when not connected.
    virtual int send(const char* data, unsigned length);
    // Closes the socket if connected; returns the connection's lifetime in milliseconds.
    virtual int close();
    // Empty after success, else the message, a blank and the system's text.
    virtual STRING getLastErrorText();

    int getLastError() const { return lastError; }
    bool isConnected() const { return connected; }
    int getBufferSize() const { return bufferSize; }
    std::int64_t getConnectDuration() const { return connectDuration; }
    std::int64_t getSendTime() const { return sendTime; }
    std::int64_t getReceiveTime() const { return receiveTime; }

    // How long one receive waits for data (milliseconds, -1: no limit).
    void setReceiveTimeout(int ms) { receiveTimeoutMs = ms; }
    // A receive also ends when the stop event is raised.
    void setStopEvent(const StopEvent* event) { stopEvent = event; }
    // How long the sends of one connection may take together (milliseconds, -1: no limit);
    // a peer that does not take the data in time is given up with ETIMEDOUT.
    void setSendTimeout(int ms) { sendTimeoutMs = ms; }
    // Whether the last receive ended because the peer closed its side.
    bool peerClosed() const { return closedByPeer; }
    // With deferred sending, what the socket does not take at once is kept
    // instead of waited for, so that someone else can send it.
    void setDeferredSending(bool on) { deferSending = on; }
    // The kept data with the socket, which this stream gives up; an invalid
    // connection when everything was sent.
    ClientConnection takeUnsent();

protected:
    int underflow() override;
    int overflow(int c) override;
    int pbackfail(int c) override;
    int sync() override;

    // Makes an accepted socket this stream's connection.
    void attachSocket(int fd);
    // Ends every receive at the instant given in steady-clock milliseconds (0: no end).
    void setReceiveDeadline(std::int64_t at) { receiveDeadline = at; }
    // Sends no more, so the peer sees the end of the answer while its input is still read.
    void shutdownSending();

    // Incremented by the request reader for every character it takes.
    unsigned charactersTaken = 0;

private:
    char* dataArea() const { return buffer.get() + putBackRoom; }
    // How long the next receive may wait: the receive time-out, cut by the deadline.
    int receiveWaitMs() const;
    int receive();
    // Waits until the socket takes more data; false after the send deadline or a failure.
    bool waitUntilWritable();
    void setError(int code, const char* text);

    static constexpr int putBackRoom = 8;

    int socket = -1;
    bool connected = false;
    int bufferSize = 0;
    std::unique_ptr<char[]> buffer;
    int lastError = 0;
    STRING message;
    std::int64_t connectTime = 0;
    std::int64_t connectDuration = 0;
    std::int64_t sendTime = 0;
    std::int64_t receiveTime = 0;
    int receiveTimeoutMs = defaultReceiveTimeoutMs;
    std::int64_t receiveDeadline = 0;
    int sendTimeoutMs = -1;
    std::int64_t sendDeadline = 0; // set by the first send of a connection
    bool closedByPeer = false;
    bool deferSending = false;
    std::string unsent;
    const StopEvent* stopEvent = nullptr;
};

// The IPv4 address of a host name or dotted address; raises ResolverError.
sockaddr_in resolveHost(const char* host, int port);

// Milliseconds of the steady clock, the unit of every duration kept here.
std::int64_t steadyMilliseconds();

} // namespace vesk::net
