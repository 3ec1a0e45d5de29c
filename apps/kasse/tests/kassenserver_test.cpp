/*
 * Tests the till's order server, a small HTTP server. A GET whose path carries the password serves
 * the top-seller CSV, a POST stores its body as the next numbered order file in the temporary
 * folder, and wrong or throttled clients get 401 or 503. OrderServerTest gives each test its own
 * database connection and settings module. Its start() writes the settings and starts the server
 * again, and call() sends one request to the returned port. Later tests cover when the server
 * refuses to start and what it reports, restarts, a curl client and the settings dialog.
 */
#include "apps/kasse/Kassenserver.h"

#include "apps/common/Config.h"
#include "apps/kasse/Completefrm.h"
#include "apps/kasse/Configfrm.h"
#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/Password.h"
#include "apps/kasse/Tillstart.h"
#include "apps/kasse/Verkauffrm.h"
#include "apps/kasse/tests/httpclient.h"
#include "apps/kasse/tests/tillwindow.h"
#include "apps/kasse/till/Till.h"
#include "apps/kasse/till/Tilldb.h"
#include "bench/siege.h"
#include "core/charset.h"
#include "core/files.h"
#include "platform/os/process.h"
#include "testsupport/tempfolder.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

using namespace vesk;
using test::fileText;
using test::namesIn;
using test::writeFile;

namespace {

// The expected start of the message when the configured port cannot be taken; the busy-port case
// compares only this prefix, so any text after it is not checked.
std::string serverFailure(int port) {
    return "Kasse: Server nicht gestartet: Port " + std::to_string(port) + " nicht verfügbar"_ansi;
}

} // namespace

// The server on its own: settings on the till's database, the top-seller file
// and $TEMP in a folder of the test's own.
class OrderServerTest : public TillWindowTest {
public:
    // The base fixture runs first because it supplies the database names and the test's folder.
    // Binding the settings module to the opened database is what lets start() store its values
    // there.
    void SetUp() override {
        TillWindowTest::SetUp();
        database.setDatabaseName(tillDatabaseName);
        database.setAliasName(tillAliasName);
        database.open();
        config.setDatabase(&database);
    }
    // Teardown runs in the reverse order of SetUp: server, then database, then the base fixture.
    void TearDown() override {
        server.stop();
        database.close();
        TillWindowTest::TearDown();
    }

    // Stores the settings and starts the server; its port, 0 when none runs.
    int start(const STRING& storedPassword, int port = 0, int enable = 1, const std::string& list = {}) {
        config.setInt("enableServer", enable);
        config.setInt("serverPort", port);
        config.setString("password", storedPassword);
        // An empty list argument falls back to the fixture's own top-seller path, so most tests
        // serve the file at topSeller().
        server.start(config, (list.empty() ? topSeller() : list).c_str());
        return server.getPort();
    }
    // The hash of "geheim" is stored, so the path "/geheim" is the one that passes in most tests.
    int start() { return start(hashPassword("geheim")); }

    std::string topSeller() const { return temp() + "/topSeller.CSV"; }
    std::string order(const char* name) const { return temp() + "/" + name; }

    db::Database database;
    TConfigDataModule config;
    OrderServer server;
};

