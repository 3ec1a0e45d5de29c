/*
 * Tests HTTPserverBase's request reading and answer writing by feeding raw request bytes to a
 * TestProcessor through roundTrip and comparing the raw answer, after normalised has replaced the
 * Date and Server values with "*". TestProcessor answers by path: some paths set response fields,
 * and any other path echoes the parsed path, headers and content length. It also counts handler
 * calls and reads that met end of input, so a test can tell whether a request reached a handler
 * and whether the input was read to its end. Parameterised suites cover parsing, refusals, end of
 * input, size limits, and RequestReader in its two modes; single tests cover the body maximum,
 * error pages, the Date line under a set clock, a trickling client on a socketpair, and stored
 * fuzz inputs.
 */
#include "net/httpserver.h"

#include "exchange.h"

#include "core/datetime.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace vesk;
using namespace vesk::net;
using vesk::net::testing::Peer;
using vesk::net::testing::roundTrip;
using namespace std::string_literals;

namespace {

// Answers by path: a few paths set the response's facilities, any other path
// is echoed with what the request held.
class TestProcessor : public HTTPserverBase {
public:
    // Raised by both handlers, so it stays 0 when the server refuses a request before dispatching
    // it.
    int handlerCalls = 0;
    // Raised in underflow each time the base class reports eof, so it counts the reads that met
    // the end of the input.
    int endsOfInput = 0;

    int handleGetRequest(const STRING& path) override {
        ++handlerCalls;
        // answer puts the text in response.body and returns the status; the expected answer is
        // "401 Unauthorized" with this text as a text/plain body.
        if (path == "/denied") return answer("Falsches Kennwort\n", 401);
        // A bare status with no body: the UnknownStatusTakesTheTextOf500 case expects "403
        // Internal Server Error" with Content-Length 0.
        if (path == "/status403") return 403;
        if (path == "/redirect") {
            // The Redirect case expects a Location line and also "/x\r\n" as the body, so
            // Content-Length is 4.
            response.location = "/x";
            return 302;
        }
        if (path == "/nocache-age0") {
            response.noCache = true;
            response.maxAge = 0;
            return 200;
        }
        if (path == "/age3600") {
            response.maxAge = 3600;
            return 200;
        }
        if (path == "/fields") {
            // The blank in the cookie value is expected as "session=a%20b" in the Set-Cookie line.
            response.cookies.setField("session", "a b");
            response.expires = "Thu, 01 Jan 1970 00:00:00 GMT";
            response.lastModified = "Wed, 31 Dec 1969 00:00:00 GMT";
            response.eTag = "\"e1\"";
            response.contentType = "text/csv";
            // The charset is appended to the Content-Type in quotes: text/csv; charset="utf-8".
            response.charset = "utf-8";
            // statusText replaces the reason phrase, giving "200 Fine".
            response.statusText = "Fine";
            return answer("x", 200);
        }
        if (path == "/stream") {
            // The handler writes the head itself and returns 0; the expected answer has no
            // Content-Length and ends with exactly what was streamed.
            response.status = 200;
            sendResponseHead();
            // The processor serves as the stream's buffer. The leading CR LF written here is what
            // ends the head that sendResponseHead left open.
            std::ostream out(this);
            out << "\r\nstreamed";
            out.flush();
            return 0;
        }
        if (path == "/error") {
            // errorText turns the answer into an HTML page: "<" and ">" are escaped, and in the
            // body part the newline is followed by <BR>.
            response.errorText = "Bad <thing>\nsecond line";
            return 404;
        }
        return echo("GET", path);
    }

    int handlePostData(const STRING& path, ArrayOfData& body) override {
        ++handlerCalls;
        // The body holds contentLength bytes; the byte after them is read to check that the server
        // ends the body with a 0.
        std::string text = "body=" + std::string(body.data(), request.contentLength) + "\n";
        // No expected answer contains this line, so every POST case also checks that terminator,
        // including the empty body, where index 0 is read.
        if (body[request.contentLength] != 0) text += "body not terminated\n";
        return echo("POST", path, text);
    }

protected:
    // The base class does the reading; this override only counts the reads that return eof.
    int underflow() override {
        const int c = HTTPserverBase::underflow();
        if (c == traits_type::eof()) ++endsOfInput;
        return c;
    }

private:
    // Appends the text to any body already set and passes the status through unchanged.
    int answer(const std::string& text, int status) {
        response.body.addElements(text.data(), static_cast<unsigned>(text.size()));
        return status;
    }

