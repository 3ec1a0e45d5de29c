#pragma once
// STRING: one pointer to a shared, reference-counted text block. Copies share
// the block; every change first takes a private copy of a shared block.

#include <atomic>
#include <compare>
#include <cstdint>
#include <cstdlib>
#include <iosfwd>
#include <sys/single_threaded.h>
#include <utility>

namespace vesk {

// Character-set tag of a text block.
enum CharSetTag : int32_t {
    CHARSET_UNDETERMINED = 0,
    CHARSET_ASCII = 1,
    CHARSET_OEM = 2,
    CHARSET_WINDOWS_1252 = 3,
    CHARSET_UTF8 = 4,
};

// Line-end styles of getNewlineStyle / convertNewlines.
enum NewlineStyle : int {
    NEWLINE_CR = 0,
    NEWLINE_LF = 1,
    NEWLINE_CRLF = 2,
    NEWLINE_LFCR = 3,
};

// The heap block behind a STRING; the NUL-terminated text follows the header.
struct StringBuffer {
    int32_t refCount;
    uint32_t capacity;
    uint32_t length;
    uint32_t minimumSize;
    int32_t charset;

    char* text() noexcept { return reinterpret_cast<char*>(this + 1); }
    const char* text() const noexcept { return reinterpret_cast<const char*>(this + 1); }
};

// Buffer layer: each operation takes a block (null: none) and returns the block
// to use afterwards, which may have moved. Reference counts are left alone.
// A heap failure raises AllocError and leaves the block as it was.
StringBuffer* newBuffer();
StringBuffer* resizeBuffer(StringBuffer* block, unsigned size, bool exact);
StringBuffer* reserveBuffer(StringBuffer* block, unsigned size);
StringBuffer* cloneBuffer(StringBuffer* dest, const StringBuffer* src);
StringBuffer* appendToBuffer(StringBuffer* block, const char* text);
StringBuffer* appendBuffer(StringBuffer* block, const StringBuffer* other);
StringBuffer* appendCharsToBuffer(StringBuffer* block, char c, unsigned count);
StringBuffer* insertIntoBuffer(StringBuffer* block, unsigned pos, const char* text);
StringBuffer* insertCharsIntoBuffer(StringBuffer* block, unsigned pos, char c, unsigned count);
StringBuffer* deleteFromBuffer(StringBuffer* block, unsigned pos, unsigned count);
StringBuffer* assignToBuffer(StringBuffer* block, const char* text);
StringBuffer* replaceText(StringBuffer* block, unsigned pos, unsigned count, const char* text);
StringBuffer* subString(const StringBuffer* block, unsigned pos, unsigned len);
StringBuffer* copyHead(const StringBuffer* block, unsigned n);
StringBuffer* copyTail(const StringBuffer* block, unsigned n);
StringBuffer* stripBlanks(StringBuffer* block);
StringBuffer* stripLeadingChar(StringBuffer* block, char c);
StringBuffer* stripTrailingChar(StringBuffer* block, char c);
int searchChar(const StringBuffer* block, char c, unsigned startPos);
int searchCharBackward(const StringBuffer* block, char c);
int searchText(const StringBuffer* block, const char* text, int startPos, bool wholeWord, bool caseSensitive,
               bool forward);
bool beginsWith(const StringBuffer* block, const char* prefix);
bool endsWith(const StringBuffer* block, const char* suffix);
bool beginsWithCI(const StringBuffer* block, const char* prefix);
bool endsWithCI(const StringBuffer* block, const char* suffix);
bool matchPattern(const StringBuffer* block, const char* pattern);
StringBuffer* toUpper(StringBuffer* block);
StringBuffer* toLower(StringBuffer* block);
StringBuffer* replaceChar(StringBuffer* block, char from, char to);
int getNewlineStyle(const StringBuffer* block);
unsigned countNewlines(const StringBuffer* block);
StringBuffer* convertNewlines(StringBuffer* block, int style);
StringBuffer* fixedWidth(StringBuffer* block, unsigned width, bool leftAligned);

class DynamicVar;

namespace detail {
inline constexpr char emptyText[1] = {0};

inline std::atomic_ref<int32_t> refOf(StringBuffer* b) noexcept {
    return std::atomic_ref<int32_t>(b->refCount);
}
// Until the process starts its first thread nobody can race on a count, so plain
// arithmetic does; from then on every change is atomic.
inline void retain(StringBuffer* b) noexcept {
    if (!b) return;
    if (__libc_single_threaded)
        ++b->refCount;
    else
        refOf(b).fetch_add(1, std::memory_order_relaxed);
}
// With threads, a count of 1 held by the caller cannot rise under it, so the last
// owner frees without an atomic write.
inline void release(StringBuffer* b) noexcept {
    if (!b) return;
    bool last;
    if (__libc_single_threaded)
        last = --b->refCount == 0;
    else
        last = refOf(b).load(std::memory_order_acquire) == 1 ||
               refOf(b).fetch_sub(1, std::memory_order_acq_rel) == 1;
    if (last) std::free(b);
}
inline bool isUnshared(StringBuffer* b) noexcept {
    return refOf(b).load(std::memory_order_acquire) == 1;
}
} // namespace detail

class STRING {
public:
    STRING() noexcept = default;
    STRING(const STRING& other) noexcept : buffer(other.buffer) { detail::retain(buffer); }
    STRING(STRING&& other) noexcept : buffer(std::exchange(other.buffer, nullptr)) {}
    STRING(const char* text) { assign(text); }
    STRING(char c, int count) { assignChars(c, count); }
    ~STRING() { detail::release(buffer); }

