#pragma once
// A query's rows written to a file as the query reads them, so that a worker
// reads them once for the file and for the grid that shows them afterwards.
// The format of the file is the only thing its callers give.

#include "platform/db/query.h"

#include "core/errors.h"
#include "core/strings.h"

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace vesk {

// A row of the query as the columns a data set makes fields of: those with a name.
class ShownRow {
public:
    ShownRow(const std::vector<db::Value>& values, const std::vector<size_t>& shown)
        : values(values), shown(shown) {}
    const db::Value& operator[](size_t i) const { return values[shown[i]]; }

private:
    const std::vector<db::Value>& values;
    const std::vector<size_t>& shown;
};

// The bytes of a file of rows, appended to `out` piece by piece.
class RowFormat {
public:
    virtual ~RowFormat() = default;
    // The file's start, for the shown columns; a file begun anew starts here again.
    virtual void begin(std::string& out, const std::vector<db::ColumnInfo>& columns) = 0;
    virtual void row(std::string& out, const ShownRow& values) = 0;
    // The file's end, after its last row.
    virtual void end(std::string& out) = 0;
};

// What a file ended by stop before its last row becomes, and one that a failure ends.
enum class StoppedFile { keepsTheRowsWritten, isNotWritten };

// Writes the rows of a query started with Query::startAhead to the file as the
// query reads them; the next open() of the query shows them. After each row
// stop may end the file: the query then reads the rest of its rows without
// writing them. When a guessed column type settles otherwise, the file is
// begun anew with the settled types and gets as many rows as it had, without
// asking stop again. True when every row was written.
//
// The file replaces the target in one step when done; one that cannot be
// written raises OpenWriteError before any row is read.
bool writeWhileReading(db::Query& query, const STRING& fileName, RowFormat& format, StoppedFile stopped,
                       const std::function<bool()>& stop);

// Runs write; on a failure commits what was written before it, then passes
// the failure on.
template <class Write, class Commit> void writeThenCommit(Write write, Commit commit) {
    try {
        write();
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        try {
            commit();
        } catch (const LibraryException&) {
        }
        std::rethrow_exception(failure);
    }
    commit();
}

} // namespace vesk
