#pragma once
// Test support: a client in a process of its own that holds many idle
// connections, so that they take descriptors of that process, not of the server's.

#include "net/socketstream.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace vesk::net::tests {

inline int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = resolveHost("127.0.0.1", port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Forks the client at once, before the caller lowers its own descriptor limit;
// it opens the connections when given the port and holds them without sending
// until it is told to let them go.
class IdleFlood {
public:
    explicit IdleFlood(int connections) {
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
        child = ::fork();
        if (child != 0) return;
        int port = 0;
        if (::read(toChild[0], &port, sizeof port) != sizeof port) ::_exit(1);
        std::vector<int> held;
        for (int i = 0; i < connections; ++i)
            held.push_back(connectLoopback(port));
        const char done = 'd';
        if (::write(fromChild[1], &done, 1) != 1) ::_exit(1);
        char release;
        [[maybe_unused]] const ssize_t got = ::read(toChild[0], &release, 1);
        ::_exit(0);
    }
    // Opens the connections to port; true once all are open.
    bool floodPort(int port) {
        char done;
        return ::write(toChild[1], &port, sizeof port) == sizeof port && ::read(fromChild[0], &done, 1) == 1;
    }
    void release() {
        if (child <= 0) return;
        const char release = 'r';
        [[maybe_unused]] const ssize_t written = ::write(toChild[1], &release, 1);
        ::waitpid(child, nullptr, 0);
        child = 0;
    }
    ~IdleFlood() { release(); }

private:
    int toChild[2] = {-1, -1};
    int fromChild[2] = {-1, -1};
    pid_t child = -1;
};

} // namespace vesk::net::tests
