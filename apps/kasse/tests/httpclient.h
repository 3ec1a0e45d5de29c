#pragma once
// Test support: a plain HTTP client over loopback for the order server, and ports of its own.

#include "net/socketstream.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

struct Reply {
    int status = 0;
    std::string head; // up to the empty line
    std::string body;
};

// Sends the raw request over loopback and reads the answer until the server
// closes; status 0 when there was no well-formed answer. A server that stops
// answering fails the request after a minute instead of hanging the test.
inline Reply roundTrip(int port, const std::string& request) {
    Reply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval patience{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    const sockaddr_in address = vesk::net::resolveHost("127.0.0.1", port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return reply;
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        // With a time-out set, a stop and continue of the process (a debugger) interrupts the wait.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        answer.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    const size_t end = answer.find("\r\n\r\n");
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return reply;
    reply.status = std::stoi(answer.substr(9, 3));
    reply.head = answer.substr(0, end + 2);
    reply.body = answer.substr(end + 4);
    return reply;
}

inline Reply call(int port, const std::string& method, const std::string& path,
                  const std::string& body = {}) {
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: kasse\r\n";
    if (method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return roundTrip(port, request + "\r\n" + body);
}

// A port that something else already listens on.
class BusyPort {
public:
    BusyPort() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(fd, 1);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    BusyPort(const BusyPort&) = delete;
    BusyPort& operator=(const BusyPort&) = delete;
    ~BusyPort() { ::close(fd); }

    int fd;
    int port = 0;
};

// A port of the test's own: bound with SO_REUSEADDR but not listening, so the
// order server (which sets that option too) can listen on it, while no other
// program can take it from under the test.
class ReservedPort {
public:
    ReservedPort() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;
    ~ReservedPort() { ::close(fd); }

    int fd;
    int port = 0;
};
