/*
 * Presents a named table as a dataset whose rows come from a Source reading in the order of a
 * chosen index, in windows fetched by keyset SQL. The Source also writes inserts, updates and
 * deletes back, finding each row by its identity. openSource fixes that order (the index's
 * columns, then any identity columns not yet in it) and the identity (the primary key, or the
 * engine's row id when there is none), and keeps a raw pointer to the source in keyset. A
 * MasterLink turns each move or change of a master dataset into a new key range on the leading
 * index columns. Appended rows are held and written in batches, and every other statement of the
 * source first writes them out.
 */
#include "platform/db/table.h"

#include "platform/db/catalog.h"
#include "platform/db/errors.h"
#include "platform/db/keysetsql.h"
#include "platform/db/rowsource.h"

#include <algorithm>
#include <map>
#include <optional>

namespace vesk::db {

namespace {

// The engines' order of two values: NULL first, numbers by value, date-times by
// day, text by code point; empty for values of different kinds.
std::optional<int> compareValues(const Value& a, const Value& b) {
    // Gives -1, 0 or 1 for anything with <; the text case below applies it to compare's result
    // against zero.
    auto sign = [](const auto& x, const auto& y) { return x < y ? -1 : y < x ? 1 : 0; };
    // The non-null side is the larger: NULL against 5 gives sign(false, true) = -1, and two NULLs
    // give 0.
    if (a.isNull() || b.isNull()) return sign(!a.isNull(), !b.isNull());
    // Two integers compare exactly; only a mixed pair of integer and float goes through long
    // double, where 2 against 2.5 gives -1.
    if (a.isInteger() && b.isInteger()) return sign(a.integer(), b.integer());
    auto number = [](const Value& v) {
        return v.isInteger() ? static_cast<long double>(v.integer()) : v.real();
    };
    if ((a.isInteger() || a.isFloat()) && (b.isInteger() || b.isFloat())) return sign(number(a), number(b));
    if (a.isDateTime() && b.isDateTime()) return sign(a.dayCount(), b.dayCount());
    // Both texts are converted by textToEngine first, so the order is that of the converted texts.
    if (a.isText() && b.isText()) return sign(textToEngine(a.text()).compare(textToEngine(b.text())), 0);
    // For example, a text against a number has no order here, and callers treat that as unknown.
    return std::nullopt;
}

} // namespace

// Rows of one table in the order of its index, read in windows by keyset.
class Table::Source : public RowSource {
public:
    // sql is built from this->order because the parameter has already been moved into the member,
    // which is declared before sql.
    Source(Connection& c, const STRING& table, const std::vector<ColumnDef>& defs, std::vector<int> order,
           std::vector<int> identity, bool rowId)
        : conn(c), order(std::move(order)), identity(std::move(identity)), rowIdentity(rowId),
          sql(table.c_str(), selectListOf(c, defs, rowId), keyColumnsOf(c, defs, this->order, rowId)) {
        // columnList matches the select list one to one, with a nameless ftUnknown entry for the
        // row id last, so a Row's values and these entries share indexes; inserts and updates skip
        // the nameless entry.
        for (const ColumnDef& d : defs)
            columnList.push_back({d.name, d.type, d.size});
        if (rowId) columnList.push_back({STRING(), ftUnknown, 0});
        for (int col : this->identity)
            identityNames.push_back(columnName(c, defs, col));
    }

    bool sequential() const override { return false; }

    std::vector<Row> first(int n) override { return select({}, false, n, 0); }
    // Reads the last n rows in descending order, then flips them so callers get ascending order,
    // as from first.
    std::vector<Row> last(int n) override { return reversed(select({}, true, n, 0)); }
    std::vector<Row> skipping(const Row* from, bool backwards, int64_t skip, int n) override {
        // Without a from row the window starts at the table's first row, or its last when going
        // backwards; backward windows are reversed into ascending order.
        std::vector<Row> rows =
            select(from ? sql.beyond(keyOf(*from), backwards) : BoundSql(), backwards, n, skip);
        return backwards ? reversed(std::move(rows)) : rows;
    }
    std::vector<Row> after(const Row& row, int n) override {
        return fetchParts(keyOf(row), KeyCompare::after, n);
    }
    std::vector<Row> atOrAfter(const Row& row, int n) override {
        return fetchParts(keyOf(row), KeyCompare::atOrAfter, n);
    }
    std::vector<Row> before(const Row& row, int n) override {
        // Fetched in descending order from the row, then reversed so the rows just before it come
        // last.
        return reversed(fetchParts(keyOf(row), KeyCompare::before, n));
    }

