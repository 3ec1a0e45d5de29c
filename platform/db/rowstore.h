#pragma once
// A query's whole result packed into bytes: each value a tag and its content
// (integers in as few bytes as they need, text in the engine's UTF-8), so a
// row costs about what its values take, not a variant per value. Rows are
// read back by number.

#include "platform/db/types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vesk::db {

class RowStore {
public:
    void append(const std::vector<Value>& values);
    int64_t size() const { return rowCount; }
    // The values of row `row`; integers of a column read as floating point
    // once readAsFloat marks it.
    std::vector<Value> values(int64_t row) const;
    void readAsFloat(size_t column);
    void clear();

private:
    const char* rowStart(int64_t row) const;

    // Blocks come straight from the system, or from those other stores gave
    // back, not from the heap: the rows may be read on a worker thread, whose
    // heap another thread would not reuse.
    struct Unmap {
        size_t size = 0;
        void operator()(char* block) const;
    };
    using Block = std::unique_ptr<char[], Unmap>;
    static Block mapBlock(size_t size);

    // Blocks never move once written, so the store grows without copying.
    std::vector<Block> blocks;
    size_t used = 0;
    size_t blockSize = 0;
    // Where each row begins, its block and the offset within it, in blocks of their own.
    std::vector<Block> starts;
    int64_t rowCount = 0;
    std::vector<bool> floatColumns;
    size_t columns = 0;
    std::string scratch;
};

} // namespace vesk::db
