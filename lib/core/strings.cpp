/*
 * Implements the reference-counted text type declared in core/strings.h in two layers. The buffer
 * layer works on raw StringBuffer blocks: each call takes a block or null, may reallocate it, and
 * returns the block to keep, so callers must store the result. Blocks that resizeBuffer creates
 * start with refCount 0. The STRING methods wrap that layer: before writing they call makeUnique
 * to get a private block, then setOwned to take the returned block with refCount 1. STRING also
 * keeps a character-set tag per block, and re-detects it or converts to UTF-8 when texts of
 * different sets are joined.
 */
#include "core/strings.h"

#include "core/charset.h"
#include "core/dynamicvar.h"
#include "core/errors.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk {
namespace {

// Rounds up to a multiple of 32: 1 becomes 32, 33 becomes 64, and 32 and 0 stay as they are. The
// arithmetic is 64-bit, so sizes near the 32-bit maximum do not wrap.
constexpr uint64_t roundUp32(uint64_t n) {
    return (n + 31) & ~uint64_t{31};
}

// Lengths live in 32 bits; a text that would outgrow them cannot be allocated.
unsigned checkedLength(uint64_t n) {
    if (n > std::numeric_limits<uint32_t>::max()) throw AllocError();
    return static_cast<unsigned>(n);
}

// A null block stands for the empty text, so the helpers treat its length as zero.
unsigned lengthOf(const StringBuffer* b) {
    return b ? b->length : 0;
}

// The "C" classification, whatever the process locale.
bool isBlank(unsigned char c) {
    // Space plus the control range tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}
// The printable ASCII characters that are neither letters, digits nor space, given as four ranges.
bool isPunct(unsigned char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}
// Only A to Z change; bytes at or above 0x80 pass through.
unsigned char asciiLower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// The range includes the terminator's address, so a pointer to the empty tail of the block also
// counts as inside it.
bool pointsInto(const StringBuffer* b, const char* p) {
    if (!b) return false;
    auto at = reinterpret_cast<uintptr_t>(p);
    auto text = reinterpret_cast<uintptr_t>(b->text());
    return at >= text && at <= text + b->length;
}

// Text that lies inside the block about to change is copied out first.
class SafeText {
public:
    // A resize may realloc the block and leave text dangling, so text inside the block is first
    // copied into the std::string. Other text is used as given.
    SafeText(const StringBuffer* b, const char* text) : p(text) {
        if (pointsInto(b, text)) {
            copy = text;
            p = copy.c_str();
        }
    }
    const char* get() const { return p; }

private:
    std::string copy;
    const char* p;
};

// Buffer operations that change nothing still end here, so the block they return is NUL-terminated
// at its length.
StringBuffer* terminate(StringBuffer* b) {
    if (b) b->text()[b->length] = 0;
    return b;
}

// Grows b by n characters at pos (clipped to the length), moving the rest and
// the NUL up; returns where the n characters go.
char* openGap(StringBuffer*& b, unsigned pos, size_t n) {
    unsigned old = lengthOf(b);
    if (pos > old) pos = old;
    // A total beyond 32 bits throws before anything changes.
    unsigned total = checkedLength(uint64_t{old} + n);
    // Capacity rounds up to a multiple of 32, or stays at a reserved floor; a null block is
    // created here.
    b = resizeBuffer(b, total, false);
    char* t = b->text();
    // Moves the tail together with its NUL. For example, "abc" with pos 1 and n 2 moves "bc\0" to
    // offset 3, which leaves offsets 1 and 2 for the caller to fill.
    std::memmove(t + pos + n, t + pos, old - pos + size_t{1});
    b->length = total;
    return t + pos;
}

// Appends n bytes that do not lie inside b.
StringBuffer* appendBytes(StringBuffer* b, const char* bytes, size_t n) {
    // The bytes must not lie in b, because openGap may move the block before memcpy reads them.
    std::memcpy(openGap(b, lengthOf(b), n), bytes, n);
    return b;
}

// Index of the first unequal pair or common NUL; n bytes of both are readable.
size_t firstDifference(const unsigned char* a, const unsigned char* b, size_t n) {
    // Works in shrinking strides and falls back to single bytes. Each stride stops at the first
    // chunk that holds a difference or a NUL in a, and the next smaller stride finds the exact
    // byte.
    size_t i = 0;
#if defined(__SSE2__)
    // 0xFF in each byte that is equal on both sides and not NUL.
    auto same = [a, b](size_t at) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
        return _mm_andnot_si128(_mm_cmpeq_epi8(x, _mm_setzero_si128()), _mm_cmpeq_epi8(x, y));
    };
    // The two 16-byte masks are ANDed, so any clear bit means a difference or a NUL somewhere in
    // the 32 bytes; the 16-byte loop then locates it.
    for (; i + 32 <= n; i += 32)
        if (_mm_movemask_epi8(_mm_and_si128(same(i), same(i + 16))) != 0xFFFF) break;
    for (; i + 16 <= n; i += 16) {
        auto bits = static_cast<unsigned>(_mm_movemask_epi8(same(i)));
        // Bits are set for equal non-NUL bytes, so the count of trailing ones is the offset of the
        // first stopping byte; 0xFFFB gives 2.
        if (bits != 0xFFFF) return i + std::countr_one(bits);
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
        for (; i + 8 <= n; i += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            // x ^ y flags the differing bytes, and the second term flags the zero bytes of x.
            // Borrows can flag spurious bytes only above a true zero, so the lowest flag is exact.
            // On little-endian the lowest byte is the earliest one in memory. Example: for x equal
            // to y and holding "ab\0", the first flag is bit 23, and 23 / 8 gives 2.
            uint64_t marks = (x ^ y) | ((x - ones) & ~x & highs);
            if (marks) return i + std::countr_zero(marks) / 8;
        }
    }
    // Finishes the last bytes that do not fill a stride, or every byte on big-endian targets
    // without SSE2.
    while (i < n && a[i] == b[i] && a[i])
        ++i;
    return i;
}

// Collated comparison of two texts whose lengths are known.
int compareCollated(const StringBuffer* a, const StringBuffer* b) {
    auto x = reinterpret_cast<const unsigned char*>(a->text());
    auto y = reinterpret_cast<const unsigned char*>(b->text());
    // Passing the shorter length plus one covers its NUL, so the scan stops at or before it and
    // x[i] and y[i] are readable. A prefix then compares its NUL against the next byte of the
    // longer text.
    size_t i = firstDifference(x, y, std::min(a->length, b->length) + size_t{1});
    // The sign of the collation-weight difference gives the order; equal texts meet at a common
    // NUL and give 0.
    return collationTable[x[i]] - collationTable[y[i]];
}

// Recursive glob match: '*' matches any run including none, '?' matches one character, and every
// other byte matches itself exactly.
bool matchFrom(const char* t, const char* p) {
    while (*t && *p) {
        if (*p == '*') {
            // Stars and the '?'s after them are collapsed, so the search below anchors on the next
            // literal pattern byte.
            while (*p == '*' || *p == '?')
                ++p;
            // A star at the end of the pattern takes all the rest of the text.
            if (!*p) return true;
            // Tries each position where the next literal occurs and recurses from there; if none
            // of them matches, the whole match fails.
            for (; *t; ++t)
                if (*t == *p && matchFrom(t, p)) return true;
            return false;
        }
        if (*p != '?' && *p != *t) return false;
        ++t;
        ++p;
    }
    if (*t) return false;
    if (!*p) return true;
    // The text has ended: only a '*' (with '?'s that demand nothing after it) still matches.
    if (*p++ != '*') return false;
    while (*p == '?')
        ++p;
    return !*p;
}

// The caller guarantees m readable bytes at t; the case-insensitive path folds ASCII letters only.
bool matchesAt(const char* t, const char* text, size_t m, bool caseSensitive) {
    if (caseSensitive) return std::memcmp(t, text, m) == 0;
    for (size_t i = 0; i < m; ++i)
        if (asciiLower(t[i]) != asciiLower(text[i])) return false;
    return true;
}

bool isWordBoundary(unsigned char c) {
    return isBlank(c) || isPunct(c);
}

// The start and end of the block count as boundaries, so "cat" at position 0 of "cat, dog" is a
// whole word.
bool isWholeWord(const StringBuffer* b, size_t pos, size_t m) {
    const char* t = b->text();
    bool before = pos == 0 || isWordBoundary(t[pos - 1]);
    bool after = pos + m == b->length || isWordBoundary(t[pos + m]);
    return before && after;
}

// Compares through upperCaseTable, so bytes that the table maps to the same value count as equal.
bool equalsUpper(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (upperCaseTable[static_cast<unsigned char>(a[i])] !=
            upperCaseTable[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

// Rewrites each byte through the table in place; the length and the block stay the same.
StringBuffer* mapBytes(StringBuffer* b, const std::array<unsigned char, 256>& table) {
    if (!b) return b;
    auto t = reinterpret_cast<unsigned char*>(b->text());
    for (unsigned i = 0; i < b->length; ++i)
        t[i] = table[t[i]];
    return b;
}

// Indexed by NewlineStyle: CR, LF, CRLF and LFCR, in that order.
const char* const newlineSequences[] = {"\r", "\n", "\r\n", "\n\r"};

} // namespace

// ---- buffer layer ----

StringBuffer* newBuffer() {
    // An exact 32-byte capacity, length 0 and refCount 0; the caller sets the count.
    return resizeBuffer(nullptr, 32, true);
}

StringBuffer* resizeBuffer(StringBuffer* b, unsigned size, bool exact) {
    // Without exact, the size rounds up to 32, so small growth reuses the capacity; for example,
    // size 40 asks for 64.
    uint64_t wanted = exact ? size : roundUp32(size);
    // Reallocates only when the wanted capacity differs and does not drop below minimumSize. A
    // block held at its floor keeps its larger capacity.
    if (!b || (wanted != b->capacity && wanted >= b->minimumSize)) {
        // One extra byte holds the NUL; realloc keeps the header and the text of an existing
        // block.
        void* p = wanted <= std::numeric_limits<uint32_t>::max()
                      ? std::realloc(b, sizeof(StringBuffer) + wanted + 1)
                      : nullptr;
        if (!p) throw AllocError();
        bool fresh = !b;
        b = static_cast<StringBuffer*>(p);
        b->capacity = static_cast<uint32_t>(wanted);
        // Only a new block needs its header set; a reallocated block keeps its fields.
        if (fresh) {
            b->refCount = 0;
            b->length = 0;
            b->minimumSize = 0;
            b->charset = CHARSET_UNDETERMINED;
            b->text()[0] = 0;
        }
    }
    // Shrinking below the length truncates the text and terminates it again.
    if (size < b->length) {
        b->length = size;
        b->text()[size] = 0;
    }
    return b;
}

StringBuffer* reserveBuffer(StringBuffer* b, unsigned size) {
    if (b) {
        // The floor is lifted for the resize so the block can shrink to the new size. It is
        // restored if allocation fails, so the block stays as it was.
        uint32_t floor = b->minimumSize;
        b->minimumSize = 0;
        try {
            b = resizeBuffer(b, size, true);
        } catch (const AllocError&) {
            b->minimumSize = floor;
            throw;
        }
    } else {
        b = resizeBuffer(b, size, true);
    }
    // Example: reserving 100 gives a capacity of exactly 100, and later non-exact resizes never go
    // below 100.
    b->minimumSize = size;
    return b;
}

// dest keeps its own refCount and minimumSize; only the text, length and charset are copied.
StringBuffer* cloneBuffer(StringBuffer* dest, const StringBuffer* src) {
    if (!src || dest == src) return dest;
    dest = resizeBuffer(dest, src->length, false);
    std::memcpy(dest->text(), src->text(), src->length + size_t{1});
    dest->length = src->length;
    dest->charset = src->charset;
    return dest;
}

StringBuffer* appendToBuffer(StringBuffer* b, const char* text) {
    if (!text) return b;
    // Null text changes nothing, but empty text makes sure a block exists and returns a new empty
    // one in place of null.
    if (!*text) return b ? b : resizeBuffer(nullptr, 0, false);
    SafeText safe(b, text);
    return appendBytes(b, safe.get(), std::strlen(safe.get()));
}

StringBuffer* appendBuffer(StringBuffer* b, const StringBuffer* other) {
    if (!other) return b;
    if (other->length == 0) return b ? b : resizeBuffer(nullptr, 0, false);
    // When a block is appended to itself, its bytes are copied out first, because appendBytes may
    // move the block.
    if (other == b) {
        std::string copy(b->text(), b->length);
        return appendBytes(b, copy.data(), copy.size());
    }
    return appendBytes(b, other->text(), other->length);
}

StringBuffer* appendCharsToBuffer(StringBuffer* b, char c, unsigned count) {
    // A NUL or a zero count appends nothing.
    if (c == 0 || count == 0) return terminate(b);
    std::memset(openGap(b, lengthOf(b), count), c, count);
    return b;
}

StringBuffer* insertIntoBuffer(StringBuffer* b, unsigned pos, const char* text) {
    // Unlike appending, empty or null text never creates a block.
    if (!text || !*text) return b;
    SafeText safe(b, text);
    size_t n = std::strlen(safe.get());
    // A pos past the end is clipped by openGap, so the text is appended.
    std::memcpy(openGap(b, pos, n), safe.get(), n);
    return b;
}

StringBuffer* insertCharsIntoBuffer(StringBuffer* b, unsigned pos, char c, unsigned count) {
    if (c == 0 || count == 0) return terminate(b);
    std::memset(openGap(b, pos, count), c, count);
    return b;
}

StringBuffer* deleteFromBuffer(StringBuffer* b, unsigned pos, unsigned count) {
    if (!b) return b;
    // pos and count are clipped to the text, so oversized values delete up to the end.
    if (pos > b->length) pos = b->length;
    if (count > b->length - pos) count = b->length - pos;
    char* t = b->text();
    std::memmove(t + pos, t + pos + count, b->length - pos - count + size_t{1});
    b->length -= count;
    // Capacity follows the shorter text. For example, deleting 40 from a length of 70 in a 96-byte
    // block leaves 30 in a 32-byte block, unless minimumSize is higher.
    return resizeBuffer(b, b->length, false);
}

StringBuffer* assignToBuffer(StringBuffer* b, const char* text) {
    if (!text) return b;
    SafeText safe(b, text);
    // The length is checked before any resize, so text that is too long throws without changing b.
    unsigned n = checkedLength(std::strlen(safe.get()));
    b = resizeBuffer(b, n, false);
    // Copies the terminator too.
    std::memcpy(b->text(), safe.get(), n + size_t{1});
    b->length = n;
    return b;
}

StringBuffer* replaceText(StringBuffer* b, unsigned pos, unsigned count, const char* text) {
    // Null text replaces the range with nothing, which deletes it.
    const char* src = text ? text : "";
    unsigned len = lengthOf(b);
    if (pos > len) pos = len;
    if (count > len - pos) count = len - pos;
    size_t n = std::strlen(src);
    // A replacement no longer than the range fits in place; memmove allows src to overlap the
    // block.
    if (n <= count) {
        if (!b) return b;
        char* t = b->text();
        std::memmove(t + pos, src, n);
        std::memmove(t + pos + n, t + pos + count, len - pos - count + size_t{1});
        b->length = static_cast<unsigned>(len - count + n);
        return b;
    }
    // Growing builds a new block and copies the three parts into it, so src is read before the old
    // block is freed, even if src lies inside it.
    unsigned total = checkedLength(uint64_t{len} - count + n);
    StringBuffer* r = resizeBuffer(nullptr, total, false);
    char* t = r->text();
    if (b) std::memcpy(t, b->text(), pos);
    std::memcpy(t + pos, src, n);
    if (b) std::memcpy(t + pos + n, b->text() + pos + count, len - pos - count);
    t[total] = 0;
    r->length = total;
    if (b) {
        // The result takes over the old block's refCount and charset and replaces it.
        r->refCount = b->refCount;
        r->charset = b->charset;
        std::free(b);
    }
    return r;
}

StringBuffer* subString(const StringBuffer* b, unsigned pos, unsigned len) {
    // A pos equal to the length gives an empty block; a pos beyond it, or a null block, gives
    // null. The new block has refCount 0.
    if (!b || pos > b->length) return nullptr;
    if (len > b->length - pos) len = b->length - pos;
    StringBuffer* r = resizeBuffer(nullptr, len, false);
    std::memcpy(r->text(), b->text() + pos, len);
    r->text()[len] = 0;
    r->length = len;
    return r;
}

StringBuffer* copyHead(const StringBuffer* b, unsigned n) {
    return subString(b, 0, n);
}

StringBuffer* copyTail(const StringBuffer* b, unsigned n) {
    if (!b) return nullptr;
    // Asking for more than the text holds takes the whole text.
    if (n > b->length) n = b->length;
    return subString(b, b->length - n, n);
}

// Trims blanks in place using the "C" classification; the capacity is not reduced.
StringBuffer* stripBlanks(StringBuffer* b) {
    if (!b) return b;
    char* t = b->text();
    unsigned start = 0, end = b->length;
    while (start < end && isBlank(t[start]))
        ++start;
    while (end > start && isBlank(t[end - 1]))
        --end;
    std::memmove(t, t + start, end - start);
    b->length = end - start;
    t[b->length] = 0;
    return b;
}

StringBuffer* stripLeadingChar(StringBuffer* b, char c) {
    // A NUL would match nothing inside the text, so it is ignored.
    if (!b || c == 0) return b;
    char* t = b->text();
    unsigned start = 0;
    while (start < b->length && t[start] == c)
        ++start;
    // Moves the rest of the text, with its terminator, down to the front.
    std::memmove(t, t + start, b->length - start + size_t{1});
    b->length -= start;
    return b;
}

StringBuffer* stripTrailingChar(StringBuffer* b, char c) {
    if (!b) return b;
    char* t = b->text();
    while (b->length > 1 && t[b->length - 1] == c)
        --b->length;
    t[b->length] = 0;
    return b;
}

int searchChar(const StringBuffer* b, char c, unsigned startPos) {
    if (!b || b->length == 0 || startPos > b->length) return -1;
    // The search span includes the terminator, so searching for '\0' returns the text's length.
    const void* hit = std::memchr(b->text() + startPos, c, b->length - startPos + size_t{1});
    return hit ? static_cast<int>(static_cast<const char*>(hit) - b->text()) : -1;
}

int searchCharBackward(const StringBuffer* b, char c) {
    if (!b || b->length == 0) return -1;
    // memrchr is a GNU extension; this span also includes the terminator.
    const void* hit = memrchr(b->text(), c, b->length + size_t{1});
    return hit ? static_cast<int>(static_cast<const char*>(hit) - b->text()) : -1;
}

int searchText(const StringBuffer* b, const char* text, int startPos, bool wholeWord, bool caseSensitive,
               bool forward) {
    if (!b || !text) return -1;
    const size_t m = std::strlen(text);
    // A needle longer than the text cannot match; an empty needle is found at the first position
    // tried.
    if (m > b->length) return -1;
    const long long last = b->length - m;
    const char* t = b->text();
    // A backward search starts one before startPos. A start outside 0..last ends the loop at once
    // with -1.
    for (long long pos = forward ? startPos : startPos - 1LL; pos >= 0 && pos <= last;
         pos += forward ? 1 : -1) {
        if (forward && caseSensitive) {
            // The library search jumps straight to the next hit; if the whole-word rule then
            // fails, the loop resumes one byte later. Example: searching for "cat" in "concat cat"
            // from 0, memmem finds 3, which is rejected after 'n', and then finds 8.
            const void* hit = memmem(t + pos, b->length - pos, text, m);
            if (!hit) return -1;
            pos = static_cast<const char*>(hit) - t;
        } else if (!matchesAt(t + pos, text, m, caseSensitive)) {
            continue;
        }
        if (!wholeWord || isWholeWord(b, pos, m)) return static_cast<int>(pos);
    }
    return -1;
}

bool beginsWith(const StringBuffer* b, const char* prefix) {
    // An empty or null prefix matches any block, including null.
    if (!prefix || !*prefix) return true;
    if (!b) return false;
    size_t n = std::strlen(prefix);
    return n <= b->length && std::memcmp(b->text(), prefix, n) == 0;
}

bool endsWith(const StringBuffer* b, const char* suffix) {
    if (!suffix || !*suffix) return true;
    if (!b) return false;
    size_t n = std::strlen(suffix);
    // Compares the last n bytes of the text.
    return n <= b->length && std::memcmp(b->text() + b->length - n, suffix, n) == 0;
}

bool beginsWithCI(const StringBuffer* b, const char* prefix) {
    if (!prefix || !*prefix) return true;
    if (!b) return false;
    size_t n = std::strlen(prefix);
    return n <= b->length && equalsUpper(b->text(), prefix, n);
}

bool endsWithCI(const StringBuffer* b, const char* suffix) {
    if (!suffix || !*suffix) return true;
    if (!b) return false;
    size_t n = std::strlen(suffix);
    return n <= b->length && equalsUpper(b->text() + b->length - n, suffix, n);
}

bool matchPattern(const StringBuffer* b, const char* pattern) {
    // Empty text or an empty pattern never matches, not even with "*".
    if (!b || b->length == 0 || !pattern || !*pattern) return false;
    return matchFrom(b->text(), pattern);
}

StringBuffer* toUpper(StringBuffer* b) {
    return mapBytes(b, upperCaseTable);
}
StringBuffer* toLower(StringBuffer* b) {
    return mapBytes(b, lowerCaseTable);
}

StringBuffer* replaceChar(StringBuffer* b, char from, char to) {
    if (!b) return b;
    char* t = b->text();
    for (unsigned i = 0; i < b->length; ++i)
        if (t[i] == from) t[i] = to;
    return b;
}

// The first line end found decides the style. t[i + 1] is always readable because the terminator
// follows the text.
int getNewlineStyle(const StringBuffer* b) {
    if (!b) return NEWLINE_CRLF;
    const char* t = b->text();
    for (unsigned i = 0; i < b->length; ++i) {
        if (t[i] == '\n') return t[i + 1] == '\r' ? NEWLINE_LFCR : NEWLINE_LF;
        if (t[i] == '\r') return t[i + 1] == '\n' ? NEWLINE_CRLF : NEWLINE_CR;
    }
    // A text without line ends, or a null block, reports CRLF.
    return NEWLINE_CRLF;
}

unsigned countNewlines(const StringBuffer* b) {
    if (!b) return 0;
    // Counts the style's first character, which is '\r' for CR and '\n' for the other three, so
    // each line end counts once.
    char mark = getNewlineStyle(b) == NEWLINE_CR ? '\r' : '\n';
    unsigned n = 0;
    for (unsigned i = 0; i < b->length; ++i)
        n += b->text()[i] == mark;
    return n;
}

StringBuffer* convertNewlines(StringBuffer* b, int style) {
    // A style outside the four values leaves the text unchanged.
    if (!b || style < NEWLINE_CR || style > NEWLINE_LFCR) return b;
    int current = getNewlineStyle(b);
    if (style == current) return b;
    const char* from = newlineSequences[current];
    const char* to = newlineSequences[style];
    size_t fromLength = std::strlen(from), toLength = std::strlen(to);
    StringBuffer* out = b;
    // Only the two one-byte styles grow, and only when converted to a two-byte style. Each line
    // end adds one byte, so the new size is the length plus countNewlines.
    if (toLength > fromLength) {
        out = resizeBuffer(nullptr, checkedLength(uint64_t{b->length} + countNewlines(b)), false);
        out->refCount = b->refCount;
        out->charset = b->charset;
    }
    // In place the result never overtakes the reading position, as no sequence grows.
    const char* s = b->text();
    char* d = out->text();
    unsigned r = 0, w = 0;
    while (r < b->length) {
        char c = s[r];
        if (c != '\r' && c != '\n') {
            d[w++] = c;
            ++r;
        } else if (std::strncmp(s + r, from, fromLength) == 0) {
            std::memcpy(d + w, to, toLength);
            w += static_cast<unsigned>(toLength);
            r += static_cast<unsigned>(fromLength);
        } else {
            // A CR or LF that does not start the detected sequence is dropped; for example,
            // converting "a\r\nb\nc" from CRLF to LF gives "a\nbc".
            ++r;
        }
    }
    d[w] = 0;
    out->length = w;
    // The grown copy replaces b, which is freed here; the copy carries b's refCount.
    if (out != b) std::free(b);
    return out;
}

StringBuffer* fixedWidth(StringBuffer* b, unsigned width, bool leftAligned) {
    unsigned len = lengthOf(b);
    if (len == width) return b;
    // Shorter text is padded with spaces after it when left aligned and before it otherwise.
    if (len < width)
        return leftAligned ? appendCharsToBuffer(b, ' ', width - len)
                           : insertCharsIntoBuffer(b, 0, ' ', width - len);
    char* t = b->text();
    // Longer text is cut to width, and up to three dots mark the cut. "abcdefgh" at width 5 gives
    // "ab..." left aligned and "...gh" right aligned; any width below 3 is all dots.
    unsigned dots = std::min(3u, width);
    if (leftAligned) {
        std::memset(t + width - dots, '.', dots);
    } else {
        std::memmove(t, t + len - width, width);
        std::memset(t, '.', dots);
    }
    // The capacity is not reduced.
    t[width] = 0;
    b->length = width;
    return b;
}

// ---- STRING ----

void STRING::cloneShared(unsigned extra) {
    // The text is copied before the old block is released, because the release frees it if the
    // other holders have let go in the meantime.
    StringBuffer* old = buffer;
    // extra sizes the copy for the change that follows, so that change needs no second resize.
    StringBuffer* b = resizeBuffer(nullptr, checkedLength(uint64_t{old->length} + extra), false);
    std::memcpy(b->text(), old->text(), old->length + size_t{1});
    b->length = old->length;
    b->charset = old->charset;
    b->refCount = 1;
    buffer = b;
    detail::release(old);
}

STRING& STRING::operator=(const DynamicVar& value) {
    return *this = value.toString();
}

STRING& STRING::assign(const char* text, int maxLength) {
    // Assigning the STRING its own text does nothing.
    if (buffer && text == buffer->text()) return *this;
    StringBuffer* b = nullptr;
    if (text) {
        // A non-negative maxLength caps the bytes read through strnlen; for example, "hello" with
        // 3 stores "hel".
        size_t n = maxLength < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(maxLength));
        // The new block is built before the old one is released, so text may point anywhere into
        // the old block. Empty text gives an empty block, and null text gives a null buffer.
        b = n ? appendBytes(nullptr, text, n) : resizeBuffer(nullptr, 0, false);
        b->charset = detectCharset(b->text(), n, CHARSET_UNDETERMINED);
        b->refCount = 1;
    }
    detail::release(buffer);
    buffer = b;
    return *this;
}

STRING& STRING::assignChars(char c, int count) {
    StringBuffer* b = nullptr;
    // A NUL or a non-positive count leaves the STRING null.
    if (c != 0 && count > 0) {
        b = appendCharsToBuffer(nullptr, c, static_cast<unsigned>(count));
        // A high byte tags the text Windows-1252; otherwise it is tagged ASCII.
        b->charset = static_cast<unsigned char>(c) >= 0x80 ? CHARSET_WINDOWS_1252 : CHARSET_ASCII;
        b->refCount = 1;
    }
    detail::release(buffer);
    buffer = b;
    return *this;
}

void STRING::setTagForAppend(int oldTag, unsigned oldLength) {
    // An undetermined tag is re-detected over the whole text. An ASCII tag needs only the appended
    // part checked, starting from ASCII. Any other tag is kept.
    if (oldTag == CHARSET_UNDETERMINED)
        buffer->charset = detectCharset(buffer->text(), buffer->length, CHARSET_UNDETERMINED);
    else if (oldTag == CHARSET_ASCII)
        buffer->charset =
            detectCharset(buffer->text() + oldLength, buffer->length - oldLength, CHARSET_ASCII);
}

void STRING::appendText(const char* text) {
    size_t n = std::strlen(text);
    unsigned oldLength = strlen();
    // Into UTF-8 text, each high byte is treated as Windows-1252 and stored as its UTF-8 sequence.
    if (getCharSet() == CHARSET_UTF8) {
        // High bytes are Windows-1252 characters and go in as their UTF-8 sequences.
        size_t extra = 0;
        for (size_t i = 0; i < n; ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            // extra counts output bytes: one for each 7-bit byte, and the sequence length for each
            // high byte.
            extra += c < 0x80 ? 1 : utf8CharLength(encodeUtf8Char(ansiToUnicode(c)));
        }
        makeUnique();
        setOwned(reserveBuffer(buffer, checkedLength(uint64_t{oldLength} + n)));
        if (n == 0) return;
        // total is the converted size. For example, appending 3 bytes, one of which needs a 2-byte
        // sequence, to a 10-byte text gives 14.
        unsigned total = checkedLength(uint64_t{oldLength} + extra);
        setOwned(resizeBuffer(buffer, total, false));
        char* d = buffer->text() + oldLength;
        for (size_t i = 0; i < n; ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x80)
                *d++ = static_cast<char>(c);
            else
                d = putUtf8Char(d, encodeUtf8Char(ansiToUnicode(c)));
        }
        *d = 0;
        buffer->length = total;
        return;
    }
    // Appending empty text to a null STRING still creates an empty block through appendBytes.
    if (n == 0 && buffer) return;
    int tag = getCharSet();
    // The block must be private before the buffer layer writes into it; a copy made here is sized
    // for n more bytes.
    makeUnique(checkedLength(n));
    setOwned(appendBytes(buffer, text, n));
    // The tag was captured before the append, so the ASCII case checks only the new bytes.
    setTagForAppend(tag, oldLength);
}

STRING& STRING::operator+=(const char* text) {
    if (!text) return *this;
    if (pointsInto(buffer, text)) {
        // Holding the block makes the change go to a copy, so text stays valid.
        STRING keep(*this);
        appendText(text);
    } else {
        appendText(text);
    }
    return *this;
}

STRING& STRING::appendChars(char c, int count) {
    // A NUL or a non-positive count appends nothing.
    if (c == 0 || count <= 0) return *this;
    auto uc = static_cast<unsigned char>(c);
    int tag = getCharSet();
    if (tag == CHARSET_UTF8 && uc >= 0x80) {
        uint32_t packed = encodeUtf8Char(ansiToUnicode(uc));
        unsigned k = utf8CharLength(packed);
        unsigned oldLength = strlen();
        // Example: 3 copies of a character that takes 2 bytes, added to a length of 10, give a
        // total of 16.
        unsigned total = checkedLength(uint64_t{oldLength} + uint64_t{k} * static_cast<unsigned>(count));
        makeUnique(total - oldLength);
        setOwned(resizeBuffer(buffer, total, false));
        char* d = buffer->text() + oldLength;
        for (int i = 0; i < count; ++i)
            d = putUtf8Char(d, packed);
        *d = 0;
        buffer->length = total;
        return *this;
    }
    makeUnique(static_cast<unsigned>(count));
    setOwned(appendCharsToBuffer(buffer, c, static_cast<unsigned>(count)));
    // A high byte turns an undetermined or ASCII tag into Windows-1252; a low byte settles an
    // undetermined tag as ASCII.
    if (uc >= 0x80 && (tag == CHARSET_UNDETERMINED || tag == CHARSET_ASCII))
        buffer->charset = CHARSET_WINDOWS_1252;
    else if (uc < 0x80 && tag == CHARSET_UNDETERMINED)
        buffer->charset = CHARSET_ASCII;
    return *this;
}

STRING& STRING::operator+=(const STRING& other) {
    STRING keep; // holds the other's block while this one changes, or its converted copy
    const STRING* src = &other;
    // For a self-append, keep shares the block, so src stays intact while this STRING's copy
    // changes.
    if (buffer && other.buffer == buffer) {
        keep = other;
        src = &keep;
    }
    int otherTag = src->getCharSet();
    int pendingTag = -1;
    bool taggedOther =
        otherTag == CHARSET_OEM || otherTag == CHARSET_WINDOWS_1252 || otherTag == CHARSET_UTF8;
    // A null STRING gets the other's tag only after the append, because the block that
    // appendBuffer creates starts undetermined.
    if (taggedOther && !buffer) {
        pendingTag = otherTag;
    } else if (taggedOther && buffer->charset == CHARSET_ASCII) {
        makeUnique();
        buffer->charset = otherTag;
    }
    // When one side is UTF-8 and the other is not, the non-UTF-8 side is converted, so the joined
    // text has one encoding.
    if (otherTag == CHARSET_UTF8 && getCharSet() != CHARSET_UTF8) {
        *this = convertCharset(*this, CHARSET_UTF8);
    } else if (getCharSet() == CHARSET_UTF8 && otherTag != CHARSET_UTF8) {
        keep = convertCharset(*src, CHARSET_UTF8);
        src = &keep;
    }
    if (src->buffer) {
        makeUnique(src->buffer->length);
        setOwned(appendBuffer(buffer, src->buffer));
        if (pendingTag >= 0) buffer->charset = pendingTag;
    }
    // A tag still undetermined after the join is detected from the whole text.
    if (buffer && buffer->charset == CHARSET_UNDETERMINED) {
        makeUnique();
        buffer->charset = detectCharset(buffer->text(), buffer->length, CHARSET_UNDETERMINED);
    }
    return *this;
}

int STRING::compare(const char* text) const {
    bool textEmpty = !text || !*text;
    // Null and empty compare as equal, and an empty text sorts first.
    if (isEmpty()) return textEmpty ? 0 : -1;
    if (textEmpty) return 1;
    return compareText(buffer->text(), text);
}

int STRING::compareCI(const char* text) const {
    bool textEmpty = !text || !*text;
    if (isEmpty()) return textEmpty ? 0 : -1;
    if (textEmpty) return 1;
    return compareTextCI(buffer->text(), text);
}

int STRING::compareBlocks(const STRING& other, bool ignoreCase) const {
    if (isEmpty()) return other.isEmpty() ? 0 : -1;
    if (other.isEmpty()) return 1;
    bool utf8 = getCharSet() == CHARSET_UTF8, otherUtf8 = other.getCharSet() == CHARSET_UTF8;
    // Texts in different encodings are both compared in their UTF-8 form.
    if (utf8 != otherUtf8) {
        STRING a = utf8 ? *this : encodeUTF8(*this);
        STRING b = otherUtf8 ? other : encodeUTF8(other);
        return ignoreCase ? compareTextCI(a.c_str(), b.c_str()) : compareText(a.c_str(), b.c_str());
    }
    // With the same encoding, the case-sensitive order uses compareCollated and the
    // case-insensitive order uses compareTextCI.
    return ignoreCase ? compareTextCI(c_str(), other.c_str()) : compareCollated(buffer, other.buffer);
}

STRING STRING::leftString(int n) const {
    STRING result;
    // A negative count takes no characters. attachBuffer raises the new block's refCount from 0 to
    // 1.
    result.attachBuffer(copyHead(buffer, n < 0 ? 0 : static_cast<unsigned>(n)));
    return result;
}

STRING STRING::rightString(int n) const {
    STRING result;
    result.attachBuffer(copyTail(buffer, n < 0 ? 0 : static_cast<unsigned>(n)));
    return result;
}

STRING& STRING::cutLeft(unsigned n) {
    // Cutting the whole text or more releases the block, which leaves the STRING null rather than
    // empty.
    if (n >= strlen()) {
        detail::release(buffer);
        buffer = nullptr;
    } else if (n > 0) {
        makeUnique();
        char* t = buffer->text();
        // Moves the terminator too; the capacity stays the same.
        std::memmove(t, t + n, buffer->length - n + size_t{1});
        buffer->length -= n;
    }
    return *this;
}

STRING& STRING::reserve(unsigned n) {
    // Each in-place operation below first calls makeUnique, because the buffer layer writes into
    // the block it is given.
    makeUnique();
    setOwned(reserveBuffer(buffer, n));
    return *this;
}

STRING& STRING::stripBlanks() {
    makeUnique();
    // This buffer call keeps the block where it is, so its result need not be stored.
    vesk::stripBlanks(buffer);
    return *this;
}

STRING& STRING::toUpper() {
    makeUnique();
    vesk::toUpper(buffer);
    return *this;
}

STRING& STRING::toLower() {
    makeUnique();
    vesk::toLower(buffer);
    return *this;
}

STRING& STRING::replaceChar(char from, char to) {
    makeUnique();
    vesk::replaceChar(buffer, from, to);
    return *this;
}

STRING& STRING::stripTrailingChar(char c) {
    makeUnique();
    vesk::stripTrailingChar(buffer, c);
    return *this;
}

STRING& STRING::convertNewlines(int style) {
    if (!buffer || style == getNewlineStyle()) return *this;
    makeUnique();
    // The conversion may return a new block and free the old one, so setOwned takes the result.
    setOwned(vesk::convertNewlines(buffer, style));
    return *this;
}

STRING& STRING::fixedWidth(unsigned width, bool leftAligned) {
    makeUnique();
    // Padding can grow the block, or create one for a null STRING.
    setOwned(vesk::fixedWidth(buffer, width, leftAligned));
    return *this;
}

// ---- free operators ----

namespace {
// left is taken by value. The rvalue overloads move their block in; the others share it, and the
// append then copies it through makeUnique.
template <typename Right> STRING joined(STRING left, const Right& right) {
    left += right;
    return left;
}
} // namespace

STRING operator+(const STRING& left, const char* right) {
    return joined(left, right);
}
STRING operator+(const STRING& left, const STRING& right) {
    return joined(left, right);
}
STRING operator+(const STRING& left, char right) {
    return joined(left, right);
}
STRING operator+(STRING&& left, const char* right) {
    return joined(std::move(left), right);
}
STRING operator+(STRING&& left, const STRING& right) {
    return joined(std::move(left), right);
}
STRING operator+(STRING&& left, char right) {
    return joined(std::move(left), right);
}
STRING operator+(const char* left, const STRING& right) {
    return joined(STRING(left), right);
}
STRING operator+(char left, const STRING& right) {
    // The char is first made into a one-character STRING.
    return joined(STRING(left, 1), right);
}

std::ostream& operator<<(std::ostream& out, const STRING& s) {
    // Writes exactly strlen bytes; a null STRING writes nothing.
    return out.write(s.c_str(), s.strlen());
}

} // namespace vesk
