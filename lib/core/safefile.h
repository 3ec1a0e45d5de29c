#pragma once
// Safe replacement of a file. A writer asks which file to write for its target
// and mode, writes it, then commits (the new content becomes the target) or
// rolls back (the target is as it was).
//
// mode 0: the target itself; commit and roll-back change nothing.
// mode 1: target + ".new", renamed over the target on commit, removed on roll-back.
// mode 2: the target itself after a copy to target + ".backup"; the backup stays on
//         commit and is copied back (then removed) on roll-back.
// mode 3: target + ".new"; on commit the old target becomes target + ".backup"
//         and the new file takes its place; roll-back removes the new file.
// Other modes behave like mode 0. A commit forces the written file to disk,
// puts it in place and forces the folder's entries to disk; when it cannot,
// it raises WriteError and leaves the old target as it was.

#include "core/strings.h"

#include <fstream>
#include <functional>
#include <streambuf>

namespace vesk {

// The replacement modes above; any other int behaves like plainReplace.
enum ReplacementMode : int {
    plainReplace = 0,
    replaceThroughNewFile = 1,
    replaceKeepingBackup = 2,
    replaceWithNewFileAndBackup = 3,
};

// Publishes a file under its name: write fills a fresh file of a unique name
// beside the target (mode 0600), which then reaches the disk, is renamed to the
// target and the folder's entries reach the disk. Readers find the old file or
// the whole new one, and a link planted under the name is replaced, never
// followed. Raises OpenWriteError when the folder takes no file, WriteError when
// the bytes or the rename fail, and what write raises; the fresh file is gone then.
void publishFile(const STRING& target, const std::function<void(const STRING& fresh)>& write);
void publishFile(const STRING& target, const STRING& bytes);

STRING prepareSafeWrite(const STRING& target, int mode);
void commitSafeWrite(const STRING& target, int mode);
void rollbackSafeWrite(const STRING& target, int mode);

// Writes each line feed as carriage return and line feed, as text files are stored.
class TextModeBuffer : public std::streambuf {
public:
    explicit TextModeBuffer(std::streambuf* sink) : sink(sink) {}
    // The error number of the first write the file refused, 0 when none.
    int getError() const { return error; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize n) override;
    int sync() override;

private:
    bool put(const char* text, std::streamsize n);

    std::streambuf* sink;
    int error = 0;
};

template <typename CharT> class basic_ofstream;

// The library's output file stream: text mode, opened on the file that the
// mode asks for; destroyed without a commit, it rolls back.
template <> class basic_ofstream<char> : public std::basic_ofstream<char> {
public:
    // Raises OpenWriteError with its cause when the file does not open, and
    // the errors of the backup copy in mode 2.
    basic_ofstream(const STRING& target, int mode);
    ~basic_ofstream() override;

    // Closes the file and commits. When the file was opened but not all of it
    // reached the disk, or the commit fails, it rolls back and raises WriteError.
    void commit();

private:
    int mode;
    STRING target;
    TextModeBuffer textMode;
};

using ofstream = basic_ofstream<char>;

} // namespace vesk
