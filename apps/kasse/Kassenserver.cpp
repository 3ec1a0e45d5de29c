#include "apps/kasse/Kassenserver.h"

#include "apps/kasse/Config.h"
#include "apps/kasse/Password.h"
#include "apps/kasse/Verkauffrm.h"
#include "core/charset.h"
#include "core/csv.h"
#include "core/dataset/csvexport.h"
#include "core/dirlist.h"
#include "core/errors.h"
#include "core/files.h"
#include "platform/ui/messagebox.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>

using namespace vesk;

STRING accessPath;
std::atomic<int> orderCounter{0};
net::SocketServer<KassenServer>* orderServer = nullptr;

namespace {

constexpr int poolSize = 20;
constexpr int maxQuantity = 999;

// The request path that last passed the check and the access path it passed:
// a client's further requests are compared with it instead of paying for the
// hash check again.
std::mutex acceptedMutex;
STRING acceptedFor;
std::string acceptedPath;
// One hash check at a time, so that the memory the checks take stays bounded.
std::mutex checkMutex;

bool isAccepted(const STRING& path) {
    std::lock_guard lock(acceptedMutex);
    return !acceptedPath.empty() && acceptedFor == accessPath && acceptedPath.size() == path.strlen() &&
           sodium_memcmp(acceptedPath.data(), path.c_str(), acceptedPath.size()) == 0;
}

void rememberAccepted(const STRING& path) {
    std::lock_guard lock(acceptedMutex);
    acceptedFor = accessPath;
    acceptedPath.assign(path.c_str(), path.strlen());
}

// Clients send the password's UTF-8 bytes, which the stored hash was made over.
bool passwordInPath(const STRING& path) {
    const STRING stored = accessPath.rightString(static_cast<int>(accessPath.strlen()) - 1);
    const STRING candidate = path.rightString(static_cast<int>(path.strlen()) - 1);
    return !stored.isEmpty() && passwordMatches(uSTRING().decodeUtf8(candidate).toUtf8String(), stored);
}

bool pathAllowed(const STRING& path) {
    if (!path.beginsWith("/")) return false;
    if (isAccepted(path)) return true;
    std::lock_guard lock(checkMutex);
    if (isAccepted(path)) return true;
    if (!passwordInPath(path)) return false;
    rememberAccepted(path);
    return true;
}

STRING decimal(int number) {
    return STRING(std::to_string(number).c_str());
}

// Four digits at least, as the order files are named.
STRING orderNumberText(int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", number);
    return STRING(digits);
}

// Each line feed stored as CR LF, as text files are.
std::string asTextFile(const char* data, unsigned length) {
    std::string text;
    text.reserve(length + length / 16);
    for (const char* p = data; p != data + length; ++p) {
        if (*p == '\n') text += '\r';
        text += *p;
    }
    return text;
}

bool writeAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

enum class Claim { written, taken, failed };

// Creates the file, which must not exist yet, and puts the bytes on the disk.
// A file that could not be written completely is removed.
Claim writeNewFile(const STRING& name, const std::string& bytes) {
    const STRING systemPath = systemName(name);
    const int fd = ::open(systemPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? Claim::taken : Claim::failed;
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (written && closed) return Claim::written;
    ::unlink(systemPath.c_str());
    return Claim::failed;
}

// Stores the order under the next free number and returns the file's full name;
// empty when it could not be stored. The body is written under a name that the
// listing of waiting orders never shows, and linked to its final name only when
// complete; a link never replaces a file, so a waiting order of an earlier run,
// or of another till on this folder, keeps its number.
STRING storeOrder(const char* body, unsigned length) {
    const std::string bytes = asTextFile(body, length);
    const STRING folder = tempDirectory();
    for (;;) {
        const STRING digits = orderNumberText(++orderCounter);
        const STRING name = folder + "/order" + digits + ".csv";
        if (exists(name) != 0) continue;
        const STRING part = folder + "/.order" + digits + ".csv.part";
        const Claim claim = writeNewFile(part, bytes);
        if (claim == Claim::taken) continue;
        if (claim == Claim::failed) return STRING();
        const int linked = ::link(systemName(part).c_str(), systemName(name).c_str()) == 0 ? 0 : errno;
        ::unlink(systemName(part).c_str());
        if (linked == 0) return name;
        if (linked != EEXIST) return STRING();
    }
}

void stopServer() {
    orderServer->stop();
    delete orderServer;
    orderServer = nullptr;
}

void serverNotStarted(const STRING& reason) {
    ui::messageBox("Server nicht gestartet: " + reason, "Kasse", ui::MessageIcon::Warning);
}

// The file's bytes with each CR LF read back as a line feed.
std::string readTextFile(const STRING& path) {
    std::ifstream in(systemName(path).c_str(), std::ios::binary);
    if (!in) throw OpenReadError(path);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != '\r' || i + 1 == bytes.size() || bytes[i + 1] != '\n') text += bytes[i];
    return text;
}

// The quantity of an order line: an unsigned decimal number up to maxQuantity, else -1.
int quantityOf(const STRING& text) {
    int value = 0;
    for (const char* p = text.c_str(); *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
        if (value > maxQuantity) return -1;
    }
    return value;
}

BadOrderError badOrder(const STRING& path) {
    BadOrderError error("Ung\xFCltige Menge in der Bestellung");
    error.addErrorText(path);
    return error;
}

void addLine(std::vector<OrderLine>& lines, const STRING& code, int quantity, const STRING& path) {
    for (OrderLine& line : lines) {
        if (line.code != code) continue;
        line.quantity += quantity;
        if (line.quantity > maxQuantity) throw badOrder(path);
        return;
    }
    lines.push_back({code, quantity});
}

} // namespace

