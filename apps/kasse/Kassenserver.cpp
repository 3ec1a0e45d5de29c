#include "apps/kasse/Kassenserver.h"

#include "apps/common/Config.h"
#include "apps/kasse/Limits.h"
#include "apps/kasse/Password.h"
#include "apps/kasse/Verkauffrm.h"
#include "core/charset.h"
#include "core/csv.h"
#include "dbtools/export/csvexport.h"
#include "core/dirlist.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/numbers.h"
#include "platform/ui/messagebox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <unordered_map>

using namespace vesk;

STRING accessPath;
std::atomic<int> orderCounter{0};
std::atomic<int> passwordChecks{0};
net::SocketServer<KassenServer>* orderServer = nullptr;

namespace {

constexpr int poolSize = 20;

using Digest = std::array<unsigned char, crypto_generichash_BYTES>;

// A fixed-length digest, so that comparing paths takes the same time whatever their lengths.
Digest digestOf(const STRING& path) {
    Digest out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(path.c_str()),
                       path.strlen(), nullptr, 0);
    return out;
}

// The request path that passed the hash check for the access path it was
// checked against. Once one has passed, every other path is known to be wrong,
// and paths are compared with it instead of paying for the hash check.
std::mutex acceptedMutex;
STRING acceptedFor;
std::optional<Digest> acceptedDigest;
// One hash check at a time, so that the memory the checks take stays bounded;
// the budget below keeps the wait for it short.
std::mutex checkMutex;

// Wrong passwords from one client address: until its delay has passed, which
// doubles with each failure, that address gets no further hash check.
struct Backoff {
    int failures = 0;
    std::int64_t until = 0;
};
constexpr std::int64_t firstBackoffMs = 250;
constexpr std::int64_t longestBackoffMs = 30000;
constexpr size_t backoffsKept = 4096;
std::mutex backoffMutex;
std::unordered_map<std::uint32_t, Backoff> backoffs;

// Hash checks across all addresses: a few a second for addresses that failed
// before, so that a flood from many addresses never has the workers queue
// behind the check; they leave the last few checks to addresses without a
// failure, so a device that logs in for the first time gets a check while a flood runs.
constexpr double checksPerSecond = 4;
constexpr double checkBurst = 4;
constexpr double keptForNewAddresses = 2;
constexpr std::int64_t overBudgetHoldMs = 1000;
double checksLeft = checkBurst;
std::int64_t checksCounted = 0;

std::int64_t now() {
    return net::steadyMilliseconds();
}

// Forgets the oldest entries when there are too many; under backoffMutex.
void trimBackoffs() {
    if (backoffs.size() >= backoffsKept)
        std::erase_if(backoffs, [](const auto& entry) { return entry.second.until + longestBackoffMs < now(); });
}

// Whether the address may have a hash check now; takes it from the budget.
bool mayCheck(std::uint32_t address) {
    std::lock_guard lock(backoffMutex);
    const std::int64_t at = now();
    checksLeft = std::min(checkBurst, checksLeft + static_cast<double>(at - checksCounted) * checksPerSecond / 1000);
    checksCounted = at;
    const auto found = backoffs.find(address);
    if (found != backoffs.end() && at < found->second.until) return false;
    // An address without an entry always gets its check, so that devices
    // that log in together all pass; it has an entry after its first failure.
    if (found == backoffs.end() || checksLeft >= keptForNewAddresses + 1) {
        checksLeft = std::max(checksLeft - 1, 0.0);
        return true;
    }
    found->second.until = at + overBudgetHoldMs;
    return false;
}

void checkFailed(std::uint32_t address) {
    std::lock_guard lock(backoffMutex);
    trimBackoffs();
    Backoff& backoff = backoffs[address];
    backoff.failures = std::min(backoff.failures + 1, 16);
    backoff.until = now() + std::min(firstBackoffMs << (backoff.failures - 1), longestBackoffMs);
}

void checkPassed(std::uint32_t address) {
    std::lock_guard lock(backoffMutex);
    backoffs.erase(address);
}

// Whether a path has passed for the current access path, and if so, whether this is it.
std::optional<bool> knownAnswer(const STRING& path) {
    std::lock_guard lock(acceptedMutex);
    if (!acceptedDigest || acceptedFor != accessPath) return std::nullopt;
    const Digest candidate = digestOf(path);
    return sodium_memcmp(acceptedDigest->data(), candidate.data(), candidate.size()) == 0;
}

void rememberAccepted(const STRING& path) {
    std::lock_guard lock(acceptedMutex);
    acceptedFor = accessPath;
    acceptedDigest = digestOf(path);
}

// Clients send the password's UTF-8 bytes, which the stored hash was made over.
bool passwordInPath(const STRING& path) {
    const STRING stored = accessPath.rightString(static_cast<int>(accessPath.strlen()) - 1);
    const STRING candidate = path.rightString(static_cast<int>(path.strlen()) - 1);
    ++passwordChecks;
    return !stored.isEmpty() && passwordMatches(uSTRING().decodeUtf8(candidate).toUtf8String(), stored);
}