    int64_t count() override { return countWhere({}); }
    int64_t countBefore(const Row& row) override {
        int64_t n = 0;
        // Each key part counts its own share of the rows before the row, and the shares are added.
        for (const BoundSql& p : sql.keyParts(keyOf(row), KeyCompare::before))
            n += countWhere(p);
        return n;
    }

    std::optional<int> compareOrder(const Row& a, const Row& b) const override {
        for (int col : order) {
            const Value& x = a.values[static_cast<size_t>(col)];
            const Value& y = b.values[static_cast<size_t>(col)];
            // The engine's row id orders as the engine's own type, unless it is a number.
            if (columnList[static_cast<size_t>(col)].type == ftUnknown && !(x.isInteger() && y.isInteger()))
                return std::nullopt;
            // The first column that differs, or that cannot be compared, decides; all equal gives
            // 0.
            std::optional<int> c = compareValues(x, y);
            if (!c || *c != 0) return c;
        }
        return 0;
    }

    // Whether the row still belongs to what this source shows: each leading order column must
    // equal its range value.
    bool shows(const Row& row) override {
        const std::vector<Value>& range = sql.currentRange();
        for (size_t i = 0; i < range.size() && i < order.size(); ++i) {
            std::optional<int> c = compareValues(row.values[static_cast<size_t>(order[i])], range[i]);
            // A value that cannot be compared in code is judged by the stored row in the database
            // instead.
            if (!c) return storedWithin(row);
            if (*c != 0) return false;
        }
        // With no filter the range alone decides; a filter is always checked against the stored
        // row.
        return !sql.hasFilter() || storedWithin(row);
    }

    // Whether a change of the assigned columns can change the answer of shows: range columns and
    // filter fields count, and a negative column index counts as assigned.
    bool judgedBy(const std::vector<bool>& assigned) const override {
        const auto isAssigned = [&](int column) {
            return column < 0 ||
                   (static_cast<size_t>(column) < assigned.size() && assigned[static_cast<size_t>(column)]);
        };
        for (size_t i = 0; i < sql.currentRange().size() && i < order.size(); ++i)
            if (isAssigned(order[i])) return true;
        for (const STRING& field : sql.filterFields())
            if (isAssigned(columnIndex(field))) return true;
        return false;
    }

    std::vector<Row> matching(const std::vector<int>& cols, const std::vector<Value>& vals, int n,
                              const Row* afterRow) override {
        // One equality per given column, joined with both, using the connection's compare term so
        // text columns compare as the engine's keys do.
        BoundSql base;
        for (size_t i = 0; i < cols.size(); ++i) {
            const ColumnInfo& c = columnList[static_cast<size_t>(cols[i])];
            std::string name = c.name.c_str();
            KeyColumn column;
            column.name = name;
            column.compare = conn.compareTerm(name, isText(c.type));
            base = KeysetSql::both(base, KeysetSql::equalTo(column, vals[i]));
        }
        // With a row to continue from, each key part after it is queried in turn until n rows are
        // found.
        if (!afterRow) return select(base, false, n, 0);
        std::vector<Row> result;
        for (const BoundSql& p : sql.keyParts(keyOf(*afterRow), KeyCompare::after)) {
            append(result, select(KeysetSql::both(base, p), false, n - static_cast<int>(result.size()), 0));
            if (static_cast<int>(result.size()) >= n) break;
        }
        return result;
    }

