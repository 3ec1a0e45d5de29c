#pragma once
// Feeding raw request bytes to a request processor over a socket pair and
// collecting the raw answer, as a client on the other end sees it.

#include "net/httpserver.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace vesk::net::testing {

// How the client behaves after it has written the request.
enum class Peer {
    closes,    // ends its sending side at once
    staysOpen, // keeps the connection open until the answer has ended
};

// Writes request from a client thread, lets the processor handle it, and returns
// everything the client received until the server closed the connection.
inline std::string roundTrip(ServerProcessorBase& processor, const std::string& request,
                             Peer peer = Peer::closes, int bufferSize = 10240) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return "socketpair failed";
    std::string answer;
    std::thread client([&] {
        for (size_t done = 0; done < request.size();) {
            const ssize_t sent = ::send(ends[0], request.data() + done, request.size() - done, MSG_NOSIGNAL);
            if (sent <= 0) break;
            done += static_cast<size_t>(sent);
        }
        if (peer == Peer::closes) ::shutdown(ends[0], SHUT_WR);
        char chunk[4096];
        for (ssize_t got; (got = ::recv(ends[0], chunk, sizeof chunk, 0)) > 0;)
            answer.append(chunk, static_cast<size_t>(got));
        ::close(ends[0]);
    });
    ClientConnection connection;
    connection.socket = ends[1];
    processor.attach(connection, bufferSize);
    processor.handleRequest();
    processor.close();
    client.join();
    return answer;
}

} // namespace vesk::net::testing