    // Echoes the request as text. For example, "GET /abc" with no headers gives "GET
    // path=[/abc]\nlength=0\n", and each header adds a "name=[value]" line in the order
    // request.headers holds them.
    int echo(const char* method, const STRING& path, const std::string& extra = "") {
        std::string text = std::string(method) + " path=[" + path.c_str() + "]\n";
        for (const Named_Field& header : request.headers)
            text += std::string(header.name.c_str()) + "=[" + header.value.toString().c_str() + "]\n";
        text += "length=" + std::to_string(request.contentLength) + "\n" + extra;
        return answer(text, 200);
    }
};

// The Date and Server lines change with the clock and the build; their form is checked, their text replaced.
std::string normalised(const std::string& answer) {
    // Matches a value in the form day, month abbreviation, four-digit year, time and a signed
    // four-digit offset.
    static const std::regex date("\r\nDate: \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n");
    // Matches a build stamp: a month abbreviation, a day padded with a blank, a four-digit year,
    // then "-" and a time.
    static const std::regex server("\r\nServer: VUDIDER Web Server Toolkit \\([A-Z][a-z]{2} [ 0-9]\\d \\d{4}-"
                                   "\\d\\d:\\d\\d:\\d\\d\\)\r\n");
    // A line in any other form stays as it is, so the comparison with the expected "*" fails; that
    // is how the form is checked.
    std::string text = std::regex_replace(answer, date, "\r\nDate: *\r\n");
    return std::regex_replace(text, server, "\r\nServer: *\r\n");
}

// The three lines every expected answer carries right after its status line, in this order,
// already normalised.
const std::string head = "Connection: close\r\nServer: *\r\nDate: *\r\n";

// Builds an expected text/plain answer. Content-Length comes from the body's size, so a body of
// "x" gives "Content-Length: 1".
std::string plain(const std::string& statusLine, const std::string& body) {
    return statusLine + "\r\n" + head +
           "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct ExchangeCase {
    const char* name;
    std::string request;
    std::string expected;
    // How roundTrip's peer acts once the request is sent; refusals read the rest of the input to
    // its end either way.
    Peer peer = Peer::closes;
    bool refused = false; // answered before the request was read to its end
};

class HttpExchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(HttpExchange, AnswersRawRequestWithRawResponse) {
    TestProcessor processor;
    // With a maximum of 64, a Content-Length of 65 is answered 413 and the large announced length
    // is refused before its body is read.
    processor.setMaxBodySize(64);
    // Both sides compare the full normalised text, so header order and every CR LF count.
    EXPECT_EQ(normalised(roundTrip(processor, GetParam().request, GetParam().peer)), GetParam().expected);
    // A complete request is answered without waiting for more input; after a
    // refusal the rest of the input is read to its end.
    EXPECT_EQ(processor.endsOfInput, GetParam().refused ? 1 : 0);
}

// Gives gtest the case's name field as the test's name, so each name must be unique and made only
// of letters, digits and underscores.
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// The last echo line of every request that gives no Content-Length.
const std::string lengthOnly = "length=0\n";

// TwoBlanksGiveEmptyPath shows that the path is whatever lies between the first and second blank.
// LowerCaseContentLengthIsNoHeader shows that the lower-case header is still taken as the length
// (12) on a GET. RepeatedHeaderKeepsLastValue keeps the first spelling of the name and the last
// value.
INSTANTIATE_TEST_SUITE_P(
    Requests, HttpExchange,
    ::testing::Values(
        ExchangeCase{"GetPath", "GET /abc HTTP/1.1\r\n\r\n",
                     plain("HTTP/1.1 200 OK", "GET path=[/abc]\n" + lengthOnly), Peer::staysOpen},
        ExchangeCase{"TwoBlanksGiveEmptyPath", "GET  /abc HTTP/1.1\r\n\r\n",
                     plain("HTTP/1.1 200 OK", "GET path=[]\n" + lengthOnly), Peer::staysOpen},
        ExchangeCase{"LowerCaseContentLengthIsNoHeader", "GET / HTTP/1.1\r\ncontent-length: 12\r\n\r\n",
                     plain("HTTP/1.1 200 OK", "GET path=[/]\nlength=12\n"), Peer::staysOpen},
        ExchangeCase{
            "HeaderWithoutColonIsNameAndValue", "GET / HTTP/1.1\r\nNoColon\r\nA:  b \r\nEmpty:\r\n\r\n",
            plain("HTTP/1.1 200 OK", "GET path=[/]\nNoColon=[NoColon]\nA=[b]\nEmpty=[]\n" + lengthOnly),
            Peer::staysOpen},
        ExchangeCase{"RepeatedHeaderKeepsLastValue", "GET / HTTP/1.1\r\nX-Count: 1\r\nx-count: 2\r\n\r\n",
                     plain("HTTP/1.1 200 OK", "GET path=[/]\nX-Count=[2]\n" + lengthOnly), Peer::staysOpen},
        // Carriage returns end a line only before its line feed; inside it they stay.
        ExchangeCase{"BareLineFeedsAndStrayCarriageReturns", "GET /a\rb HTTP/1.0\nX: y\r\r\n\n",
                     plain("HTTP/1.1 200 OK", "GET path=[/a\rb]\nX=[y]\n" + lengthOnly), Peer::staysOpen},
        ExchangeCase{"ControlBytesStayInThePath", "GET /a\tb\v\x01%09 HTTP/1.1\r\n\r\n",
                     plain("HTTP/1.1 200 OK", "GET path=[/a\tb\v\x01\t]\n" + lengthOnly), Peer::staysOpen},
        ExchangeCase{"ANulByteInThePathStaysEscaped", std::string("GET /ab\0c HTTP/1.1\r\n\r\n", 22),
                     plain("HTTP/1.1 200 OK", "GET path=[/ab%00c]\n" + lengthOnly), Peer::staysOpen},
        // A text holds no NUL byte: the name, the value or the method ends at one.
        ExchangeCase{"ANulByteEndsAHeaderNameAndValue", "GET / HTTP/1.1\r\nX\0y: a\0b\r\n\r\n"s,
                     plain("HTTP/1.1 200 OK", "GET path=[/]\nX=[a]\n" + lengthOnly), Peer::staysOpen},
        ExchangeCase{"ANulByteEndsTheMethod", "GET\0x /abc HTTP/1.1\r\n\r\n"s,
                     plain("HTTP/1.1 200 OK", "GET path=[/abc]\n" + lengthOnly), Peer::staysOpen},
        ExchangeCase{"PostBodyWithHeaderIsAnsweredAtOnce",
                     "POST /order HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
                     plain("HTTP/1.1 200 OK", "POST path=[/order]\nlength=5\nbody=hello\n"), Peer::staysOpen},
        ExchangeCase{"BytesAfterTheBodyAreNotPartOfIt", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdef",
                     plain("HTTP/1.1 200 OK", "POST path=[/]\nlength=3\nbody=abc\n"), Peer::staysOpen},
        ExchangeCase{"RepeatedEqualContentLengths",
                     "POST / HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 3\r\n\r\nabc",
                     plain("HTTP/1.1 200 OK", "POST path=[/]\nlength=3\nbody=abc\n"), Peer::staysOpen},
        ExchangeCase{"EmptyPostBody", "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
                     plain("HTTP/1.1 200 OK", "POST path=[/]\nlength=0\nbody=\n"), Peer::staysOpen},
        ExchangeCase{"PathIsPercentDecoded", "GET /a%20b%2fc%C3%A4%zz%4%00 HTTP/1.1\r\n\r\n",
                     plain("HTTP/1.1 200 OK", "GET path=[/a b/cä%zz%4%00]\n" + lengthOnly), Peer::staysOpen},
        ExchangeCase{"WrongPasswordAnswer", "GET /denied HTTP/1.1\r\n\r\n",
                     plain("HTTP/1.1 401 Unauthorized", "Falsches Kennwort\n"), Peer::staysOpen},
        ExchangeCase{"UnknownStatusTakesTheTextOf500", "GET /status403 HTTP/1.1\r\n\r\n",
                     plain("HTTP/1.1 403 Internal Server Error", ""), Peer::staysOpen},
        ExchangeCase{"DefaultHeadHandler", "HEAD / HTTP/1.1\r\n\r\n",
                     plain("HTTP/1.1 501 Not Implemented", ""), Peer::staysOpen},
        ExchangeCase{"DefaultPutHandler", "PUT / HTTP/1.1\r\n\r\n", plain("HTTP/1.1 501 Not Implemented", ""),
                     Peer::staysOpen},
        ExchangeCase{"MethodIsComparedWithoutCase", "gEt /abc HTTP/1.1\r\n\r\n",
                     plain("HTTP/1.1 200 OK", "GET path=[/abc]\n" + lengthOnly), Peer::staysOpen},
        ExchangeCase{"OtherMethod", "DELETE / HTTP/1.1\r\n\r\n",
                     plain("HTTP/1.1 500 Internal Server Error", ""), Peer::staysOpen},
        ExchangeCase{"NoCacheWithMaxAgeZero", "GET /nocache-age0 HTTP/1.1\r\n\r\n",
                     "HTTP/1.1 200 OK\r\n" + head +
                         "Pragma: no-cache\r\nCache-Control: no-cache; max-age=0\r\n"
                         "Content-Type: text/plain\r\nContent-Length: 0\r\n\r\n",
                     Peer::staysOpen},
        ExchangeCase{
            "MaxAgeAlone", "GET /age3600 HTTP/1.1\r\n\r\n",
            "HTTP/1.1 200 OK\r\n" + head +
                "Cache-Control: max-age=3600\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n\r\n",
            Peer::staysOpen},
        ExchangeCase{"Redirect", "GET /redirect HTTP/1.1\r\n\r\n",
                     "HTTP/1.1 302 Found\r\n" + head +
                         "Location: /x\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\n/x\r\n",
                     Peer::staysOpen},
        ExchangeCase{"CookieExpiryValidatorsAndCharset", "GET /fields HTTP/1.1\r\n\r\n",
                     "HTTP/1.1 200 Fine\r\n" + head +
                         "Set-Cookie: session=a%20b\r\nExpires: Thu, 01 Jan 1970 00:00:00 GMT\r\n"
                         "Last-Modified: Wed, 31 Dec 1969 00:00:00 GMT\r\nETag: \"e1\"\r\n"
                         "Content-Type: text/csv; charset=\"utf-8\"\r\nContent-Length: 1\r\n\r\nx",
                     Peer::staysOpen},
        ExchangeCase{"HandlerStreamsItsOwnBody", "GET /stream HTTP/1.1\r\n\r\n",
                     "HTTP/1.1 200 OK\r\n" + head + "Content-Type: text/plain\r\n\r\nstreamed",
                     Peer::staysOpen},
        // Refusals: the request is not handed to a handler.
        ExchangeCase{"PostWithoutContentLength", "POST / HTTP/1.1\r\n\r\nabc",
                     plain("HTTP/1.1 400 Bad Request", ""), Peer::closes, true},
        ExchangeCase{"EmptyContentLength", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n",
                     plain("HTTP/1.1 400 Bad Request", ""), Peer::staysOpen, true},
        ExchangeCase{"SignedContentLength", "POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\nhello",
                     plain("HTTP/1.1 400 Bad Request", ""), Peer::closes, true},
        ExchangeCase{"NegativeContentLength", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
                     plain("HTTP/1.1 400 Bad Request", ""), Peer::closes, true},
        ExchangeCase{"MalformedContentLength", "POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\nhello",
                     plain("HTTP/1.1 400 Bad Request", ""), Peer::closes, true},
        ExchangeCase{"MalformedContentLengthOnGet", "GET / HTTP/1.1\r\nContent-Length: 1 2\r\n\r\n",
                     plain("HTTP/1.1 400 Bad Request", ""), Peer::staysOpen, true},
        ExchangeCase{"ContentLengthBeyond32Bits", "POST / HTTP/1.1\r\nContent-Length: 4294967296\r\n\r\n",
                     plain("HTTP/1.1 400 Bad Request", ""), Peer::staysOpen, true},
        ExchangeCase{"BodyAboveTheMaximumIsRefusedUnread",
                     "POST / HTTP/1.1\r\nContent-Length: 4294967295\r\n\r\nthe start of a long body",
                     plain("HTTP/1.1 413 Content Too Large", ""), Peer::staysOpen, true},
        ExchangeCase{"TwoDifferentContentLengths",
                     "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nhello",
                     plain("HTTP/1.1 400 Bad Request", ""), Peer::closes, true},
        ExchangeCase{"ContentLengthWithTransferEncoding",
                     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\nhello",
                     plain("HTTP/1.1 400 Bad Request", ""), Peer::closes, true},
        ExchangeCase{"ContentLengthWithTransferEncodingOnGet",
                     "GET / HTTP/1.1\r\nContent-Length: 0\r\ntransfer-encoding: identity\r\n\r\n",
                     plain("HTTP/1.1 400 Bad Request", ""), Peer::staysOpen, true},
        ExchangeCase{"TransferEncodingAloneOnAPost",
                     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
                     plain("HTTP/1.1 400 Bad Request", ""), Peer::closes, true},
        ExchangeCase{"BodyOneAboveTheMaximum", "POST / HTTP/1.1\r\nContent-Length: 65\r\n\r\n",
                     plain("HTTP/1.1 413 Content Too Large", ""), Peer::staysOpen, true}),
    caseName<ExchangeCase>);

// Cases that reach the end of the input: the peer closes or stays quiet.
struct EndOfInputCase {
    const char* name;
    std::string request;
    std::string expected;
    Peer peer;
    // The expected number of handler calls; every case below expects 0.
    int handlerCalls;
};

class HttpEndOfInput : public ::testing::TestWithParam<EndOfInputCase> {};

TEST_P(HttpEndOfInput, AnswersWhatArrivedBeforeTheEnd) {
    TestProcessor processor;
    // A peer that closes is answered on its close, however late the client
    // thread runs; only a peer that stays open is meant to meet the timeout.
    processor.setReceiveTimeout(GetParam().peer == Peer::closes ? 10000 : 20);
    // In every case the answer, or its absence, follows only from how the input ended.
    EXPECT_EQ(normalised(roundTrip(processor, GetParam().request, GetParam().peer)), GetParam().expected);
    EXPECT_EQ(processor.handlerCalls, GetParam().handlerCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HttpEndOfInput,
    ::testing::Values(
        // An incomplete request never reaches a handler: cut off by a time-out it
        // is answered 408, cut off by the peer 400; a peer that sent nothing gets no answer.
        EndOfInputCase{"QuietPeer", "", plain("HTTP/1.1 408 Request Timeout", ""), Peer::staysOpen, 0},
        EndOfInputCase{"PeerClosesAtOnce", "", "", Peer::closes, 0},
        EndOfInputCase{"HeaderCutOffByTimeout", "GET /abc HTTP/1.1\r\nX: 1",
                       plain("HTTP/1.1 408 Request Timeout", ""), Peer::staysOpen, 0},
        EndOfInputCase{"HeaderCutOffByClose", "GET /abc HTTP/1.1\r\nX: 1",
                       plain("HTTP/1.1 400 Bad Request", ""), Peer::closes, 0},
        EndOfInputCase{"ShortBodyPeerCloses", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc",
                       plain("HTTP/1.1 400 Bad Request", ""), Peer::closes, 0},
        EndOfInputCase{"ShortBodyPeerStops", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc",
                       plain("HTTP/1.1 408 Request Timeout", ""), Peer::staysOpen, 0}),
    caseName<EndOfInputCase>);

// count header lines of lineBytes bytes each, CR LF included ("H000: vvv...").
std::string headerLines(unsigned count, unsigned lineBytes) {
    // Each line is "H", three digits, ": ", lineBytes - 8 v's and CR LF, so it is exactly
    // lineBytes long. For example, lineBytes 10 gives "H000: vv\r\n". lineBytes must be at least
    // 8.
    std::string lines;
    for (unsigned i = 0; i < count; ++i) {
        // Adding 1000 and dropping the first digit pads the number to three digits, so names stay
        // distinct for the first 1000 lines.
        const std::string number = std::to_string(1000 + i).substr(1);
        lines += "H" + number + ": " + std::string(lineBytes - 8, 'v') + "\r\n";
    }
    return lines;
}

struct LimitCase {
    const char* name;
    std::string request;
    // Only the status line is compared: these answers are large or their bodies do not matter.
    std::string expectedStatusLine;
};

class HttpLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(HttpLimits, AnswersAtTheLimit) {
    TestProcessor processor;
    // The default processor, so its built-in limits apply.
    const std::string answer = normalised(roundTrip(processor, GetParam().request, Peer::staysOpen));
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), GetParam().expectedStatusLine);
}

