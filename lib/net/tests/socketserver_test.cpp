#include "net/socketserver.h"
#include "net/tests/idleflood.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <semaphore>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vesk;
using namespace vesk::net;
using namespace std::chrono_literals;

namespace {

std::atomic<int> processorsMade{0};
std::atomic<int> holding{0};
std::atomic<int> handled{0};
// More than the socket buffers of a loopback connection hold.
constexpr size_t largeAnswerBytes = 16 << 20;
std::counting_semaphore<64> letGo{0};

// Names its worker in every answer; "/hold" keeps the worker busy until the test lets it go.
class NamedProcessor : public HTTPserverBase {
public:
    NamedProcessor() : id(processorsMade++) {}

    int handleGetRequest(const STRING& path) override {
        ++handled;
        if (path == "/throw") throw std::runtime_error("handler failed");
        if (path == "/large") {
            const std::string large(largeAnswerBytes, 'L');
            response.body.addElements(large.data(), static_cast<unsigned>(large.size()));
            return 200;
        }
        if (path == "/hold") {
            ++holding;
            letGo.acquire();
            --holding;
        }
        const std::string text = "worker " + std::to_string(id) + " port " + std::to_string(getLocalPort());
        response.body.addElements(text.data(), static_cast<unsigned>(text.size()));
        return 200;
    }

private:
    const int id;
};

using Server = SocketServer<NamedProcessor>;

bool waitUntil(const std::function<bool()>& condition) {
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = resolveHost("127.0.0.1", port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendText(int fd, const std::string& text) {
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// Everything until the server closes the connection.
std::string readAnswer(int fd) {
    std::string answer;
    char chunk[1024];
    for (ssize_t got; (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
        answer.append(chunk, static_cast<size_t>(got));
    ::close(fd);
    return answer;
}

std::string get(int port, const std::string& path) {
    const int fd = connectTo(port);
    if (fd < 0) return "connect failed";
    sendText(fd, "GET " + path + " HTTP/1.1\r\n\r\n");
    return readAnswer(fd);
}

std::string bodyOf(const std::string& answer) {
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

std::string statusLineOf(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

// Short waits, so that whatever waits for input ends in milliseconds.
ServerSettings quick() {
    ServerSettings settings;
    settings.headTimeoutMs = 200;
    settings.requestTimeoutMs = 500;
    return settings;
}

// Waits that never end by themselves within a test run.
ServerSettings patient() {
    ServerSettings settings;
    settings.headTimeoutMs = 3600 * 1000;
    settings.requestTimeoutMs = 3600 * 1000;
    return settings;
}

class SocketServerTest : public ::testing::Test {
protected:
    void TearDown() override {
        letGo.release(holding.load() + 8);
        server.stop();
        while (letGo.try_acquire()) {
        }
    }

    // The pool index of the worker that answered.
    int workerOf(const std::string& answer) { return std::stoi(bodyOf(answer).substr(7)) - firstProcessor; }

    bool start(int port, int poolSize, const ServerSettings& settings) {
        firstProcessor = processorsMade.load();
        return server.start(port, poolSize, settings);
    }

    Server server;
    int firstProcessor = 0;
};

TEST_F(SocketServerTest, ServesAGetAndNamesThePortServed) {
    ASSERT_TRUE(start(0, 2, quick()));
    ASSERT_TRUE(server.isRunning());
    const std::string answer = get(server.getPort(), "/abc");
    EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(answer).substr(bodyOf(answer).find(" port ")),
              " port " + std::to_string(server.getPort()));
    EXPECT_EQ(server.getLastErrorText(), "");
}

TEST_F(SocketServerTest, PortInUseFailsTheStartAndALaterStartOnAFreePortWorks) {
    SocketStreambuf occupant;
    ASSERT_EQ(occupant.listen(0), 0);
    EXPECT_FALSE(start(occupant.listeningPort(), 2, quick()));
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.getPort(), 0);
    EXPECT_EQ(server.getLastErrorText(), "Listen failed Address already in use");

    ASSERT_TRUE(start(0, 2, quick()));
    EXPECT_TRUE(server.isRunning());
    EXPECT_EQ(server.getLastErrorText(), "");
    EXPECT_EQ(statusLineOf(get(server.getPort(), "/")), "HTTP/1.1 200 OK");
}

TEST_F(SocketServerTest, RestartOnTheSamePortWorks) {
    ASSERT_TRUE(start(0, 2, quick()));
    const int port = server.getPort();
    EXPECT_EQ(statusLineOf(get(port, "/first")), "HTTP/1.1 200 OK");
    ASSERT_TRUE(start(port, 2, quick()));
    EXPECT_EQ(server.getPort(), port);
    EXPECT_EQ(statusLineOf(get(port, "/second")), "HTTP/1.1 200 OK");
    server.stop();
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(connectTo(port), -1) << "the listening socket is closed after a stop";
}

TEST_F(SocketServerTest, WithEveryWorkerBusyTheNextConnectionWaitsForTheFirstToBeFree) {
    ASSERT_TRUE(start(0, 2, patient()));
    const int port = server.getPort();
    std::future<std::string> first = std::async(std::launch::async, [port] { return get(port, "/hold"); });
    std::future<std::string> second = std::async(std::launch::async, [port] { return get(port, "/hold"); });
    ASSERT_TRUE(waitUntil([] { return holding.load() == 2; }));

    const int waiting = connectTo(port);
    sendText(waiting, "GET /next HTTP/1.1\r\n\r\n");
    std::this_thread::sleep_for(50ms);
    char byte;
    EXPECT_EQ(::recv(waiting, &byte, 1, MSG_DONTWAIT), -1) << "answered while every worker was busy";

    letGo.release();
    const std::string next = readAnswer(waiting);
    EXPECT_EQ(statusLineOf(next), "HTTP/1.1 200 OK");
    // The worker let go is the only idle one, and it takes the waiting connection.
    auto ready = [](std::future<std::string>& answer) {
        return answer.wait_for(0s) == std::future_status::ready;
    };
    ASSERT_TRUE(waitUntil([&] { return ready(first) || ready(second); }));
    std::future<std::string>& freedAnswer = ready(first) ? first : second;
    std::future<std::string>& heldAnswer = ready(first) ? second : first;
    EXPECT_EQ(workerOf(next), workerOf(freedAnswer.get()));

    letGo.release();
    const std::string held = heldAnswer.get();
    EXPECT_EQ(statusLineOf(held), "HTTP/1.1 200 OK");
    EXPECT_NE(workerOf(held), workerOf(next));
}

// Connections go straight to an idle worker or through the queue, and the
// listener and the dispatcher race for the same idle workers: none is lost or served twice.
TEST_F(SocketServerTest, ManyClientsAtOnceAreEachServedOnce) {
    ASSERT_TRUE(start(0, 2, patient()));
    const int port = server.getPort();
    const int handledBefore = handled.load();
    constexpr int clients = 8;
    constexpr int requestsEach = 150;
    std::vector<std::future<int>> answered;
    for (int c = 0; c < clients; ++c)
        answered.push_back(std::async(std::launch::async, [port] {
            int ok = 0;
            for (int r = 0; r < requestsEach; ++r)
                ok += statusLineOf(get(port, "/many")) == "HTTP/1.1 200 OK";
            return ok;
        }));
    for (std::future<int>& ok : answered)
        EXPECT_EQ(ok.get(), requestsEach);
    EXPECT_EQ(handled.load(), handledBefore + clients * requestsEach);
}

TEST_F(SocketServerTest, ConnectionsQueuedBehindABusyWorkerAreEachServedWhenItFinishes) {
    ASSERT_TRUE(start(0, 1, patient()));
    const int port = server.getPort();
    std::future<std::string> held = std::async(std::launch::async, [port] { return get(port, "/hold"); });
    ASSERT_TRUE(waitUntil([] { return holding.load() == 1; }));
    const int handledBefore = handled.load();
    std::vector<int> queued;
    for (int i = 0; i < 3; ++i) {
        queued.push_back(connectTo(port));
        sendText(queued.back(), "GET /queued HTTP/1.1\r\n\r\n");
    }

    letGo.release();
    EXPECT_EQ(statusLineOf(held.get()), "HTTP/1.1 200 OK");
    for (int fd : queued) {
        const std::string answer = readAnswer(fd);
        EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 200 OK");
        EXPECT_EQ(bodyOf(answer),
                  "worker " + std::to_string(firstProcessor) + " port " + std::to_string(port));
    }
    EXPECT_EQ(handled.load(), handledBefore + 3);
}

TEST_F(SocketServerTest, FullQueueClosesNewConnectionsAtOnce) {
    ServerSettings settings = patient();
    settings.queueLimit = 1;
    ASSERT_TRUE(start(0, 1, settings));
    const int port = server.getPort();
    std::future<std::string> held = std::async(std::launch::async, [port] { return get(port, "/hold"); });
    ASSERT_TRUE(waitUntil([] { return holding.load() == 1; }));

    // One connection waits in the queue, none in the dispatcher; the others are closed unanswered.
    std::vector<int> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(connectTo(port));
        sendText(clients.back(), "GET /queued HTTP/1.1\r\n\r\n");
    }
    auto closedCount = [&] {
        int closed = 0;
        for (int fd : clients) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 0) == 1) ++closed;
        }
        return closed;
    };
    ASSERT_TRUE(waitUntil([&] { return closedCount() >= 4; }));

    letGo.release();
    EXPECT_EQ(statusLineOf(held.get()), "HTTP/1.1 200 OK");
    int served = 0, unanswered = 0;
    for (int fd : clients) {
        const std::string answer = readAnswer(fd);
        if (answer.empty())
            ++unanswered;
        else if (statusLineOf(answer) == "HTTP/1.1 200 OK")
            ++served;
    }
    EXPECT_EQ(served, 1);
    EXPECT_EQ(unanswered, 4);
}

TEST_F(SocketServerTest, StopReturnsWithClientsConnected) {
    ASSERT_TRUE(start(0, 2, patient()));
    const int port = server.getPort();
    std::vector<int> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(connectTo(port));
    std::this_thread::sleep_for(50ms);

    std::future<void> stopped = std::async(std::launch::async, [this] { server.stop(); });
    if (stopped.wait_for(60s) != std::future_status::ready) {
        for (int fd : clients)
            ::shutdown(fd, SHUT_RDWR); // lets the workers end
        FAIL() << "stop waited for the clients";
    }
    EXPECT_FALSE(server.isRunning());
    // Requests not received whole are closed unanswered.
    for (int fd : clients)
        EXPECT_EQ(readAnswer(fd), "");
}

// The failure goes to standard error, under the worker's name, before its connection closes.
TEST_F(SocketServerTest, FailedHandlerClosesItsConnectionAndTheWorkerGoesOn) {
    ASSERT_TRUE(start(0, 1, quick()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(get(server.getPort(), "/throw"), "");
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("Thread vesk::PoolThread<"), std::string::npos) << told;
    EXPECT_NE(told.find("> failed a request: handler failed\n"), std::string::npos) << told;
    EXPECT_EQ(statusLineOf(get(server.getPort(), "/after")), "HTTP/1.1 200 OK");
}

TEST_F(SocketServerTest, SilentClientIsAnswered408AtTheHeadTimeout) {
    ASSERT_TRUE(start(0, 1, quick()));
    const int handledBefore = handled.load();
    const int fd = connectTo(server.getPort());
    EXPECT_EQ(statusLineOf(readAnswer(fd)), "HTTP/1.1 408 Request Timeout");
    EXPECT_EQ(handled.load(), handledBefore);
}

// However the bytes of a request are spread over time after the connect, it is served once complete.
TEST_F(SocketServerTest, RequestsArrivingInPiecesAreServedOnceComplete) {
    ASSERT_TRUE(start(0, 1, patient()));
    const int port = server.getPort();
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        std::string statusLine;
    } cases[] = {
        {"whole with the connect", {"GET /a HTTP/1.1\r\n\r\n"}, "HTTP/1.1 200 OK"},
        {"nothing with the connect", {"", "GET /a HTTP/1.1\r\n\r\n"}, "HTTP/1.1 200 OK"},
        {"line by line", {"GET /a HTTP/1.1\r\n", "Host: x\r\n", "\r\n"}, "HTTP/1.1 200 OK"},
        {"line cut in two", {"GE", "T /a HTTP/1.1\r\n\r\n"}, "HTTP/1.1 200 OK"},
        // The default POST handler answers 501: the request was complete and reached it.
        {"body after the head",
         {"POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\n", "a", "bc"},
         "HTTP/1.1 501 Not Implemented"},
    };
    for (const auto& c : cases) {
        const int fd = connectTo(port);
        for (const std::string& piece : c.pieces) {
            sendText(fd, piece);
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(statusLineOf(readAnswer(fd)), c.statusLine) << c.name;
    }
}

struct RefusedCase {
    const char* name;
    std::string request;
    bool closes; // the client ends its sending side after the request
    std::string statusLine;
};

int sendCase(int port, const RefusedCase& c) {
    const int fd = connectTo(port);
    sendText(fd, c.request);
    if (c.closes) ::shutdown(fd, SHUT_WR);
    return fd;
}

// Requests that are cut off or refused are answered without a handler: read by
// an idle worker, which gives them back, or by the listener while every worker
// is busy, which answers them without one.
TEST_F(SocketServerTest, IncompleteAndRefusedRequestsNeverReachAHandler) {
    ServerSettings settings = quick();
    settings.maxBodySize = 16;
    ASSERT_TRUE(start(0, 1, settings));
    const int port = server.getPort();
    const RefusedCase cases[] = {
        {"silent", "", false, "HTTP/1.1 408 Request Timeout"},
        {"head cut off by the time-out", "GET /x HTTP/1.1\r\nX: 1", false, "HTTP/1.1 408 Request Timeout"},
        {"body cut off by the time-out", "POST /x HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc", false,
         "HTTP/1.1 408 Request Timeout"},
        {"head cut off by the peer", "GET /x HTTP/1.1\r\nX: 1", true, "HTTP/1.1 400 Bad Request"},
        {"body too large", "POST /x HTTP/1.1\r\nContent-Length: 17\r\n\r\n", false,
         "HTTP/1.1 413 Content Too Large"},
        {"no length", "POST /x HTTP/1.1\r\n\r\n", false, "HTTP/1.1 400 Bad Request"},
        {"request line too long", "GET /" + std::string(9000, 'p'), false, "HTTP/1.1 414 URI Too Long"},
    };
    const int handledBefore = handled.load();
    for (const auto& c : cases)
        EXPECT_EQ(statusLineOf(readAnswer(sendCase(port, c))), c.statusLine) << c.name << ", worker idle";
    EXPECT_EQ(handled.load(), handledBefore);

    std::future<std::string> held = std::async(std::launch::async, [port] { return get(port, "/hold"); });
    ASSERT_TRUE(waitUntil([] { return holding.load() == 1; }));
    std::vector<int> clients;
    for (const auto& c : cases)
        clients.push_back(sendCase(port, c));
    for (size_t i = 0; i < clients.size(); ++i)
        EXPECT_EQ(statusLineOf(readAnswer(clients[i])), cases[i].statusLine)
            << cases[i].name << ", worker busy";
    EXPECT_EQ(handled.load(), handledBefore + 1);
    letGo.release();
    EXPECT_EQ(statusLineOf(held.get()), "HTTP/1.1 200 OK");
}

// Connections that send nothing, or their request a byte at a time, wait in the
// listener and leave the workers to the clients whose requests are complete.
TEST_F(SocketServerTest, IdleAndTricklingClientsLeaveTheWorkersFree) {
    ASSERT_TRUE(start(0, 2, patient()));
    const int port = server.getPort();
    std::vector<int> idle;
    for (int i = 0; i < 20; ++i)
        idle.push_back(connectTo(port));
    std::atomic<bool> trickling{true};
    std::thread trickler([&] {
        std::vector<int> slow;
        for (int i = 0; i < 10; ++i)
            slow.push_back(connectTo(port));
        const std::string request = "GET /slow HTTP/1.1\r\nX-Padding: " + std::string(200, 'x');
        for (size_t at = 0; trickling && at < request.size(); ++at) {
            for (int fd : slow)
                ::send(fd, &request[at], 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(5ms);
        }
        for (int fd : slow)
            ::close(fd);
    });
    std::this_thread::sleep_for(50ms);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(statusLineOf(get(port, "/real")), "HTTP/1.1 200 OK");
    trickling = false;
    trickler.join();
    for (int fd : idle)
        ::close(fd);
}

// A worker leaves an answer that the client does not take at once to the
// listener; a client that does not read by the send deadline is dropped.
TEST_F(SocketServerTest, ClientsThatDoNotReadLeaveTheWorkersFreeAndAreDropped) {
    ServerSettings settings = patient();
    settings.sendTimeoutMs = 300;
    ASSERT_TRUE(start(0, 1, settings));
    const int port = server.getPort();
    std::vector<int> stalled;
    for (int i = 0; i < 3; ++i) {
        stalled.push_back(connectTo(port));
        sendText(stalled.back(), "GET /large HTTP/1.1\r\n\r\n");
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(statusLineOf(get(port, "/small")), "HTTP/1.1 200 OK");
    std::this_thread::sleep_for(600ms);
    for (int fd : stalled) {
        const std::string answer = readAnswer(fd);
        EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 200 OK");
        EXPECT_LT(bodyOf(answer).size(), largeAnswerBytes);
    }
}

// Also when the request came after the connect, so that the listener had watched the connection before.
TEST_F(SocketServerTest, ALargeAnswerIsSentWholeToAClientThatReads) {
    ASSERT_TRUE(start(0, 1, patient()));
    for (const bool afterTheConnect : {false, true}) {
        const int fd = connectTo(server.getPort());
        if (afterTheConnect) std::this_thread::sleep_for(20ms);
        sendText(fd, "GET /large HTTP/1.1\r\n\r\n");
        const std::string answer = readAnswer(fd);
        EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 200 OK") << afterTheConnect;
        EXPECT_EQ(bodyOf(answer), std::string(largeAnswerBytes, 'L')) << afterTheConnect;
    }
}

// What arrives up to the end of the first answer head; empty when nothing ends one within 30 s.
std::string readHead(int fd) {
    std::string head;
    char byte;
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 30000) != 1 || ::recv(fd, &byte, 1, 0) != 1) return std::string();
        head += byte;
    }
    return head;
}

// A client that waits for "100 Continue" before it sends the body gets it at
// once; one whose head is refused gets the final answer instead.
TEST_F(SocketServerTest, ExpectContinueIsAnsweredBeforeTheBody) {
    ServerSettings settings = patient();
    settings.maxBodySize = 16;
    ASSERT_TRUE(start(0, 1, settings));
    const struct {
        const char* length;
        std::string firstHead;
        std::string finalStatus;
    } cases[] = {
        {"3", "HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 501 Not Implemented"},
        {"17", "", "HTTP/1.1 413 Content Too Large"},
    };
    for (const auto& c : cases) {
        const int fd = connectTo(server.getPort());
        sendText(fd, std::string("POST /x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: ") + c.length +
                         "\r\n\r\n");
        if (c.firstHead.empty()) {
            EXPECT_EQ(statusLineOf(readAnswer(fd)), c.finalStatus) << c.length;
            continue;
        }
        EXPECT_EQ(readHead(fd), c.firstHead) << c.length;
        sendText(fd, "abc");
        EXPECT_EQ(statusLineOf(readAnswer(fd)), c.finalStatus) << c.length;
    }
}

// The head check decides before the body is sent; the bodies announced by the
// requests being received share a budget, past which a request is refused.
TEST_F(SocketServerTest, HeadsAreCheckedAndBodiesHeldWithinTheirBudget) {
    ServerSettings settings = patient();
    settings.bodyBudget = 3000;
    settings.headCheck = [](const HTTPserverBase::HTTPserverRequest& head, const sockaddr_in&,
                            std::string& body) {
        if (head.path != "/refused") return 0;
        body = "not here\n";
        return 401;
    };
    ASSERT_TRUE(start(0, 1, settings));
    const int port = server.getPort();
    const auto post = [port](const char* path, int length) {
        const int fd = connectTo(port);
        sendText(fd, std::string("POST ") + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(length) +
                         "\r\n\r\n");
        return fd;
    };
    const int handledBefore = handled.load();
    const std::string refused = readAnswer(post("/refused", 1000));
    EXPECT_EQ(statusLineOf(refused), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(bodyOf(refused), "not here\n");
    EXPECT_EQ(statusLineOf(get(port, "/refused")), "HTTP/1.1 401 Unauthorized");

    // Two bodies of 2000 bytes do not fit together: while the first is held (its
    // head taken, as the interim answer shows), the second is refused.
    const int first = connectTo(port);
    sendText(first, "POST /x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2000\r\n\r\n");
    EXPECT_EQ(readHead(first), "HTTP/1.1 100 Continue\r\n\r\n");
    const std::string second = readAnswer(post("/x", 2000));
    EXPECT_EQ(statusLineOf(second), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(second.find("\r\nRetry-After: 1\r\n"), std::string::npos) << second;
    sendText(first, std::string(2000, 'a'));
    EXPECT_EQ(statusLineOf(readAnswer(first)), "HTTP/1.1 501 Not Implemented");
    // The share of the one served is given back with it.
    const int third = post("/x", 2000);
    sendText(third, std::string(2000, 'c'));
    EXPECT_EQ(statusLineOf(readAnswer(third)), "HTTP/1.1 501 Not Implemented");
    EXPECT_EQ(statusLineOf(readAnswer(post("/x", 3001))), "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(handled.load(), handledBefore);
}

// More idle connections than the process has descriptors: the server keeps
// half of its descriptors free, so the program can still open files and
// connect, and real requests are answered throughout and after.
TEST_F(SocketServerTest, IdleConnectionsNeverTakeTheLastDescriptors) {
    tests::IdleFlood flood(600);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const rlimit small{256, 256};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &small), 0);
    ASSERT_TRUE(start(0, 2, patient()));
    ASSERT_TRUE(flood.floodPort(server.getPort()));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(statusLineOf(get(server.getPort(), "/real")), "HTTP/1.1 200 OK") << i;
        const int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        EXPECT_GE(file, 0) << i;
        ::close(file);
    }
    flood.release();
    EXPECT_EQ(statusLineOf(get(server.getPort(), "/real")), "HTTP/1.1 200 OK");
    server.stop();
    // Root may raise the hard limit again; anyone else keeps the small one in this process.
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(BlockedQueue, PopsInOrderAndTimesOut) {
    BlockedQueue<int> queue;
    try {
        queue.pop(0);
        FAIL() << "no TimeoutException";
    } catch (const TimeoutException& error) {
        EXPECT_STREQ(error.what(), "Timeout");
    }
    queue.push(1);
    queue.push(2);
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.pop(0), 1);
    EXPECT_EQ(queue.pop(-1), 2);
    EXPECT_THROW(queue.pop(10), TimeoutException);
}

// Producers side by side never queue past the limit between them.
TEST(BlockedQueue, ProducersSideBySideKeepTheLimit) {
    BlockedQueue<int> queue;
    constexpr unsigned limit = 50;
    std::vector<std::future<unsigned>> producers;
    for (int p = 0; p < 8; ++p)
        producers.push_back(std::async(std::launch::async, [&queue] {
            unsigned queued = 0;
            for (int value = 0; value < 100; ++value)
                queued += queue.pushBelow(value, limit);
            return queued;
        }));
    unsigned queued = 0;
    for (std::future<unsigned>& producer : producers)
        queued += producer.get();
    EXPECT_EQ(queued, limit);
    EXPECT_EQ(queue.size(), limit);
}

// The look without the lock, which a finishing worker takes, follows every push and pop.
TEST(BlockedQueue, SeemsEmptyOnlyWhileNothingIsQueued) {
    BlockedQueue<int> queue;
    EXPECT_TRUE(queue.seemsEmpty());
    int value = 1;
    EXPECT_TRUE(queue.pushBelow(value, 1));
    EXPECT_FALSE(queue.seemsEmpty());
    EXPECT_FALSE(queue.pushBelow(value, 1)); // refused at the limit
    queue.push(2);
    EXPECT_EQ(queue.pop(0), 1);
    EXPECT_FALSE(queue.seemsEmpty());
    EXPECT_TRUE(queue.tryPop(value));
    EXPECT_TRUE(queue.seemsEmpty());
    EXPECT_FALSE(queue.tryPop(value));
    EXPECT_TRUE(queue.seemsEmpty());
}

TEST(BlockedQueue, WaitingConsumersEachGetOneValue) {
    BlockedQueue<int> queue;
    std::future<int> first = std::async(std::launch::async, [&] { return queue.pop(-1); });
    std::future<int> second = std::async(std::launch::async, [&] { return queue.pop(-1); });
    queue.push(10);
    queue.push(20);
    EXPECT_EQ(first.get() + second.get(), 30);
    EXPECT_EQ(queue.size(), 0u);
}

} // namespace