    // Key search on the leading order columns.
    std::vector<Row> nearest(const std::vector<Value>& prefix, int n) {
        return fetchParts(prefix, KeyCompare::atOrAfter, n);
    }
    std::vector<Row> exact(const std::vector<Value>& prefix, int n) {
        return fetchParts(prefix, KeyCompare::equal, n);
    }

    bool sameRecord(const Row& a, const Row& b) const override {
        for (int col : identity)
            if (!(a.values[static_cast<size_t>(col)] == b.values[static_cast<size_t>(col)])) return false;
        return true;
    }

    bool canModify() const override { return true; }

    // The stored row is read back only when the engine completes its place in
    // the order (a key or a default the row left out): the data set reads the
    // posted row by that place anyway.
    void insert(Row& row, const std::vector<bool>& assigned) override {
        // Held appended rows go in first, so the table receives rows in the order they were
        // posted.
        writeHeld();
        // Only when every order column was assigned is the row's place known without asking the
        // engine.
        bool placed = true;
        for (int col : order)
            placed = placed && assigned[static_cast<size_t>(col)];
        Inserts& s = insertsFor(assigned);
        if (placed) {
            runInsert(*s.plain, row, assigned);
            return;
        }
        Statement* result = s.reading;
        // The reading statement returns the stored row; some engines need the separate readBack
        // statement run after it instead.
        result->execute(insertValues(row, assigned));
        if (s.readBack) {
            result->close();
            result = s.readBack;
            result->execute({});
        }
        bool found = result->next();
        if (found) row.values = read(*result).values;
        result->close();
        // The statement is closed before the throw, so a missing row leaves no open result behind.
        if (!found) throw DatabaseError("Insert failed");
    }

    // Rows of one set of assigned columns go out together, in one statement per batch.
    void append(const Row& row, const std::vector<bool>& assigned) override {
        // A batch holds one set of assigned columns only, so a row with another set first writes
        // out what is held.
        if (held.rows > 0 && held.assigned != assigned) writeHeld();
        if (held.rows == 0) {
            const Inserts& s = insertsFor(assigned);
            // A batch of one row or less is just a plain insert: nothing is held.
            if (s.batchRows <= 1) {
                runInsert(*s.plain, row, assigned);
                return;
            }
            held.assigned = assigned;
            held.inserts = &s;
            held.values.reserve(static_cast<size_t>(s.batchRows) * s.columns.size());
        }
        for (size_t i = 0; i < assigned.size(); ++i)
            if (assigned[i] && !columnList[i].name.isEmpty()) held.values.push_back(row.values[i]);
        // A full batch is written at once and tells the bulk load that more rows may follow.
        if (++held.rows == held.inserts->batchRows) writeRows(true);
    }

    void writeHeld() override { writeRows(false); }

    // The held rows are gone once this runs, also when the engine refuses them.
    // More rows may follow a full batch into the engine's bulk load.
    void writeRows(bool more) {
        if (held.rows == 0) return;
        // Held is emptied before anything runs, so a refused batch cannot be written a second
        // time.
        Held batch = std::move(held);
        held = Held();
        const Inserts& s = *batch.inserts;
        // When the connection's bulk load takes the rows, no INSERT is run.
        if (conn.copyRows(table(), s.columns, batch.values, more)) return;
        if (batch.rows == s.batchRows) {
            s.batch->execute(batch.values);
            s.batch->close();
            return;
        }
        // A short batch needs a statement with exactly as many row groups as rows; it is prepared
        // for this one use, not cached.
        std::unique_ptr<Statement> part = conn.prepare(s.sql + repeatedRows(s.marks, batch.rows));
        part->execute(batch.values);
    }

    void dropHeld() override { held = Held(); }