// The first case must pass the password. After that, every wrong path is already known to be wrong
// and gets 401 rather than the 503 a failed check would trigger. Each request also carries the
// body "A,1\n", and the final check shows that none of these requests stored it.
TEST_F(OrderServerTest, AnswersEachMethodAndPath) {
    const std::string list = "bezeichnung,code\r\n\"Käse\",\"4001\"\r\n\"Pils\",\"4002\"\r\n";
    writeFile(topSeller(), list);
    const int port = start();
    ASSERT_NE(port, 0);
    const struct {
        const char* method;
        const char* path;
        int status;
        const char* reason;
        std::string body;
    } cases[] = {
        {"GET", "/geheim", 200, "OK", list},
        {"GET", "/gehei%6D", 200, "OK", list},
        {"GET", "/wrong", 401, "Unauthorized", "Falsches Kennwort\n"},
        {"GET", "/Geheim", 401, "Unauthorized", "Falsches Kennwort\n"},
        {"GET", "/", 401, "Unauthorized", "Falsches Kennwort\n"},
        {"GET", "geheim", 401, "Unauthorized", "Falsches Kennwort\n"},
        {"POST", "/wrong", 401, "Unauthorized", "Falsches Kennwort\n"},
        {"HEAD", "/geheim", 501, "Not Implemented", ""},
        {"PUT", "/geheim", 501, "Not Implemented", ""},
        {"DELETE", "/geheim", 500, "Internal Server Error", ""},
    };
    for (const auto& c : cases) {
        const Reply reply = call(port, c.method, c.path, "A,1\n");
        const std::string what = std::string(c.method) + " " + c.path;
        EXPECT_EQ(reply.status, c.status) << what;
        // Only the status line is compared, up to the first CRLF.
        EXPECT_EQ(reply.head.substr(0, reply.head.find("\r\n")),
                  "HTTP/1.1 " + std::to_string(c.status) + " " + c.reason)
            << what;
        EXPECT_EQ(reply.body, c.body) << what;
        EXPECT_NE(reply.head.find("Connection: close\r\n"), std::string::npos) << what;
        if (c.status == 200) {
            EXPECT_NE(reply.head.find("Content-Type: text/plain\r\n"), std::string::npos);
            // The leading CRLF makes the match a whole header line, not the tail of some other
            // header; the length is that of the body, e.g. 44 bytes for the list above.
            EXPECT_NE(reply.head.find("\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n"),
                      std::string::npos);
        }
    }
    EXPECT_EQ(namesIn(temp()), std::vector<std::string>{"topSeller.CSV"});
}

// Before the till has written the list, or after its file went.
TEST_F(OrderServerTest, AMissingTopSellerListAnswersAnEmpty200) {
    // A different file in the folder shows that only the exact list path counts. The second path
    // lies in a folder that does not exist.
    writeFile(order("other.CSV"), "x\r\n");
    for (const std::string& list : {topSeller(), order("gone/topSeller.CSV")}) {
        const Reply reply = call(start(hashPassword("geheim"), 0, 1, list), "GET", "/geheim");
        EXPECT_EQ(reply.status, 200) << list;
        EXPECT_EQ(reply.body, "") << list;
    }
}

// The stored value may be a hash or plain text; "geheim" stored as it is passes "/geheim". Paths
// are percent-decoded before the check, so the multi-byte escape passes while the single-byte
// escape of the same name fails.
TEST_F(OrderServerTest, ThePasswordIsCheckedAgainstTheStoredValue) {
    writeFile(topSeller(), "x\r\n");
    const struct {
        STRING stored;
        const char* path;
        int status;
    } cases[] = {
        {hashPassword("grün"_ansi), "/gr%C3%BCn", 200},
        {hashPassword("grün"_ansi), "/gr%C3%BCn", 200},
        {hashPassword("grün"_ansi), "/gr%FCn", 401},
        {"geheim", "/geheim", 200},
        {"geheim", "/geheim2", 401},
        {"geheim", "/", 401},
    };
    for (const auto& c : cases) {
        const int port = start(c.stored);
        EXPECT_EQ(call(port, "GET", c.path).status, c.status) << c.path;
        // Known wrong once the password has passed; after a failed check the client waits first.
        EXPECT_EQ(call(port, "GET", "/falsch").status, c.status == 200 ? 401 : 503) << c.path;
    }
}