int KassenServer::wrongPassword() {
    static constexpr char text[] = "Falsches Kennwort\n";
    response.body.addElements(text, sizeof text - 1);
    return 401;
}

int KassenServer::handleGetRequest(const STRING& path) {
    if (!pathAllowed(path)) return wrongPassword();
    const STRING file = VerkaufForm ? VerkaufForm->topSellerPath : STRING();
    STDfile in(file.isEmpty() ? nullptr : openFile(file, "rb"));
    if (!in) return 404;
    response.status = 200;
    response.contentType = "text/plain";
    sendResponseHead();
    std::ostream out(this);
    out << "\r\n";
    char chunk[8192];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;)
        out.write(chunk, static_cast<std::streamsize>(got));
    out.flush();
    return 0;
}

int KassenServer::handlePostRequest(const STRING& path) {
    if (!pathAllowed(path)) return wrongPassword();
    const STRING name = storeOrder(request.body.data(), request.contentLength);
    if (name.isEmpty()) return 500;
    const STRING answer = systemName(name) + "\n";
    response.body.addElements(answer.c_str(), answer.strlen());
    return 200;
}

void writeTopSellerFile(db::DataSet& topSeller, const STRING& path) {
    exportCSV(topSeller, path, true);
}

void startOrderServer(TConfigDataModule& config) {
    if (config.getInt("enableServer", 0) == 0) return;
    const int port = config.getInt("serverPort", 8080);
    const STRING password = config.getString("password", STRING());
    stopOrderServer();
    if (password.isEmpty()) {
        serverNotStarted("kein Kennwort gesetzt");
        return;
    }
    accessPath = "/" + password;
    orderServer = new net::SocketServer<KassenServer>;
    if (orderServer->start(port, poolSize)) return;
    const STRING reason =
        "Port " + decimal(port) + " nicht verf\xFCgbar (" + orderServer->getLastErrorText() + ")";
    stopServer();
    serverNotStarted(reason);
}

void stopOrderServer() {
    if (orderServer) stopServer();
}

std::vector<STRING> waitingOrderFiles() {
    const STRING folder = tempDirectory();
    DirectoryList list;
    list.dirlist(folder + "/order*.csv");
    std::vector<STRING> files;
    for (const DirectoryEntry& entry : list)
        if (!entry.isDirectory) files.push_back(folder + "/" + entry.fileName);
    return files;
}

std::vector<OrderLine> readOrderFile(const STRING& path) {
    std::istringstream in(readTextFile(path));
    std::vector<OrderLine> lines;
    ArrayOfStrings fields;
    while (in.peek() != std::char_traits<char>::eof()) {
        readCsvRecord(in, fields);
        if (fields.size() < 2 || fields[0].isEmpty() || fields[1].isEmpty()) continue;
        const int quantity = quantityOf(fields[1]);
        if (quantity < 0) throw badOrder(path);
        if (quantity > 0) addLine(lines, fields[0], quantity, path);
    }
    return lines;
}

void setOrderAside(const STRING& path) {
    STRING aside = path + ".bad";
    for (int n = 2; exists(aside) != 0; ++n)
        aside = path + ".bad" + decimal(n);
    if (renameFile(path, aside) != 0) throw WriteError(path);
}
