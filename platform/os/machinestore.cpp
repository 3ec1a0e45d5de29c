/*
 * Keeps the machine store as a list of keys with text values, cached in one process-wide Store.
 * The cache is read again whenever the file's name, modification time or size differs from what
 * was last loaded or saved. Reading runs the file through parse, which turns each line into a
 * Change, and apply, which plays the changes in file order onto empty keys; the missing known
 * folders are added afterwards. Every write takes the process mutex and then the lock file,
 * reloads from disk, applies its changes and saves the whole list, so each write starts from the
 * file as the last writer holding the lock left it. Callers must hold the store's mutex around
 * current.
 */
#include "platform/os/machinestore.h"

#include "core/charset.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/safefile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace vesk::os {

namespace {

constexpr const char* machineRoot = "HKEY_LOCAL_MACHINE";

struct Value {
    STRING name;
    STRING text;
};

struct Key {
    STRING name;
    std::vector<Value> values;
};

using Keys = std::vector<Key>;

// One change that a registry file asks for; a key change has no value name.
struct Change {
    enum Kind { makeKey, deleteKey, setValue, deleteValue } kind;
    STRING key;
    STRING name;
    STRING text;
};

// Shared by every MachineKey; modified and size describe the file as last read or written, and a
// size of -1 means no file was there.
struct Store {
    std::mutex mutex;
    STRING file;
    bool loaded = false;
    struct timespec modified {};
    off_t size = -1;
    Keys keys;
};

Store& store() {
    static Store s;
    return s;
}

// Key names without leading, trailing or doubled separators.
STRING normalKey(const STRING& key) {
    STRING result;
    bool separator = false;
    for (unsigned i = 0; i < key.strlen(); ++i) {
        if (key[i] == '\\') {
            separator = !result.isEmpty();
            continue;
        }
        if (separator) result += '\\';
        separator = false;
        result += key[i];
    }
    return result;
}

Key* findKey(Keys& keys, const STRING& name) {
    for (Key& key : keys)
        if (key.name.compareCI(name) == 0) return &key;
    return nullptr;
}

Value* findValue(Key& key, const STRING& name) {
    for (Value& value : key.values)
        if (value.name.compareCI(name) == 0) return &value;
    return nullptr;
}

Key& makeKey(Keys& keys, const STRING& name) {
    if (Key* key = findKey(keys, name)) return *key;
    keys.push_back({name, {}});
    return keys.back();
}

void apply(Keys& keys, const Change& change) {
    switch (change.kind) {
    case Change::makeKey:
        makeKey(keys, change.key);
        break;
    case Change::deleteKey: {
        // Removes the key and every key below it, without regard to case: deleting A\B removes A\B
        // and a\b\C but keeps A\BC.
        const STRING below = change.key + "\\";
        std::erase_if(keys, [&](const Key& key) {
            return key.name.compareCI(change.key) == 0 || key.name.beginsWithCI(below.c_str());
        });
        break;
    }
    case Change::setValue: {
        Key& key = makeKey(keys, change.key);
        if (Value* value = findValue(key, change.name))
            value->text = change.text;
        else
            key.values.push_back({change.name, change.text});
        break;
    }
    case Change::deleteValue:
        if (Key* key = findKey(keys, change.key))
            std::erase_if(key->values, [&](const Value& v) { return v.name.compareCI(change.name) == 0; });
        break;
    }
}

[[noreturn]] void badLine(const STRING& file, int line) {
    LibraryException error("Bad registry file");
    error.addErrorText(file);
    error.addErrorText("line " + STRING(std::to_string(line).c_str()));
    throw error;
}

// A quoted text from at (the opening quote) on, with "\\" and "\"" unescaped;
// at ends after the closing quote. False when it does not close.
bool readQuoted(const std::string& line, size_t& at, std::string& text) {
    text.clear();
    for (++at; at < line.size(); ++at) {
        char c = line[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c == '\\' && at + 1 < line.size()) c = line[++at];
        text += c;
    }
    return false;
}

STRING textOf(const std::string& bytes) {
    return fromSystemName(bytes.c_str());
}

// The changes of a registry export in file order; only keys under the machine root.
std::vector<Change> parse(std::istream& in, const STRING& file) {
    std::vector<Change> changes;
    std::string line;
    int number = 0;
    bool header = false;
    bool inMachineKey = false;
    STRING key;
    while (std::getline(in, line)) {
        ++number;
        // Lines may end with CR LF, and the first line may begin with a UTF-8 byte order mark;
        // after leading blanks, blank lines and lines starting with ; are skipped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == ';') continue;
        line.erase(0, start);
        // The first line that is neither blank nor a comment must be one of the two headers;
        // anything else is a bad line.
        if (!header) {
            if (line != "REGEDIT4" && line != "Windows Registry Editor Version 5.00") badLine(file, number);
            header = true;
            continue;
        }
        if (line[0] == '[') {
            size_t end = line.rfind(']');
            if (end == std::string::npos) badLine(file, number);
            // For [-HKLM\A] the key is A, and every value line up to the next key line is dropped;
            // a line naming only a root, or another root, also drops the value lines that follow
            // it.
            bool deletion = line.size() > 1 && line[1] == '-';
            std::string path = line.substr(deletion ? 2 : 1, end - (deletion ? 2 : 1));
            size_t cut = path.find('\\');
            STRING root = textOf(path.substr(0, cut));
            key = normalKey(cut == std::string::npos ? STRING() : textOf(path.substr(cut + 1)));
            inMachineKey =
                (root.compareCI(machineRoot) == 0 || root.compareCI("HKLM") == 0) && !key.isEmpty();
            if (inMachineKey)
                changes.push_back({deletion ? Change::deleteKey : Change::makeKey, key, {}, {}});
            if (deletion) inMachineKey = false;
            continue;
        }
        std::string name, text;
        size_t at = 0;
        if (line[0] == '@') {
            at = 1;
        } else if (line[0] != '"' || !readQuoted(line, at, name)) {
            badLine(file, number);
        }
        if (at >= line.size() || line[at] != '=') badLine(file, number);
        ++at;
        Change change{Change::setValue, key, textOf(name), {}};
        if (line.compare(at, std::string::npos, "-") == 0) {
            change.kind = Change::deleteValue;
        } else if (line.compare(at, 6, "dword:") == 0) {
            std::string digits = line.substr(at + 6);
            if (digits.empty() || digits.size() > 8 ||
                digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                badLine(file, number);
            change.text = STRING(std::to_string(std::stoul(digits, nullptr, 16)).c_str());
        } else if (line[at] == '"' && readQuoted(line, at, text) && at == line.size()) {
            change.text = textOf(text);
        } else {
            badLine(file, number);
        }
        // Value lines under other roots are checked like any other line, so a bad line there still
        // fails the whole file.
        if (inMachineKey) changes.push_back(change);
    }
    if (!header && number > 0) badLine(file, 1);
    return changes;
}

STRING homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return fromSystemName(home);
    const passwd* entry = getpwuid(geteuid());
    return entry ? fromSystemName(entry->pw_dir) : STRING("/");
}

STRING xdgDataHome() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return fromSystemName(data);
    return homeFolder() + "/.local/share";
}