// Once the password has passed, every other path is known to be wrong and is
// refused without a hash check; bytes that no password holds never pass.
TEST_F(OrderServerTest, AfterThePasswordPassedOtherPathsAreRefusedWithoutAHashCheck) {
    // Raw and escaped control bytes, a longer path and a shorter prefix all get 401 once the
    // password is known. passwordChecks counts hash checks, so an unchanged count shows that no
    // hash was computed.
    writeFile(topSeller(), "x\r\n");
    const int port = start();
    ASSERT_EQ(call(port, "GET", "/geheim").status, 200);
    const int checks = server.passwordChecks();
    for (const std::string& path :
         {std::string("/falsch"), std::string("/geheim\0", 8), std::string("/geheim\t"),
          std::string("/geheim\v"), std::string("/geheim\r"), std::string("/ge\rheim"),
          std::string("/geheim%09"), std::string("/geheim%00"), std::string("/geheim%0D"),
          std::string("/geheimx"), std::string("/gehei")}) {
        const Reply reply = call(port, "GET", path);
        EXPECT_EQ(reply.status, 401) << path;
        EXPECT_EQ(reply.body, "Falsches Kennwort\n") << path;
    }
    // Even the correct password is not checked again, and a POST still stores its order.
    EXPECT_EQ(call(port, "POST", "/geheim", "4001,1\n").status, 200);
    EXPECT_EQ(server.passwordChecks(), checks);
}

