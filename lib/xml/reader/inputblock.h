#pragma once
// The bytes a parser reads, taken from the stream a block at a time, and the
// line and column of the reading place, counted only when a message needs them.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

namespace vesk::xml {

namespace bytes {

constexpr bool isWhiteSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool isNameDelimiter(int c) {
    switch (c) {
    case '?':
    case '=':
    case '&':
    case '<':
    case '>':
    case '"':
    case '\'':
    case '/':
        return true;
    }
    return isWhiteSpace(c);
}

// What the loops over the block ask of a byte, looked up in one table.
enum ByteClass : unsigned char {
    nameDelimiter = 1,
    // White space that skipping passes over, the no-break space included, but
    // for the carriage return.
    blank = 2,
    // Dropped by next() or read together with the next byte: CR and NUL.
    care = 4,
};

constexpr std::array<unsigned char, 256> byteClasses = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        if (isNameDelimiter(c)) table[c] |= nameDelimiter;
        if ((isWhiteSpace(c) && c != '\r') || c == 0xA0) table[c] |= blank;
    }
    table['\r'] |= care;
    table[0] |= care;
    return table;
}();

inline bool isBlankByte(char c) {
    return byteClasses[static_cast<unsigned char>(c)] & blank;
}

inline bool needsCare(char c) {
    return byteClasses[static_cast<unsigned char>(c)] & care;
}

// A byte that ends a name where it lies in the block, or that next() must read.
inline bool endsNameInBlock(char c) {
    return byteClasses[static_cast<unsigned char>(c)] & (nameDelimiter | care);
}

// A byte that a tag's name starts with, which next() may read as it lies.
inline bool startsNameInBlock(char c) {
    return !(byteClasses[static_cast<unsigned char>(c)] & (nameDelimiter | blank | care)) && c != '!';
}

// The first "<", CR or NUL from p on, sixteen bytes at a time: a block's NUL
// after its end stops it, and the block has room to read on past that NUL.
constexpr size_t lookAhead = 16;
inline const char* findTextEnd(const char* p) {
    using Bytes = unsigned char __attribute__((vector_size(lookAhead)));
    for (;; p += lookAhead) {
        Bytes bytes;
        std::memcpy(&bytes, p, lookAhead);
        const auto found = (bytes == '<') | (bytes == '\r') | (bytes == 0);
        uint64_t halves[2];
        std::memcpy(halves, &found, sizeof halves);
        if (halves[0]) return p + std::countr_zero(halves[0]) / 8;
        if (halves[1]) return p + 8 + std::countr_zero(halves[1]) / 8;
    }
}

} // namespace bytes

class InputBlock {
public:
    // Reads a stream that the caller keeps alive.
    explicit InputBlock(std::istream& stream) : stream(stream) {}

    // The line (from 1) and column (from 0) of the reading place.
    struct Place {
        int line;
        int column;
    };
    Place place();

    // The next byte, 0 at the end.
    int next();
    // The byte just read is read again.
    void putBack(int c);
    // The byte at p, which needs no care, as next() would return it.
    int takeAt(const char* p);
    // Reading goes on at p, a byte that needs no care.
    void moveTo(const char* p) {
        cursor = p;
        skippedBeforeLast = 0;
    }
    // The place counts from p, as after a put back of the byte there.
    void holdAt(const char* p) {
        heldAt = p;
        heldSkipped = 0;
    }
    // The first character that is not white space (consumed), 0 at the end.
    int skipWhiteSpace();
    // skipWhiteSpace and skipTo with the common case inline: the next byte, or the
    // one after a single blank, settles it.
    int skipBlanks();
    int skipToAny(const char* characters);
    // The first character of the set (consumed), 0 at the end.
    int skipTo(const char* characters);
    // Appends the text up to the delimiter, which is consumed; false when the input ended first.
    bool readUntil(char delimiter, std::string& text);
    // Appends characters up to the first one for which stop holds, which stays
    // unread and is returned; 0 at the end of the input.
    template <typename Stop> int readSpan(std::string& text, Stop stop);
    void skipByteOrderMark();
    // The bytes of a name, up to a delimiter; they last until the next read.
    std::string_view readNameBytes();
    // The text up to the next tag, which lasts until the next read.
    std::string_view readText();
    // Nothing more is read: the rest of the block is dropped, the place stays.
    void stop();

    // The bytes read from the stream and not yet taken, after the last byte of
    // the block before. A NUL follows the last, then room for a look ahead.
    const char* cursor = nullptr;
    const char* limit = nullptr;
    // The stream has ended, or reading stopped.
    bool ended = false;

private:
    bool refill();
    void countLines();
    bool nextIsLineFeed();
    std::string_view readNameAcrossBlock();