// Each of the two keys is added only when absent, holding either root's system folders or the
// user's own; since save writes every key, the first write stores them in the file.
void addKnownFolders(Keys& keys) {
    const bool system = geteuid() == 0;
    if (!findKey(keys, currentVersionKey)) {
        const STRING programs = system ? STRING("/opt") : homeFolder() + "/.local/opt";
        const STRING common = system ? STRING("/usr/local/lib") : homeFolder() + "/.local/lib";
        keys.push_back({currentVersionKey,
                        {{"ProgramFilesDir", programs},
                         {"ProgramW6432Dir", programs},
                         {"CommonFilesDir", common},
                         {"CommonW6432Dir", common}}});
    }
    if (!findKey(keys, shellFoldersKey)) {
        const STRING data = system ? STRING("/var/lib") : xdgDataHome();
        const STRING menu =
            system ? STRING("/usr/local/share/applications") : xdgDataHome() + "/applications";
        keys.push_back({shellFoldersKey, {{"Common AppData", data}, {"Common Programs", menu}}});
    }
}

bool sameState(const Store& s, const struct stat& st) {
    return st.st_mtim.tv_sec == s.modified.tv_sec && st.st_mtim.tv_nsec == s.modified.tv_nsec &&
           st.st_size == s.size;
}

// A missing file gives an empty store with size -1. A parse error leaves size at -1, so the next
// use reads the file again.
void load(Store& s) {
    s.keys.clear();
    s.modified = {};
    s.size = -1;
    struct stat st {};
    if (stat(systemName(s.file).c_str(), &st) == 0) {
        std::ifstream in(systemName(s.file).c_str(), std::ios::binary);
        if (!in) throw OpenReadError(s.file);
        for (const Change& change : parse(in, s.file))
            apply(s.keys, change);
        s.modified = st.st_mtim;
        s.size = st.st_size;
    }
    addKnownFolders(s.keys);
    s.loaded = true;
}