    void update(const Row& old, Row& row, const std::vector<bool>& assigned) override {
        std::string sets;
        std::vector<Value> params;
        for (size_t i = 0; i < assigned.size(); ++i) {
            // Only assigned named columns are set; if none are, the update runs no statement.
            if (!assigned[i] || columnList[i].name.isEmpty()) continue;
            // SET placeholders come before the identity ones, and params keeps that order, since
            // identityCondition appends to it.
            sets += (sets.empty() ? "" : ", ") + std::string(columnList[i].name.c_str()) + " = ?";
            params.push_back(row.values[i]);
        }
        if (sets.empty()) return;
        std::string text =
            "UPDATE " + sql.table() + " SET " + sets + " WHERE " + identityCondition(old, params);
        // The engine's row id may move with an update (PostgreSQL's ctid): only then is the row read back.
        if (!rowIdentity) {
            changeOne(text, params);
            return;
        }
        // Here the identity is the row id, so the changed row is read back to carry the id it has
        // now.
        Statement& s = statement(text + " RETURNING " + sql.selectList());
        s.execute(params);
        bool found = s.next();
        if (found) row.values = read(s).values;
        s.close();
        if (!found) throw DatabaseError("Record/Key deleted.");
    }

    // changeOne throws when no row matched the identity.
    void remove(const Row& row) override {
        std::vector<Value> params;
        std::string where = identityCondition(row, params);
        changeOne("DELETE FROM " + sql.table() + " WHERE " + where, params);
    }

    void setFilter(const SqlPredicate& predicate) override { sql.setFilter(predicate); }

    void setRange(std::vector<Value> values) { sql.setRange(std::move(values)); }
    const std::vector<Value>& currentRange() const { return sql.currentRange(); }

    void removeAll() { run(sql.removeAll()); }

    Connection& connection() const { return conn; }

private:
    // The row's values in order-column order: the key that keyParts and beyond work on.
    std::vector<Value> keyOf(const Row& row) const {
        std::vector<Value> key;
        for (int col : order)
            key.push_back(row.values[static_cast<size_t>(col)]);
        return key;
    }

    static std::vector<Row> reversed(std::vector<Row> rows) {
        std::reverse(rows.begin(), rows.end());
        return rows;
    }

    static void append(std::vector<Row>& to, std::vector<Row> more) {
        to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }

    // keyParts splits one key condition into parts queried in turn; each part asks only for the
    // rows still missing, e.g. n = 10 with 6 found asks the next part for 4.
    std::vector<Row> fetchParts(const std::vector<Value>& key, KeyCompare cmp, int n) {
        bool desc = cmp == KeyCompare::before;
        std::vector<Row> result;
        for (const BoundSql& p : sql.keyParts(key, cmp)) {
            // before reads in descending order so the nearest rows come first.
            append(result, select(p, desc, n - static_cast<int>(result.size()), 0));
            if (static_cast<int>(result.size()) >= n) break;
        }
        return result;
    }

    std::vector<Row> select(const BoundSql& extra, bool desc, int n, int64_t offset) {
        BoundSql query = sql.select(extra, desc, n, offset);
        // A query that can never match is not sent to the engine.
        if (query.never()) return {};
        Statement& s = statement(query.sql);
        s.execute(query.params);
        std::vector<Row> rows;
        while (s.next())
            rows.push_back(read(s));
        s.close();
        return rows;
    }

    // Whether the stored row meets the range and the filter text.
    bool storedWithin(const Row& row) {
        BoundSql identityOf;
        // The row is found in the database by its identity values, not by its values in memory.
        identityOf.sql = identityCondition(row, identityOf.params);
        BoundSql query = sql.storedWithin(identityOf);
        Statement& s = statement(query.sql);
        s.execute(query.params);
        bool found = s.next();
        s.close();
        return found;
    }

    int64_t countWhere(const BoundSql& extra) {
        BoundSql query = sql.count(extra);
        if (query.never()) return 0;
        Statement& s = statement(query.sql);
        s.execute(query.params);
        // An empty result counts as 0.
        int64_t n = s.next() ? s.value(0, ftLargeint).integer() : 0;
        s.close();
        return n;
    }

    void run(const BoundSql& query) {
        Statement& s = statement(query.sql);
        s.execute(query.params);
        s.close();
    }

