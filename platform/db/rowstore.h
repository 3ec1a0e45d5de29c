#pragma once
// A query's whole result packed into bytes: each value a tag and its content
// (integers in as few bytes as they need, text in the engine's UTF-8), so a
// row costs about what its values take, not a variant per value. Rows are
// read back by number.

#include "platform/db/types.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vesk::db {

class RowStore {
public:
    void append(const std::vector<Value>& values);
    int64_t size() const { return static_cast<int64_t>(starts.size()); }
    // The values of row `row`; integers of a column read as floating point
    // once readAsFloat marks it.
    std::vector<Value> values(int64_t row) const;
    void readAsFloat(size_t column);
    void clear();

private:
    const char* rowStart(int64_t row) const;

    // Blocks never move once written, so the store grows without copying.
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t used = 0;
    size_t blockSize = 0;
    // Where each row begins: its block and the offset within it.
    std::deque<uint64_t> starts;
    std::vector<bool> floatColumns;
    size_t columns = 0;
    std::string scratch;
};

} // namespace vesk::db
