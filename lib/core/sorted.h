#pragma once
// Arrays kept in ascending order and searched by binary search: sets of whole
// values and maps of elements that carry their own key (a member named `key`).

#include "core/arrays.h"

#include <compare>
#include <type_traits>
#include <utility>

namespace vesk {

// -1, 0 or 1 by the type's own ordering (case-sensitive for STRING, without case for CI_STRING).
template <typename A, typename B> int threeWay(const A& a, const B& b) {
    auto order = a <=> b;
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

template <typename K, typename T> struct KeyComparator {
    using Key = K;
    static int compare(const T& element, const K& key) { return threeWay(element.key, key); }
};

template <typename T> struct FixedComparator {
    using Key = T;
    static int compare(const T& element, const T& value) { return threeWay(element, value); }
};

template <typename T, typename Comparator, typename Alloc = Allocator<T>>
class SortedArray : public ArrayBase<T, Alloc> {
public:
    using Key = typename Comparator::Key;

    // Index of an element equal to key, else the index at which key keeps the order.
    unsigned findInsertPos(const Key& key) const {
        const T* elements = this->data();
        unsigned lo = 0;
        unsigned hi = this->size();
        unsigned mid = hi / 2;
        while (lo < hi) {
            int order = Comparator::compare(elements[mid], key);
            if (order == 0) break;
            if (order < 0)
                lo = mid + 1;
            else
                hi = mid;
            mid = lo + (hi - lo) / 2;
        }
        return mid;
    }

    int findElement(const Key& key) const {
        unsigned pos = findInsertPos(key);
        return holdsAt(pos, key) ? static_cast<int>(pos) : -1;
    }

protected:
    bool holdsAt(unsigned pos, const Key& key) const {
        return pos < this->size() && Comparator::compare(this->data()[pos], key) == 0;
    }
};

template <typename T, typename Comparator = FixedComparator<T>, typename Alloc = Allocator<T>>
class Set : public SortedArray<T, Comparator, Alloc> {
public:
    // The stored element equal to value; value is stored first when absent.
    const T& add(const T& value) {
        unsigned pos = this->findInsertPos(value);
        if (!this->holdsAt(pos, value)) this->insertElement(value, pos);
        return this->data()[pos];
    }
};

template <typename T> using KeyOf = std::remove_cvref_t<decltype(std::declval<T&>().key)>;

template <typename T, typename Alloc = Allocator<T>>
class Map : public SortedArray<T, KeyComparator<KeyOf<T>, T>, Alloc> {
    using Base = SortedArray<T, KeyComparator<KeyOf<T>, T>, Alloc>;

public:
    using Key = typename Base::Key;

    // The element with key; a default element with that key is inserted in order when absent.
    T& operator[](const Key& key) {
        unsigned pos = this->findInsertPos(key);
        if (!this->holdsAt(pos, key)) {
            T fresh{};
            fresh.key = key;
            this->insertElement(fresh, pos);
        }
        return this->data()[pos];
    }

    // Access by position; operator[] takes a key here.
    T& elementAt(unsigned index) { return Base::operator[](index); }
    const T& elementAt(unsigned index) const { return Base::operator[](index); }
};

template <typename K, typename V> struct KeyValuePair {
    K key{};
    V value{};
};

// Map from K to V, keys unique; Alloc is the element policy template (Allocator, PODallocator).
template <typename K, typename V, template <typename> class Alloc = Allocator>
class PairMap : public Map<KeyValuePair<K, V>, Alloc<KeyValuePair<K, V>>> {};

} // namespace vesk