    static constexpr std::streamsize blockSize = 65536;
    std::istream& stream;
    std::unique_ptr<char[]> block;
    const char* blockStart() const { return block.get() + 1; }
    // Lines and the column of the last line in the blocks read before this one.
    int linesBeforeBlock = 0;
    int columnAtBlock = 0;
    // How far the block is counted for messages, and what was found there.
    const char* scanned = nullptr;
    int scannedLines = 0;
    const char* scannedLineStart = nullptr;
    // Bytes dropped before the character the last next() returned; while that
    // character is put back (at heldAt), they do not count yet.
    int skippedBeforeLast = 0;
    const char* heldAt = nullptr;
    int heldSkipped = 0;
    // Reused for the text runs and names that do not lie whole in the block.
    std::string textBuffer;
    std::string tagBuffer;
};

inline bool InputBlock::nextIsLineFeed() {
    return (cursor < limit || refill()) && *cursor == '\n';
}

inline int InputBlock::next() {
    int skipped = 0;
    while (cursor < limit || refill()) {
        int c = static_cast<unsigned char>(*cursor++);
        if ((c == '\r' && nextIsLineFeed()) || c == 0) {
            ++skipped;
            continue;
        }
        skippedBeforeLast = skipped;
        return c;
    }
    skippedBeforeLast = skipped;
    ended = true;
    return 0;
}

template <typename Stop> int InputBlock::readSpan(std::string& text, Stop stop) {
    while (cursor < limit || refill()) {
        const char* run = cursor;
        int c = 0;
        for (;; ++cursor) {
            c = static_cast<unsigned char>(*cursor);
            if (stop(c) || c == '\r' || c == 0) break;
        }
        text.append(run, cursor);
        if (cursor == limit) continue;
        if (stop(c)) return c;
        ++cursor;
        if (c == '\r' && !nextIsLineFeed()) text += '\r';
    }
    ended = true;
    return 0;
}

// Its byte is still in the block; the place goes back before the bytes that
// reading it dropped, too.
inline void InputBlock::putBack(int c) {
    if (c == 0) return;
    --cursor;
    heldAt = cursor;
    heldSkipped = skippedBeforeLast;
}

inline int InputBlock::takeAt(const char* p) {
    cursor = p + 1;
    skippedBeforeLast = 0;
    return static_cast<unsigned char>(*p);
}

inline int InputBlock::skipBlanks() {
    const char* p = cursor;
    if (bytes::isBlankByte(*p)) ++p;
    if (!(bytes::byteClasses[static_cast<unsigned char>(*p)] & (bytes::blank | bytes::care)))
        return takeAt(p);
    return skipWhiteSpace();
}

inline int InputBlock::skipToAny(const char* characters) {
    for (const char* wanted = characters; *wanted; ++wanted)
        if (*cursor == *wanted) return takeAt(cursor);
    return skipTo(characters);
}

// The bytes in the block are looked at directly while they need no care: a
// carriage return, a NUL and the block's end go through next().
inline int InputBlock::skipWhiteSpace() {
    const char* p = cursor;
    while (bytes::isBlankByte(*p))
        ++p;
    cursor = p;
    if (!bytes::needsCare(*p)) return takeAt(p);
    int c;
    while (bytes::isWhiteSpace(c = next()) || c == 0xA0) {
    }
    return c;
}

inline bool InputBlock::readUntil(char delimiter, std::string& text) {
    const int wanted = static_cast<unsigned char>(delimiter);
    if (readSpan(text, [wanted](int c) { return c == wanted; }) == 0) return false;
    next();
    return true;
}

inline int InputBlock::skipTo(const char* characters) {
    for (const char* p = cursor; !bytes::needsCare(*p); ++p) {
        for (const char* wanted = characters; *wanted; ++wanted)
            if (*p == *wanted) return takeAt(p);
        cursor = p + 1;
    }
    for (;;) {
        int c = next();
        if (c == 0) return 0;
        for (const char* p = characters; *p; ++p)
            if (c == static_cast<unsigned char>(*p)) return c;
    }
}

// A name that lies whole in the block is taken where it lies.
inline std::string_view InputBlock::readNameBytes() {
    const char* p = cursor;
    while (!bytes::endsNameInBlock(*p))
        ++p;
    if (p < limit && *p != 0) {
        std::string_view name(cursor, static_cast<size_t>(p - cursor));
        cursor = p;
        return name;
    }
    return readNameAcrossBlock();
}

// The run up to a "<" that lies in the block is taken where it lies.
inline std::string_view InputBlock::readText() {
    const char* p = bytes::findTextEnd(cursor);
    if (p < limit && *p == '<') {
        std::string_view text(cursor, static_cast<size_t>(p - cursor));
        cursor = p;
        return text;
    }
    textBuffer.assign(cursor, p);
    cursor = p;
    readSpan(textBuffer, [](int c) { return c == '<'; });
    return textBuffer;
}

} // namespace vesk::xml
