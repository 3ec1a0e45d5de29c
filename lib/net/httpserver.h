#pragma once
// The server side of HTTP/1.1: one request per connection, read from the
// processor's own socket stream, dispatched by method to overridable handlers
// and answered with a status line, a fixed set of header fields and a body.

#include "core/arrays.h"
#include "core/dynamicvar.h"
#include "core/strings.h"
#include "net/socketstream.h"

#include <cstdint>
#include <iosfwd>

namespace vesk::net {

inline constexpr int defaultRequestTimeoutMs = 30000;

// A request processor that a pool worker embeds and hands one accepted connection after another.
class ServerProcessorBase : public SocketStreambuf {
public:
    // Closes what an earlier connection left open, then takes this connection with
    // a fresh buffer; the request's deadline starts now.
    void attach(const ClientConnection& connection, int bufferSize);
    virtual void handleRequest() = 0;

    const sockaddr_in& getPeerAddress() const { return peerAddress; }
    std::uint16_t getLocalPort() const { return localPort; }
    // How long a whole request may take, from the attach on (milliseconds).
    void setRequestTimeout(int ms) { requestTimeoutMs = ms; }

private:
    sockaddr_in peerAddress{};
    std::uint16_t localPort = 0;
    int requestTimeoutMs = defaultRequestTimeoutMs;
};

// The reason phrase of a status code; codes without one take "Internal Server Error".
const char* reasonPhrase(int status);

class HTTPresponse {
public:
    FieldSet cookies;
    STRING errorText; // when set, the answer is an HTML page showing it
    STRING location;  // when set, the answer is a redirect
    bool noCache = false;
    int maxAge = -1; // negative: no max-age
    STRING expires;
    int status = 0;
    STRING statusText;  // empty: looked up from the status code
    STRING contentType; // empty: "text/plain"
    STRING lastModified;
    STRING eTag;
    STRING charset;
    const char* lineEnd = "\r\n";
    ArrayOfData body;
};

class HTTPserverResponse : public HTTPresponse {
public:
    virtual ~HTTPserverResponse() = default;

    virtual void writeStatusLine(std::ostream& out);
    // The whole answer with content as its body, flushed.
    void writeResponse(std::ostream& out, const ArrayOfData& content);
    // The answer's header up to its Content-Type line, left open for a caller
    // that ends it with the line end and streams the content itself.
    void writeResponseHead(std::ostream& out);

private:
    void writeLine(std::ostream& out, const STRING& text);
    void writeGeneralFields(std::ostream& out);
    void writeCookiesAndCaching(std::ostream& out);
    void writeContentFields(std::ostream& out);
    void writeRedirect(std::ostream& out);
    void writeErrorPage(std::ostream& out);
};

class HTTPserverBase : public ServerProcessorBase {
public:
    struct HTTPserverRequest {
        CI_STRING method;
        STRING path; // percent-decoded
        unsigned contentLength = 0;
        FieldSet headers; // every header but Content-Length; a repeated name keeps the last value
        ArrayOfData body; // a POST's body, followed by one 0 byte
    };

    // Reads one request and answers it.
    void handleRequest() override;

    // Each handler returns the status to answer with, or 0 when it has answered itself.
    virtual int handleGetRequest(const STRING& path);
    virtual int handlePutRequest();
    // The body is read and complete when this is called.
    virtual int handlePostRequest(const STRING& path);
    virtual int handlePostData(const STRING& path, ArrayOfData& body);
    virtual int handleHeadRequest();

    // Writes the response with its body; status 0 becomes 500.
    void sendResponse();
    // Writes the response's header up to its Content-Type line; the caller writes the
    // line end and its content on this stream, flushes, and returns 0 from its handler.
    void sendResponseHead();

    // The largest POST body accepted; a longer one is refused with 413 before it is read.
    void setMaxBodySize(unsigned bytes) { maxBodySize = bytes; }

    static constexpr unsigned maxRequestLineBytes = 8 * 1024;
    static constexpr unsigned maxHeaderBytes = 64 * 1024;
    static constexpr unsigned maxHeaderLines = 100;
    static constexpr unsigned defaultMaxBodySize = 1024 * 1024;

protected:
    HTTPserverRequest request;
    HTTPserverResponse response;

private:
    // One line of at most limit bytes, its end included; false when it is longer.
    bool readLine(STRING& line, unsigned limit);
    // 0 when the request line and header are read, else the status refusing them.
    int readHead();
    void storeHeader(const STRING& line, STRING& lengthText, bool& hasLength);
    // 0 when the body is complete, else the status refusing it.
    int readBody();
    int dispatch();
    // Reads what the peer still sends after a refusal, so that closing does not reset the connection.
    void discardInput();

    unsigned maxBodySize = defaultMaxBodySize;
};

} // namespace vesk::net
