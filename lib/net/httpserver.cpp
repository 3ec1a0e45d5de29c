/*
 * Builds HTTP/1.1 answers and reads requests for the server's connections. RequestReader scans the
 * bytes received so far, one line at a time from where its last call stopped, and reports when the
 * head and any POST body are complete or why the request is refused. HTTPserverBase::handleRequest
 * runs readRequest, which feeds that reader from the socket, then dispatch or the refusal status,
 * then sendResponse. HTTPserverResponse writes the status line and header fields into one string,
 * which sendText hands to a single send.
 */
#include "net/httpserver.h"

#include "core/charset.h"
#include "core/datetime.h"
#include "core/numbers.h"
#include "core/tokenizer.h"
#include "html/elements.h"
#include "xml/markup.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace vesk::net {

namespace {

struct StatusEntry {
    int code;
    const char* text;
};

constexpr StatusEntry statusTable[] = {
    {200, "OK"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {304, "Not Modified"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {408, "Request Timeout"},
    {404, "Object Not Found"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {503, "Service Unavailable"},
};

// Room for the header fields of an answer, so that its text is not moved while it grows.
constexpr size_t headRoom = 512;

const char* const serverField = "Server: VUDIDER Web Server Toolkit (" __DATE__ "-" __TIME__ ")";

// Gives -1 for any byte that is not a hex digit, which decodedPath treats as no escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes up to the first NUL byte as text.
STRING textOf(const char* bytes, size_t length) {
    return STRING().assign(bytes, static_cast<int>(length));
}

// The path's bytes with each %XX as its byte; a sequence that is no escape, or
// would give a NUL byte, stays as sent, and a NUL byte, which a text cannot
// hold, goes in escaped.
STRING decodedPath(const char* p, const char* end) {
    std::string text;
    while (p < end) {
        const int high = end - p > 2 && *p == '%' ? hexValue(p[1]) : -1;
        const int low = high >= 0 ? hexValue(p[2]) : -1;
        if (low >= 0 && (high | low) != 0) {
            text += static_cast<char>(high * 16 + low);
            p += 3;
        } else if (*p == 0) {
            text += "%00";
            ++p;
        } else {
            text += *p++;
        }
    }
    return text.empty() ? STRING() : textOf(text.data(), text.size());
}

// Content-Length is one or more decimal digits within 32 bits.
bool parseContentLength(const STRING& text, unsigned& value) {
    if (text.isEmpty()) return false;
    std::uint64_t number = 0;
    for (const char* p = text.c_str(); *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        number = number * 10 + static_cast<unsigned>(*p - '0');
        if (number > UINT32_MAX) return false;
    }
    value = static_cast<unsigned>(number);
    return true;
}

// The text as the page's title and, in the largest font with its lines kept, as its body.
STRING errorPage(const STRING& text) {
    html::HTML page(text);
    auto shown = std::make_unique<html::HTML_TEXT>(text);
    shown->size = 7;
    std::unique_ptr<xml::Element> child = std::move(shown);
    page.getBody()->addObject(child);
    return page.generate(xml::HTML_MODE);
}

// The C library reads the zone under one lock for the whole process, which the
// workers would queue on for every answer: each keeps the second it last told.
const STRING& dateNow() {
    thread_local std::int64_t told = 0;
    thread_local STRING text;
    const std::int64_t now = Clock::nowSeconds();
    if (text.isEmpty() || now != told) {
        told = now;
        text = formatTimestamp(DateTime(now), currentUtcOffset());
    }
    return text;
}

} // namespace

// A linear scan of statusTable; a code missing from it, such as 418, still gets the text "Internal
// Server Error".
const char* reasonPhrase(int status) {
    for (const StatusEntry& entry : statusTable)
        if (entry.code == status) return entry.text;
    return "Internal Server Error";
}

// Drops any connection held before, then takes the socket, the peer's address, the local port and
// the bytes the listener already received. The request deadline counts from this call, not from
// the connect.
void ServerProcessorBase::attach(ClientConnection connection, int bufferSize) {
    close();
    setBufferSize(bufferSize);
    attachSocket(connection.socket);
    peerAddress = connection.peerAddress;
    localPort = connection.localPort;
    received = std::move(connection.received);
    receivedAll = connection.requestComplete;
    setReceiveDeadline(steadyMilliseconds() + requestTimeoutMs);
}

// Appends the text up to its strlen, then the line end.
void HTTPserverResponse::writeLine(std::string& out, const STRING& text) {
    out.append(text.c_str(), text.strlen());
    out += lineEnd;
}

void HTTPserverResponse::writeField(std::string& out, const char* name, const STRING& value) {
    out += name;
    writeLine(out, value);
}

// The parts go in one by one: ASCII beside them leaves the bytes of the status text as they are.
void HTTPserverResponse::writeStatusLine(std::string& out) {
    const STRING code = decimal(status);
    out += "HTTP/1.1 ";
    out.append(code.c_str(), code.strlen());
    out += ' ';
    writeLine(out, statusText);
}

// With status 0 no status line is written, so the output starts with the fields. Every answer says
// Connection: close, so the connection serves one request only.
void HTTPserverResponse::writeGeneralFields(std::string& out) {
    if (status != 0) {
        if (statusText.isEmpty()) statusText = reasonPhrase(status);
        writeStatusLine(out);
    }
    out += "Connection: close";
    out += lineEnd;
    out += serverField;
    out += lineEnd;
    writeField(out, "Date: ", dateNow());
}

void HTTPserverResponse::writeCookiesAndCaching(std::string& out) {
    for (const Named_Field& cookie : cookies)
        writeLine(out, "Set-Cookie: " + cookie.name + "=" + urlEncode(cookie.value.toString().c_str()));
    STRING cache;
    if (noCache) {
        cache = "no-cache";
        writeLine(out, "Pragma: no-cache");
    }
    if (maxAge >= 0) {
        if (!cache.isEmpty()) cache += "; ";
        cache += "max-age=" + decimal(maxAge);
    }
    if (!cache.isEmpty()) writeField(out, "Cache-Control: ", cache);
    if (!expires.isEmpty()) writeField(out, "Expires: ", expires);
    if (retryAfter >= 0) writeField(out, "Retry-After: ", decimal(retryAfter));
}

// With no type set, text/plain is sent. A charset is appended quoted, e.g. text/html;
// charset="utf-8".
void HTTPserverResponse::writeContentFields(std::string& out) {
    if (!lastModified.isEmpty()) writeField(out, "Last-Modified: ", lastModified);
    if (!eTag.isEmpty()) writeField(out, "ETag: ", eTag);
    const STRING type = contentType.isEmpty() ? STRING("text/plain") : contentType;
    writeField(out, "Content-Type: ", charset.isEmpty() ? type : type + "; charset=\"" + charset + "\"");
}

// The body is the location followed by one line end, and Content-Length counts both: a 10-byte
// location with a 2-byte line end gives 12.
void HTTPserverResponse::writeRedirect(std::string& out) {
    writeField(out, "Location: ", location);
    writeLine(out, "Content-Type: text/plain");
    writeField(out, "Content-Length: ", decimal(location.strlen() + std::char_traits<char>::length(lineEnd)));
    out += lineEnd;
    writeLine(out, location);
}

// No Content-Length is written, so the page's end is the closing of the connection. Cookies and
// caching fields are not written for an error page.
void HTTPserverResponse::writeErrorPage(std::string& out) {
    writeLine(out, "Pragma: no-cache");
    writeLine(out, "Cache-Control: no-cache");
    writeLine(out, "Content-Type: text/html");
    out += lineEnd;
    const STRING page = errorPage(errorText);
    out.append(page.c_str(), page.strlen());
}

void HTTPserverResponse::writeResponse(std::string& out, const ArrayOfData& content) {
    writeResponse(out, content.data(), content.size());
}

// Precedence: an error text wins over a location, and a location over the content, which is sent
// only when neither is set.
void HTTPserverResponse::writeResponse(std::string& out, const char* content, size_t length) {
    writeGeneralFields(out);
    if (!errorText.isEmpty()) {
        writeErrorPage(out);
    } else {
        writeCookiesAndCaching(out);
        if (!location.isEmpty()) {
            writeRedirect(out);
        } else {
            writeContentFields(out);
            writeField(out, "Content-Length: ", decimal(length));
            out += lineEnd;
            out.append(content, length);
        }
    }
}

// Writes neither Content-Length nor the blank line, so the caller must finish the head before any
// body.
void HTTPserverResponse::writeResponseHead(std::string& out) {
    writeGeneralFields(out);
    writeCookiesAndCaching(out);
    writeContentFields(out);
}

// Called again with the whole buffer each time more arrives, so positions are kept as offsets,
// because the buffer may have moved. The limit for a header line is what remains of maxHeaderBytes
// after the lines already read. A partial line already at the limit is refused at once, since its
// line feed would pass it. Only a POST has a bodyLength, so other requests are complete at the end
// of the head.
int RequestReader::read(const char* bytes, size_t size) {
    while (result == needMore && !headDone) {
        const size_t limit = requestLineRead ? HTTPserverBase::maxHeaderBytes - (lineStart - headerStart)
                                             : HTTPserverBase::maxRequestLineBytes;
        const void* found = std::memchr(bytes + scanned, '\n', size - scanned);
        const size_t lineEnd =
            found ? static_cast<size_t>(static_cast<const char*>(found) - bytes) + 1 : size;
        if (lineEnd - lineStart > limit || (!found && lineEnd - lineStart == limit))
            return refuse(requestLineRead ? 431 : 414);
        if (!found) {
            scanned = size;
            return needMore;
        }
        const bool firstLine = !requestLineRead;
        const int status = takeLine(bytes + lineStart, lineEnd - 1 - lineStart);
        scanned = lineStart = lineEnd;
        if (firstLine) headerStart = lineEnd;
        if (headDone) headEnd = lineEnd;
        if (status != needMore) return refuse(status);
    }
    if (result == needMore && size - headEnd >= bodyLength) result = 0;
    return result;
}

// One line without its line feed; carriage returns that end it are dropped.
int RequestReader::takeLine(const char* line, size_t length) {
    while (length > 0 && line[length - 1] == '\r')
        --length;
    if (!requestLineRead) {
        takeRequestLine(line, length);
        requestLineRead = true;
        return needMore;
    }
    if (length == 0) return endOfHead();
    // Counts header lines after the check, so the line after maxHeaderLines header lines is
    // refused with 431.
    if (headerLines++ == HTTPserverBase::maxHeaderLines) return 431;
    return takeHeader(line, length);
}

// The method up to the first blank, the path after it up to the next blank;
// the rest (the protocol version) is ignored.
void RequestReader::takeRequestLine(const char* line, size_t length) {
    const char* end = line + length;
    const char* blank = std::find(line, end, ' ');
    request.method = textOf(line, static_cast<size_t>(blank - line));
    if (blank == end) return;
    const char* path = blank + 1;
    request.path = decodedPath(path, std::find(path, end, ' '));
}

// A name or value is its text up to a NUL byte, which a text cannot hold.
int RequestReader::takeHeader(const char* line, size_t length) {
    // A reader without wholeRequest skips every header except those that frame the request.
    if (!wholeRequest && !isFramingField(line, length)) return needMore;
    const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
    // A line without a colon is stored with its whole text as both name and value.
    if (!colon) {
        const STRING text = textOf(line, length);
        request.headers[text].value = text;
        return needMore;
    }
    const STRING name = textOf(line, static_cast<size_t>(colon - line));
    STRING value = textOf(colon + 1, length - static_cast<size_t>(colon + 1 - line));
    value.stripBlanks();
    if (name.compareCI("Transfer-Encoding") == 0) hasTransferEncoding = true;
    // Content-Length is kept apart in lengthText, not among the headers, and may repeat only with
    // the same text.
    if (name.compareCI("Content-Length") != 0) {
        request.headers[name].value = value;
        return needMore;
    }
    // Two lengths that differ leave the body's end in doubt.
    if (hasLength && value != lengthText) return 400;
    lengthText = value;
    hasLength = true;
    return needMore;
}

// Whether the header is one that decides where the request ends or whether it
// waits for "100 Continue"; its name taken as the text keeps it, up to a NUL byte.
bool RequestReader::isFramingField(const char* line, size_t length) {
    const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
    if (!colon) return false;
    // strnlen stops at a NUL byte in the name, so "Expect" followed by a NUL and more bytes counts
    // as Expect, matching the name textOf would keep.
    const size_t nameLength = strnlen(line, static_cast<size_t>(colon - line));
    for (const char* framing : {"Content-Length", "Transfer-Encoding", "Expect"})
        // Names that compare equal are of the same length.
        if (nameLength == std::strlen(framing) &&
            compareTextCI(std::string(line, nameLength).c_str(), framing) == 0)
            return true;
    return false;
}

// Runs at the blank line and returns needMore even for a valid head; read then checks whether the
// body is in. A POST needs a Content-Length within maxBodySize, and other methods never wait for a
// body.
int RequestReader::endOfHead() {
    headDone = true;
    // A length beside a transfer coding is how requests are smuggled past another server.
    if (hasLength && hasTransferEncoding) return 400;
    if (hasLength && !parseContentLength(lengthText, request.contentLength)) return 400;
    if (request.method == "post") {
        if (!hasLength) return 400;
        if (request.contentLength > maxBodySize) return 413;
        bodyLength = request.contentLength;
    }
    return needMore;
}

// True only while a body is still awaited, so a client is never asked to continue when its request
// is already complete or refused.
bool RequestReader::expectsContinue() const {
    if (!headDone || result != needMore || bodyLength == 0) return false;
    const int expect = request.headers.findElement("Expect");
    return expect >= 0 && request.headers.data()[expect].value.toString().compareCI("100-continue") == 0;
}

// Methods are compared with lowercase names; any other method gets 500.
int HTTPserverBase::dispatch() {
    if (request.method == "get") return handleGetRequest(request.path);
    if (request.method == "head") return handleHeadRequest();
    if (request.method == "post") return handlePostRequest(request.path);
    if (request.method == "put") return handlePutRequest();
    return 500;
}

// Once the answer is out, the sending side is shut and the rest of the request is read and thrown
// away until end of input. Marking the buffer as consumed before each underflow makes it fetch new
// bytes.
void HTTPserverBase::discardInput() {
    if (receivedAll) return;
    shutdownSending();
    do
        setg(eback(), egptr(), egptr());
    while (underflow() != traits_type::eof());
}

// Starts from the bytes the listener already took and reads more only while the request is
// incomplete. "100 Continue" is sent at most once, before the first wait for body bytes.
int HTTPserverBase::readRequest() {
    RequestReader reader(maxBodySize);
    int status = reader.read(received.data(), received.size());
    bool continueSent = false;
    while (status == RequestReader::needMore && !receivedAll) {
        if (!continueSent && reader.expectsContinue()) {
            continueSent = true;
            sputn(continueAnswer, sizeof continueAnswer - 1);
            pubsync();
        }
        if (underflow() == traits_type::eof()) break;
        received.append(gptr(), egptr());
        setg(eback(), egptr(), egptr());
        status = reader.read(received.data(), received.size());
    }
    charactersTaken = static_cast<unsigned>(received.size());
    request = std::move(reader.request);
    if (status == 0 && request.method == "post") takeBody(reader.headSize());
    if (status != RequestReader::needMore) return status;
    // A client that left without sending a byte gets no answer at all, while a cut-off request
    // gets the status cutOff picks from whether the peer is still there without a socket error.
    if (received.empty() && peerClosed()) return noRequest;
    return RequestReader::cutOff(!peerClosed() && getLastError() == 0);
}

// A read that ended with status 0 guarantees at least length bytes after the head in received.
void HTTPserverBase::takeBody(size_t headSize) {
    const unsigned length = request.contentLength;
    request.body.setGrowStep(static_cast<unsigned>(getBufferSize()));
    request.body[length] = 0;
    std::memcpy(request.body.data(), received.data() + headSize, length);
}

// A handler returning 0 has sent its own answer. A nonzero status, from a refusal or a handler, is
// sent here, and a refused request's unread rest is then discarded.
void HTTPserverBase::handleRequest() {
    request = HTTPserverRequest();
    response = HTTPserverResponse();
    charactersTaken = 0;

    int status = readRequest();
    if (status == noRequest) return;
    const bool refused = status != 0;
    if (!refused) status = dispatch();
    if (status != 0) {
        response.status = status;
        sendResponse();
    }
    if (refused) discardInput();
}

int HTTPserverBase::handleGetRequest(const STRING&) {
    return 501;
}

int HTTPserverBase::handlePutRequest() {
    return 501;
}

int HTTPserverBase::handlePostRequest(const STRING& path) {
    return handlePostData(path, request.body);
}

int HTTPserverBase::handlePostData(const STRING&, ArrayOfData&) {
    return 501;
}

int HTTPserverBase::handleHeadRequest() {
    return 501;
}

void HTTPserverBase::sendResponse() {
    sendResponse(response.body.data(), response.body.size());
}

// Reserving headRoom beyond the content keeps the text from moving while the head fields are
// written.
void HTTPserverBase::sendResponse(const char* content, size_t length) {
    if (response.status == 0) response.status = 500;
    std::string text;
    text.reserve(headRoom + length);
    response.writeResponse(text, content, length);
    sendText(text);
}

void HTTPserverBase::sendResponseHead() {
    if (response.status == 0) response.status = 500;
    std::string text;
    text.reserve(headRoom);
    response.writeResponseHead(text);
    sendText(text);
}

// In one send, not through the buffer in pieces of its size.
void HTTPserverBase::sendText(const std::string& text) {
    pubsync();
    send(text.data(), static_cast<unsigned>(text.size()));
}

} // namespace vesk::net
