/*
 * Stores node texts, child lists and attribute lists, each as one block with a small header taken
 * from TreeArena. Each block records whether the arena pooled it, so it is handed back to
 * TreeArena::release in the same way. Lists grow through grownList: child pointers are copied with
 * memcpy, while attribute entries are move-constructed one by one because they own their name and
 * value. Attribute names are compared and hashed without regard to ASCII case.
 */
#include "xml/treestorage.h"

#include "core/errors.h"
#include "xml/arena.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace vesk::xml {

namespace {

// A STRING made from bytes that keeps the tag they were stored with.
class TaggedText : public STRING {
public:
    // Copies the bytes, then overwrites the tag, so toString gives back the character set the text
    // was stored with.
    TaggedText(std::string_view bytes, int charset) {
        assign(bytes.data(), static_cast<int>(bytes.size()));
        buffer->charset = charset;
    }
};

// Only A to Z change; bytes from 0x80 up pass through unchanged.
unsigned char asciiLower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The new block holds the count; the caller moves the entries.
ListHeader* newList(uint32_t count, uint32_t capacity, size_t entrySize) {
    bool pooled = false;
    auto* fresh =
        static_cast<ListHeader*>(TreeArena::allocate(sizeof(ListHeader) + capacity * entrySize, pooled));
    fresh->count = count;
    fresh->capacity = capacity;
    fresh->pooled = pooled;
    return fresh;
}

// Lists grow to 1, then 4 entries, then double; a read node rarely has more than a few.
ListHeader* grownList(uint32_t count, uint32_t capacity, size_t entrySize) {
    // Above 2^30 / entrySize entries the request throws, which keeps capacity * entrySize below
    // 2^30. Growth runs 0 to 1, 1 to 4 (as do 2 and 3), then 4 to 8 and 8 to 16.
    if (capacity >= (1u << 30) / entrySize) throw AllocError();
    return newList(count, capacity == 0 ? 1 : capacity < 4 ? 4 : 2 * capacity, entrySize);
}

} // namespace

// A reader sets each name as the one text it keeps for it, so most pairs need
// no collation: texts of one encoding differ when their lengths do, and a
// character that is ASCII equals another only in the other case of the letter.
bool sameAttributeName(const STRING& a, const STRING& b) {
    // Pointer equality catches names that share one text.
    if (a.c_str() == b.c_str()) return true;
    // The length and first-byte tests hold only when both names are UTF-8 or both are not. For
    // example, "style" and "class" share a length but differ at 's' and 'c', so they are unequal
    // without compareCI; "Href" and "href" go on to compareCI.
    if ((a.getCharSet() == CHARSET_UTF8) == (b.getCharSet() == CHARSET_UTF8)) {
        if (a.strlen() != b.strlen()) return false;
        auto first = static_cast<unsigned char>(a.c_str()[0]),
             other = static_cast<unsigned char>(b.c_str()[0]);
        if ((first < 0x80 || other < 0x80) && asciiLower(first) != asciiLower(other)) return false;
    }
    return a.compareCI(b) == 0;
}

// Case-blind comparison folds ASCII letters among themselves only, and keeps
// ASCII apart from other bytes in both character sets.
uint32_t attributeNameHash(std::string_view name) {
    // This is FNV-1a with its 32-bit offset basis and prime. Bytes from 0x80 up are skipped, so
    // names differing only in non-ASCII letters, or in their encoding, hash alike.
    uint32_t hash = 2166136261u;
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) hash = (hash ^ asciiLower(byte)) * 16777619u;
    }
    return hash;
}

// Texts.

StoredText& StoredText::operator=(StoredText&& other) noexcept {
    // Without this guard, a self-move would free the block and then take back a null pointer.
    if (this != &other) {
        clear();
        block = std::exchange(other.block, nullptr);
    }
    return *this;
}

void StoredText::assign(const STRING& text) {
    assign(std::string_view(text.c_str(), text.strlen()), text.getCharSet());
}

void StoredText::assignBlock(std::string_view bytes, int charset) {
    // The length is stored as uint32_t, so header plus bytes must fit in that range.
    if (bytes.size() > std::numeric_limits<uint32_t>::max() - sizeof(Block)) throw AllocError();
    Block* fresh = nullptr;
    // Empty bytes keep no block, so isEmpty is true and charset reports undetermined.
    if (!bytes.empty()) {
        fresh = Block::make(bytes.size(), charset);
        std::memcpy(fresh->bytes(), bytes.data(), bytes.size());
    }
    // The old block is freed only after the copy. The new bytes may lie inside it, and a failed
    // allocation leaves the old text in place.
    clear();
    block = fresh;
}

void StoredText::clear() {
    if (block) TreeArena::release(block, block->pooled);
    block = nullptr;
}

std::string_view StoredText::bytes() const {
    return block ? std::string_view(block->bytes(), block->length) : std::string_view();
}