    // Each value is read with its column's type, in columnList order, which is also the select
    // list's order.
    Row read(Statement& s) {
        Row r;
        r.values.reserve(columnList.size());
        for (size_t i = 0; i < columnList.size(); ++i)
            r.values.push_back(s.value(static_cast<int>(i), columnList[i].type));
        return r;
    }

    // An update or delete of the one row the statement finds by its identity.
    void changeOne(const std::string& sql, const std::vector<Value>& params) {
        Statement& s = statement(sql);
        s.execute(params);
        int64_t n = s.rowsAffected();
        s.close();
        if (n == 0) throw DatabaseError("Record/Key deleted.");
    }

    // The statements that insert one set of assigned columns, prepared once.
    struct Inserts {
        // Inserts one row with no read back.
        Statement* plain = nullptr;
        // Inserts one row and returns the stored row where the engine can.
        Statement* reading = nullptr;
        Statement* readBack = nullptr; // after reading, where the engine needs it
        std::string sql;               // up to VALUES
        std::string marks;             // the placeholders of one row
        std::vector<std::string> columns;
        int batchRows = 1;
        Statement* batch = nullptr; // batchRows rows at once
    };

    // Rows that append holds back, all of one set of assigned columns.
    struct Held {
        std::vector<bool> assigned;
        const Inserts* inserts = nullptr; // those of the assigned columns
        std::vector<Value> values;
        int rows = 0;
    };

    // For marks "(?, ?)" and 3 rows: " VALUES (?, ?), (?, ?), (?, ?)".
    static std::string repeatedRows(const std::string& marks, int rows) {
        std::string sql = " VALUES " + marks;
        for (int i = 1; i < rows; ++i)
            sql += ", " + marks;
        return sql;
    }

    // Far below the engines' limits on the placeholders of one statement.
    static constexpr int maxBatchValues = 10000;

    // Statements are built once for each distinct set of assigned columns and kept in inserts.
    Inserts& insertsFor(const std::vector<bool>& assigned) {
        auto it = inserts.find(assigned);
        if (it != inserts.end()) return it->second;
        Inserts s;
        std::string names;
        int count = 0;
        for (size_t i = 0; i < assigned.size(); ++i) {
            if (!assigned[i] || columnList[i].name.isEmpty()) continue;
            names += (names.empty() ? "" : ", ") + std::string(columnList[i].name.c_str());
            s.columns.push_back(columnList[i].name.c_str());
            ++count;
        }
        std::string sql;
        if (count == 0) {
            // With no columns to name there are no marks, and batchRows stays 1, so such rows are
            // never batched.
            sql = "INSERT INTO " + table() + " DEFAULT VALUES";
        } else {
            s.sql = "INSERT INTO " + table() + " (" + names + ")";
            s.marks = "(?";
            for (int i = 1; i < count; ++i)
                s.marks += ", ?";
            s.marks += ")";
            sql = s.sql + repeatedRows(s.marks, 1);
            // The batch is capped by total placeholders: with 7 columns, 10000 / 7 = 1428 rows at
            // most, or fewer if the connection asks.
            s.batchRows = std::min(conn.appendBatchRows(), maxBatchValues / count);
        }
        Connection::ReadingInsert reading = conn.readingInsert(sql, table(), this->sql.selectList());
        s.plain = &conn.cached(sql);
        s.reading = &conn.cached(reading.insert);
        if (!reading.readBack.empty()) s.readBack = &conn.cached(reading.readBack);
        // The full-batch statement is prepared only when batches hold more than one row.
        if (s.batchRows > 1) s.batch = &conn.cached(s.sql + repeatedRows(s.marks, s.batchRows));
        return inserts.emplace(assigned, s).first->second;
    }

    const std::vector<Value>& insertValues(const Row& row, const std::vector<bool>& assigned) {
        // The returned vector is reused, so it is valid only until the next call.
        insertParams.clear();
        for (size_t i = 0; i < assigned.size(); ++i)
            if (assigned[i] && !columnList[i].name.isEmpty()) insertParams.push_back(row.values[i]);
        return insertParams;
    }