// The request line may take 8192 bytes with its CR LF; the header block 65536 bytes and 100 lines.
const std::string get = "GET /";
// Eleven bytes. With the five of "GET /", the longest line gets 8192 - 5 - 11 = 8176 p's; the
// one-byte-longer case totals 8193.
const std::string version = " HTTP/1.1\r\n";

// HundredHeaderLines sends 100 lines of 10 bytes, and one line more gives 431. OneHugeHeaderLine
// shows that an oversized header line is answered 431, not 414 as an oversized request line is.
INSTANTIATE_TEST_SUITE_P(
    Requests, HttpLimits,
    ::testing::Values(LimitCase{"LongestRequestLine",
                                get + std::string(8192 - get.size() - version.size(), 'p') + version + "\r\n",
                                "HTTP/1.1 200 OK"},
                      LimitCase{"RequestLineTooLong",
                                get + std::string(8193 - get.size() - version.size(), 'p') + version + "\r\n",
                                "HTTP/1.1 414 URI Too Long"},
                      LimitCase{"HundredHeaderLines", "GET / HTTP/1.1\r\n" + headerLines(100, 10) + "\r\n",
                                "HTTP/1.1 200 OK"},
                      LimitCase{"HundredAndOneHeaderLines",
                                "GET / HTTP/1.1\r\n" + headerLines(101, 10) + "\r\n",
                                "HTTP/1.1 431 Request Header Fields Too Large"},
                      // 64 lines of 1024 bytes; the empty line makes the block 2 bytes longer than 64 KiB.
                      LimitCase{"HeaderBlockTooLarge", "GET / HTTP/1.1\r\n" + headerLines(64, 1024) + "\r\n",
                                "HTTP/1.1 431 Request Header Fields Too Large"},
                      LimitCase{"OneHugeHeaderLine",
                                "GET / HTTP/1.1\r\nBig: " + std::string(200000, 'b') + "\r\n\r\n",
                                "HTTP/1.1 431 Request Header Fields Too Large"}),
    caseName<LimitCase>);

