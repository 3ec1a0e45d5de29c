#include "apps/kasse/Kassenserver.h"

#include "apps/common/Config.h"
#include "apps/kasse/Accessgate.h"
#include "apps/kasse/till/Rules.h"
#include "core/csv.h"
#include "core/dirlist.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/safefile.h"
#include "dbtools/export/csvexport.h"
#include "platform/ui/messagebox.h"
#include "core/charset.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <unordered_map>

using namespace vesk;

namespace {

constexpr int poolSize = 20;
// Four digits at least, as the order files are named.
STRING orderNumberText(int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", number);
    return STRING(digits);
}

enum class Claim { written, taken, failed };

// Creates the file, which must not exist yet, and puts the text on the disk,
// each line feed as CR LF. A file that could not be written completely is removed.
Claim writeNewFile(const STRING& name, const char* body, unsigned length) {
    STDfile claimed(openFile(name, "wxe"));
    if (!claimed) return errno == EEXIST ? Claim::taken : Claim::failed;
    claimed.close();
    try {
        vesk::ofstream out(name, 0);
        out.write(body, length);
        out.commit();
        return Claim::written;
    } catch (const LibraryException&) {
        removeFile(name);
        return Claim::failed;
    }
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

// The quantity of an order line: an unsigned decimal number up to till::maxQuantity, else -1.
int quantityOf(const STRING& text) {
    int value = 0;
    for (const char* p = text.c_str(); *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
        if (value > till::maxQuantity) return -1;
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
    if (line.quantity > till::maxQuantity) throw badOrder(path);
}

} // namespace

// The body is written under a name that the listing of waiting orders never
// shows, and linked to its final name only when complete; a link never
// replaces a file, so a waiting order of an earlier run, or of another till on
// this folder, keeps its number.
STRING OrderStore::store(const char* body, unsigned length) {
    const STRING folder = tempDirectory();
    for (;;) {
        const STRING digits = orderNumberText(++counter);
        const STRING name = folder + "/order" + digits + ".csv";
        if (exists(name) != 0) continue;
        const STRING part = folder + "/.order" + digits + ".csv.part";
        const Claim claim = writeNewFile(part, body, length);
        if (claim == Claim::taken) continue;
        if (claim == Claim::failed) return STRING();
        const int linked = ::link(systemName(part).c_str(), systemName(name).c_str()) == 0 ? 0 : errno;
        removeFile(part);
        if (linked == 0) return name;
        if (linked != EEXIST) return STRING();
    }
}

int KassenServer::wrongPassword() {
    static constexpr char text[] = "Falsches Kennwort\n";
    response.body.addElements(text, sizeof text - 1);
    return 401;
}

bool KassenServer::allowed(const STRING& path) {
    return context->gate.allowed(path, getPeerAddress().sin_addr.s_addr);
}

int KassenServer::handleGetRequest(const STRING& path) {
    if (!allowed(path)) return wrongPassword();
    const STRING& file = context->topSellerPath;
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
    const STRING name = context->store.store(request.body.data(), request.contentLength);
    if (name.isEmpty()) return 500;
    const STRING answer = systemName(name) + "\n";
    response.body.addElements(answer.c_str(), answer.strlen());
    return 200;
}

void writeTopSellerFile(db::DataSet& topSeller, const STRING& path) {
    exportCSV(topSeller, path, CsvText::utf8);
}

void OrderServer::start(TConfigDataModule& config, const STRING& topSeller) {
    // Kept while the server is off, for the settings command that switches it on.
    topSellerPath = topSeller;
    if (config.getInt("enableServer", 0) == 0) return;
    const int port = config.getInt("serverPort", 8080);
    const STRING password = config.getString("password", STRING());
    stop();
    if (password.isEmpty()) {
        serverNotStarted("kein Kennwort gesetzt");
        return;
    }
    const STRING folder = tempDirectory();
    if (!isPrivateFolder(folder)) {
        serverNotStarted("andere Benutzer können in "_ansi + folder + " schreiben");
        return;
    }
    if (serve({port, "/" + password, topSeller})) return;
    serverNotStarted("Port " + decimal(port) + " nicht verfügbar ("_ansi + error + ")");
}

bool OrderServer::serve(const Settings& settings) {
    stop();
    context.reset(new OrderServerContext{settings.topSellerPath, AccessGate(settings.accessPath), store});
    server = std::make_unique<net::SocketServer<KassenServer>>();
    const bool listening = server->start(settings.port, poolSize, {},
                                         [this](KassenServer& handlers) { handlers.setContext(*context); });
    error = listening ? STRING() : server->getLastErrorText();
    if (!listening) server.reset();
    return listening;
}

void OrderServer::stop() {
    if (server) server->stop();
    server.reset();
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