    STRING& operator=(const STRING& other) noexcept {
        if (buffer != other.buffer) {
            detail::retain(other.buffer);
            detail::release(buffer);
            buffer = other.buffer;
        }
        return *this;
    }
    STRING& operator=(STRING&& other) noexcept {
        if (this != &other) {
            detail::release(buffer);
            buffer = std::exchange(other.buffer, nullptr);
        }
        return *this;
    }

    STRING& operator=(const char* text) { return assign(text); }
    // The value's text form.
    STRING& operator=(const DynamicVar& value);

    STRING& assign(const char* text, int maxLength = -1);
    STRING& assignChars(char c, int count);
    STRING& attachBuffer(StringBuffer* block) noexcept {
        detail::retain(block);
        detail::release(buffer);
        buffer = block;
        return *this;
    }

    unsigned strlen() const noexcept { return buffer ? buffer->length : 0; }
    const char* c_str() const noexcept { return buffer ? buffer->text() : detail::emptyText; }
    bool isEmpty() const noexcept { return !buffer || buffer->length == 0; }
    int getCharSet() const noexcept { return buffer ? buffer->charset : CHARSET_UNDETERMINED; }
    unsigned capacity() const noexcept { return buffer ? buffer->capacity : 0; }
    int refCount() const noexcept {
        return buffer ? detail::refOf(buffer).load(std::memory_order_relaxed) : 0;
    }

    const char& operator[](unsigned index) const noexcept {
        return buffer && index < buffer->length ? buffer->text()[index] : detail::emptyText[0];
    }

    STRING& operator+=(const char* text);
    STRING& operator+=(const STRING& other);
    STRING& operator+=(char c) {
        StringBuffer* b = buffer;
        // Fast path: a 7-bit character into an unshared block whose capacity the rule keeps.
        if (b && static_cast<unsigned char>(c - 1) < 0x7F && ((b->length + 32) & ~31u) == b->capacity &&
            detail::isUnshared(b)) {
            char* t = b->text();
            t[b->length] = c;
            t[++b->length] = 0;
            if (b->charset == CHARSET_UNDETERMINED) b->charset = CHARSET_ASCII;
            return *this;
        }
        return appendChars(c, 1);
    }
    STRING& appendChars(char c, int count);

    int compare(const char* text) const;
    int compare(const STRING& other) const {
        return buffer == other.buffer ? 0 : compareBlocks(other, false);
    }
    int compareCI(const char* text) const;
    int compareCI(const STRING& other) const {
        return buffer == other.buffer ? 0 : compareBlocks(other, true);
    }

    friend bool operator==(const STRING& a, const STRING& b) { return a.compare(b) == 0; }
    friend bool operator==(const STRING& a, const char* b) { return a.compare(b) == 0; }
    friend std::weak_ordering operator<=>(const STRING& a, const STRING& b) { return a.compare(b) <=> 0; }
    friend std::weak_ordering operator<=>(const STRING& a, const char* b) { return a.compare(b) <=> 0; }

