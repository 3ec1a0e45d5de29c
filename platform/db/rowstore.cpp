/*
 * Stores rows of values compactly in anonymous memory-mapped blocks. append encodes each value as
 * a one-byte tag followed by a base-128 number, raw double bytes or length-prefixed bytes, copies
 * the row into the current block, and records its packed start in a separate array of start
 * blocks. values finds a row through that start and decodes it, returning integers as doubles in
 * columns marked by readAsFloat. Blocks of the default size go back to a shared pool of at most 64
 * when a store frees them.
 */
#include "platform/db/rowstore.h"

#include <sys/mman.h>

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace vesk::db {

namespace {

constexpr size_t defaultBlock = size_t(1) << 20;
// 1 MiB divided by 8 bytes per start gives 131072 row starts per start block.
constexpr int64_t startsPerBlock = defaultBlock / sizeof(uint64_t);
constexpr size_t pooledBlocks = 64;

// Blocks of the default size that emptied stores gave back, for the next store
// to fill without faulting in fresh pages, whichever thread reads its rows.
class BlockPool {
public:
    char* take() {
        std::lock_guard<std::mutex> guard(mutex);
        // An empty pool yields nullptr, and mapBlock then maps a fresh block.
        if (blocks.empty()) return nullptr;
        char* block = blocks.back();
        blocks.pop_back();
        return block;
    }
    bool keep(char* block) {
        std::lock_guard<std::mutex> guard(mutex);
        // A full pool refuses the block, and Unmap then unmaps it.
        if (blocks.size() >= pooledBlocks) return false;
        blocks.push_back(block);
        return true;
    }

private:
    std::mutex mutex;
    std::vector<char*> blocks;
};

// Never destroyed: a store may be emptied while the program ends.
BlockPool& pool() {
    static auto* blocks = new BlockPool;
    return *blocks;
}

enum Tag : char { tagNull, tagInteger, tagFloat, tagDateTime, tagDate, tagText, tagBlob };

// Seven bits per byte, low bits first, with the high bit set on every byte but the last; 300
// becomes 0xAC 0x02.
void putNumber(std::string& out, uint64_t n) {
    while (n >= 0x80) {
        out += static_cast<char>(n | 0x80);
        n >>= 7;
    }
    out += static_cast<char>(n);
}

// Inverse of putNumber: gathers seven bits per byte until a byte below 0x80 ends the number.
uint64_t takeNumber(const char*& p) {
    uint64_t n = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        n |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80) return n;
    }
}

void putDouble(std::string& out, double d) {
    char bytes[sizeof d];
    std::memcpy(bytes, &d, sizeof d);
    out.append(bytes, sizeof d);
}

double takeDouble(const char*& p) {
    double d = 0;
    std::memcpy(&d, p, sizeof d);
    p += sizeof d;
    return d;
}

void putBytes(std::string& out, Tag tag, const char* bytes, size_t length) {
    out += tag;
    putNumber(out, length);
    out.append(bytes, length);
}

void encode(std::string& out, const Value& v) {
    if (v.isNull()) {
        out += tagNull;
    } else if (v.isInteger()) {
        // Zigzag, so that small negative numbers stay short too.
        const auto n = static_cast<uint64_t>(v.integer());
        out += tagInteger;
        // With the zigzag step, -1 becomes 1, 1 becomes 2 and -2 becomes 3, so each fits in one
        // byte.
        putNumber(out, (n << 1) ^ (v.integer() < 0 ? ~uint64_t(0) : 0));
    } else if (v.isFloat()) {
        out += tagFloat;
        putDouble(out, v.real());
    } else if (v.isDateTime()) {
        out += v.isDateOnly() ? tagDate : tagDateTime;
        putDouble(out, v.dayCount());
    } else if (v.isText()) {
        const std::string utf8 = textToEngine(v.text());
        putBytes(out, tagText, utf8.data(), utf8.size());
    } else {
        putBytes(out, tagBlob, v.bytes().data(), v.bytes().size());
    }
}