// The store as the file now holds it.
Store& current() {
    Store& s = store();
    STRING file = machineStoreFile();
    struct stat st {};
    bool present = stat(systemName(file).c_str(), &st) == 0;
    // The store is read again when it was never read, when VESK_MACHINE_STORE now names another
    // file, when the file's time or size changed, or when a file seen before has gone.
    bool changed = present ? !sameState(s, st) : s.size != -1;
    if (!s.loaded || file != s.file || changed) {
        s.file = file;
        load(s);
    }
    return s;
}

// The nearest folder along the path that exists, for the right-to-write test.
STRING nearestExistingFolder(STRING path) {
    // Walks up one level at a time: for /etc/clubtill/machine.reg with /etc/clubtill missing it
    // gives /etc, and it gives / when no level above exists.
    for (;;) {
        int cut = path.searchCharBackward('/');
        if (cut <= 0) return "/";
        path = path.leftString(cut);
        if (exists(path) == 2) return path;
    }
}

bool writable(const STRING& path) {
    return faccessat(AT_FDCWD, systemName(path).c_str(), W_OK, AT_EACCESS) == 0;
}

bool storeWritable(const STRING& file) {
    STRING folder = nearestExistingFolder(file);
    if (!writable(folder)) return false;
    // The folder must be writable because the file is replaced through a new file made there; an
    // existing file must be writable as well.
    return exists(file) != 1 || writable(file);
}

void makeFolders(const STRING& file) {
    // The search starts after the leading slash, so /etc/clubtill/machine.reg makes /etc and
    // /etc/clubtill as needed, but never the file itself.
    for (int at = file.searchChar('/', 1); at > 0; at = file.searchChar('/', at + 1)) {
        STRING folder = file.leftString(at);
        if (exists(folder) != 2) {
            makeDirectory(folder);
            // Readable by every program of every user, whatever the umask.
            chmod(systemName(folder).c_str(), 0755);
        }
    }
}

STRING quoted(const STRING& text) {
    STRING result("\"");
    for (unsigned i = 0; i < text.strlen(); ++i) {
        // Escapes exactly what readQuoted unescapes, so names and texts read back unchanged; dword
        // values are written back as quoted decimal text.
        if (text[i] == '\\' || text[i] == '"') result += '\\';
        result += text[i];
    }
    return result + "\"";
}