struct FramingCase {
    const char* name;
    std::string request;
};

class FramingOnlyReader : public ::testing::TestWithParam<FramingCase> {};

// The defaulted == compares all three fields, so status, head size and the continue flag must all
// agree.
struct Verdict {
    int status;
    size_t headSize;
    // True when the reader found a request asking for 100-continue.
    bool expectsContinue;
    bool operator==(const Verdict&) const = default;
};

// Fed whole, or byte by byte as a trickling client sends it.
Verdict readWith(bool wholeRequest, const std::string& request, bool inPieces) {
    // The same arguments for both readers; the second one chooses the whole reading or the
    // framing-only one.
    RequestReader reader(64, wholeRequest);
    int status = RequestReader::needMore;
    // In pieces, read is called with prefixes of growing length (1, 2, 3 ... bytes) of the same
    // buffer, always from its start; whole, it is called once with the full size.
    for (size_t size = inPieces ? 1 : request.size(); status == RequestReader::needMore; ++size) {
        status = reader.read(request.data(), std::min(size, request.size()));
        // Stops at the full length even while needMore is still returned: a POST waiting for its
        // body ends with needMore as its status.
        if (size >= request.size()) break;
    }
    // headSize is asked only once the head is read; otherwise 0 stands in for it in both verdicts
    // alike.
    return {status, reader.headRead() ? reader.headSize() : 0, reader.expectsContinue()};
}