Value decode(const char*& p, bool asFloat) {
    switch (*p++) {
    case tagInteger: {
        const uint64_t z = takeNumber(p);
        // ~(z & 1) + 1 is 0 for even z and all ones for odd z; z = 3 gives 1 ^ ~0 = -2, and z = 4
        // gives 2.
        const auto n = static_cast<int64_t>((z >> 1) ^ (~(z & 1) + 1));
        return asFloat ? Value(static_cast<double>(n)) : Value(n);
    }
    case tagFloat:
        return Value(takeDouble(p));
    case tagDateTime:
        return Value(DayCount{takeDouble(p)});
    case tagDate:
        return Value(DayCount{takeDouble(p), true});
    case tagText: {
        // The length counts the engine's text bytes; p is moved past them first, so the text
        // starts at p - length.
        const size_t length = takeNumber(p);
        p += length;
        return Value(textFromEngine(p - length, length));
    }
    case tagBlob: {
        const size_t length = takeNumber(p);
        p += length;
        return Value::blob(std::string(p - length, length));
    }
    // An unknown tag reads back as NULL without advancing past any payload.
    default:
        return Value();
    }
}

} // namespace

void RowStore::append(const std::vector<Value>& values) {
    // The column count comes from the latest row, and values decodes that many values from every
    // row.
    columns = values.size();
    scratch.clear();
    for (const Value& v : values)
        encode(scratch, v);
    // A row never spans two blocks; a row longer than a block gets one of its own.
    if (blocks.empty() || used + scratch.size() > blockSize) {
        // A block is sized up to hold an oversized row, so such a block is unmapped on release
        // rather than pooled.
        blockSize = std::max(defaultBlock, scratch.size());
        blocks.push_back(mapBlock(blockSize));
        used = 0;
    }
    // A new start block is mapped each time rowCount reaches a multiple of startsPerBlock, e.g.
    // rows 0 and 131072.
    if (rowCount % startsPerBlock == 0) starts.push_back(mapBlock(defaultBlock));
    std::memcpy(blocks.back().get() + used, scratch.data(), scratch.size());
    // The block index goes in the high 32 bits and the offset in the low 32; a 1 MiB default block
    // keeps every offset well inside 32 bits.
    const uint64_t start = (static_cast<uint64_t>(blocks.size() - 1) << 32) | used;
    std::memcpy(starts.back().get() + rowCount % startsPerBlock * sizeof start, &start, sizeof start);
    ++rowCount;
    used += scratch.size();
}

RowStore::Block RowStore::mapBlock(size_t size) {
    if (size == defaultBlock)
        if (char* block = pool().take()) return Block(block, Unmap{size});
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return Block(static_cast<char*>(block), Unmap{size});
}

void RowStore::Unmap::operator()(char* block) const {
    if (size == defaultBlock && pool().keep(block)) return;
    munmap(block, size);
}

const char* RowStore::rowStart(int64_t row) const {
    uint64_t start = 0;
    std::memcpy(&start,
                starts[static_cast<size_t>(row / startsPerBlock)].get() + row % startsPerBlock * sizeof start,
                sizeof start);
    // Unpacks the start written by append: high half picks the block, low half is the offset.
    return blocks[static_cast<size_t>(start >> 32)].get() + (start & 0xFFFFFFFFu);
}

std::vector<Value> RowStore::values(int64_t row) const {
    std::vector<Value> out;
    out.reserve(columns);
    const char* p = rowStart(row);
    for (size_t c = 0; c < columns; ++c)
        out.push_back(decode(p, c < floatColumns.size() && floatColumns[c]));
    return out;
}

void RowStore::readAsFloat(size_t column) {
    // resize fills the new entries with false, so only the named column reads as float.
    if (floatColumns.size() <= column) floatColumns.resize(column + 1);
    floatColumns[column] = true;
}

void RowStore::clear() {
    // Destroying the blocks runs Unmap, which returns the default-size data and start blocks to
    // the pool.
    blocks.clear();
    starts.clear();
    rowCount = 0;
    floatColumns.clear();
    used = blockSize = 0;
    columns = 0;
}

} // namespace vesk::db
