#pragma once
// Where a data set's rows come from. A table is a keyset source: it reads
// windows of rows before or after a row in its index order, with a few SQL
// statements on the index. A query is a sequential source: one pass over its
// statement's result.

#include "platform/db/dataset.h"
#include "platform/db/driver.h"

#include <optional>
#include <string>
#include <vector>

namespace vesk::db {

// A condition in SQL with its bound values.
struct SqlPredicate {
    std::string sql;
    std::vector<Value> params;
    // The fields the predicate reads.
    std::vector<STRING> fields;
    bool isEmpty() const { return sql.empty(); }
};

class RowSource {
public:
    virtual ~RowSource() = default;

    const std::vector<ColumnInfo>& columns() const { return columnList; }
    int columnIndex(const STRING& name) const;

    // One pass from the first row: first() reads from the start again, and there
    // is no before(), atOrAfter(), last(), skipping(), countBefore(), matching(),
    // compareOrder() or shows().
    virtual bool sequential() const = 0;
    virtual std::vector<Row> first(int n) = 0;
    virtual std::vector<Row> after(const Row& row, int n) = 0;
    // The row itself (when it still exists) and those after it.
    virtual std::vector<Row> atOrAfter(const Row& row, int n) = 0;
    virtual std::vector<Row> before(const Row& row, int n) = 0;
    virtual std::vector<Row> last(int n) = 0;
    // n rows in order after (backwards: before) the row, or from the first
    // (last) row without one, leaving out the skip rows next to it.
    virtual std::vector<Row> skipping(const Row* from, bool backwards, int64_t skip, int n) = 0;
    virtual int64_t count() = 0;
    virtual int64_t countBefore(const Row& row) = 0;
    // Where a row goes in the order against another (negative: before it, 0:
    // the same place); empty when that cannot be told without the engine.
    virtual std::optional<int> compareOrder(const Row& a, const Row& b) const = 0;
    // Whether the row is within the source's rows (a detail's range, the
    // filter text); asks the engine about that one row only when it must.
    virtual bool shows(const Row& row) = 0;
    // Whether a change of the assigned columns can take a row into or out of
    // the source's rows: the range or the filter text reads one of them.
    virtual bool judgedBy(const std::vector<bool>& assigned) const = 0;
    // The first rows (in order, after the given one) whose columns equal the values.
    virtual std::vector<Row> matching(const std::vector<int>& columns, const std::vector<Value>& values,
                                      int n, const Row* after) = 0;

    // Whether two rows are the same record.
    virtual bool sameRecord(const Row& a, const Row& b) const = 0;
    virtual bool canModify() const = 0;
    // Writes the assigned columns; insert and update complete the row's identity.
    virtual void insert(Row& row, const std::vector<bool>& assigned) = 0;
    // Writes the assigned columns of a row that nobody reads back. A source may
    // hold rows back and write several at once: before it runs any other
    // statement, and when asked to write what it holds.
    virtual void append(const Row& row, const std::vector<bool>& assigned) {
        Row written = row;
        insert(written, assigned);
    }
    virtual void writeHeld() {}
    virtual void dropHeld() {}
    virtual void update(const Row& old, Row& row, const std::vector<bool>& assigned) = 0;
    virtual void remove(const Row& row) = 0;

    // Reads the rows again where the source holds them itself.
    virtual void reread() {}

    // The filter text's condition; rows are read again from the first afterwards.
    virtual void setFilter(const SqlPredicate& predicate) = 0;

protected:
    std::vector<ColumnInfo> columnList;
};

// Compiles a filter text into a condition on the data set's data fields.
SqlPredicate compileFilter(const STRING& text, const DataSet& dataSet, Connection& connection);

} // namespace vesk::db