// Before the password has passed, a client address whose check failed gets no
// further check until a delay has passed; meanwhile it is told to come again,
// not that its password is wrong.
TEST_F(OrderServerTest, AFailedCheckMakesItsClientWait) {
    writeFile(topSeller(), "x\r\n");
    const int port = start();
    // A control byte is refused before any check.
    EXPECT_EQ(call(port, "GET", "/geheim\t").status, 401);
    const int checks = server.passwordChecks();
    EXPECT_EQ(call(port, "GET", "/falsch").status, 401);
    EXPECT_EQ(server.passwordChecks(), checks + 1);
    // During the wait both a wrong and the right password get 503, and neither is counted as a
    // check.
    for (const char* path : {"/falsch2", "/geheim"}) {
        const Reply reply = call(port, "GET", path);
        EXPECT_EQ(reply.status, 503) << path;
        // The header advises one second, yet the test expects the right password to pass after 400
        // ms, so the real delay is shorter.
        EXPECT_NE(reply.head.find("\r\nRetry-After: 1\r\n"), std::string::npos) << reply.head;
        EXPECT_EQ(reply.body.find("Falsches Kennwort"), std::string::npos) << reply.body;
    }
    EXPECT_EQ(server.passwordChecks(), checks + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(call(port, "GET", "/geheim").status, 200);
    EXPECT_EQ(server.passwordChecks(), checks + 2);
}

// Many addresses flood wrong passwords before any device has logged in: their
// first requests share the budget of 4 checks a second (4 at once) like any
// others, and a device's first request is checked at once, not behind theirs.
TEST_F(OrderServerTest, ADeviceLogsInWhileManyAddressesFloodWrongPasswords) {
    // 240 distinct client addresses each send a wrong password until every one is answered or two
    // minutes pass.
    writeFile(topSeller(), "x\r\n");
    const int port = start();
    const auto started = std::chrono::steady_clock::now();
    const siege::AddressFlood flood(port, 240);
    ASSERT_TRUE(flood.eachAnswered(std::chrono::minutes(2)));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The budget allows 4 checks at once plus 4 per second, so a flood lasting 10 s may cause at
    // most 44.
    EXPECT_LE(server.passwordChecks(), 4 + 4 * seconds);
    // The flood's last addresses were new until answered and may have taken the two checks kept
    // for new ones; in half a second they come back, and the known addresses cannot take them.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // The count is taken after the wait so that only checks made around the device's request are
    // compared.
    const int before = server.passwordChecks();
    EXPECT_EQ(call(port, "GET", "/geheim").status, 200);
    // The device's check, and the few that the flood has running or is given meanwhile.
    EXPECT_LE(server.passwordChecks() - before, 6);
}

// Changing the stored value makes the old password fail at once, even though it passed before the
// restart.
TEST_F(OrderServerTest, APasswordOnlyPassesWhileItIsTheConfiguredOne) {
    writeFile(topSeller(), "x\r\n");
    int port = start(hashPassword("alt"));
    EXPECT_EQ(call(port, "GET", "/alt").status, 200);
    port = start(hashPassword("neu"));
    EXPECT_EQ(call(port, "GET", "/alt").status, 401);
    // The failed check makes this client wait before its next one.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(call(port, "GET", "/neu").status, 200);
    EXPECT_EQ(call(port, "GET", "/alt").status, 401);
}

// order0002.csv and the .part file for 3 are both taken, so the numbers run 1, 4, 5, 6. Every "\n"
// in a body is stored with "\r" before it, even after an existing "\r", so "a\r\nb\n\n" becomes
// "a\r\r\nb\r\n\r\n". A body without a final newline, or an empty one, is stored as it is. The
// reply is the stored file's path plus "\n".
TEST_F(OrderServerTest, OrdersTakeTheNextFreeNumberAndKeepWaitingFiles) {
    const int port = start();
    writeFile(order("order0002.csv"), "waiting\r\n");
    writeFile(order(".order0003.csv.part"), "being written\r\n");
    const struct {
        std::string body;
        const char* stored;
        std::string bytes;
    } cases[] = {
        {"4001,2\n4002,3\n", "order0001.csv", "4001,2\r\n4002,3\r\n"},
        {"4001,1", "order0004.csv", "4001,1"},
        {"", "order0005.csv", ""},
        {"a\r\nb\n\n", "order0006.csv", "a\r\r\nb\r\n\r\n"},
    };
    for (const auto& c : cases) {
        const Reply reply = call(port, "POST", "/geheim", c.body);
        EXPECT_EQ(reply.status, 200) << c.stored;
        EXPECT_EQ(reply.body, order(c.stored) + "\n");
        EXPECT_EQ(fileText(order(c.stored)), c.bytes) << c.stored;
    }
    EXPECT_EQ(fileText(order("order0002.csv")), "waiting\r\n");
    EXPECT_EQ(fileText(order(".order0003.csv.part")), "being written\r\n");
    EXPECT_EQ(server.orders().lastNumber(), 6);
}

// 20 clients post 5 orders each, all at once, and every body is unique. Client 3's fifth order is
// "304,1\n" and must appear in its file as "304,1\r\n".
TEST_F(OrderServerTest, ConcurrentOrdersEachGetTheirOwnFile) {
    const int port = start();
    constexpr int clients = 20;
    constexpr int ordersEach = 5;
    std::vector<std::vector<Reply>> replies(clients);
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client)
        threads.emplace_back([&, client] {
            for (int i = 0; i < ordersEach; ++i)
                replies[client].push_back(
                    call(port, "POST", "/geheim", std::to_string(client * 100 + i) + ",1\n"));
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::string> files;
    for (int client = 0; client < clients; ++client)
        for (int i = 0; i < ordersEach; ++i) {
            const Reply& reply = replies[client][i];
            ASSERT_EQ(reply.status, 200);
            // The reply body ends with one "\n" after the path; dropping it gives the file name.
            const std::string file = reply.body.substr(0, reply.body.size() - 1);
            EXPECT_EQ(fileText(file), std::to_string(client * 100 + i) + ",1\r\n");
            files.insert(file);
        }
    // 100 distinct paths show that no two concurrent orders were given the same file, and the
    // folder's listing finds all 100 as waiting.
    EXPECT_EQ(files.size(), size_t{clients * ordersEach});
    EXPECT_EQ(till::waitingOrderFiles(vesk::tempDirectory()).size(), size_t{clients * ordersEach});
}

TEST_F(OrderServerTest, NumbersPast9999TakeMoreDigits) {
    const int port = start();
    // After 9999 the next number, 10000, is written with all five digits rather than cut to four.
    server.orders().setLastNumber(9999);
    EXPECT_EQ(call(port, "POST", "/geheim", "4001,1\n").body, order("order10000.csv") + "\n");
}

TEST_F(OrderServerTest, AnOrderThatCannotBeWrittenAnswers500AndLeavesNoFile) {
    // A body of 4096 bytes, far above the 100-byte file-size limit set below.
    const std::string big(4096, 'x');
    // The folder vanished, and a file in its parent's place keeps it from being made again.
    const std::string gone = order("gone");
    std::filesystem::create_directories(gone + "/orders");
    // Owner-only permissions let this folder pass the start-up check that the folder test below
    // makes.
    std::filesystem::permissions(gone + "/orders", std::filesystem::perms::owner_all);
    setenv("TEMP", (gone + "/orders").c_str(), 1);
    int port = start();
    // $TEMP is restored at once, so only the running server still uses the vanished folder.
    setenv("TEMP", temp().c_str(), 1);
    std::filesystem::remove_all(gone);
    writeFile(gone, "x");
    Reply reply = call(port, "POST", "/geheim", "4001,1\n");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, "");
    std::filesystem::remove(gone);
    // The second part runs against a new server in the test's own folder.
    port = start();
    // The disk takes only part of the order.
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const struct rlimit small = {100, limit.rlim_max};
    // SIGXFSZ is ignored so that exceeding the limit makes the write fail with an error instead of
    // ending the test process. The old limit and handler are restored right after the request.
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    reply = call(port, "POST", "/geheim", big);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, "");
    // An empty folder shows that the partly written order left neither a final file nor a
    // temporary one.
    EXPECT_TRUE(namesIn(temp()).empty());
    EXPECT_TRUE(till::waitingOrderFiles(vesk::tempDirectory()).empty());
}

