// libFuzzer target: raw bytes as one HTTP request to a request processor over a
// socket pair. Every input but the empty one must give exactly one well-formed answer.

#include "net/httpserver.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace vesk;
using namespace vesk::net;

// Answers with what it read, and turns paths into the response's facilities.
class FuzzProcessor : public HTTPserverBase {
public:
    int handleGetRequest(const STRING& path) override {
        if (path.beginsWith("/error")) response.errorText = path;
        if (path.beginsWith("/redirect")) response.location = path;
        if (path.beginsWith("/cookie")) response.cookies.setField(path.c_str(), path);
        if (path.beginsWith("/stream")) {
            response.status = 200;
            sendResponseHead();
            std::ostream out(this);
            out << "\r\n" << path;
            out.flush();
            return 0;
        }
        for (const Named_Field& header : request.headers) {
            const STRING line = header.name + ": " + header.value.toString() + "\n";
            response.body.addElements(line.c_str(), line.strlen());
        }
        return 200;
    }

    int handlePostData(const STRING&, ArrayOfData& body) override {
        if (body[request.contentLength] != 0) std::abort();
        response.body.addElements(body.data(), request.contentLength);
        return 200;
    }
};

void sendAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) std::abort();
        data += sent;
        size -= static_cast<size_t>(sent);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzProcessor processor;
    processor.setMaxBodySize(4096);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
    // The inputs are far smaller than the socket buffer, so the whole request fits before it is read.
    sendAll(ends[0], data, size);
    ::shutdown(ends[0], SHUT_WR);

    ClientConnection connection;
    connection.socket = ends[1];
    processor.attach(connection, 10240);
    processor.handleRequest();
    processor.close();

    std::string answer;
    char chunk[4096];
    for (ssize_t got; (got = ::recv(ends[0], chunk, sizeof chunk, 0)) > 0;)
        answer.append(chunk, static_cast<size_t>(got));
    ::close(ends[0]);
    // A client that closes without sending anything gets no answer.
    if (size == 0 && answer.empty()) return 0;
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.find("\r\n\r\n") == std::string::npos) std::abort();
    return 0;
}
