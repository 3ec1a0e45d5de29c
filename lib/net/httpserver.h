#pragma once
// The server side of HTTP/1.1: one request per connection, read whole (from
// the bytes the listener received, or from the processor's own socket stream),
// dispatched by method to overridable handlers and answered with a status
// line, a fixed set of header fields and a body.

#include "core/arrays.h"
#include "core/dynamicvar.h"
#include "core/strings.h"
#include "net/socketstream.h"

#include <cstdint>
#include <string>

namespace vesk::net {

inline constexpr int defaultRequestTimeoutMs = 30000;

// A request processor that a pool worker embeds and hands one accepted connection after another.
class ServerProcessorBase : public SocketStreambuf {
public:
    // Closes what an earlier connection left open, then takes this connection with
    // a fresh buffer and the bytes received for it; the request's deadline starts now.
    void attach(ClientConnection connection, int bufferSize);
    virtual void handleRequest() = 0;

    const sockaddr_in& getPeerAddress() const { return peerAddress; }
    std::uint16_t getLocalPort() const { return localPort; }
    // How long a whole request may take, from the attach on (milliseconds).
    void setRequestTimeout(int ms) { requestTimeoutMs = ms; }

protected:
    // The request's bytes so far; with receivedAll set nothing more is read from the socket.
    std::string received;
    bool receivedAll = false;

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
    int retryAfter = -1; // seconds; negative: no Retry-After
    int status = 0;
    STRING statusText;  // empty: looked up from the status code
    STRING contentType; // empty: "text/plain"
    STRING lastModified;
    STRING eTag;
    STRING charset;
    const char* lineEnd = "\r\n";
    ArrayOfData body;
};

// The answer is put together as text, which its sender passes on in one piece.
class HTTPserverResponse : public HTTPresponse {
public:
    virtual ~HTTPserverResponse() = default;

    virtual void writeStatusLine(std::string& out);
    // Appends the whole answer with content as its body.
    void writeResponse(std::string& out, const ArrayOfData& content);
    void writeResponse(std::string& out, const char* content, size_t length);
    // Appends the answer's header up to its Content-Type line, left open for a
    // caller that ends it with the line end and streams the content itself.
    void writeResponseHead(std::string& out);

private:
    void writeLine(std::string& out, const STRING& text);
    void writeField(std::string& out, const char* name, const STRING& value);
    void writeGeneralFields(std::string& out);
    void writeCookiesAndCaching(std::string& out);
    void writeContentFields(std::string& out);
    void writeRedirect(std::string& out);
    void writeErrorPage(std::string& out);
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

    // Writes the response with its body, or with content as its body, in one
    // piece with its length; status 0 becomes 500.
    void sendResponse();
    void sendResponse(const char* content, size_t length);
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
    // Receives until the request is read whole; 0, the status refusing it, or
    // noRequest when the peer closed without sending anything.
    int readRequest();
    static constexpr int noRequest = -2;
    void takeBody(size_t headSize);
    int dispatch();
    // Puts the text on this stream and sends it.
    void sendText(const std::string& text);
    // Reads what the peer still sends after a refusal, so that closing does not reset the connection.
    void discardInput();

    unsigned maxBodySize = defaultMaxBodySize;
};

// The interim answer to a request head that carries "Expect: 100-continue".
inline constexpr char continueAnswer[] = "HTTP/1.1 100 Continue\r\n\r\n";

// Status of an answer to a request that was cut off by its time-out.
inline constexpr int requestTimeoutStatus = 408;

// Reads one request from its bytes as they arrive: the request line and the
// header lines within their limits, then a POST's body of Content-Length bytes.
class RequestReader {
public:
    static constexpr int needMore = -1;

    // Without wholeRequest only what finds the request's end, or decides on its
    // head, is kept: the method, the path and the Content-Length,
    // Transfer-Encoding and Expect fields; the verdict is the same.
    explicit RequestReader(unsigned maxBodySize = HTTPserverBase::defaultMaxBodySize,
                           bool wholeRequest = true)
        : maxBodySize(maxBodySize), wholeRequest(wholeRequest) {}

    // Goes on with the bytes received so far, of which the earlier calls saw a
    // beginning: needMore, 0 when the request is complete, else the status refusing it.
    int read(const char* bytes, size_t size);
    // The status for input that ended before the request was complete.
    static int cutOff(bool byTimeout) { return byTimeout ? requestTimeoutStatus : 400; }

    bool headRead() const { return headDone; }
    // The head is accepted and asks for "100 Continue" before the body is sent.
    bool expectsContinue() const;
    // Where the body begins, and its length; valid once the head is read.
    size_t headSize() const { return headEnd; }
    unsigned bodySize() const { return bodyLength; }
    HTTPserverBase::HTTPserverRequest request;

private:
    int takeLine(const char* line, size_t length);
    void takeRequestLine(const char* line, size_t length);
    int takeHeader(const char* line, size_t length);
    static bool isFramingField(const char* line, size_t length);
    int endOfHead();
    int refuse(int status) { return result = status; }

    const unsigned maxBodySize;
    const bool wholeRequest;
    int result = needMore;
    size_t scanned = 0;   // bytes searched for the end of the current line
    size_t lineStart = 0; // where the current line begins
    size_t headerStart = 0;
    unsigned headerLines = 0;
    bool requestLineRead = false;
    bool headDone = false;
    size_t headEnd = 0;
    STRING lengthText;
    bool hasLength = false;
    bool hasTransferEncoding = false;
    unsigned bodyLength = 0;
};

} // namespace vesk::net
