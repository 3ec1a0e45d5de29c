#include "xml/reader/inputblock.h"

#include <algorithm>
#include <iterator>
#include <streambuf>

namespace vesk::xml {

namespace {

// Sixteen bytes at a time: each byte that is a line feed compares as -1, which
// subtracted counts it in its lane; the lanes are added up before one could overflow.
size_t countLineFeeds(const char* from, const char* to) {
    using Bytes = unsigned char __attribute__((vector_size(16)));
    constexpr size_t lanes = sizeof(Bytes);
    const Bytes lineFeeds = Bytes{} + '\n';
    size_t count = 0;
    while (static_cast<size_t>(to - from) >= lanes) {
        Bytes counts{};
        for (int round = 0; round < 255 && static_cast<size_t>(to - from) >= lanes; ++round, from += lanes) {
            Bytes bytes;
            std::memcpy(&bytes, from, lanes);
            counts -= reinterpret_cast<Bytes>(bytes == lineFeeds);
        }
        for (size_t lane = 0; lane < lanes; ++lane)
            count += counts[lane];
    }
    return count + static_cast<size_t>(std::count(from, to, '\n'));
}

} // namespace

// The stream is read in blocks: the parser never asks the reader to decode,
// and taking the bytes one by one through the stream would cost more than the
// rest of the parse. A carriage return before a line feed is dropped, so
// Windows line ends read as line feeds; NUL bytes cannot be held by the text and
// are dropped too. Both still count as a column, as the reader counts them.
// The last byte of the block before stays in front of the new one: a carriage
// return at a block's end is read only after a look into the next block for
// its line feed, and may then still be put back.
// A NUL after the block's last byte stops every loop over the block, as a byte
// that needs care, so they need not look for the block's end as well; room
// for a look ahead follows it.
bool InputBlock::refill() {
    if (!block) {
        block = std::make_unique<char[]>(blockSize + 2 + bytes::lookAhead);
        cursor = limit = blockStart();
    }
    std::streambuf* source = stream.rdbuf();
    if (ended || !source) return false;
    countLines();
    block[0] = limit[-1];
    std::streamsize count = source->sgetn(block.get() + 1, blockSize);
    cursor = blockStart();
    limit = cursor + (count > 0 ? count : 0);
    block[static_cast<size_t>(limit - block.get())] = 0;
    heldAt = nullptr;
    scanned = nullptr;
    return cursor < limit;
}

// The whole block has been read: its lines move into the counts before it.
void InputBlock::countLines() {
    const char* start = blockStart();
    linesBeforeBlock += static_cast<int>(countLineFeeds(start, limit));
    const char* lineStart =
        std::find(std::reverse_iterator(limit), std::reverse_iterator(start), '\n').base();
    columnAtBlock = lineStart != start ? static_cast<int>(limit - lineStart)
                                       : columnAtBlock + static_cast<int>(limit - start);
}

// The part of the block counted already is kept, so many messages cost no more than one.
InputBlock::Place InputBlock::place() {
    const char* start = blockStart();
    if (!scanned || cursor < scanned) {
        scanned = start;
        scannedLines = 0;
        scannedLineStart = nullptr;
    }
    for (const char* p = scanned;
         p < cursor && (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(cursor - p))));
         ++p) {
        ++scannedLines;
        scannedLineStart = p + 1;
    }
    scanned = cursor;
    Place at{1 + linesBeforeBlock + scannedLines, 0};
    at.column = scannedLineStart ? static_cast<int>(cursor - scannedLineStart)
                                 : columnAtBlock + static_cast<int>(cursor - start);
    if (cursor == heldAt) at.column -= heldSkipped;
    return at;
}

// A UTF-8 byte order mark is no text of the document. As without it, only
// the declaration decides how the text is read.
void InputBlock::skipByteOrderMark() {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    if (cursor == limit && !refill()) return;
    if (std::string_view(cursor, static_cast<size_t>(limit - cursor)).starts_with(mark))
        cursor += mark.size();
}

std::string_view InputBlock::readNameAcrossBlock() {
    tagBuffer.clear();
    readSpan(tagBuffer, [](int c) { return bytes::isNameDelimiter(c); });
    return tagBuffer;
}

void InputBlock::stop() {
    limit = cursor;
    block[static_cast<size_t>(limit - block.get())] = 0;
    ended = true;
}

} // namespace vesk::xml