int StoredText::charset() const {
    return block ? block->charset : static_cast<int>(CHARSET_UNDETERMINED);
}

STRING StoredText::toString() const {
    return block ? TaggedText(bytes(), block->charset) : STRING();
}

// Child lists.

void NodeList::releaseList() {
    ListHeader* list = header();
    TreeArena::release(list, list->pooled);
}

void NodeList::appendToList(Element* node) {
    ListHeader* list = header();
    if (!list || list->count == list->capacity) {
        // A lone child counts as a list of one.
        ListHeader* fresh = grownList(list ? list->count : 0, list ? list->capacity : 1, sizeof(Element*));
        auto* moved = reinterpret_cast<Element**>(fresh + 1);
        if (list) {
            std::memcpy(moved, items(), list->count * sizeof(Element*));
            TreeArena::release(list, list->pooled);
        } else {
            moved[fresh->count++] = (*this)[0];
        }
        list = fresh;
        // Arena blocks are even addresses, so the low bit stays clear and header() recognises a
        // list.
        word = reinterpret_cast<uintptr_t>(fresh);
    }
    items()[list->count++] = node;
}

void NodeList::replace(unsigned index, Element* node) {
    if (holdsOne())
        word = reinterpret_cast<uintptr_t>(node) | 1;
    else
        items()[index] = node;
}

void NodeList::remove(unsigned index) {
    // Only index 0 exists here; the word goes back to 0 and no block is involved.
    if (holdsOne()) {
        word = 0;
        return;
    }
    ListHeader* list = header();
    Element** at = items() + index;
    // Shifts the later pointers left: with a count of 3, removing index 0 moves 2. The block is
    // kept even at a count of 0 or 1.
    std::memmove(at, at + 1, (list->count - index - 1) * sizeof(Element*));
    --list->count;
}

// Attribute lists.

void AttributeList::destroyEntries() {
    for (unsigned i = 0; i < header->count; ++i)
        entries()[i].~Entry();
    TreeArena::release(header, header->pooled);
}

unsigned AttributeList::size() const {
    return header ? header->count : 0;
}

AttributeList::Entry* AttributeList::entries() const {
    return reinterpret_cast<Entry*>(header + 1);
}

int AttributeList::find(const STRING& name) const {
    for (unsigned i = 0; i < size(); ++i)
        if (sameAttributeName(entries()[i].name, name)) return static_cast<int>(i);
    return -1;
}

AttributeList::Entry& AttributeList::entry(const STRING& name) {
    int index = find(name);
    return index >= 0 ? entries()[index] : append(name);
}

AttributeList::Entry& AttributeList::append(const STRING& name) {
    return append(STRING(name), StoredText());
}

AttributeList::Entry& AttributeList::append(STRING&& name, StoredText&& value) {
    unsigned count = size();
    if (!header || count == header->capacity)
        moveTo(grownList(count, header ? header->capacity : 0, sizeof(Entry)));
    // The entry is built in raw memory past the last one, and the count rises only after it
    // exists.
    Entry* fresh = new (entries() + count) Entry(std::move(name), std::move(value));
    ++header->count;
    return *fresh;
}

void AttributeList::appendMoved(Entry* from, unsigned count) {
    const unsigned start = size();
    // Reserves exactly start + count, so the whole run lands in one block. The moved-from entries
    // stay with the caller.
    reserve(start + count);
    for (unsigned i = 0; i < count; ++i)
        new (entries() + start + i) Entry(std::move(from[i]));
    header->count += count;
}

void AttributeList::reserve(unsigned count) {
    if (count <= (header ? header->capacity : 0)) return;
    // Capacity grows to exactly count here, without the doubling of grownList.
    if (count >= (1u << 30) / sizeof(Entry)) throw AllocError();
    moveTo(newList(size(), count, sizeof(Entry)));
}

void AttributeList::moveTo(ListHeader* fresh) {
    auto* moved = reinterpret_cast<Entry*>(fresh + 1);
    for (unsigned i = 0; i < size(); ++i) {
        // Each entry is moved into the new block, then its moved-from original is destroyed. The
        // loop reads the old header's count, since header changes only afterwards.
        new (moved + i) Entry(std::move(entries()[i]));
        entries()[i].~Entry();
    }
    if (header) TreeArena::release(header, header->pooled);
    header = fresh;
}

void AttributeList::remove(unsigned index) {
    // An index out of range leaves the list unchanged.
    if (index >= size()) return;
    Entry* list = entries();
    // Move-assigns each later entry down one slot, then destroys the last, now moved-from, slot.
    // With a count of 3, removing index 0 moves entries 1 and 2 down and destroys slot 2.
    for (unsigned i = index; i + 1 < header->count; ++i)
        list[i] = std::move(list[i + 1]);
    list[--header->count].~Entry();
}

} // namespace vesk::xml
