/*
 * Keeps the process-wide alias list in one static Config, guarded by its mutex. Every public
 * function in aliases locks that mutex and then calls current(). current() rereads the file on
 * first use, when the configured location changes, or when the file's modification time or size
 * differs from what was recorded. load parses bracketed sections and KEY=VALUE lines; add, modify
 * and remove change only the in-memory list. write rewrites the whole file and records its new
 * state, so the process's own write does not trigger a reread.
 */
#include "platform/db/aliases.h"

#include "platform/db/driver.h"
#include "platform/db/errors.h"

#include "core/charset.h"
#include "core/files.h"
#include "core/safefile.h"
#include "platform/os/machinestore.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace vesk::db {

namespace {

// One section of the file: TYPE becomes driver, every other key except PASSWORD goes into params.
struct Alias {
    STRING name;
    STRING driver;
    ParamList params;
};

struct Config {
    std::mutex mutex;
    STRING path;
    bool loaded = false;
    // The file's state when it was read.
    struct timespec modified {};
    // -1 means no file was found at the last load, so current() can tell when one appears or
    // disappears.
    off_t size = -1;
    std::vector<Alias> aliases;
};

// Compares the nanosecond part too, so two writes within the same second still count as a change
// when the size is equal.
bool sameFileState(const Config& c, const struct stat& st) {
    return st.st_mtim.tv_sec == c.modified.tv_sec && st.st_mtim.tv_nsec == c.modified.tv_nsec &&
           st.st_size == c.size;
}

Config& config() {
    // Function-local static, created on first use; all access goes through config().mutex.
    static Config c;
    return c;
}

// Whether the bytes are well-formed UTF-8 (no overlong form, no surrogate).
bool isUtf8(const std::string& text) {
    auto s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t length = text.size();
    for (size_t i = 0; i < length;) {
        const unsigned char lead = s[i++];
        if (lead < 0x80) continue;
        // Bytes 0x80–0xC1 cannot start a sequence: continuation bytes, or leads that could only
        // encode overlong forms. Leads above 0xF4 would exceed U+10FFFF.
        const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
        if (more < 0 || lead > 0xF4 || length - i < static_cast<size_t>(more)) return false;
        for (int k = 0; k < more; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        const uint32_t value = detail::readUtf8Sequence(s, length, i);
        // Rejects overlong forms: E0 80 80 decodes to 0, which is below the 0x800 a three-byte
        // form must reach.
        const uint32_t smallest = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
        if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    }
    return true;
}

// The file is UTF-8, as its paths are the system's names; a file of an earlier
// version, written in Windows-1252, is read as that.
STRING trimmed(const std::string& text) {
    // The choice is made per text: one non-UTF-8 byte makes the whole line be taken as
    // Windows-1252.
    STRING s = isUtf8(text) ? fromSystemName(text.c_str()) : STRING(text.c_str());
    s.stripBlanks();
    return s;
}

STRING utf8(const STRING& text) {
    return convertCharset(text, CHARSET_UTF8);
}

void load(Config& c) {
    // Clearing first means aliases added or changed but not yet written are replaced by the file's
    // contents whenever a reload happens.
    c.aliases.clear();
    struct stat st {};
    if (stat(systemName(c.path).c_str(), &st) == 0) {
        c.modified = st.st_mtim;
        c.size = st.st_size;
    } else {
        c.modified = {};
        c.size = -1;
    }
    // A missing or unreadable file leaves the list empty but still marks the config loaded.
    std::ifstream in(systemName(c.path).c_str());
    std::string line;
    while (std::getline(in, line)) {
        // Drops the CR of CRLF files before the encoding test and trimming.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        STRING t = trimmed(line);
        if (t.isEmpty() || t[0] == '#' || t[0] == ';') continue;
        if (t[0] == '[' && t[t.strlen() - 1] == ']') {
            // "[ RIVOD ]" gives "RIVOD": the brackets are cut, then the blanks inside them are
            // stripped.
            STRING name = t.leftString(static_cast<int>(t.strlen()) - 1);
            name.cutLeft(1);
            c.aliases.push_back({name.stripBlanks(), STRING(), ParamList()});
            continue;
        }
        // Key lines before the first section belong to no alias and are skipped.
        if (c.aliases.empty()) continue;
        // Key and value are split from the raw line, so an '=' inside the value stays in the
        // value.
        size_t at = line.find('=');
        if (at == std::string::npos) continue;
        STRING key = trimmed(line.substr(0, at));
        STRING value = trimmed(line.substr(at + 1));
        if (key.compareCI("TYPE") == 0)
            c.aliases.back().driver = value;
        else if (key.compareCI("PASSWORD") != 0)
            c.aliases.back().params.setValue(key, value);
    }
    c.loaded = true;
}

// $VESK_DB_CONFIG, else the engine's configuration file that the installer recorded.
STRING configLocation() {
    if (const char* env = std::getenv("VESK_DB_CONFIG")) return fromSystemName(env);
    os::MachineKey engine;
    // Without the environment variable or the machine-store value, the path is empty and no file
    // is read.
    return engine.openKey(aliases::engineKey, false) ? engine.readString("CONFIGFILE01") : STRING();
}

// The configuration, read again when the environment names another file or the file changed.
Config& current() {
    Config& c = config();
    STRING path = configLocation();
    struct stat st {};
    bool exists = !path.isEmpty() && stat(systemName(path).c_str(), &st) == 0;
    // A missing file counts as a change only when a file had been seen: after a deletion, one
    // reload empties the list and sets size to -1, so later calls do not reload.
    bool changed = exists ? !sameFileState(c, st) : c.size != -1;
    if (!c.loaded || path != c.path || changed) {
        c.path = path;
        load(c);
    }
    return c;
}

Alias* find(Config& c, const STRING& name) {
    for (Alias& a : c.aliases)
        if (a.name.compareCI(name) == 0) return &a;
    return nullptr;
}

Alias& existing(Config& c, const STRING& name) {
    Alias* a = find(c, name);
    if (!a) throw DatabaseError("Unknown database: " + name);
    return *a;
}

// Writes every alias, including those added without persistence or changed by modify or remove.
void write(Config& c) {
    if (c.path.isEmpty())
        throw DatabaseError(
            "No alias configuration file (neither VESK_DB_CONFIG nor the engine's CONFIGFILE01 is set)");
    ofstream out(c.path, replaceThroughNewFile);
    for (const Alias& a : c.aliases) {
        out << "[" << utf8(a.name).c_str() << "]\n"
            << "TYPE=" << utf8(a.driver).c_str() << "\n";
        for (const auto& e : a.params.all())
            if (e.name.compareCI("PASSWORD") != 0)
                out << utf8(e.name).c_str() << "=" << utf8(e.value).c_str() << "\n";
        out << "\n";
    }
    out.commit();
    // Every program of every user reads the aliases, whatever the writer's umask.
    chmod(systemName(c.path).c_str(), 0644);
    // Records the written file's state so the next current() treats it as unchanged.
    struct stat st {};
    if (stat(systemName(c.path).c_str(), &st) == 0) {
        c.modified = st.st_mtim;
        c.size = st.st_size;
    }
}

} // namespace

namespace aliases {

STRING configFile() {
    std::lock_guard lock(config().mutex);
    return current().path;
}

ArrayOfStrings names() {
    std::lock_guard lock(config().mutex);
    ArrayOfStrings result;
    for (const Alias& a : current().aliases)
        result[result.size()] = a.name;
    return result;
}

bool exists(const STRING& alias) {
    std::lock_guard lock(config().mutex);
    return find(current(), alias) != nullptr;
}

STRING driverName(const STRING& alias) {
    std::lock_guard lock(config().mutex);
    return existing(current(), alias).driver;
}

ParamList params(const STRING& alias) {
    std::lock_guard lock(config().mutex);
    return existing(current(), alias).params;
}

void add(const STRING& alias, const STRING& driver, const ParamList& params, bool persistent) {
    std::lock_guard lock(config().mutex);
    Config& c = current();
    // Names are matched case-insensitively, so "rivod" collides with "RIVOD".
    if (find(c, alias)) throw DatabaseError("Alias already exists: " + alias);
    if (!findEngine(driver)) throw DatabaseError("Unknown driver: " + driver);
    Alias a{alias, driver, ParamList()};
    for (const auto& e : params.all())
        if (e.name.compareCI("PASSWORD") != 0) a.params.setValue(e.name, e.value);
    c.aliases.push_back(a);
    if (persistent) write(c);
}

// Changes stay in memory until save().
void modify(const STRING& alias, const ArrayOfStrings& lines) {
    std::lock_guard lock(config().mutex);
    Alias& a = existing(current(), alias);
    for (unsigned i = 0; i < lines.size(); ++i) {
        STRING line = lines[i];
        int at = line.searchChar('=');
        // '=' takes precedence; ':' is used only when a line has no '='.
        if (at < 0) at = line.searchChar(':');
        // Skips lines without a separator and lines where the separator is the first character
        // (empty name).
        if (at <= 0) continue;
        STRING name = line.leftString(at);
        name.stripBlanks();
        // "PATH = /x" gives name "PATH" and value "/x" once both are stripped.
        STRING value = line.rightString(static_cast<int>(line.strlen()) - at - 1);
        if (name.compareCI("PASSWORD") != 0) a.params.setValue(name, value.stripBlanks());
    }
}

void remove(const STRING& alias) {
    std::lock_guard lock(config().mutex);
    Config& c = current();
    // Called only for its exception on an unknown alias; erase_if then removes every
    // case-insensitive match.
    existing(c, alias);
    std::erase_if(c.aliases, [&](const Alias& a) { return a.name.compareCI(alias) == 0; });
}

void save() {
    std::lock_guard lock(config().mutex);
    write(current());
}

DatabaseDesc describe(const STRING& alias) {
    std::lock_guard lock(config().mutex);
    const Alias& a = existing(current(), alias);
    DatabaseDesc d;
    d.name = a.name;
    d.databaseType = a.driver;
    // A TYPE of the file that no driver has is described by nothing but its name.
    if (const Engine* engine = findEngine(a.driver)) {
        d.description = engine->description;
        d.physicalPath = engine->location(a.params);
    }
    return d;
}

// With an unknown driver, physicalPath stays empty and the result is "X ()".
STRING title(const STRING& alias) {
    return alias + " (" + describe(alias).physicalPath + ")";
}

} // namespace aliases

} // namespace vesk::db
