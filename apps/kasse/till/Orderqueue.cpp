#include "apps/kasse/till/Orderqueue.h"

#include "apps/kasse/till/Rules.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/charset.h"
#include "core/csv.h"
#include "core/dirlist.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/safefile.h"
#include "core/stringarrays.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <unordered_map>

using namespace vesk;

namespace till {

namespace {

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

// Another user could have planted it: only our own plain files are orders.
bool ownRegularFile(const STRING& path) {
    struct stat status;
    return ::lstat(systemName(path).c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_uid == ::geteuid();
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
void addLine(std::vector<OrderLine>& lines, std::unordered_map<std::string, size_t>& indexOf,
             const STRING& code, int quantity, const STRING& path) {
    const auto [at, added] = indexOf.try_emplace(std::string(code.c_str(), code.strlen()), lines.size());
    if (added) {
        lines.push_back({code, quantity});
        return;
    }
    OrderLine& line = lines[at->second];
    line.quantity += quantity;
    if (line.quantity > maxQuantity) throw badOrder(path);
}

STRING fileNameOf(const STRING& path) {
    const char* text = path.c_str();
    const char* slash = std::strrchr(text, '/');
    return STRING(slash ? slash + 1 : text);
}

struct OrderedArticle {
    int article;
    int quantity;
};

// The articles of an order file, lines of one article summed. Raises
// BadOrderError unless every code is an article's code that the entry field
// reads as a code and every summed quantity can be typed.
std::vector<OrderedArticle> orderedArticles(Articles& known, const STRING& path) {
    std::vector<OrderedArticle> articles;
    std::unordered_map<int, size_t> indexOf;
    for (const OrderLine& line : readOrderFile(path)) {
        const int article = typedQuantity(line.code) ? -1 : known.findByCode(line.code);
        if (article < 1) throw BadOrderError("Not an article code: " + line.code);
        const auto [at, added] = indexOf.try_emplace(article, articles.size());
        if (added)
            articles.push_back({article, line.quantity});
        else if ((articles[at->second].quantity += line.quantity) > maxQuantity)
            throw BadOrderError("Quantity too large: " + line.code);
    }
    return articles;
}

// The entry of a booked file's name.
STRING bookedEntryOf(const STRING& name) {
    return STRING(bookedOrderEntry) + ":" + name;
}

BadOrderError noLine(const STRING& path) {
    BadOrderError error("Keine buchbare Zeile in der Bestellung"_ansi);
    error.addErrorText(path);
    return error;
}

} // namespace

OrderFolderError::OrderFolderError(const STRING& folder)
    : LibraryException("Bestellungen warten: die Kasse kann im Ordner "_ansi + folder +
                       " keine Dateien entfernen. Sie werden gebucht, sobald der Ordner wieder "
                       "beschreibbar ist."_ansi) {}

// The body is written under a name that the listing of waiting orders never
// shows, and linked to its final name only when complete; a link never
// replaces a file, so a waiting order of an earlier run, or of another till on
// this folder, keeps its number.
STRING OrderStore::store(const STRING& folder, const char* body, unsigned length) {
    // The private temporary folder may be cleaned away while the till runs.
    if (exists(folder) == 0) {
        try {
            makePrivateFolder(folder);
        } catch (const LibraryException&) {
            return STRING();
        }
    }
    for (;;) {
        const STRING digits = orderNumberText(++counter);
        const STRING name = folder + "/order" + digits + ".csv";
        if (exists(name) != 0) continue;
        const STRING part = folder + "/.order" + digits + ".csv.part";
        const Claim claim = writeNewFile(part, body, length);
        if (claim == Claim::taken) continue;
        if (claim == Claim::failed) return STRING();
        const int linked = ::link(systemName(part).c_str(), systemName(name).c_str()) == 0 ? 0 : errno;
        if (linked == 0) ++stored;
        removeFile(part);
        if (linked == 0) return name;
        if (linked != EEXIST) return STRING();
    }
}

std::vector<STRING> waitingOrderFiles(const STRING& folder) {
    std::vector<STRING> files;
    if (!isPrivateFolder(folder)) return files;
    DirectoryList list;
    list.dirlist(folder + "/order*.csv");
    for (const DirectoryEntry& entry : list)
        if (!entry.isDirectory && ownRegularFile(folder + "/" + entry.fileName))
            files.push_back(folder + "/" + entry.fileName);
    return files;
}

// The count is read before the listing: an order stored after it changes the count.
std::vector<STRING> OrderQueue::waiting() {
    const unsigned before = store ? store->storedCount() : 0;
    std::vector<STRING> files = waitingOrderFiles(folder);
    noneSince = files.empty() ? std::optional<unsigned>(before) : std::nullopt;
    return files;
}

bool OrderQueue::mayWait() const {
    return !store || !noneSince || store->storedCount() != *noneSince;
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
    return fileNameOf(path) + ":" + decimal(status.st_dev) + ":" + decimal(status.st_ino) + ":" +
           decimal(status.st_size) + ":" + decimal(status.st_mtim.tv_sec) + "." +
           decimal(status.st_mtim.tv_nsec);
}

void setOrderAside(const STRING& path) {
    STRING aside = path + ".bad";
    for (int n = 2; exists(aside) != 0; ++n)
        aside = path + ".bad" + decimal(n);
    if (renameFile(path, aside) != 0) throw WriteError(path);
}

OrderQueue::OrderQueue(const STRING& folder, Sale& sale, db::Database& database)
    : folder(folder), sale(sale), database(database) {
    settings.setDatabase(&database);
}

bool OrderQueue::bookUntil(const std::vector<STRING>& files, std::chrono::steady_clock::time_point end,
                           std::vector<STRING>& setAside) {
    for (const STRING& path : files) {
        if (std::chrono::steady_clock::now() >= end) return false;
        if (!book(path)) setAside.push_back(fileNameOf(path));
    }
    return true;
}

// A valid order is booked in one transaction, which also records the file as
// booked, so that a stop at any point books it exactly once: before the
// commit nothing is left of it, after the commit its file is only removed,
// however often that fails. A failure rolls everything back and leaves the
// file waiting.
bool OrderQueue::book(const STRING& path) {
    const STRING identity = orderFileIdentity(path);
    const STRING name = fileNameOf(path);
    if (booked(name, identity)) {
        removeBooked(path, name);
        return true;
    }
    std::vector<OrderedArticle> articles;
    try {
        articles = orderedArticles(sale.articles, path);
        // The device was told its order went through: it is kept for the cashier to see.
        if (articles.empty()) throw noLine(path);
    } catch (const BadOrderError&) {
        setAside(path);
        return false;
    }
    database.startTransaction();
    try {
        for (const OrderedArticle& ordered : articles) {
            sale.enterArticle(ordered.article);
            sale.enterQuantity(ordered.quantity);
            step(Step::lineEntered);
        }
        sale.markCompleted();
        forgetRemoved();
        recordBooked(name, identity);
        database.commit();
    } catch (...) {
        rollBack();
        throw;
    }
    removed.clear();
    step(Step::committed);
    removeBooked(path, name);
    step(Step::fileRemoved);
    return true;
}

void OrderQueue::removeBooked(const STRING& path, const STRING& name) {
    // A file gone already, whoever removed it, is what the removal wants.
    if (removeFile(path) != 0 && errno != ENOENT) throw OrderFolderError(folder);
    removed.push_back(name);
}

void OrderQueue::setAside(const STRING& path) {
    try {
        setOrderAside(path);
    } catch (const WriteError&) {
        throw OrderFolderError(folder);
    }
}

bool OrderQueue::failed() {
    constexpr std::chrono::seconds longestWait(60);
    const bool first = backoff.count() == 0;
    backoff = first ? std::chrono::seconds(1) : std::min(backoff * 2, longestWait);
    retryAt = std::chrono::steady_clock::now() + backoff;
    return first;
}

// A failed read raises rather than count as not booked: the file may be one
// whose removal failed, and it waits.
bool OrderQueue::booked(const STRING& name, const STRING& identity) {
    for (const STRING& entry : {bookedEntryOf(name), STRING(bookedOrderEntry)})
        if (settings.readString(entry) == identity) return true;
    return false;
}

void OrderQueue::recordBooked(const STRING& name, const STRING& identity) {
    settings.setString(bookedEntryOf(name), identity);
}

// The entries of the files removed since the last booking, so that they do not pile up.
void OrderQueue::forgetRemoved() {
    for (const STRING& name : removed)
        settings.deleteEntry(bookedEntryOf(name));
}

// The sale of a failed order is gone with the rollback; the data sets drop
// what they still show of it.
void OrderQueue::rollBack() {
    if (database.inTransaction()) database.rollback();
    for (db::Table* table : {&sale.TableVerkaufArtikel, &sale.TableVerkauf}) {
        if (beingEdited(*table)) table->cancel();
        table->close();
    }
    sale.TableVerkauf.open();
    sale.TableVerkaufArtikel.open();
}

void OrderQueue::step(Step done) {
    if (onStep) onStep(done);
}

} // namespace till