TEST_F(OrderServerTest, TheServerStartsOnlyWhenEnabledWithAPasswordAndAPort) {
    // BusyPort holds a port open so that starting on it must fail.
    const BusyPort busy;
    const struct {
        int enable;
        STRING password;
        int port;
        bool runs;
        std::string message; // the start of the one message, empty: none
    } cases[] = {
        {1, hashPassword("geheim"), 0, true, ""},
        {0, hashPassword("geheim"), 0, false, ""},
        {0, "", 0, false, ""},
        {1, "", 0, false, "Kasse: Server nicht gestartet: kein Kennwort gesetzt"},
        {1, hashPassword("geheim"), busy.port, false, serverFailure(busy.port)},
    };
    for (const auto& c : cases) {
        // Messages are counted before each start so that exactly one new message, or none, can be
        // checked per case; a disabled server reports nothing, even without a password.
        const size_t before = messages.messages().size();
        start(c.password, c.port, c.enable);
        EXPECT_EQ(server.isRunning(), c.runs) << c.enable << c.port;
        const std::vector<std::string> texts = messageTexts();
        ASSERT_EQ(texts.size() - before, c.message.empty() ? 0u : 1u) << c.message;
        if (!c.message.empty()) {
            EXPECT_EQ(texts.back().substr(0, c.message.size()), c.message);
        }
        // Stopping after each case keeps a running server from affecting the next case.
        server.stop();
    }
}

TEST_F(OrderServerTest, TheServerTellsWhyItsFolderCannotTakeOrders) {
    const std::string open = order("open");
    std::filesystem::create_directory(open);
    // Permissions open to all users make the folder writable by others, which the server refuses.
    // Unlike the busy-port case, both messages here are compared in full.
    std::filesystem::permissions(open, std::filesystem::perms::all);
    const struct {
        std::string folder;
        std::string message;
    } cases[] = {
        {order("missing"), "Kasse: Server nicht gestartet: Ordner " + order("missing") + " nicht gefunden"},
        {open, "Kasse: Server nicht gestartet: andere Benutzer können in "_ansi + open + " schreiben"},
    };
    for (const auto& c : cases) {
        // The server takes its folder from $TEMP when it starts, so $TEMP is set just for the
        // start and restored at once.
        setenv("TEMP", c.folder.c_str(), 1);
        start();
        setenv("TEMP", temp().c_str(), 1);
        EXPECT_FALSE(server.isRunning()) << c.folder;
        ASSERT_FALSE(messageTexts().empty());
        EXPECT_EQ(messageTexts().back(), c.message);
    }
}

TEST_F(OrderServerTest, ARestartReplacesTheRunningServer) {
    writeFile(topSeller(), "x\r\n");
    // Starting again while a server runs replaces it, and the new one answers.
    const int first = start();
    const int second = start();
    ASSERT_NE(second, 0);
    EXPECT_EQ(call(second, "GET", "/geheim").status, 200);
    // Status 0 is what call() returns when no server answers. The first port is only checked when
    // the new server did not reuse it.
    if (first != second) {
        EXPECT_EQ(call(first, "GET", "/geheim").status, 0);
    }
    server.stop();
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(call(second, "GET", "/geheim").status, 0);
}

