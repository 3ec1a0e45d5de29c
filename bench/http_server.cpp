// The test server of bench/http_load.sh: answers every GET with the bytes of one
// file, read for each request, one request per connection.
//   http_server <port> <file> [pool size]
// Runs until SIGINT or SIGTERM.

#include "net/socketserver.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace vesk;
using namespace vesk::net;

std::string servedFile;

// Reads the file in blocks straight from its descriptor.
class FileServer : public HTTPserverBase {
public:
    int handleGetRequest(const STRING&) override {
        const int in = ::open(servedFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return 404;
        char chunk[8192];
        for (ssize_t got; (got = ::read(in, chunk, sizeof chunk)) > 0;)
            response.body.addElements(chunk, static_cast<unsigned>(got));
        ::close(in);
        return 200;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <port> <file> [pool size]\n", argv[0]);
        return 2;
    }
    servedFile = argv[2];
    const int poolSize = argc > 3 ? std::atoi(argv[3]) : 20;

    // The server's threads inherit the blocked signals, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SocketServer<FileServer> server;
    if (!server.start(std::atoi(argv[1]), poolSize)) {
        std::fprintf(stderr, "%s\n", server.getLastErrorText().c_str());
        return 1;
    }
    std::printf("serving %s on port %d with %d workers\n", argv[2], server.getPort(), poolSize);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}
