/*
 * Builds the SQL for keyset paging as BoundSql pieces. both and either fold conditions, treating
 * empty text as true and "1 = 0" as false, so that each step simplifies before any text is joined.
 * base joins the detail range with the filter. keyParts and beyond turn a key into comparisons,
 * column by column. select, count, storedWithin and removeAll wrap base plus an extra condition in
 * a statement. Parameters are always appended in the order their placeholders appear in the text.
 */
#include "platform/db/keysetsql.h"

namespace vesk::db {

namespace {

// never() compares text with this exact string, so a condition built elsewhere with the same text
// also counts as never.
const char* const alwaysFalse = "1 = 0";

// A column that the schema keeps from NULL needs no statement that looks for it.
BoundSql isNull(const KeyColumn& c) {
    return {c.notNull ? alwaysFalse : c.name + " IS NULL", {}};
}

BoundSql isNotNull(const KeyColumn& c) {
    // Empty text means true: a not-null column always meets this condition.
    return {c.notNull ? "" : c.name + " IS NOT NULL", {}};
}

// The column strictly after (greater) or before the value; NULL comes first.
BoundSql beyondValue(const KeyColumn& c, const Value& v, bool greater) {
    // NULL sorts first, so nothing lies before it, and every non-null value lies after it.
    if (v.isNull()) return greater ? isNotNull(c) : BoundSql::none();
    if (greater) return {c.compare + " > ?", {v}};
    if (c.notNull) return {c.compare + " < ?", {v}};
    // On a nullable column, NULLs sort below every value, so they count as before it.
    return {"(" + c.compare + " < ? OR " + c.name + " IS NULL)", {v}};
}

bool strict(KeyCompare compare) {
    return compare == KeyCompare::after || compare == KeyCompare::before;
}

bool greater(KeyCompare compare) {
    return compare == KeyCompare::after || compare == KeyCompare::atOrAfter;
}

// Lexicographic comparison of the key columns from `from` on with the values.
BoundSql lex(const std::vector<KeyColumn>& cols, const std::vector<Value>& vals, size_t from,
             KeyCompare cmp) {
    // Once every value is matched, strict comparisons give false and the others give true.
    // Example, after (1,2) on a and b: from 2 gives none, and from 1 gives "b > ?". From 0 then
    // gives "(a > ? OR (a = ? AND b > ?))" with params {1,1,2}.
    if (from == vals.size()) return strict(cmp) ? BoundSql::none() : BoundSql{};
    BoundSql same =
        KeysetSql::both(KeysetSql::equalTo(cols[from], vals[from]), lex(cols, vals, from + 1, cmp));
    if (cmp == KeyCompare::equal) return same;
    return KeysetSql::either(beyondValue(cols[from], vals[from], greater(cmp)), same);
}

// term is a member pointer that selects which string of each column is joined.
std::string joined(const std::vector<KeyColumn>& keys, std::string KeyColumn::*term) {
    std::string list;
    for (const KeyColumn& k : keys)
        list += (list.empty() ? "" : ", ") + k.*term;
    return list;
}

std::string where(const BoundSql& condition) {
    return condition.sql.empty() ? "" : " WHERE " + condition.sql;
}

} // namespace

bool BoundSql::never() const {
    return sql == alwaysFalse;
}

BoundSql BoundSql::none() {
    return {alwaysFalse, {}};
}

BoundSql KeysetSql::both(const BoundSql& a, const BoundSql& b) {
    // never absorbs the other operand, and empty text is the identity.
    if (a.never() || b.never()) return BoundSql::none();
    if (a.sql.empty()) return b;
    if (b.sql.empty()) return a;
    BoundSql p{"(" + a.sql + " AND " + b.sql + ")", a.params};
    p.params.insert(p.params.end(), b.params.begin(), b.params.end());
    return p;
}

BoundSql KeysetSql::either(const BoundSql& a, const BoundSql& b) {
    if (a.never()) return b;
    if (b.never()) return a;
    // Empty text is true, so it makes the whole OR true.
    if (a.sql.empty() || b.sql.empty()) return {};
    BoundSql p{"(" + a.sql + " OR " + b.sql + ")", a.params};
    p.params.insert(p.params.end(), b.params.begin(), b.params.end());
    return p;
}

BoundSql KeysetSql::equalTo(const KeyColumn& c, const Value& v) {
    if (v.isNull()) return isNull(c);
    return {c.compare + " = ?", {v}};
}

KeysetSql::KeysetSql(std::string table, std::string selectList, std::vector<KeyColumn> keyColumns)
    : tableName(std::move(table)), columns(std::move(selectList)), keys(std::move(keyColumns)),
      ascending(joined(keys, &KeyColumn::ascending)), descending(joined(keys, &KeyColumn::descending)) {}

BoundSql KeysetSql::base() const {
    BoundSql cond;
    // Range values beyond the number of key columns are ignored.
    for (size_t i = 0; i < range.size() && i < keys.size(); ++i)
        cond = both(cond, equalTo(keys[i], range[i]));
    if (!filter.isEmpty()) cond = both(cond, {"(" + filter.sql + ")", filter.params});
    return cond;
}

std::vector<BoundSql> KeysetSql::keyParts(const std::vector<Value>& vals, KeyCompare cmp) const {
    std::vector<BoundSql> parts;
    auto add = [&](const BoundSql& p) {
        if (!p.never()) parts.push_back(p);
    };
    if (cmp == KeyCompare::equal) {
        add(lex(keys, vals, 0, cmp));
        return parts;
    }
    const bool up = greater(cmp);
    const KeyColumn& c0 = keys[0];
    const Value& v0 = vals[0];
    // When the first key value is NULL, the result is the NULL rows that meet the rest, then,
    // going up, every non-null row. Going down, nothing lies below NULL.
    if (v0.isNull()) {
        add(both(isNull(c0), lex(keys, vals, 1, cmp)));
        if (up) add(isNotNull(c0));
        return parts;
    }
    BoundSql rest = lex(keys, vals, 1, cmp);
    std::string op = up ? " > ?" : " < ?";
    std::string bound = c0.compare + (up ? " >= ?" : " <= ?");
    // rest is never for a strict compare on a one-column key, which leaves only c0 > v0. rest is
    // empty for a non-strict compare, which leaves c0 >= v0.
    if (rest.never()) {
        add({c0.compare + op, {v0}});
    } else if (rest.sql.empty()) {
        add({bound, {v0}});
    } else {
        // The leading c0 >= or <= bound lets the engine seek in the index, and it is why v0 is
        // bound three times.
        BoundSql p{bound + " AND (" + c0.compare + op + " OR (" + c0.compare + " = ? AND " + rest.sql + "))",
                   {v0, v0, v0}};
        p.params.insert(p.params.end(), rest.params.begin(), rest.params.end());
        add(p);
    }
    // In descending order, NULLs in c0 come after every value.
    if (!up) add(isNull(c0));
    return parts;
}

BoundSql KeysetSql::beyond(const std::vector<Value>& key, bool backwards) const {
    // Starting from none means that no parts yield never.
    BoundSql any = BoundSql::none();
    for (const BoundSql& p : keyParts(key, backwards ? KeyCompare::before : KeyCompare::after))
        any = either(any, p);
    return any;
}

BoundSql KeysetSql::select(const BoundSql& extra, bool desc, int n, int64_t offset) const {
    BoundSql cond = both(base(), extra);
    // A zero or negative n, or a never condition, returns none so that the caller need not run
    // anything. OFFSET is added only when offset is positive.
    if (cond.never() || n <= 0) return BoundSql::none();
    std::string sql = "SELECT " + columns + " FROM " + tableName + where(cond) + " ORDER BY " +
                      (desc ? descending : ascending) + " LIMIT " + std::to_string(n);
    if (offset > 0) sql += " OFFSET " + std::to_string(offset);
    return {std::move(sql), std::move(cond.params)};
}

BoundSql KeysetSql::count(const BoundSql& extra) const {
    BoundSql cond = both(base(), extra);
    // The never condition itself is returned, so the caller must check never() before running it.
    if (cond.never()) return cond;
    return {"SELECT count(*) FROM " + tableName + where(cond), std::move(cond.params)};
}

BoundSql KeysetSql::storedWithin(const BoundSql& identity) const {
    // The identity's params come first, then those of base, which matches their order in the text.
    BoundSql cond = identity;
    BoundSql b = base();
    if (!b.sql.empty()) cond.sql += " AND " + b.sql;
    cond.params.insert(cond.params.end(), b.params.begin(), b.params.end());
    return {"SELECT 1 FROM " + tableName + " WHERE " + cond.sql, std::move(cond.params)};
}

BoundSql KeysetSql::removeAll() const {
    // With no range and no filter, where adds nothing and every row of the table is deleted.
    BoundSql b = base();
    return {"DELETE FROM " + tableName + where(b), std::move(b.params)};
}

} // namespace vesk::db