// The listener's reader keeps only the fields that frame the request; it must
// end and refuse each request exactly where the worker's whole reading does.
TEST_P(FramingOnlyReader, EndsAndRefusesLikeTheWholeReader) {
    // Each request is compared both when fed whole and when fed byte by byte.
    for (const bool inPieces : {false, true}) {
        const Verdict whole = readWith(true, GetParam().request, inPieces);
        const Verdict framing = readWith(false, GetParam().request, inPieces);
        // The statuses are printed because a difference in them is the likely cause of a failure.
        EXPECT_EQ(framing, whole) << (inPieces ? "in pieces" : "whole") << ": status " << framing.status
                                  << " against " << whole.status;
    }
}

// The NUL cases, "Content-Lengths", the line without a colon and the repeated Expect lines check
// that the framing reader splits names and values exactly as the whole reader does.
INSTANTIATE_TEST_SUITE_P(
    Requests, FramingOnlyReader,
    ::testing::Values(
        FramingCase{"Get", "GET /a%20b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"},
        FramingCase{"PostWithBody", "POST / HTTP/1.1\r\ncontent-length:  5 \r\n\r\nhello"},
        FramingCase{"PostWaitingForItsBody", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhel"},
        FramingCase{"PostWithoutLength", "POST / HTTP/1.1\r\n\r\n"},
        FramingCase{"BodyTooLarge", "POST / HTTP/1.1\r\nContent-Length: 65\r\n\r\n"},
        FramingCase{"TwoDifferentLengths",
                    "POST / HTTP/1.1\r\nContent-Length: 1\r\nCONTENT-LENGTH: 2\r\n\r\nab"},
        FramingCase{"LengthBesideTransferCoding",
                    "POST / HTTP/1.1\r\nTransfer-encoding: chunked\r\nContent-Length: 1\r\n\r\na"},
        FramingCase{"BadLength", "GET / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n"},
        FramingCase{"NulInsideTheName", "POST / HTTP/1.1\r\nContent-Length\0z: 3\r\n\r\nabc"s},
        FramingCase{"NulInsideTheLength", "POST / HTTP/1.1\r\nContent-Length: 3\0 9\r\n\r\nabc"s},
        FramingCase{"FramingNameOfAnotherLength", "POST / HTTP/1.1\r\nContent-Lengths: 3\r\n\r\nabc"},
        FramingCase{"ExpectContinue", "POST / HTTP/1.1\r\nContent-Length: 3\r\nexpect: 100-Continue\r\n\r\n"},
        FramingCase{"LastExpectCounts",
                    "POST / HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-continue\r\nExpect: x\r\n\r\n"},
        FramingCase{"LineWithoutColon", "POST / HTTP/1.1\r\nExpect\r\nContent-Length: 1\r\n\r\na"},
        FramingCase{"TooManyHeaderLines", "GET / HTTP/1.1\r\n" + headerLines(101, 10) + "\r\n"},
        FramingCase{"HeaderBlockTooLarge", "GET / HTTP/1.1\r\n" + headerLines(64, 1024) + "\r\n"},
        FramingCase{"RequestLineTooLong", "GET /" + std::string(8200, 'p') + " HTTP/1.1\r\n\r\n"}),
    caseName<FramingCase>);

TEST(HttpServer, HeaderBlockOfExactlyTheLimitIsRead) {
    // 63 lines of 1024 bytes and one of 1022 make 65534 bytes, the empty line 2 more.
    const std::string lines = headerLines(63, 1024) + headerLines(1, 1022);
    // Ties the arithmetic above to the constant, so a changed limit fails here rather than
    // silently testing something else.
    ASSERT_EQ(lines.size() + 2, HTTPserverBase::maxHeaderBytes);
    TestProcessor processor;
    const std::string answer = roundTrip(processor, "GET / HTTP/1.1\r\n" + lines + "\r\n", Peer::staysOpen);
    // The status line comes first, so it needs no normalising.
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
}

TEST(HttpServer, BodyUpToTheDefaultMaximumIsRead) {
    // A body of exactly the default maximum, with no setMaxBodySize call.
    const std::string body(HTTPserverBase::defaultMaxBodySize, 'b');
    TestProcessor processor;
    const std::string answer = roundTrip(
        processor, "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
    // The echo holds the whole body, and the missing "body not terminated" line shows the
    // terminator was written after it.
    EXPECT_NE(answer.find("body=" + body + "\n"), std::string::npos);
}

TEST(HttpServer, ErrorTextGivesAnHtmlPage) {
    TestProcessor processor;
    const std::string answer =
        normalised(roundTrip(processor, "GET /error HTTP/1.1\r\n\r\n", Peer::staysOpen));
    // An error page has no Content-Length, is sent with no-cache lines, and keeps the raw newline
    // in the title but adds <BR> in the body.
    EXPECT_EQ(answer, "HTTP/1.1 404 Object Not Found\r\n" + head +
                          "Pragma: no-cache\r\nCache-Control: no-cache\r\nContent-Type: text/html\r\n\r\n"
                          "<HTML><HEAD><TITLE>Bad &lt;thing&gt;\nsecond line</TITLE></HEAD>\n<BODY>"
                          "<SPAN  style=\"font-size:300%;\">Bad &lt;thing&gt;\n<BR>second line</SPAN>"
                          "</BODY></HTML>");
}

// The same processor serves both connections, one after the other.
TEST(HttpServer, ConnectionsServedInTurnGetIndependentAnswers) {
    TestProcessor processor;
    const std::string first = normalised(roundTrip(processor, "GET /fields HTTP/1.1\r\nA: 1\r\n\r\n"));
    const std::string second = normalised(roundTrip(processor, "GET /abc HTTP/1.1\r\n\r\n"));
    EXPECT_NE(first.find("200 Fine"), std::string::npos);
    // The second answer has none of the first's fields, header A or status text, so the request
    // and response are cleared between connections.
    EXPECT_EQ(second, plain("HTTP/1.1 200 OK", "GET path=[/abc]\n" + lengthOnly));
}

// A worker keeps the text of the second it last told: the next second, a
// change of the clock or of the zone's offset must show at once.
TEST(HttpServer, TheDateLineFollowsTheClock) {
    // A fixed instant, so the test does not depend on the real clock.
    const std::chrono::system_clock::time_point start{std::chrono::seconds(1774745998)};
    TestProcessor processor;
    // The repeated 0 reuses the same second; 1 and 2 step to the next seconds; 3600 jumps ahead;
    // -86400 moves the clock backwards.
    for (const int later : {0, 0, 1, 2, 3600, -86400}) {
        Clock::set(start + std::chrono::seconds(later));
        // Built with the same formatter and the zone offset current at that moment, so a change in
        // the offset shows here too.
        const std::string date =
            "\r\nDate: " + std::string(formatTimestamp(Clock::now(), currentUtcOffset()).c_str());
        EXPECT_NE(roundTrip(processor, "GET / HTTP/1.1\r\n\r\n").find(date + "\r\n"), std::string::npos)
            << later;
    }
    // Reached even after failures, since only EXPECT is used, so later tests get the real clock
    // back.
    Clock::reset();
}

TEST(HttpServer, TricklingClientIsAnswered408AtTheRequestDeadline) {
    TestProcessor processor;
    // A 200 ms deadline for the whole request. Each header line arrives within 20 ms, so only this
    // deadline, not a quiet receive, can end the reading.
    processor.setRequestTimeout(200);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // The client sends a header line every 20 ms for up to 20 s, stopping once an answer arrives.
    std::string answer;
    std::thread client([&] {
        ::send(ends[0], "GET /slow HTTP/1.1\r\n", 20, MSG_NOSIGNAL);
        char chunk[1024];
        ssize_t got = -1;
        // A non-blocking recv fails while no answer has come; at most 1000 rounds of 20 ms bound
        // the client to about 20 s.
        for (int i = 0; i < 1000 && (got = ::recv(ends[0], chunk, sizeof chunk, MSG_DONTWAIT)) < 0; ++i) {
            ::send(ends[0], "X: y\r\n", 6, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The first chunk, already received, is appended before the blocking reads collect the
        // rest up to the close.
        for (; got > 0; got = ::recv(ends[0], chunk, sizeof chunk, 0))
            answer.append(chunk, static_cast<size_t>(got));
        ::close(ends[0]);
    });
    ClientConnection connection;
    connection.socket = ends[1];
    // The server gets the other end of the socketpair as its client connection.
    processor.attach(connection, 10240);
    processor.handleRequest();
    // close comes before join: the client thread reads until its end of the connection ends.
    processor.close();
    client.join();
    EXPECT_EQ(normalised(answer), plain("HTTP/1.1 408 Request Timeout", ""));
    EXPECT_EQ(processor.handlerCalls, 0);
    // At least one read met the end of the input after the deadline.
    EXPECT_GT(processor.endsOfInput, 0);
}

// Inputs that the request fuzzer found: each must give one well-formed answer.
TEST(HttpServer, FuzzRegressionsGiveWellFormedAnswers) {
    // VESK_TEST_DATA must be defined at build time as the test data folder.
    const std::filesystem::path folder = std::filesystem::path(VESK_TEST_DATA) / "fuzz-regressions";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Skips subfolders and files whose names start with a dot.
        if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // Read in binary so that NUL bytes and bare CRs reach the server unchanged.
        const std::string request((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A fresh processor for each file, so nothing carries over between inputs.
        TestProcessor processor;
        // A short receive timeout, so an input that stops mid-request is answered within
        // milliseconds.
        processor.setReceiveTimeout(20);
        const std::string answer = roundTrip(processor, request);
        // Names the file in the messages of the checks that follow.
        SCOPED_TRACE(entry.path().filename().string());
        // rfind from position 0 checks that the answer starts with the status line prefix.
        EXPECT_EQ(answer.rfind("HTTP/1.1 ", 0), 0u);
        EXPECT_NE(answer.find("\r\n\r\n"), std::string::npos);
        ++files;
    }
    // Fails if no file was found, so a missing or empty set of inputs cannot pass unnoticed.
    EXPECT_GT(files, 0);
}

} // namespace
