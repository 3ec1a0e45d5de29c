/*
 * Keeps elements in one heap block of slots, with count marking the used prefix. Writing through
 * the non-const operator[] is the path to growth: it calls resize with a rounded-up size, then
 * extends count, and append and addElements go through it. The allocator policy decides how blocks
 * are made and elements shifted: Allocator by new[] and move assignment, PODallocator by calloc,
 * memcpy and memmove. Copies take the source's exact capacity and grow step, while moves swap
 * blocks. FixedHeapArray stands apart and never changes size.
 */
#pragma once
// Growable arrays: writing past the end extends the array; capacity grows by
// at least an eighth of the request and at least one grow step.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace vesk {

[[noreturn]] void throwIndexError();
[[noreturn]] void throwAllocError();

// The element count, first word of every container.
class Container {
public:
    unsigned size() const { return count; }
    bool isEmpty() const { return count == 0; }

protected:
    uint32_t count = 0;
};

// Blocks made with new[] (every slot default-constructed), elements moved by assignment.
template <typename T> struct Allocator {
    static T* allocate(size_t n) {
        // A byte count that would overflow yields null here, which resize turns into
        // throwAllocError like any failed allocation.
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
        return new (std::nothrow) T[n];
    }
    static void release(T* block) { delete[] block; }
    static void move(T* dest, T* src, size_t n) {
        for (size_t i = 0; i < n; ++i)
            dest[i] = std::move(src[i]);
    }
    static void shiftUp(T* block, size_t from, size_t to) {
        for (size_t i = to; i > from; --i)
            block[i] = std::move(block[i - 1]);
    }
    static void shiftDown(T* block, size_t at, size_t last) {
        for (size_t i = at; i < last; ++i)
            block[i] = std::move(block[i + 1]);
        // The vacated last slot gets a default value again, so slots past count look as they did
        // after allocation.
        block[last] = T();
    }
};

// Plain data: zeroed blocks, byte moves, no constructors run.
template <typename T> struct PODallocator {
    static_assert(std::is_trivially_copyable_v<T>);
    static T* allocate(size_t n) { return static_cast<T*>(std::calloc(n, sizeof(T))); }
    static void release(T* block) { std::free(block); }
    static void move(T* dest, T* src, size_t n) {
        if (n) std::memcpy(static_cast<void*>(dest), src, n * sizeof(T));
    }
    static void shiftUp(T* block, size_t from, size_t to) {
        // Moves elements [from, to) up one place, so slot to must already lie inside the block;
        // insertElement ensures that before calling.
        std::memmove(static_cast<void*>(block + from + 1), block + from, (to - from) * sizeof(T));
    }
    static void shiftDown(T* block, size_t at, size_t last) {
        std::memmove(static_cast<void*>(block + at), block + at + 1, (last - at) * sizeof(T));
        // The vacated last slot is zeroed, as calloc left it.
        std::memset(static_cast<void*>(block + last), 0, sizeof(T));
    }
};