TEST_F(OrderServerTest, TheTopSellerListIsServedAsWritten) {
    // Article 3 has no code and is expected to be missing from the list. Article 1 sold 4 and 2,
    // which gives the quantity 6.
    sql("insert into ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, VERKAUFSPREIS, PARTYPREIS) values "
        "(1, 'Pils', 'Bier', 2.5, 2), (3, 'Ohne Code', 'Bier', 1, 1)");
    db::Query article;
    article.setDatabaseName(tillDatabaseName);
    article.setSQL(
        "insert into ARTIKEL (ID, BEZEICHNUNG, VERKAUFSPREIS, PARTYPREIS) values (2, :name, 3.25, 3)");
    // A bound parameter carries the name with its quotes, which the CSV shows doubled inside the
    // quoted field.
    article.paramByName("name").setAsString("Käse \"alt\""_ansi);
    article.execSQL();
    sql("insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (1, '4001', 1), (2, '4002', 2)");
    sql("insert into MITARBEITER (ID, NAME) values (1, 'Kasse')");
    sql("insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER) values (1, '2024-05-01 20:00:00', 0, 1)");
    sql("insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (1, 1, 1, 4), (2, 1, 1, 2)");
    // An old list is written first so that the test shows the new one replacing it.
    writeFile(topSeller(), "old\r\n");
    till::Till rules(database);
    TCompleteForm completion;
    TVerkaufForm sales(rules.sale, completion);
    sales.QueryTopSeller.open();
    till::writeTopSellerFile(sales.QueryTopSeller, topSeller().c_str());
    const std::string expected = "bezeichnung,gruppen,menge,code,verkaufspreis,partypreis\r\n"
                                 "\"Pils\",\"Bier\",6,\"4001\",2.500000,2.000000\r\n"
                                 "\"Käse \"\"alt\"\"\",,,\"4002\",3.250000,3.000000\r\n";
    EXPECT_EQ(fileText(topSeller()), expected);
    // Only the list remains, so writing it left no temporary file behind.
    EXPECT_EQ(namesIn(temp()), std::vector<std::string>{"topSeller.CSV"});
    // The server returns the file's bytes unchanged.
    EXPECT_EQ(call(start(), "GET", "/geheim").body, expected);
}

TEST_F(OrderServerTest, AClientOfAnotherStackFetchesAndOrders) {
    const std::string list = "bezeichnung,code\r\n\"Pils\",\"4001\"\r\n";
    writeFile(topSeller(), list);
    // order.txt does not match the order-file name pattern, so the first order still gets number
    // 0001.
    writeFile(order("order.txt"), "4001,2\n4002,1\n");
    const std::string url = "http://127.0.0.1:" + std::to_string(start()) + "/geheim";
    auto curl = [&](std::vector<std::string> arguments) {
        // --noproxy "*" keeps the loopback request away from any configured proxy. --fail makes
        // curl exit nonzero on an HTTP error, so exit code 0 means 200.
        std::vector<STRING> words{"curl", "--silent", "--show-error", "--noproxy", "*"};
        for (const std::string& a : arguments)
            words.push_back(a.c_str());
        return os::runProgram(words);
    };
    ASSERT_EQ(curl({"--fail", "--output", order("list.out"), url}), 0);
    EXPECT_EQ(fileText(order("list.out")), list);
    ASSERT_EQ(curl({"--fail", "--output", order("post.out"), "--header", "Content-Type: text/csv",
                    "--data-binary", "@" + order("order.txt"), url}),
              0);
    EXPECT_EQ(fileText(order("post.out")), order("order0001.csv") + "\n");
    EXPECT_EQ(fileText(order("order0001.csv")), "4001,2\r\n4002,1\r\n");
    // Without --fail, curl exits 0 on the 401 too and saves its body, which the next line checks.
    EXPECT_EQ(curl({"--output", order("wrong.out"), url + "x"}), 0);
    EXPECT_EQ(fileText(order("wrong.out")), "Falsches Kennwort\n");
}

