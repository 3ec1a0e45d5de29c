#pragma once
// The parts a node owns besides itself: its text, its attributes and its child
// list. Each is one block with a small header, taken from the tree arena while a
// document is read (see arena.h), so a read node costs few heap blocks.

#include "core/strings.h"
#include "xml/arena.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace vesk::xml {

class Element;

// Whether two attribute names are the same without regard to case, as an
// element's attributes are found.
bool sameAttributeName(const STRING& a, const STRING& b);
// Names that sameAttributeName holds equal have equal hashes. Only ASCII bytes
// count: a letter beyond ASCII may be written in either character set.
uint32_t attributeNameHash(std::string_view name);

// The count and room of a node or attribute list, before its entries.
struct ListHeader {
    uint32_t count;
    uint32_t capacity : 31;
    uint32_t pooled : 1;
};

// Bytes with their character-set tag; empty without a block.
class StoredText {
public:
    StoredText() = default;
    explicit StoredText(const STRING& text) { assign(text); }
    StoredText(const StoredText&) = delete;
    StoredText& operator=(const StoredText&) = delete;
    StoredText(StoredText&& other) noexcept : block(other.block) { other.block = nullptr; }
    StoredText& operator=(StoredText&& other) noexcept;
    ~StoredText() {
        if (block) clear();
    }

    void assign(const STRING& text);
    // Inline for a short text into an empty one, as a reader stores most texts and values.
    void assign(std::string_view bytes, int charset) {
        if (block || bytes.empty() || bytes.size() > 16) return assignBlock(bytes, charset);
        Block* fresh = Block::make(bytes.size(), charset);
        copyShort(fresh->bytes(), bytes.data(), bytes.size());
        block = fresh;
    }
    void clear();

    bool isEmpty() const { return !block; }
    std::string_view bytes() const;
    int charset() const;
    // A STRING of the bytes with their tag.
    STRING toString() const;

private:
    struct Block {
        uint32_t length;
        int8_t charset;
        bool pooled;

        // Room for length bytes, from the arena while a document is read.
        static Block* make(size_t length, int charset) {
            bool pooled = false;
            Block* fresh = static_cast<Block*>(TreeArena::allocate(sizeof(Block) + length, pooled));
            fresh->length = static_cast<uint32_t>(length);
            fresh->charset = static_cast<int8_t>(charset);
            fresh->pooled = pooled;
            return fresh;
        }
        char* bytes() { return reinterpret_cast<char*>(this + 1); }
    };
    void assignBlock(std::string_view bytes, int charset);
    // Up to 16 bytes in at most two overlapping words each way, without a call to memcpy.
    static void copyShort(char* to, const char* from, size_t count) {
        if (count >= 8) {
            std::memcpy(to, from, 8);
            std::memcpy(to + count - 8, from + count - 8, 8);
        } else if (count >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + count - 4, from + count - 4, 4);
        } else {
            to[0] = from[0];
            to[count / 2] = from[count / 2];
            to[count - 1] = from[count - 1];
        }
    }

    Block* block = nullptr;
};

// The children of a container in order. A lone child, as most containers of a
// read document have, is held in place of the list.
class NodeList {
public:
    class Iterator {
    public:
        Iterator(const NodeList& list, unsigned index) : list(list), index(index) {}
        Element* operator*() const { return list[index]; }
        Iterator& operator++() {
            ++index;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return index != other.index; }

    private:
        const NodeList& list;
        unsigned index;
    };

    NodeList() = default;
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;
    // Most read containers hold one child or none, and so no block.
    ~NodeList() {
        if (header()) releaseList();
    }

    unsigned size() const {
        if (holdsOne()) return 1;
        ListHeader* list = header();
        return list ? list->count : 0;
    }
    // Unchecked: index below size().
    Element* operator[](unsigned index) const {
        return holdsOne() ? reinterpret_cast<Element*>(word & ~uintptr_t(1)) : items()[index];
    }
    Iterator begin() const { return Iterator(*this, 0); }
    Iterator end() const { return Iterator(*this, size()); }

    // Leaves the list as it was when there is no memory.
    void append(Element* node) {
        if (word == 0)
            word = reinterpret_cast<uintptr_t>(node) | 1;
        else
            appendToList(node);
    }
    void replace(unsigned index, Element* node);
    void remove(unsigned index);

private:
    // Node addresses are even: a set lowest bit marks the lone child.
    bool holdsOne() const { return (word & 1) != 0; }
    ListHeader* header() const { return holdsOne() ? nullptr : reinterpret_cast<ListHeader*>(word); }
    Element** items() const { return reinterpret_cast<Element**>(header() + 1); }
    // A second or further child.
    void appendToList(Element* node);
    void releaseList();

    uintptr_t word = 0;
};

// Attributes in insertion order, found by name without regard to case.
class AttributeList {
public:
    struct Entry {
        explicit Entry(STRING&& name, StoredText&& value = StoredText())
            : name(std::move(name)), value(std::move(value)) {}

        CI_STRING name;
        StoredText value;
    };

    AttributeList() = default;
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    ~AttributeList() {
        if (header) destroyEntries();
    }

    unsigned size() const;
    // Unchecked: index below size().
    Entry& operator[](unsigned index) { return entries()[index]; }
    const Entry& operator[](unsigned index) const { return entries()[index]; }
    // Index of the first attribute named name, or -1.
    int find(const STRING& name) const;
    // The attribute named name; a new one with that name is appended when there is none.
    Entry& entry(const STRING& name);
    void set(const STRING& name, const STRING& value) { entry(name).value.assign(value); }
    // A new attribute at the end, for a caller that knows there is none of that name yet.
    Entry& append(const STRING& name);
    Entry& append(STRING&& name, StoredText&& value);
    // Entries moved out of from, at the end, in one block of the list's new size.
    void appendMoved(Entry* from, unsigned count);
    void remove(unsigned index);
    // Room for count attributes in all, so a reader that knows them all takes one block.
    void reserve(unsigned count);

private:
    Entry* entries() const;
    // Moves the entries into fresh, which holds their count, and frees the old block.
    void moveTo(ListHeader* fresh);
    // Destroys the entries and frees their block.
    void destroyEntries();

    ListHeader* header = nullptr;
};

} // namespace vesk::xml