template <typename T, typename Alloc = Allocator<T>> class ArrayBase : public Container {
public:
    ArrayBase() = default;
    ArrayBase(const ArrayBase& other) { copyFrom(other); }
    // Swapping with a default-built array leaves other empty, with grow step 32.
    ArrayBase(ArrayBase&& other) noexcept { swap(other); }
    ArrayBase& operator=(const ArrayBase& other) {
        if (this != &other) {
            // The copy is built first, so a failing allocation leaves this array unchanged.
            ArrayBase copy(other);
            swap(copy);
        }
        return *this;
    }
    ArrayBase& operator=(ArrayBase&& other) noexcept {
        if (this != &other) {
            // other ends up empty with step 32, and the old contents of this array are released
            // when empty goes out of scope.
            ArrayBase empty;
            swap(other);
            other.swap(empty);
        }
        return *this;
    }
    ~ArrayBase() { Alloc::release(block); }

    unsigned capacity() const { return slots; }
    unsigned growStep() const { return step; }
    void setGrowStep(unsigned s) { step = s; }
    T* data() { return block; }
    const T* data() const { return block; }
    T* begin() { return block; }
    T* end() { return block + count; }
    const T* begin() const { return block; }
    const T* end() const { return block + count; }

    // Writable access: grows the block and extends the count as needed.
    T& operator[](unsigned index) {
        // For the largest index, index + 1 would wrap to 0 and skip the growth below.
        if (index == std::numeric_limits<unsigned>::max()) throwIndexError();
        // Growth is rounded by grownSize: writing index 99 with step 32 asks for 100 slots and
        // gets 32 * (100 / 32 + 1) = 128.
        if (slots < index + 1) resize(index + 1, false);
        if (count < index + 1) count = index + 1;
        return block[index];
    }
    const T& operator[](unsigned index) const {
        if (index >= count) throwIndexError();
        return block[index];
    }
    void append(const T& value) { (*this)[count] = value; }
    void append(T&& value) { (*this)[count] = std::move(value); }

    // With exact set, n is used as given; a size below count drops the trailing elements.
    void resize(size_t n, bool exact) {
        if (!exact) n = grownSize(n);
        if (n > std::numeric_limits<uint32_t>::max()) throwAllocError();
        if (n == slots) return;
        T* fresh = Alloc::allocate(n);
        if (!fresh) throwAllocError();
        uint32_t kept = count < n ? count : static_cast<uint32_t>(n);
        if (block) {
            Alloc::move(fresh, block, kept);
            Alloc::release(block);
        }
        block = fresh;
        slots = static_cast<uint32_t>(n);
        count = kept;
    }

    void insertElement(const T& value, unsigned index) {
        // Room for one more element when index is within the used range.
        size_t needed = count + 1u > index ? count + 1u : index;
        if (slots < needed) resize(needed, false);
        size_t last = count;
        ++count;
        Alloc::shiftUp(block, index, last);
        block[index] = value;
    }

    void removeElementAt(unsigned index) {
        // An index past the end is ignored rather than reported.
        if (index >= count) return;
        Alloc::shiftDown(block, index, count - 1);
        --count;
    }

    void clear() {
        Alloc::release(block);
        block = nullptr;
        slots = 0;
        count = 0;
    }

    void swap(ArrayBase& other) noexcept {
        std::swap(count, other.count);
        std::swap(block, other.block);
        std::swap(slots, other.slots);
        std::swap(step, other.step);
    }

private:
    size_t grownSize(size_t n) const {
        // The chunk is the largest of n / 8, the grow step and 32; for n = 1000 it is 125, giving
        // 125 * 9 = 1125 slots.
        size_t chunk = n / 8;
        if (chunk < step) chunk = step;
        if (chunk < 32) chunk = 32;
        // Refuses a chunk multiple that would overflow size_t.
        if (n / chunk + 1 > std::numeric_limits<size_t>::max() / chunk) throwAllocError();
        return chunk * (n / chunk + 1);
    }
    void copyFrom(const ArrayBase& other) {
        step = other.step;
        if (!other.block) return;
        // The copy gets the same capacity as the source, not a rounded one.
        resize(other.slots, true);
        for (uint32_t i = 0; i < other.count; ++i)
            block[i] = other.block[i];
        count = other.count;
    }

    T* block = nullptr;
    uint32_t slots = 0;
    uint32_t step = 32;
};

template <typename T, typename Alloc = Allocator<T>> class Array : public ArrayBase<T, Alloc> {};

template <typename T> using PODarray = Array<T, PODallocator<T>>;

// A byte buffer (request bodies, order files).
class ArrayOfData : public PODarray<char> {
public:
    void addElements(const char* bytes, unsigned n) {
        if (n == 0) return;
        unsigned old = size();
        (*this)[old + n - 1];
        std::memcpy(data() + old, bytes, n);
    }
};

// A fixed number of elements made and destroyed together; never grows.
template <typename T> class FixedHeapArray {
public:
    // The n elements are made by new[] and freed together; copying is disabled so that the block
    // is deleted only once.
    explicit FixedHeapArray(unsigned n) : elements(new T[n]), count(n) {}
    FixedHeapArray(const FixedHeapArray&) = delete;
    FixedHeapArray& operator=(const FixedHeapArray&) = delete;
    ~FixedHeapArray() { delete[] elements; }
    unsigned size() const { return count; }
    T& operator[](unsigned index) {
        if (index >= count) throwIndexError();
        return elements[index];
    }
    T* begin() { return elements; }
    T* end() { return elements + count; }

private:
    T* elements;
    unsigned count;
};

} // namespace vesk