    void runInsert(Statement& s, const Row& row, const std::vector<bool>& assigned) {
        s.execute(insertValues(row, assigned));
        s.close();
    }

    // Builds "a = ? AND b = ?" over the identity columns and appends their values from row to
    // params.
    std::string identityCondition(const Row& row, std::vector<Value>& params) const {
        std::string cond;
        for (size_t i = 0; i < identity.size(); ++i) {
            cond += (cond.empty() ? "" : " AND ") + identityNames[i] + " = ?";
            params.push_back(row.values[static_cast<size_t>(identity[i])]);
        }
        return cond;
    }

    // Every other statement of the source comes after the rows it holds.
    Statement& statement(const std::string& sql) {
        // Any read or change would otherwise miss the held rows, so they are written before the
        // statement is handed out.
        writeHeld();
        return conn.cached(sql);
    }

    const std::string& table() const { return sql.table(); }

    static bool isText(FieldType type) { return type == ftString || type == ftMemo; }

    // The engine's row id stands after the table's columns.
    static std::string columnName(Connection& c, const std::vector<ColumnDef>& defs, int col) {
        // Index defs.size() is the row id column placed after the table's own.
        return static_cast<size_t>(col) == defs.size()
                   ? c.rowIdentity()
                   : std::string(defs[static_cast<size_t>(col)].name.c_str());
    }

    static std::string selectListOf(Connection& c, const std::vector<ColumnDef>& defs, bool rowId) {
        std::string list;
        for (const ColumnDef& d : defs)
            list += (list.empty() ? "" : ", ") + std::string(d.name.c_str());
        if (rowId) list += ", " + c.rowIdentity();
        return list;
    }

    static std::vector<KeyColumn> keyColumnsOf(Connection& c, const std::vector<ColumnDef>& defs,
                                               const std::vector<int>& order, bool rowId) {
        std::vector<KeyColumn> keys;
        for (int col : order) {
            // The row id column is never text and never marked not-null.
            const bool rowIdColumn = rowId && static_cast<size_t>(col) == defs.size();
            const bool text = !rowIdColumn && isText(defs[static_cast<size_t>(col)].type);
            const std::string name = columnName(c, defs, col);
            keys.push_back({name, c.compareTerm(name, text), c.orderTerm(name, text, false),
                            c.orderTerm(name, text, true),
                            !rowIdColumn && defs[static_cast<size_t>(col)].notNull});
        }
        return keys;
    }

