/*
 * Tests a stream buffer that reads from and writes to a socket. They cover how its data area is
 * laid out, how input ends, error codes with their text, sending, time-outs, deferred sending,
 * listening and connecting, stop events and host resolution. TestStream makes the protected
 * pointers and underflow reachable. connectPair joins it to a peer descriptor through a Unix
 * socket pair, and loopbackPair builds a real TCP connection where a reset is needed. Each test
 * closes the peer end it gets back.
 */
#include "net/socketstream.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

using namespace vesk;
using namespace vesk::net;
using namespace std::chrono_literals;

namespace {

// Opens the protected side of the stream buffer for the tests.
class TestStream : public SocketStreambuf {
public:
    using SocketStreambuf::attachSocket;
    using SocketStreambuf::eback;
    using SocketStreambuf::egptr;
    using SocketStreambuf::epptr;
    using SocketStreambuf::gptr;
    using SocketStreambuf::pbase;
    using SocketStreambuf::pptr;
    using SocketStreambuf::underflow;

    // Reads one character at a time with sbumpc, which calls underflow whenever the get area runs
    // out. So it returns everything received until the stream reports end of input, whether by
    // peer shutdown, time-out or error.
    std::string readAll() {
        std::string text;
        for (int c; (c = sbumpc()) != traits_type::eof();)
            text += static_cast<char>(c);
        return text;
    }
};

// A stream connected to the returned peer descriptor through a socket pair.
int connectPair(TestStream& stream, int bufferSize) {
    int ends[2];
    // Returns -1 without touching the stream if the pair cannot be made. The buffer size is set
    // before the socket is attached, so the first receive already uses it.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    stream.setBufferSize(bufferSize);
    stream.attachSocket(ends[1]);
    return ends[0];
}

// Counts this process's open descriptors on Linux. The descriptor held by the iteration itself is
// counted in every call alike, so two counts can still be compared.
int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A TCP connection over loopback: the server's accepted socket and the client's.
struct LoopbackPair {
    int server = -1;
    int client = -1;
};

// Port 0 lets the system pick a free port. The listener is destroyed on return, leaving only the
// two connected sockets. If listen fails, both fields stay -1, which callers check through server.
LoopbackPair loopbackPair() {
    SocketStreambuf listener;
    LoopbackPair pair;
    if (listener.listen(0) != 0) return pair;
    pair.client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = resolveHost("127.0.0.1", listener.listeningPort());
    ::connect(pair.client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    pair.server = listener.accept(1000).socket;
    return pair;
}

// An sgetc first forces a receive, so there are pointers to reset. Setting the same size keeps the
// data area but empties the get area, with gptr and egptr both at its end (pbase + 16). A new size
// of 32 gives a 32-byte put area.
TEST(SocketStream, SameBufferSizeKeepsTheBufferAndResetsThePointers) {
    TestStream stream;
    const int peer = connectPair(stream, 16);
    ::send(peer, "abc", 3, 0);
    ASSERT_EQ(stream.sgetc(), 'a');
    char* const dataArea = stream.pbase();
    stream.setBufferSize(16);
    EXPECT_EQ(stream.pbase(), dataArea);
    EXPECT_EQ(stream.epptr(), dataArea + 16);
    EXPECT_EQ(stream.gptr(), stream.egptr()) << "the get area is empty after a reset";
    EXPECT_EQ(stream.gptr(), dataArea + 16);
    stream.setBufferSize(32);
    EXPECT_EQ(stream.getBufferSize(), 32);
    EXPECT_EQ(stream.epptr() - stream.pbase(), 32);
    ::close(peer);
}

// With a buffer of 4 and 10 bytes sent, each receive takes at most 4 bytes (4, 4, then 2). The
// received span serves as both the get and the put area. The peer's shutdown then gives EOF with
// no error.
TEST(SocketStream, ReceivesIntoTheDataAreaInPiecesOfTheBufferSize) {
    TestStream stream;
    const int peer = connectPair(stream, 4);
    ::send(peer, "0123456789", 10, 0);
    ::shutdown(peer, SHUT_WR);
    ASSERT_EQ(stream.sgetc(), '0');
    EXPECT_EQ(stream.egptr() - stream.gptr(), 4);
    EXPECT_EQ(stream.pbase(), stream.gptr()) << "the put area is the received span";
    EXPECT_EQ(stream.epptr(), stream.egptr());
    EXPECT_EQ(stream.readAll(), "0123456789");
    EXPECT_EQ(stream.getLastError(), 0);
    ::close(peer);
}

// Both a 20-unit receive time-out with no data and an orderly peer shutdown end input as EOF with
// error 0 and empty text, so EOF alone does not tell them apart.
TEST(SocketStream, InputEnds) {
    struct Case {
        const char* name;
        bool peerCloses;
    };
    for (const Case& c : {Case{"quiet peer", false}, Case{"peer closes", true}}) {
        SCOPED_TRACE(c.name);
        TestStream stream;
        stream.setReceiveTimeout(20);
        const int peer = connectPair(stream, 64);
        if (c.peerCloses) ::shutdown(peer, SHUT_WR);
        EXPECT_EQ(stream.underflow(), EOF);
        EXPECT_EQ(stream.getLastError(), 0);
        EXPECT_EQ(stream.getLastErrorText(), "");
        ::close(peer);
    }
}

TEST(SocketStream, ReceiveErrorEndsInputWithItsText) {
    LoopbackPair pair = loopbackPair();
    ASSERT_GE(pair.server, 0);
    // SO_LINGER on with a zero time makes close send a reset, so the server's receive fails with
    // ECONNRESET. The text is "Receive failed " followed by the system message.
    const linger reset{1, 0};
    ::setsockopt(pair.client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(pair.client);
    TestStream stream;
    stream.setBufferSize(64);
    stream.attachSocket(pair.server);
    EXPECT_EQ(stream.underflow(), EOF);
    EXPECT_EQ(stream.getLastError(), ECONNRESET);
    EXPECT_EQ(stream.getLastErrorText(), "Receive failed Connection reset by peer");
}

// With no socket attached, send returns -1 while underflow returns EOF and records
// notConnectedError. close still returns a non-negative value, and accept yields socket -1.
TEST(SocketStream, OperationsOnAStreamThatIsNotConnected) {
    TestStream stream;
    stream.setBufferSize(64);
    EXPECT_EQ(stream.send("x", 1), -1);
    EXPECT_EQ(stream.getLastError(), notConnectedError);
    EXPECT_EQ(stream.underflow(), EOF);
    EXPECT_EQ(stream.getLastError(), notConnectedError);
    EXPECT_EQ(stream.getLastErrorText(), "Receive failed Transport endpoint is not connected");
    EXPECT_GE(stream.close(), 0);
    EXPECT_EQ(stream.accept(0).socket, -1);
}

TEST(SocketStream, SendsEverythingOfALargeBlock) {
    TestStream stream;
    const int peer = connectPair(stream, 64);
    // Three MiB plus 5 bytes is far more than the socket buffers hold, so send must keep writing
    // after partial writes. The reader runs on its own thread so the writer is not blocked
    // forever.
    const std::string block(3 * 1024 * 1024 + 5, 'z');
    std::future<size_t> received = std::async(std::launch::async, [peer] {
        size_t total = 0;
        char chunk[65536];
        for (ssize_t got; (got = ::recv(peer, chunk, sizeof chunk, 0)) > 0;)
            total += static_cast<size_t>(got);
        return total;
    });
    EXPECT_EQ(stream.send(block.data(), static_cast<unsigned>(block.size())), 0);
    // Closing makes the peer's recv return 0, which ends the reader's loop and lets received.get()
    // return.
    stream.close();
    EXPECT_EQ(received.get(), block.size());
    ::close(peer);
}

TEST(SocketStream, SendToAPeerThatDoesNotReadEndsAtTheDeadline) {
    TestStream stream;
    const int peer = connectPair(stream, 16);
    stream.setSendTimeout(100);
    // 8 MiB to a peer that never reads fills the socket. With a send time-out of 100, send gives
    // up and returns ETIMEDOUT.
    const std::string block(8 << 20, 'x');
    EXPECT_EQ(stream.send(block.data(), static_cast<unsigned>(block.size())), ETIMEDOUT);
    EXPECT_EQ(stream.getLastErrorText(), "Send failed Connection timed out");
    ::close(peer);
}

TEST(SocketStream, DeferredSendingKeepsWhatTheSocketDoesNotTake) {
    TestStream stream;
    const int peer = connectPair(stream, 16);
    // In deferred mode, send returns 0 although the peer reads nothing. takeUnsent then hands back
    // the bytes the socket did not take, in received, and leaves the stream disconnected.
    stream.setDeferredSending(true);
    const std::string block(8 << 20, 'x');
    EXPECT_EQ(stream.send(block.data(), static_cast<unsigned>(block.size())), 0);
    EXPECT_EQ(stream.send("end", 3), 0);
    ClientConnection rest = stream.takeUnsent();
    ASSERT_TRUE(rest.isValid());
    EXPECT_FALSE(stream.isConnected());
    std::string got;
    char chunk[65536];
    // Drains without blocking what the peer already has and stops once it and the returned rest
    // together reach 8 MiB + 3. Their concatenation must equal everything sent, in order,
    // including "end".
    for (ssize_t n; got.size() + rest.received.size() < block.size() + 3 &&
                    (n = ::recv(peer, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
        got.append(chunk, static_cast<size_t>(n));
    EXPECT_EQ(got + rest.received, block + "end");
    rest.close();
    ::close(peer);
}

TEST(SocketStream, SendToAClosedPeerFailsWithoutASignal) {
    TestStream stream;
    const int peer = connectPair(stream, 64);
    ::close(peer);
    // Writing to a closed peer must come back as EPIPE instead of a SIGPIPE that would end the
    // test process.
    EXPECT_EQ(stream.send("abc", 3), EPIPE);
    EXPECT_EQ(stream.getLastErrorText(), "Send failed Broken pipe");
}

TEST(SocketStream, WritesGoOutOnFlushAndWhenThePutAreaIsFull) {
    TestStream stream;
    const int peer = connectPair(stream, 4);
    std::ostream out(&stream);
    // With a put area of 4, the 11 characters go out as 4 and 4 when the area fills, and the last
    // 3 on flush.
    out << "hello world";
    out.flush();
    stream.close();
    char text[32] = {};
    // MSG_WAITALL waits for 32 bytes or the close, so exactly 11 arriving shows nothing was lost
    // or duplicated.
    ASSERT_EQ(::recv(peer, text, sizeof text, MSG_WAITALL), 11);
    EXPECT_STREQ(text, "hello world");
    ::close(peer);
}

TEST(SocketStream, PutBackUsesTheRoomBeforeTheReceivedData) {
    TestStream stream;
    const int peer = connectPair(stream, 16);
    ::send(peer, "abc", 3, 0);
    ASSERT_EQ(stream.sgetc(), 'a');
    // Eight put-back characters fit before the received "abc", and a ninth returns EOF. The get
    // area then reads the pushed characters newest first, followed by abc.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(stream.sputbackc(static_cast<char>('0' + i)), '0' + i);
    EXPECT_EQ(stream.sputbackc('x'), EOF);
    EXPECT_EQ(std::string(stream.gptr(), stream.egptr()), "76543210abc");
    ::close(peer);
}

TEST(SocketStream, ListenAndAcceptAndConnect) {
    SocketStreambuf listener;
    // listen(0) asks the system for a free port, and listeningPort reports the one chosen.
    ASSERT_EQ(listener.listen(0), 0);
    const int port = listener.listeningPort();
    ASSERT_GT(port, 0);

    SocketStreambuf client;
    ASSERT_EQ(client.connect("127.0.0.1", port, 64), 0);
    EXPECT_TRUE(client.isConnected());
    ClientConnection accepted = listener.accept(1000);
    ASSERT_TRUE(accepted.isValid());
    EXPECT_EQ(accepted.peerAddress.sin_family, AF_INET);
    // The peer address is stored in network byte order, hence htonl.
    EXPECT_EQ(accepted.peerAddress.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

    EXPECT_EQ(client.send("ping", 4), 0);
    char text[5] = {};
    EXPECT_EQ(::recv(accepted.socket, text, 4, MSG_WAITALL), 4);
    EXPECT_STREQ(text, "ping");
    accepted.close();
}

TEST(SocketStream, FailedConnectClosesItsSocket) {
    SocketStreambuf listener;
    ASSERT_EQ(listener.listen(0), 0);
    const int port = listener.listeningPort();
    // Closing the listener frees the port, so the following connect is refused.
    listener.close(); // nobody listens on the port any more

    const int before = openDescriptors();
    SocketStreambuf client;
    EXPECT_EQ(client.connect("127.0.0.1", port, 64), ECONNREFUSED);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.getLastErrorText(), "Connect failed Connection refused");
    // An equal count before and after shows the failed connect closed the socket it opened.
    EXPECT_EQ(openDescriptors(), before);
}

TEST(SocketStream, ListenOnAPortInUseFails) {
    SocketStreambuf first;
    ASSERT_EQ(first.listen(0), 0);
    SocketStreambuf second;
    // A second listener on a port already bound fails with EADDRINUSE and matching text, and stays
    // unconnected.
    EXPECT_EQ(second.listen(first.listeningPort()), EADDRINUSE);
    EXPECT_EQ(second.getLastErrorText(), "Listen failed Address already in use");
    EXPECT_FALSE(second.isConnected());
}

TEST(SocketStream, ListenAgainOnThePortOfAClosedListener) {
    SocketStreambuf first;
    ASSERT_EQ(first.listen(0), 0);
    const int port = first.listeningPort();
    {
        // A connection closed on the server's side first stays in TIME_WAIT on the port.
        SocketStreambuf client;
        ASSERT_EQ(client.connect("127.0.0.1", port, 64), 0);
        ClientConnection accepted = first.accept(1000);
        accepted.close();
    }
    first.close();
    SocketStreambuf second;
    // Listening again must succeed even while the port still holds a connection in TIME_WAIT.
    EXPECT_EQ(second.listen(port), 0);
}

TEST(SocketStream, AcceptTimesOutOrEndsWhenStopped) {
    SocketStreambuf listener;
    ASSERT_EQ(listener.listen(0), 0);
    // A 20-unit wait with no client ends with socket -1.
    EXPECT_EQ(listener.accept(20).socket, -1);

    StopEvent stop;
    listener.setStopEvent(&stop);
    // accept(-1) has no time limit and can end only through the stop event. The event may be
    // raised before or after accept starts waiting, and either way it must return -1.
    std::future<int> accepted = std::async(std::launch::async, [&] { return listener.accept(-1).socket; });
    stop.raise();
    ASSERT_EQ(accepted.wait_for(60s), std::future_status::ready) << "accept without a time-out did not end";
    EXPECT_EQ(accepted.get(), -1);
}

TEST(SocketStream, StopEventEndsAWaitingReceiveButNotTheDataThere) {
    TestStream stream;
    stream.setReceiveTimeout(-1);
    const int peer = connectPair(stream, 64);
    StopEvent stop;
    stream.setStopEvent(&stop);
    // The event is raised before the data arrives and before any read. The bytes already sent are
    // still delivered, and only the wait after them ends, with error 0.
    stop.raise();
    ::send(peer, "left", 4, 0);
    std::future<std::string> read = std::async(std::launch::async, [&] { return stream.readAll(); });
    if (read.wait_for(60s) != std::future_status::ready) {
        ::close(peer); // lets the read end
        FAIL() << "a receive without a time-out did not end";
    }
    EXPECT_EQ(read.get(), "left");
    EXPECT_EQ(stream.getLastError(), 0);
    ::close(peer);
}

TEST(SocketStream, ResolvesDottedAddressesAndNames) {
    struct Case {
        const char* host;
        const char* address;
    };
    for (const Case& c :
         {Case{"127.0.0.1", "127.0.0.1"}, Case{"10.1.2.3", "10.1.2.3"}, Case{"localhost", "127.0.0.1"}}) {
        SCOPED_TRACE(c.host);
        // Dotted addresses are parsed directly and names are looked up. The port comes back in
        // network byte order.
        const sockaddr_in resolved = resolveHost(c.host, 80);
        EXPECT_EQ(resolved.sin_family, AF_INET);
        EXPECT_EQ(resolved.sin_port, htons(80));
        char text[INET_ADDRSTRLEN];
        EXPECT_STREQ(::inet_ntop(AF_INET, &resolved.sin_addr, text, sizeof text), c.address);
    }
}

TEST(SocketStream, UnknownHostRaisesResolverError) {
    try {
        resolveHost(" no-such-host.invalid ", 80);
        FAIL() << "no ResolverError";
    } catch (const ResolverError& error) {
        // The expected text lacks the spaces around the name given, so they do not appear in the
        // message.
        EXPECT_STREQ(error.what(), "Cannot resolve host: no-such-host.invalid");
    }
}

} // namespace
