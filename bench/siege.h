#pragma once
// Hostile clients against the till's order server while real devices use it:
// connections that send nothing, that send their request line or their header
// a byte at a time, that never read their answer, and floods of wrong
// passwords. Used by bench/order_server_bench.cpp with large numbers and by
// the order server's tests with small ones.

#include "apps/kasse/tests/httpclient.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace siege {

using namespace std::chrono_literals;

using Steady = std::chrono::steady_clock;

struct Figures {
    int requests = 0;
    int lost = 0; // not answered 200
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
};

inline int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = vesk::net::resolveHost("127.0.0.1", port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Request latencies in milliseconds, collected from many threads.
class Latencies {
public:
    void add(double ms, bool ok) {
        std::lock_guard lock(mutex);
        times.push_back(ms);
        if (!ok) ++failures;
    }
    Figures figures() {
        std::lock_guard lock(mutex);
        Figures f;
        f.requests = static_cast<int>(times.size());
        f.lost = failures;
        if (times.empty()) return f;
        std::sort(times.begin(), times.end());
        auto at = [&](double share) {
            return times[std::min(times.size() - 1, size_t(share * times.size()))];
        };
        f.p50Ms = at(0.5);
        f.p99Ms = at(0.99);
        f.maxMs = times.back();
        return f;
    }

private:
    std::mutex mutex;
    std::vector<double> times;
    int failures = 0;
};

inline void timed(Latencies& latencies, int port, const std::string& method, const std::string& path,
                  const std::string& body = {}) {
    const Steady::time_point start = Steady::now();
    const Reply reply = call(port, method, path, body);
    latencies.add(std::chrono::duration<double, std::milli>(Steady::now() - start).count(),
                  reply.status == 200);
}

// Keeps count connections of each hostile kind open until stopped, opening a
// new one whenever the server closes one; slow clients send a byte every byteGap.
class HostileClients {
public:
    HostileClients(int port, const std::string& path, int count, std::chrono::milliseconds byteGap)
        : port(port), path(path), count(count), byteGap(byteGap), worker([this] { run(); }) {}
    HostileClients(const HostileClients&) = delete;
    HostileClients& operator=(const HostileClients&) = delete;
    ~HostileClients() {
        running = false;
        worker.join();
    }

private:
    enum Kind { idle, slowLine, slowHeader, neverReading };
    struct Client {
        Kind kind;
        int fd = -1;
        size_t sent = 0;
        Steady::time_point opened;
    };

    std::string requestOf(Kind kind) const {
        if (kind == slowHeader) return "GET " + path + " HTTP/1.1\r\nX-Slow: " + std::string(4096, 's');
        return "GET " + path + " HTTP/1.1\r\n\r\n";
    }

    void open(Client& client) {
        client.fd = connectTo(port);
        client.sent = 0;
        client.opened = Steady::now();
        if (client.fd < 0) return;
        if (client.kind == neverReading) {
            const int small = 1024;
            ::setsockopt(client.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            const std::string request = requestOf(neverReading);
            ::send(client.fd, request.data(), request.size(), MSG_NOSIGNAL);
        } else if (client.kind == slowHeader) {
            // The request line at once, then the header a byte at a time.
            client.sent = path.size() + 15;
            ::send(client.fd, requestOf(slowHeader).data(), client.sent, MSG_NOSIGNAL);
        }
    }

    // Whether the server has closed (or answered) a client that reads.
    static bool ended(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    void run() {
        std::vector<Client> clients;
        for (Kind kind : {idle, slowLine, slowHeader, neverReading})
            for (int i = 0; i < count; ++i)
                clients.push_back(Client{kind, -1, 0, Steady::now()});
        for (Client& client : clients)
            open(client);
        Steady::time_point nextByte = Steady::now() + byteGap;
        while (running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const bool byteDue = Steady::now() >= nextByte;
            if (byteDue) nextByte += byteGap;
            for (Client& client : clients) {
                // A client that does not read cannot see the close; it is replaced every 15 s.
                const bool replace =
                    client.fd < 0 ||
                    (client.kind == neverReading ? Steady::now() - client.opened > 15s : ended(client.fd));
                if (replace) {
                    if (client.fd >= 0) ::close(client.fd);
                    open(client);
                    continue;
                }
                if (byteDue && (client.kind == slowLine || client.kind == slowHeader)) {
                    const std::string request = requestOf(client.kind);
                    if (client.sent < request.size() - 1)
                        ::send(client.fd, &request[client.sent++], 1, MSG_NOSIGNAL);
                }
            }
        }
        for (Client& client : clients)
            if (client.fd >= 0) ::close(client.fd);
    }

    const int port;
    const std::string path;
    const int count;
    const std::chrono::milliseconds byteGap;
    std::atomic<bool> running{true};
    std::thread worker;
};

// Devices each fetch the list and post an order rounds times while count
// hostile clients of each kind press on the server.
inline Figures underSiege(int port, const std::string& path, const std::string& order, int count, int devices,
                          int rounds, std::chrono::milliseconds byteGap = std::chrono::milliseconds(2000)) {
    // The password passes once before, as it has on a till that has been running.
    call(port, "GET", path);
    HostileClients hostile(port, path, count, byteGap);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Latencies latencies;
    std::vector<std::thread> threads;
    for (int d = 0; d < devices; ++d)
        threads.emplace_back([&] {
            for (int r = 0; r < rounds; ++r) {
                timed(latencies, port, "GET", path);
                timed(latencies, port, "POST", path, order);
            }
        });
    for (std::thread& t : threads)
        t.join();
    return latencies.figures();
}

// flooders send wrong passwords without pause while one device, whose password
// has passed once, fetches the list rounds times.
inline Figures underFlood(int port, const std::string& path, int flooders, int rounds) {
    call(port, "GET", path);
    std::atomic<bool> flooding{true};
    std::vector<std::thread> threads;
    for (int f = 0; f < flooders; ++f)
        threads.emplace_back([&, f] {
            for (int n = 0; flooding; ++n)
                call(port, "GET", "/wrong-" + std::to_string(f) + "-" + std::to_string(n));
        });
    Latencies latencies;
    for (int r = 0; r < rounds; ++r)
        timed(latencies, port, "GET", path);
    flooding = false;
    for (std::thread& t : threads)
        t.join();
    return latencies.figures();
}

// One wrong-password request from the loopback address 127.1.x.y of number n; the answer is
// dropped. Whether one came: a connect the full backlog refused got none.
inline bool wrongFrom(int port, int n) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | static_cast<unsigned>(n + 1));
    const sockaddr_in address = vesk::net::resolveHost("127.0.0.1", port);
    bool answered = false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET /wrong-" + std::to_string(n) + " HTTP/1.1\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char chunk[512];
        while (::recv(fd, chunk, sizeof chunk, 0) > 0)
            answered = true;
    }
    ::close(fd);
    return answered;
}

