#pragma once
// Memory for the parts of a tree while a document is read. A reader opens a
// TreeArena for the time of the read; the nodes, child lists, attribute lists
// and texts made meanwhile on its thread are carved one after the other from
// large chunks instead of taking a heap block each. Each part is still freed on
// its own, whenever its owner goes, on any thread; a chunk is given back once
// all its parts are freed, so parts may outlive the read and the arena.

#include <cstddef>

namespace vesk::xml {

class TreeArena {
public:
    // Becomes the thread's arena until it is destroyed.
    TreeArena();
    TreeArena(const TreeArena&) = delete;
    TreeArena& operator=(const TreeArena&) = delete;
    ~TreeArena();

    // From the thread's arena when there is one and the size suits it (pooled
    // set), else from the heap. Raises AllocError when there is no memory.
    static void* allocate(size_t size, bool& pooled);
    static void release(void* block, bool pooled);
    // Whether block lies in what the thread's arena handed out last: a node's
    // constructor learns so whether its own memory came from the arena.
    static bool handedOut(const void* block);

private:
    struct Chunk;

    void* carve(size_t size);
    void makeRoom(size_t size);
    void retire();

    TreeArena* previous;
    Chunk* chunk = nullptr;
    char* cursor = nullptr;
    char* limit = nullptr;
    size_t carved = 0;
};

} // namespace vesk::xml