// Passwords and codes are typed or scanned text: no control character is part of one.
bool hasControlBytes(const STRING& text) {
    for (const char* p = text.c_str(); *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return true;
    return false;
}

bool pathAllowed(const STRING& path, std::uint32_t address) {
    if (!path.beginsWith("/") || hasControlBytes(path)) return false;
    if (const std::optional<bool> known = knownAnswer(path)) return *known;
    if (!mayCheck(address)) return false;
    std::lock_guard lock(checkMutex);
    if (const std::optional<bool> known = knownAnswer(path)) return *known;
    if (!passwordInPath(path)) {
        checkFailed(address);
        return false;
    }
    rememberAccepted(path);
    checkPassed(address);
    return true;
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
    const std::string bytes = readFileBytes(path);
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
    BadOrderError error("Ungültige Menge in der Bestellung"_ansi);
    error.addErrorText(path);
    return error;
}

BadOrderError badCode(const STRING& path) {
    BadOrderError error("Ungültiger Code in der Bestellung"_ansi);
    error.addErrorText(path);
    return error;
}

// Lines of one code are summed into the first; indexOf maps a code to its line.
void addLine(std::vector<OrderLine>& lines, std::unordered_map<std::string, size_t>& indexOf, const STRING& code,
             int quantity, const STRING& path) {
    const auto [at, added] = indexOf.try_emplace(std::string(code.c_str(), code.strlen()), lines.size());
    if (added) {
        lines.push_back({code, quantity});
        return;
    }
    OrderLine& line = lines[at->second];
    line.quantity += quantity;
    if (line.quantity > maxQuantity) throw badOrder(path);
}

} // namespace

int KassenServer::wrongPassword() {
    static constexpr char text[] = "Falsches Kennwort\n";
    response.body.addElements(text, sizeof text - 1);
    return 401;
}

bool KassenServer::allowed(const STRING& path) {
    return pathAllowed(path, getPeerAddress().sin_addr.s_addr);
}

int KassenServer::handleGetRequest(const STRING& path) {
    if (!allowed(path)) return wrongPassword();
    const STRING file = VerkaufForm ? VerkaufForm->topSellerPath : STRING();
    STDfile in(file.isEmpty() ? nullptr : openFile(file, "rb"));
    // Devices take an empty list while the till has written none.
    if (!in) return 200;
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
    if (!allowed(path)) return wrongPassword();
    const STRING name = storeOrder(request.body.data(), request.contentLength);
    if (name.isEmpty()) return 500;
    const STRING answer = systemName(name) + "\n";
    response.body.addElements(answer.c_str(), answer.strlen());
    return 200;
}

void writeTopSellerFile(db::DataSet& topSeller, const STRING& path) {
    exportCSV(topSeller, path, CsvText::utf8);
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
    const STRING folder = tempDirectory();
    if (!isPrivateFolder(folder)) {
        serverNotStarted("andere Benutzer können in "_ansi + folder + " schreiben");
        return;
    }
    accessPath = "/" + password;
    {
        std::lock_guard lock(backoffMutex);
        backoffs.clear();
        checksLeft = checkBurst;
    }
    orderServer = new net::SocketServer<KassenServer>;
    if (orderServer->start(port, poolSize)) return;
    const STRING reason =
        "Port " + decimal(port) + " nicht verfügbar ("_ansi + orderServer->getLastErrorText() + ")";
    stopServer();
    serverNotStarted(reason);
}

void stopOrderServer() {
    if (orderServer) stopServer();
}

// Another user could have planted it: only our own plain files are orders.
bool ownRegularFile(const STRING& path) {
    struct stat status;
    return ::lstat(systemName(path).c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_uid == ::geteuid();
}

std::vector<STRING> waitingOrderFiles() {
    const STRING folder = tempDirectory();
    std::vector<STRING> files;
    if (!isPrivateFolder(folder)) return files;
    DirectoryList list;
    list.dirlist(folder + "/order*.csv");
    for (const DirectoryEntry& entry : list)
        if (!entry.isDirectory && ownRegularFile(folder + "/" + entry.fileName))
            files.push_back(folder + "/" + entry.fileName);
    return files;
}

std::vector<OrderLine> readOrderFile(const STRING& path) {
    const std::string text = readTextFile(path);
    // Texts cannot hold a NUL byte; a code with one would be read as another code.
    if (text.find('\0') != std::string::npos) throw badCode(path);
    std::istringstream in(text);
    std::vector<OrderLine> lines;
    std::unordered_map<std::string, size_t> indexOf;
    ArrayOfStrings fields;
    while (in.peek() != std::char_traits<char>::eof()) {
        readCsvRecord(in, fields);
        if (fields.size() < 2 || fields[0].isEmpty() || fields[1].isEmpty()) continue;
        if (hasControlBytes(fields[0])) throw badCode(path);
        const int quantity = quantityOf(fields[1]);
        if (quantity < 0) throw badOrder(path);
        if (quantity > 0) addLine(lines, indexOf, fields[0], quantity, path);
    }
    return lines;
}

STRING orderFileIdentity(const STRING& path) {
    struct stat status;
    if (::lstat(systemName(path).c_str(), &status) != 0) {
        const int error = errno;
        throw OpenReadError(path, error);
    }
    // The name without its folder, so that the identity fits its settings entry.
    const char* slash = std::strrchr(path.c_str(), '/');
    return STRING(slash ? slash + 1 : path.c_str()) + ":" + decimal(status.st_dev) + ":" + decimal(status.st_ino) + ":" + decimal(status.st_size) + ":" +
           decimal(status.st_mtim.tv_sec) + "." + decimal(status.st_mtim.tv_nsec);
}

void setOrderAside(const STRING& path) {
    STRING aside = path + ".bad";
    for (int n = 2; exists(aside) != 0; ++n)
        aside = path + ".bad" + decimal(n);
    if (renameFile(path, aside) != 0) throw WriteError(path);
}
