/*
 * Builds freedesktop desktop entries: each Exec word is quoted and %-escaped so the launcher
 * passes it as one argument, then every value is escaped for backslash, line ends and tabs and
 * written as UTF-8. The file goes through prepareSafeWrite, gets mode 0644 and is committed, or
 * rolled back when the writing or the chmod fails.
 */
#include "platform/os/desktopentry.h"

#include "core/charset.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/safefile.h"

#include <fstream>

#include <sys/stat.h>

#include <cstring>

namespace vesk::os {

namespace {

// A value of the file: backslash, line ends and tabs escaped, as UTF-8.
STRING escapedValue(const STRING& text) {
    STRING result;
    for (unsigned i = 0; i < text.strlen(); ++i) {
        switch (char c = text[i]) {
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        default:
            result += c;
        }
    }
    return encodeUTF8(result);
}

// One word of Exec: quoted when it holds a reserved character, "%" doubled.
STRING execWord(const STRING& word) {
    static const char* reserved = " \t\n\"'\\><~|&;$*?#()`=";
    // An empty word is quoted too, so it stays an argument ("") instead of vanishing.
    bool quote = word.isEmpty();
    for (unsigned i = 0; i < word.strlen() && !quote; ++i)
        quote = std::strchr(reserved, word[i]) != nullptr;
    STRING result(quote ? "\"" : "");
    for (unsigned i = 0; i < word.strlen(); ++i) {
        char c = word[i];
        // Inside quotes only these four keep a special meaning and need a backslash; e.g. a"b
        // becomes "a\"b".
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) result += '\\';
        // A '%' is doubled in and out of quotes, since a single % starts a field code; 50% becomes
        // 50%%.
        if (c == '%') result += '%';
        result += c;
    }
    if (quote) result += '"';
    return result;
}

} // namespace

STRING desktopExecLine(const STRING& program, const std::vector<STRING>& arguments) {
    STRING line = execWord(program);
    for (const STRING& argument : arguments)
        line += " " + execWord(argument);
    return line;
}

bool writeDesktopEntry(const STRING& file, const DesktopEntry& entry) {
    // Desktop files end their lines with a bare line feed: no text-mode stream.
    try {
        const STRING written = prepareSafeWrite(file, replaceThroughNewFile);
        std::ofstream out(systemName(written).c_str(), std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << "[Desktop Entry]\n"
            << "Type=Application\n"
            << "Version=1.0\n"
            << "Name=" << escapedValue(entry.name).c_str() << "\n"
            << "Exec=" << escapedValue(desktopExecLine(entry.program, entry.arguments)).c_str() << "\n";
        if (!entry.workingFolder.isEmpty())
            out << "Path=" << escapedValue(entry.workingFolder).c_str() << "\n";
        if (!entry.icon.isEmpty()) out << "Icon=" << escapedValue(entry.icon).c_str() << "\n";
        if (!entry.categories.isEmpty())
            out << "Categories=" << escapedValue(entry.categories).c_str() << "\n";
        out << "Terminal=false\n";
        // Closing flushes the stream, so the failure check that follows also covers the writes
        // above.
        out.close();
        // Read by the menus of every user, whatever the umask.
        if (!out || chmod(systemName(written).c_str(), 0644) != 0) {
            rollbackSafeWrite(file, replaceThroughNewFile);
            return false;
        }
        commitSafeWrite(file, replaceThroughNewFile);
        return true;
    } catch (const LibraryException&) {
        // Errors raised by the safe-write calls become a false result.
        return false;
    }
}

} // namespace vesk::os
