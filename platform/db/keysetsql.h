#pragma once
// The SQL that reads a table in the order of an index by keyset: the rows
// after or before a key, the first and last rows, their count, each within the
// range of a detail and the filter text. Names and terms go into the text as
// given: the caller has checked them and made the engine's terms.

#include "platform/db/rowsource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::db {

// SQL text with its parameters in the order of their placeholders. As a
// condition, empty text is always true.
struct BoundSql {
    std::string sql;
    std::vector<Value> params;
    // The condition that no row meets: a statement with it need not run.
    bool never() const;
    static BoundSql none();
};

// One column of the order, in the engine's terms.
struct KeyColumn {
    std::string name;    // for IS NULL
    std::string compare; // as compared (with the engine's collation)
    std::string ascending, descending;
    bool notNull = false;
};

// How the rows asked for compare with a key: GT, GE, LT, or equal.
enum class KeyCompare { after, atOrAfter, before, equal };

class KeysetSql {
public:
    KeysetSql(std::string table, std::string selectList, std::vector<KeyColumn> keys);

    const std::string& table() const { return tableName; }
    const std::string& selectList() const { return columns; }

    // A detail's range: the values of the leading key columns.
    void setRange(std::vector<Value> values) { range = std::move(values); }
    const std::vector<Value>& currentRange() const { return range; }
    void setFilter(const SqlPredicate& predicate) { filter = predicate; }
    bool hasFilter() const { return !filter.isEmpty(); }
    const std::vector<STRING>& filterFields() const { return filter.fields; }
    // The range and the filter text: every statement keeps to them.
    BoundSql base() const;

    // The rows that compare with the key (a prefix of the key columns) as
    // asked, as conditions in reading order: ascending for after and atOrAfter,
    // descending for before. The first column is kept as a range of its own so
    // that the engine can seek in the index.
    std::vector<BoundSql> keyParts(const std::vector<Value>& key, KeyCompare compare) const;
    // One condition for the rows after (backwards: before) the key.
    BoundSql beyond(const std::vector<Value>& key, bool backwards) const;

    // Up to n rows within the base that meet the extra condition, in the order
    // (descending: reversed), leaving out the first offset of them.
    BoundSql select(const BoundSql& extra, bool descending, int n, int64_t offset) const;
    BoundSql count(const BoundSql& extra) const;
    // A row of one identity condition within the base.
    BoundSql storedWithin(const BoundSql& identity) const;
    BoundSql removeAll() const;

    static BoundSql both(const BoundSql& a, const BoundSql& b);
    static BoundSql either(const BoundSql& a, const BoundSql& b);
    static BoundSql equalTo(const KeyColumn& column, const Value& value);

private:
    std::string tableName;
    std::string columns;
    std::vector<KeyColumn> keys;
    std::string ascending, descending;
    std::vector<Value> range;
    SqlPredicate filter;
};

} // namespace vesk::db