    STRING leftString(int n) const;
    STRING rightString(int n) const;
    STRING& cutLeft(unsigned n);
    STRING& reserve(unsigned n);

    STRING& stripBlanks();
    STRING& toUpper();
    STRING& toLower();
    STRING& replaceChar(char from, char to);
    STRING& stripTrailingChar(char c);

    int searchChar(char c, unsigned startPos = 0) const { return vesk::searchChar(buffer, c, startPos); }
    int searchCharBackward(char c) const { return vesk::searchCharBackward(buffer, c); }
    int searchText(const char* text, int startPos = 0, bool wholeWord = false, bool caseSensitive = true,
                   bool forward = true) const {
        return vesk::searchText(buffer, text, startPos, wholeWord, caseSensitive, forward);
    }
    bool beginsWith(const char* prefix) const { return vesk::beginsWith(buffer, prefix); }
    bool endsWith(const char* suffix) const { return vesk::endsWith(buffer, suffix); }
    bool beginsWithCI(const char* prefix) const { return vesk::beginsWithCI(buffer, prefix); }
    bool endsWithCI(const char* suffix) const { return vesk::endsWithCI(buffer, suffix); }
    bool matchPattern(const char* pattern) const { return vesk::matchPattern(buffer, pattern); }

    // Defined with the number conversions in core/numbers.h.
    template <typename T> T toNumber(int radix = 10) const;
    template <typename T> T toNumberOrZero(int radix = 10) const;

    int getNewlineStyle() const { return vesk::getNewlineStyle(buffer); }
    unsigned countNewlines() const { return vesk::countNewlines(buffer); }
    STRING& convertNewlines(int style);
    STRING& fixedWidth(unsigned width, bool leftAligned);

protected:
    // Copy on write: after this the block (if any) belongs to this STRING alone. A copy
    // made here gets the capacity that appending extra characters would give it.
    void makeUnique(unsigned extra = 0) {
        if (buffer && !detail::isUnshared(buffer)) cloneShared(extra);
    }
    // Takes the block a buffer operation returned for the block this STRING owns alone.
    void setOwned(StringBuffer* block) noexcept {
        buffer = block;
        if (block) block->refCount = 1;
    }

    StringBuffer* buffer = nullptr;

private:
    void cloneShared(unsigned extra);
    void appendText(const char* text);
    void setTagForAppend(int oldTag, unsigned oldLength);
    int compareBlocks(const STRING& other, bool ignoreCase) const;
};

STRING operator+(const STRING& left, const char* right);
STRING operator+(const STRING& left, const STRING& right);
STRING operator+(const STRING& left, char right);
STRING operator+(STRING&& left, const char* right);
STRING operator+(STRING&& left, const STRING& right);
STRING operator+(STRING&& left, char right);
STRING operator+(const char* left, const STRING& right);
STRING operator+(char left, const STRING& right);

std::ostream& operator<<(std::ostream& out, const STRING& s);

// A STRING whose equality and ordering ignore case (through the collation table).
class CI_STRING : public STRING {
public:
    using STRING::STRING;
    CI_STRING() noexcept = default;
    CI_STRING(const STRING& s) noexcept : STRING(s) {}
    CI_STRING(STRING&& s) noexcept : STRING(std::move(s)) {}

    friend bool operator==(const CI_STRING& a, const CI_STRING& b) { return a.compareCI(b) == 0; }
    friend bool operator==(const CI_STRING& a, const STRING& b) { return a.compareCI(b) == 0; }
    friend bool operator==(const CI_STRING& a, const char* b) { return a.compareCI(b) == 0; }
    friend std::weak_ordering operator<=>(const CI_STRING& a, const CI_STRING& b) {
        return a.compareCI(b) <=> 0;
    }
    friend std::weak_ordering operator<=>(const CI_STRING& a, const STRING& b) {
        return a.compareCI(b) <=> 0;
    }
    friend std::weak_ordering operator<=>(const CI_STRING& a, const char* b) { return a.compareCI(b) <=> 0; }
};

} // namespace vesk