// Without $TEMP the orders wait in the platform's temporary folder, as they are stored.
TEST_F(OrderServerTest, WithoutTempOrdersAreStoredAndListedInThePlatformsFolder) {
    const std::string platformTemp = order("platform");
    std::filesystem::create_directory(platformTemp);
    unsetenv("TEMP");
    // With $TEMP unset, the server and waitingOrderFiles must both resolve the same platform
    // folder, here forced through TMPDIR.
    setenv("TMPDIR", platformTemp.c_str(), 1);
    const int port = start();
    const Reply reply = call(port, "POST", "/geheim", "4001,1\n");
    const std::vector<STRING> stored = till::waitingOrderFiles(vesk::tempDirectory());
    // TMPDIR is removed only after the listing, because the listing needs it too.
    unsetenv("TMPDIR");
    EXPECT_EQ(reply.body, platformTemp + "/order0001.csv\n");
    EXPECT_EQ(stored, std::vector<STRING>{(platformTemp + "/order0001.csv").c_str()});
}

// The settings command stops the server while its dialog is open and starts it
// again with the settings that the dialog left.
TEST_F(TillWindowTest, TheSettingsCommandRestartsTheServer) {
    TillWindows windows(programFile());
    ASSERT_TRUE(windows.started());
    ASSERT_TRUE(waitForProductPad(*windows.forms().sales));
    OrderServer& orders = windows.orders();
    // Each server started serves the list the till wrote, kept from its writing.
    const std::string written = fileText(temp() + "/topSeller.CSV");
    ASSERT_FALSE(written.empty());
    // Port 0 and the password "alt" are the settings before the first dialog; "alt" must fail from
    // then on.
    windows.settings().setInt("serverPort", 0);
    windows.settings().setString("password", hashPassword("alt"));
    const struct {
        int enabled;
        bool ok;
        bool enable;       // what the dialog's box is set to
        const char* typed; // the password typed, may be empty
        const char* works; // the password that passes afterwards, null: no server
    } cases[] = {
        {0, true, true, "neu", "neu"},     {1, false, false, "", "neu"},  {1, true, true, "", "neu"},
        {1, true, true, "dritt", "dritt"}, {1, true, false, "", nullptr}, {0, false, true, "", nullptr},
    };
    for (const auto& c : cases) {
        windows.settings().setInt("enableServer", c.enabled);
        if (c.enabled) orders.start(windows.settings(), (temp() + "/topSeller.CSV").c_str());
        ASSERT_EQ(orders.isRunning(), c.enabled != 0);
        bool stoppedDuringDialog = false;
        // A port reserved for the dialog. A served port equal to it shows that the dialog's
        // settings were taken, which happens only on OK.
        const ReservedPort reserved;
        const int port = reserved.port;
        // The zero-delay timer is queued before ConfigurationClick and fires once an event loop
        // runs. The test expects that loop to be the open dialog's, so the lambda can see the
        // server stopped and can fill in and close the dialog.
        QTimer::singleShot(0, [&] {
            stoppedDuringDialog = !orders.isRunning();
            windows.forms().settings->CheckBoxEnableServer->setChecked(c.enable);
            windows.forms().settings->EditServerPort->setText(QString::number(port));
            windows.forms().settings->EditPassword1->setText(c.typed);
            windows.forms().settings->EditPassword2->setText(c.typed);
            (c.ok ? windows.forms().settings->ButtonOK : windows.forms().settings->ButtonCancel)->click();
        });
        windows.forms().main->ConfigurationClick();
        EXPECT_TRUE(stoppedDuringDialog) << c.typed;
        EXPECT_EQ(orders.isRunning(), c.works != nullptr) << c.typed;
        if (orders.isRunning()) {
            const int served = orders.getPort();
            EXPECT_EQ(served == port, c.ok) << c.typed;
            const Reply list = call(served, "GET", std::string("/") + c.works);
            EXPECT_EQ(list.status, 200) << c.typed;
            EXPECT_EQ(list.body, written) << c.typed;
            EXPECT_EQ(call(served, "GET", "/alt").status, 401) << c.typed;
        }
        orders.stop();
    }
    // None of the restarts, cancelled or confirmed, reported a message.
    EXPECT_TRUE(messages.messages().empty());
}
