#include "xml/arena.h"

#include "core/errors.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/single_threaded.h>

namespace vesk::xml {

namespace {

constexpr size_t blockSize = TreeArena::blockSize;
// A read's chunks double from one block up to a huge page, which the system maps
// with one fault instead of one per page; a small document keeps a small chunk.
constexpr size_t hugePage = size_t(2) * 1024 * 1024;
// While the arena still carves from a chunk, the chunk's count holds this much
// more than its live parts, so freeing parts early never frees the chunk.
constexpr int64_t carvingBias = int64_t(1) << 40;

uintptr_t alignUp(uintptr_t at, size_t alignment) {
    return (at + alignment - 1) & ~(alignment - 1);
}

// More is reserved than asked so an aligned range lies inside; the rest goes back.
void* mapAligned(size_t size, size_t alignment) {
    void* area = mmap(nullptr, size + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) throw AllocError();
    auto start = reinterpret_cast<uintptr_t>(area);
    uintptr_t aligned = alignUp(start, alignment);
    if (aligned > start) munmap(area, aligned - start);
    uintptr_t end = start + size + alignment;
    if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
    if (size >= hugePage) madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

// Freed chunks kept for the next reads, a few of each size, so that reading small
// and middling documents one after the other costs neither system calls nor
// page faults. Chunk sizes are powers of two from one block up to a huge page;
// every read takes one of each size below the huge page, so each size has its own room.
class ChunkCache {
public:
    void* take(size_t size) {
        std::lock_guard<std::mutex> lock(mutex);
        size_t index = classOf(size);
        Free* chunk = lists[index];
        if (!chunk) return nullptr;
        lists[index] = chunk->next;
        --counts[index];
        return chunk;
    }
    bool keep(void* memory, size_t size) {
        std::lock_guard<std::mutex> lock(mutex);
        size_t index = classOf(size);
        if (counts[index] == (index + 1 == classes ? keptHugePages : keptPerSize)) return false;
        lists[index] = new (memory) Free{lists[index]};
        ++counts[index];
        return true;
    }

private:
    struct Free {
        Free* next;
    };
    // A large document fills many huge pages, which the system clears before each
    // use: clearing them again costs a fifth of reading a large document.
    static constexpr size_t keptPerSize = 4;
    static constexpr size_t keptHugePages = 64;
    static constexpr size_t classes = 6; // 64 KiB to 2 MiB

    static size_t classOf(size_t size) {
        size_t index = 0;
        while ((blockSize << index) < size && index + 1 < classes)
            ++index;
        return index;
    }

    std::mutex mutex;
    Free* lists[classes] = {};
    size_t counts[classes] = {};
};

ChunkCache& chunkCache() {
    static ChunkCache* cache = new ChunkCache; // never destroyed: parts may be freed at exit
    return *cache;
}

void* newChunk(size_t size) {
    if (void* kept = chunkCache().take(size)) return kept;
    return mapAligned(size, size >= hugePage ? hugePage : blockSize);
}

} // namespace

void TreeArena::Chunk::free() {
    size_t length = size;
    this->~Chunk();
    if (!chunkCache().keep(this, length)) munmap(this, length);
}

TreeArena::TreeArena() : previous(active) {
    active = this;
}

TreeArena::~TreeArena() {
    retire();
    active = previous;
}

void TreeArena::retire() {
    if (!chunk) return;
    if (chunk->drop(carvingBias - static_cast<int64_t>(carved))) chunk->free();
    chunk = nullptr;
    cursor = limit = nullptr;
    carved = 0;
}

// For a part that does not fit before the next block.
void TreeArena::makeRoom(size_t size) {
    if (chunk) {
        char* boundary = reinterpret_cast<char*>(alignUp(reinterpret_cast<uintptr_t>(cursor), blockSize));
        if (boundary < limit) {
            // The part would reach into the next block: it starts there, after the block's chunk address.
            *reinterpret_cast<Chunk**>(boundary) = chunk;
            cursor = boundary + sizeof(Chunk*);
        }
    }
    // Sizes are compared, not pointers moved: before the first chunk the cursor is null.
    if (!chunk || size > static_cast<size_t>(limit - cursor)) {
        size_t chunkSize = chunk ? std::min(2 * chunk->size, hugePage) : blockSize;
        void* memory = newChunk(chunkSize);
        retire();
        chunk = new (memory) Chunk{static_cast<Chunk*>(memory), {carvingBias}, chunkSize};
        cursor = static_cast<char*>(memory) + ((sizeof(Chunk) + 7) & ~size_t(7));
        limit = static_cast<char*>(memory) + chunkSize;
    }
}

void* TreeArena::allocateApart(size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block) throw AllocError();
    return block;
}

} // namespace vesk::xml
