#pragma once
// A character reader over any input stream: decodes UTF-8 into Windows-1252
// when asked to and keeps the line and column for messages.

#include "core/stringarrays.h"
#include "core/strings.h"

#include <istream>
#include <memory>

namespace vesk {

class TextPosition {
public:
    // Names are kept with "/" as the separator; a "\" becomes "/".
    void setFileName(const STRING& name);
    const CI_STRING& getFileName() const { return fileName; }

    int line = 1;
    int column = 0;

private:
    CI_STRING fileName;
};

class TextReader {
public:
    // Text is decoded as UTF-8 exactly when the encoding is "UTF-8", in any case.
    // Reads a stream that the caller keeps alive.
    TextReader(std::istream& stream, const STRING& encoding, const STRING& fileName);
    // Reads a stream that the reader owns.
    TextReader(std::unique_ptr<std::istream> stream, const STRING& encoding, const STRING& fileName);
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // The next character as a Windows-1252 value (0..255), 0 at the end of the stream.
    // A decoded character without a Windows-1252 byte comes back as "?".
    int getNextChar();

    // Set once a decoded character had no Windows-1252 byte.
    bool hadBadCharacter() const { return badCharacter; }
    const TextPosition& getPosition() const { return position; }

protected:
    std::istream* stream;
    ArrayOfStrings messages; // kept for the reader's user
    TextPosition position;

private:
    int decodeUtf8(int lead);

    bool utf8;
    bool badCharacter = false;
    std::unique_ptr<std::istream> ownedStream;
};

} // namespace vesk