    Connection& conn;
    std::vector<int> order;
    std::vector<int> identity;
    bool rowIdentity;
    std::vector<std::string> identityNames;
    KeysetSql sql;
    // Keyed by the whole assigned vector, so each set of columns has its own statements.
    std::map<std::vector<bool>, Inserts> inserts;
    std::vector<Value> insertParams;
    Held held;
};

// Follows the master: its scrolls, changes and link fields.
class Table::MasterLink : public DataLink {
public:
    // Holds a reference to its detail table, which must outlive it; the table's destructor
    // destroys it first.
    explicit MasterLink(Table& detail) : detail(detail) {}
    bool isDetailLink() const override { return true; }
    void activeChanged() override { detail.masterChanged(); }
    void dataSetChanged() override { detail.masterChanged(); }
    void dataSetScrolled() override { detail.masterChanged(); }
    void recordChanged(Field* field) override {
        // A null field means the whole record changed; otherwise only a change of a master field
        // moves the range.
        if (!field || detail.isMasterField(*field)) detail.masterChanged();
    }
    void checkBrowseMode() override {
        if (detail.active()) detail.checkBrowseMode();
    }
    // Reports that the detail has edits pending, but only while the detail is open.
    bool holdsEdit() const override { return detail.active() && detail.editsPending(); }

private:
    Table& detail;
};

Table::Table(Session& session) : DataSet(session) {}

Table::~Table() {
    // The link is destroyed in the destructor body, while every member and the DataSet base are
    // still whole.
    masterLink.reset();
}

void Table::setTableName(const STRING& name) {
    checkInactive();
    table = tableNameOf(name);
}

void Table::setIndexName(const STRING& name) {
    // Names are compared ignoring case; an equal name changes nothing and does not reopen the
    // source.
    if (index.compareCI(name) == 0) return;
    STRING old = index;
    index = name;
    if (!active()) return;
    try {
        // On failure the old name is restored before the error goes on, so the name matches the
        // open source.
        resetSource();
    } catch (...) {
        index = old;
        throw;
    }
}

void Table::setReadOnly(bool on) {
    checkInactive();
    readOnly_ = on;
}

bool Table::canModify() const {
    return !readOnly_;
}

void Table::setMasterSource(DataSet* masterDataSet) {
    master = masterDataSet;
    if (!master) {
        masterLink.reset();
        return;
    }
    // The link is created once and then only pointed at another master.
    if (!masterLink) masterLink = std::make_unique<MasterLink>(*this);
    masterLink->setDataSet(master);
}

void Table::setMasterFields(const STRING& names) {
    masterFieldNames = names;
    if (active()) masterChanged();
}

bool Table::isMasterField(const Field& field) const {
    if (!master) return false;
    for (Field* f : master->fieldsByNames(masterFieldNames))
        if (f == &field) return true;
    return false;
}

std::vector<Value> Table::masterValues() const {
    std::vector<Value> values;
    // No master, an inactive one or no field names all give an empty range, and so no restriction.
    if (!master || !master->active() || masterFieldNames.isEmpty()) return values;
    for (Field* f : master->fieldsByNames(masterFieldNames))
        values.push_back(f->value());
    return values;
}

std::vector<Value> Table::convertedRange() const {
    std::vector<Value> values = masterValues();
    // Values beyond the index's field count are not converted.
    for (size_t i = 0; i < values.size() && static_cast<int>(i) < indexFieldCount(); ++i)
        values[i] = indexField(static_cast<int>(i)).convert(values[i]);
    return values;
}

void Table::masterChanged() {
    if (!active()) return;
    checkBrowseMode();
    std::vector<Value> values = convertedRange();
    // The same range again does not restart the cursor.
    if (values == keyset->currentRange()) return;
    keyset->setRange(values);
    restart();
}

void Table::initNewRecord() {
    std::vector<Value> values = masterValues();
    // A new detail record starts with the master values in its leading index fields.
    for (size_t i = 0; i < values.size() && static_cast<int>(i) < indexFieldCount(); ++i)
        setNewRecordValue(indexField(static_cast<int>(i)), values[i]);
}

int Table::indexFieldCount() const {
    return static_cast<int>(indexColumns.size());
}

Field& Table::indexField(int position) const {
    // at throws for a position outside the index's columns.
    int column = indexColumns.at(static_cast<size_t>(position));
    for (int i = 0; i < fieldCount(); ++i)
        if (field(i).fieldKind() == fkData &&
            field(i).fieldName().compareCI(columnNames.at(static_cast<size_t>(column))) == 0)
            return field(i);
    fail("Field '" + columnNames.at(static_cast<size_t>(column)) + "' not found");
}

std::unique_ptr<RowSource> Table::openSource() {
    Connection& c = openDatabase().connection();
    checkIdentifier(table);
    std::vector<ColumnDef> defs = c.columns(table);
    // A table with no columns is taken as one that does not exist.
    if (defs.empty()) fail("Table does not exist: " + table);
    for (const ColumnDef& d : defs)
        checkIdentifier(d.name);
    std::vector<IndexDef> indexes = c.indexes(table);
    auto columnOf = [&](const STRING& name) {
        for (size_t i = 0; i < defs.size(); ++i)
            if (defs[i].name.compareCI(name) == 0) return static_cast<int>(i);
        fail("Field '" + name + "' not found");
    };
    std::vector<int> identity;
    for (const IndexDef& ix : indexes)
        if (ix.primary)
            for (const STRING& col : ix.columns)
                identity.push_back(columnOf(col));
    bool rowId = identity.empty();
    // Without a primary key the engine's row id, at index defs.size(), is the identity.
    if (rowId) identity.push_back(static_cast<int>(defs.size()));
    std::vector<int> order;
    if (!index.isEmpty()) {
        const IndexDef* chosen = nullptr;
        STRING physical = physicalIndexName(table, index, defs);
        for (const IndexDef& ix : indexes)
            if (!ix.primary && ix.name.compareCI(index) == 0) chosen = &ix;
        for (const IndexDef& ix : indexes)
            if (!chosen && !ix.primary && ix.name.compareCI(physical) == 0) chosen = &ix;
        if (!chosen) fail("Index does not exist: " + index);
        for (const STRING& col : chosen->columns)
            order.push_back(columnOf(col));
    } else if (!rowId) {
        // Without an index name the primary key gives the order; with the row id the order starts
        // empty and is filled below.
        order = identity;
    }
    // indexColumns keeps only the index's own columns: the key fields a user may set.
    indexColumns = order;
    for (int id : identity)
        if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
    columnNames.clear();
    for (const ColumnDef& d : defs)
        columnNames.push_back(d.name);
    auto source = std::make_unique<Source>(c, table, defs, order, identity, rowId);
    // keyset is a raw pointer to the source, which is handed to the caller; cursorClosed clears
    // it.
    keyset = source.get();
    return source;
}

void Table::sourceReady() {
    keyset->setRange(convertedRange());
}

void Table::cursorClosed() {
    keyset = nullptr;
}

void Table::setKey() {
    enterSetKey();
}

std::vector<Value> Table::keyValues() {
    leaveSetKey();
    std::vector<Value> values;
    for (int i = 0; i < indexFieldCount(); ++i) {
        size_t column = static_cast<size_t>(indexColumns[static_cast<size_t>(i)]);
        // Key values are a prefix: with (a, b, c) and only a and c set, the key is [a].
        if (!keyAssigned[column]) break;
        values.push_back(keyRow.values[column]);
    }
    return values;
}

bool Table::gotoKey() {
    checkKeyMode();
    std::vector<Value> values = keyValues();
    if (values.empty()) return false;
    // When filters are applied in code, up to 256 rows are read instead of 1 for gotoFound.
    return gotoFound(keyset->exact(values, filtersInCode() ? 256 : 1), true);
}

void Table::gotoNearest() {
    checkKeyMode();
    std::vector<Value> values = keyValues();
    // With no key value set, the nearest row is the first one.
    if (values.empty()) {
        gotoFound(keyset->first(1), false);
        return;
    }
    gotoFound(keyset->nearest(values, filtersInCode() ? 256 : 1), false);
}

void Table::checkKeyMode() {
    checkActive();
    if (state() != dsSetKey) fail("Dataset not in set key mode");
}

void Table::setKeyValues(const std::vector<Value>& values) {
    setKey();
    for (size_t i = 0; i < values.size() && static_cast<int>(i) < indexFieldCount(); ++i)
        indexField(static_cast<int>(i)).setValue(values[i]);
}

bool Table::findKey(const std::vector<Value>& values) {
    setKeyValues(values);
    return gotoKey();
}

void Table::findNearest(const std::vector<Value>& values) {
    setKeyValues(values);
    gotoNearest();
}

void Table::emptyTable() {
    if (!active()) {
        // A closed table is emptied with a plain DELETE through the database, without opening a
        // source.
        Connection& c = session().openDatabase(databaseName()).connection();
        c.prepare("DELETE FROM " + std::string(checkIdentifier(table).c_str()))->execute({});
        return;
    }
    checkBrowseMode();
    // The read-only check comes after browse mode is restored.
    if (!canModify()) fail("Cannot modify a read-only dataset");
    keyset->removeAll();
    // The cursor is restarted after removeAll, as the table is then empty.
    restart();
}

void Table::flushBuffers() {
    // A closed table has no keyset, so there is nothing to flush.
    if (active()) keyset->connection().flush();
}

} // namespace vesk::db
