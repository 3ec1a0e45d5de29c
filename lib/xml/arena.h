#pragma once
// Memory for the parts of a tree while a document is read. A reader opens a
// TreeArena for the time of the read; the nodes, child lists, attribute lists
// and texts made meanwhile on its thread are carved one after the other from
// large chunks instead of taking a heap block each. Each part is still freed on
// its own, whenever its owner goes, on any thread; a chunk is given back once
// all its parts are freed, so parts may outlive the read and the arena.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/single_threaded.h>

namespace vesk::xml {

class TreeArena {
public:
    // Becomes the thread's arena until it is destroyed.
    TreeArena();
    TreeArena(const TreeArena&) = delete;
    TreeArena& operator=(const TreeArena&) = delete;
    ~TreeArena();

    // Every block of this size inside a chunk, aligned to it, begins with the
    // address of its chunk, so a part finds its chunk's count from its own address.
    static constexpr size_t blockSize = size_t(64) * 1024;
    // Larger parts (long texts, wide child lists) take a heap block of their own.
    static constexpr size_t largestPooled = 4096;

    // From the thread's arena when there is one and the size suits it (pooled
    // set), else from the heap. Raises AllocError when there is no memory.
    // Inline, as every part of a read tree comes this way.
    static void* allocate(size_t size, bool& pooled) {
        pooled = active && size <= largestPooled;
        return pooled ? active->carve(size) : allocateApart(size);
    }
    static void release(void* part, bool pooled) {
        if (!pooled) return std::free(part);
        Chunk* chunk = Chunk::of(part);
        if (chunk->drop(1)) chunk->free();
    }
    // Whether block lies in what the thread's arena handed out last: a node's
    // constructor learns so whether its own memory came from the arena.
    static bool handedOut(const void* block) {
        if (!active || !active->chunk) return false;
        auto at = reinterpret_cast<uintptr_t>(block);
        return at >= reinterpret_cast<uintptr_t>(active->chunk) &&
               at < reinterpret_cast<uintptr_t>(active->cursor);
    }

private:
    struct Chunk {
        Chunk* self; // the address every block begins with
        std::atomic<int64_t> live;
        size_t size;

        static Chunk* of(const void* part) {
            return *reinterpret_cast<Chunk* const*>(reinterpret_cast<uintptr_t>(part) & ~(blockSize - 1));
        }
        // Until the process starts a thread nobody can race on the count.
        bool drop(int64_t parts) {
            if (__libc_single_threaded) {
                int64_t left = live.load(std::memory_order_relaxed) - parts;
                live.store(left, std::memory_order_relaxed);
                return left == 0;
            }
            return live.fetch_sub(parts, std::memory_order_acq_rel) == parts;
        }
        void free();
    };

    static void* allocateApart(size_t size);
    // Most parts fit in the rest of the block the cursor is in.
    void* carve(size_t size) {
        size = (size + 7) & ~size_t(7);
        const auto at = reinterpret_cast<uintptr_t>(cursor);
        const uintptr_t blockEnd = (at + blockSize - 1) & ~(blockSize - 1);
        if (!chunk || size > blockEnd - at) makeRoom(size);
        void* part = cursor;
        cursor += size;
        ++carved;
        return part;
    }
    void makeRoom(size_t size);
    void retire();

    // Constant-initialised, so code outside this file reaches it without a call.
    static inline thread_local TreeArena* active = nullptr;

    TreeArena* previous;
    Chunk* chunk = nullptr;
    char* cursor = nullptr;
    char* limit = nullptr;
    size_t carved = 0;
};

} // namespace vesk::xml
