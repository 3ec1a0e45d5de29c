#pragma once
// Doubly linked lists whose container owns its entries, the queue built on
// them, and the stack built on the dynamic array.

#include "core/arrays.h"
#include "core/errors.h"

#include <utility>

namespace vesk {

class ListEntry {
public:
    ListEntry() = default;
    ListEntry(const ListEntry&) = delete;
    ListEntry& operator=(const ListEntry&) = delete;
    // Joins the neighbours only; the container's ends and count are the
    // container's business (removeElement), so an entry leaves its list first.
    virtual ~ListEntry() {
        if (prev) prev->following = following;
        if (following) following->prev = prev;
    }

    ListEntry* next() const { return following; }
    ListEntry* previous() const { return prev; }

    // Puts fresh between entry and entry's old next.
    static void linkAfter(ListEntry* entry, ListEntry* fresh) {
        fresh->prev = entry;
        fresh->following = entry->following;
        if (entry->following) entry->following->prev = fresh;
        entry->following = fresh;
    }

private:
    friend class ListContainer;
    ListEntry* following = nullptr;
    ListEntry* prev = nullptr;
};

class ListContainer : public Container {
public:
    ListContainer() = default;
    ListContainer(const ListContainer&) = delete;
    ListContainer& operator=(const ListContainer&) = delete;
    ~ListContainer() { clear(); }

    ListEntry* first() const { return head; }
    ListEntry* last() const { return tail; }

    // Takes ownership of entry and links it at the end.
    void addElement(ListEntry* entry) {
        if (clearing) return;
        if (tail)
            ListEntry::linkAfter(tail, entry);
        else
            head = entry;
        tail = entry;
        ++count;
    }

    // Unlinks entry and hands it back to the caller.
    ListEntry* removeElement(ListEntry* entry) {
        if (clearing) return entry;
        if (entry == head) head = entry->following;
        if (entry == tail) tail = entry->prev;
        if (entry->prev) entry->prev->following = entry->following;
        if (entry->following) entry->following->prev = entry->prev;
        entry->prev = nullptr;
        entry->following = nullptr;
        --count;
        return entry;
    }

    // Deletes every entry; removals caused by the deletions meanwhile are ignored.
    void clear() {
        clearing = true;
        for (ListEntry* entry = head; entry;) {
            ListEntry* following = entry->following;
            delete entry;
            entry = following;
        }
        count = 0;
        head = nullptr;
        tail = nullptr;
        clearing = false;
    }

private:
    bool clearing = false;
    ListEntry* head = nullptr;
    ListEntry* tail = nullptr;
};

template <typename T> class List : public ListContainer {
public:
    class ListItem : public ListEntry {
    public:
        explicit ListItem(T v) : value(std::move(v)) {}
        ListItem* next() const { return static_cast<ListItem*>(ListEntry::next()); }
        ListItem* previous() const { return static_cast<ListItem*>(ListEntry::previous()); }
        T value;
    };

    ListItem* first() const { return static_cast<ListItem*>(ListContainer::first()); }
    ListItem* last() const { return static_cast<ListItem*>(ListContainer::last()); }
};

template <typename T> class Queue : public List<T> {
public:
    void push(T value) { this->addElement(new typename List<T>::ListItem(std::move(value))); }

    T pop() {
        auto* item = this->first();
        if (!item) throw QueueEmptyError();
        T value = std::move(item->value);
        delete this->removeElement(item);
        return value;
    }
};

template <typename T> class Stack : public Array<T> {
public:
    void push(const T& value) { this->append(value); }

    T pop() {
        if (this->isEmpty()) throw StackEmptyError();
        unsigned top = this->size() - 1;
        T value = std::move(this->data()[top]);
        this->removeElementAt(top);
        return value;
    }
};

} // namespace vesk