void save(Store& s) {
    ofstream out(s.file, replaceThroughNewFile);
    if (!out.is_open()) throw OpenWriteError(s.file);
    out << "REGEDIT4\n";
    for (const Key& key : s.keys) {
        out << "\n[" << machineRoot << "\\" << encodeUTF8(key.name).c_str() << "]\n";
        for (const Value& value : key.values)
            out << encodeUTF8(quoted(value.name)).c_str() << "=" << encodeUTF8(quoted(value.text)).c_str()
                << "\n";
    }
    out.commit();
    // The store is made readable by everyone. Recording the new time and size keeps current from
    // reading back this process's own write.
    chmod(systemName(s.file).c_str(), 0644);
    struct stat st {};
    if (stat(systemName(s.file).c_str(), &st) == 0) {
        s.modified = st.st_mtim;
        s.size = st.st_size;
    }
}

// Holds the writers' lock file beside the store; other writers wait for it.
class WriteLock {
public:
    // Folders are made first so that the lock file can be created. The lock is released when the
    // descriptor is closed, and the lock file stays.
    explicit WriteLock(const STRING& file) {
        makeFolders(file);
        const STRING lockFile = file + ".lock";
        descriptor = open(systemName(lockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0) throw OpenWriteError(lockFile);
        while (flock(descriptor, LOCK_EX) != 0) {
            if (errno != EINTR) {
                int error = errno;
                close(descriptor);
                throw WriteError(lockFile, error);
            }
        }
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    ~WriteLock() { close(descriptor); }

private:
    int descriptor;
};

// Applies the changes to the store as it is on disk now, and writes it.
void change(const std::vector<Change>& changes) {
    // The mutex comes before the file lock. Clearing loaded makes the changes apply to the file as
    // another writer may have left it, not to the cache.
    std::lock_guard guard(store().mutex);
    WriteLock lock(machineStoreFile());
    Store& s = store();
    s.loaded = false;
    current();
    for (const Change& c : changes)
        apply(s.keys, c);
    try {
        save(s);
    } catch (...) {
        // After a failed save the cached keys hold changes that are not in the file, so the next
        // use reads the file again.
        s.loaded = false;
        throw;
    }
}

} // namespace

STRING machineStoreFile() {
    const char* file = std::getenv("VESK_MACHINE_STORE");
    return file && *file ? fromSystemName(file) : STRING(defaultMachineStoreFile);
}

bool machineStoreWritable() {
    const STRING file = machineStoreFile();
    const STRING lockFile = file + ".lock";
    return storeWritable(file) && (exists(lockFile) != 1 || writable(lockFile));
}

bool MachineKey::openKey(const STRING& key, bool create) {
    std::lock_guard guard(store().mutex);
    path = normalKey(key);
    // An empty key name never opens. A missing key opens with create only when the store may be
    // written, and nothing is made until the first write.
    opened = !path.isEmpty() && (findKey(current().keys, path) || (create && storeWritable(current().file)));
    return opened;
}

bool MachineKey::valueExists(const STRING& name) const {
    if (!opened) return false;
    std::lock_guard guard(store().mutex);
    Key* key = findKey(current().keys, path);
    return key && findValue(*key, name);
}

STRING MachineKey::readString(const STRING& name) const {
    if (!opened) return STRING();
    std::lock_guard guard(store().mutex);
    Key* key = findKey(current().keys, path);
    Value* value = key ? findValue(*key, name) : nullptr;
    return value ? value->text : STRING();
}

void MachineKey::writeString(const STRING& name, const STRING& value) {
    // Writing through a key that is not open fails with EBADF; otherwise the value is set, and the
    // key is made if it has gone in the meantime.
    if (!opened) throw WriteError(machineStoreFile() + ": " + path, EBADF);
    change({{Change::setValue, path, name, value}});
}

void importRegistryFile(const STRING& file) {
    std::ifstream in(systemName(file).c_str(), std::ios::binary);
    if (!in) throw OpenReadError(file);
    // The whole file is parsed before change runs, so a bad line raises before the store is locked
    // or written.
    change(parse(in, file));
}

} // namespace vesk::os