// Wrong passwords without pause, each client from a loopback address of its own, until destroyed.
class AddressFlood {
public:
    AddressFlood(int port, int addresses) {
        for (int a = 0; a < addresses; ++a)
            threads.emplace_back([this, port, a] {
                // Until answered the address is new to the server, as the device's is.
                while (!wrongFrom(port, a) && flooding) {
                }
                ++answeredOnce;
                while (flooding)
                    wrongFrom(port, a);
            });
    }
    AddressFlood(const AddressFlood&) = delete;
    AddressFlood& operator=(const AddressFlood&) = delete;
    ~AddressFlood() {
        flooding = false;
        for (std::thread& t : threads)
            t.join();
    }

    // Waits until every address has been answered once; false when that took longer than bound.
    bool eachAnswered(std::chrono::seconds bound) const {
        const Steady::time_point end = Steady::now() + bound;
        while (answeredOnce < static_cast<int>(threads.size())) {
            if (Steady::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

private:
    std::atomic<bool> flooding{true};
    std::atomic<int> answeredOnce{0};
    std::vector<std::thread> threads;
};

// addresses flood wrong passwords before any device has logged in; once each
// has been answered and after settle, one device asks with the right
// password. The time of that first answer.
inline Figures firstLoginUnderFlood(int port, const std::string& path, int addresses,
                                    std::chrono::milliseconds settle) {
    AddressFlood flood(port, addresses);
    flood.eachAnswered(std::chrono::minutes(2));
    std::this_thread::sleep_for(settle);
    Latencies latencies;
    timed(latencies, port, "GET", path);
    return latencies.figures();
}

// Processor time and peak memory of this process so far.
inline std::string usage() {
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    const double cpu = double(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                       double(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
    return "CPU " + std::to_string(cpu).substr(0, std::to_string(cpu).find('.') + 2) + " s, peak memory " +
           std::to_string(self.ru_maxrss / 1024) + " MiB";
}

// Lets a process hold many connections at both of their ends.
inline void raiseDescriptorLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace siege
