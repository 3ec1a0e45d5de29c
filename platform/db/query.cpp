/*
 * Runs SQL text for a data set, turning ":name" markers into positional parameters and choosing
 * how the rows are held. statementChanged rewrites the text into parsedSql plus a placeholder list
 * that points into the named parameters, and boundValues turns that list into one value per "?" in
 * order. openSource picks one of two sources. A Result reads and packs every row for read-only
 * paging in both directions. A Source either streams rows forward or buffers them and, when live,
 * edits them through the one table of a plain SELECT by its primary key. Both wrap the statement
 * in the data set's filter, run it again when the filter changes, and settle column types guessed
 * from values.
 */
#include "platform/db/query.h"

#include "platform/db/catalog.h"
#include "platform/db/errors.h"
#include "platform/db/rowsource.h"
#include "platform/db/rowstore.h"
#include "platform/db/sqltext.h"

#include "core/charset.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_map>

namespace vesk::db {

namespace {

// A parameter name must begin with a letter or underscore, so text such as ":1" or ": x" stays
// literal.
bool nameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool nameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Copies a quoted text or comment starting at i; returns the index after it.
size_t skipQuoted(const std::string& sql, size_t i, std::string& out) {
    const SqlPiece piece = sqlPieceAt(sql, i);
    // At plain code nothing is copied and i comes back unchanged, which is how callers tell code
    // from a quoted piece.
    if (piece.kind == SqlPiece::code) return i;
    out.append(sql, i, piece.end - i);
    return piece.end;
}

// The words of a statement outside quotes, upper-cased, and the punctuation.
std::vector<std::string> words(const std::string& sql) {
    // For select a from s.t where x = 'q' the result is SELECT, A, FROM, S.T, WHERE, X, =, '.
    std::vector<std::string> result;
    for (size_t i = 0; i < sql.size();) {
        std::string ignored;
        size_t j = skipQuoted(sql, i, ignored);
        if (j != i) {
            // A whole quoted text or comment becomes one "'" token, so keywords inside literals
            // never count.
            result.push_back("'");
            i = j;
        } else if (nameChar(sql[i])) {
            // Dots stay inside a word so that a qualified name remains one token.
            while (j < sql.size() && (nameChar(sql[j]) || sql[j] == '.'))
                ++j;
            std::string w = sql.substr(i, j - i);
            for (char& c : w)
                c = asciiUpper(c);
            result.push_back(w);
            i = j;
        } else {
            // Whitespace is dropped; any other character becomes a token of its own.
            if (!std::isspace(static_cast<unsigned char>(sql[i]))) result.push_back(std::string(1, sql[i]));
            ++i;
        }
    }
    return result;
}

// The one table of "SELECT ... FROM table [WHERE ...] [ORDER BY ...]"; empty otherwise.
STRING singleTable(const std::string& sql) {
    std::vector<std::string> w = words(sql);
    // Depth counts open parentheses, so keywords and FROM inside a subquery are passed over by the
    // first checks.
    int depth = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        if (w[i] == "(") ++depth;
        if (w[i] == ")") --depth;
        if (depth == 0 && (w[i] == "DISTINCT" || w[i] == "UNION" || w[i] == "GROUP" || w[i] == "JOIN"))
            return STRING();
        if (depth != 0 || w[i] != "FROM" || i + 1 >= w.size()) continue;
        size_t next = i + 2;
        // The token after the table must end the statement or start WHERE or ORDER: "FROM t, u"
        // yields "," and "FROM t x" yields X, and both are rejected.
        if (next < w.size() && w[next] != "WHERE" && w[next] != "ORDER") return STRING();
        // This scan ignores depth, so a JOIN, GROUP or UNION even inside a later subquery rejects
        // the statement.
        for (size_t k = next; k < w.size(); ++k)
            if (w[k] == "JOIN" || w[k] == "GROUP" || w[k] == "UNION") return STRING();
        STRING table(w[i + 1].c_str());
        return isPlainIdentifier(table) ? table : STRING();
    }
    return STRING();
}

// The kinds of value a column whose type was guessed from its first row holds,
// and the type that keeps every one of them: integers beside reals make a float
// column, numbers beside text a string column, so that no row loses its value.
struct ValueKinds {
    // Each flag turns on once any row in the column holds that kind; nulls set none.
    bool integers = false, reals = false, others = false;
    void see(const Value& v) {
        integers = integers || v.isInteger();
        reals = reals || v.isFloat();
        others = others || (!v.isNull() && !v.isInteger() && !v.isFloat());
    }
    FieldType settle(FieldType guess) const {
        // Examples: integers with text give ftString; text alone keeps the guess; 1 and 2.5 give
        // ftFloat; only nulls keep the guess.
        if (others) return integers || reals ? ftString : guess;
        if (reals) return ftFloat;
        return integers ? ftLargeint : guess;
    }
};

void settleGuessedTypes(std::vector<ColumnInfo>& columns, std::vector<Row>& rows) {
    for (size_t c = 0; c < columns.size(); ++c) {
        // Columns with a declared type are left exactly as the statement reported them.
        if (!columns[c].typeFromValues) continue;
        ValueKinds kinds;
        for (const Row& row : rows)
            kinds.see(row.values[c]);
        columns[c].type = kinds.settle(columns[c].type);
        // After 1 and 2.5 settle to ftFloat, the stored integer 1 is rewritten as 1.0, so the
        // column holds one kind.
        if (columns[c].type != ftFloat) continue;
        for (Row& row : rows)
            if (row.values[c].isInteger())
                row.values[c] = Value(static_cast<double>(row.values[c].integer()));
    }
}

// Runs the query, inside the data set's filter when one is set, and lists its columns.
std::unique_ptr<Statement> runFiltered(Connection& conn, const std::string& sql,
                                       const std::vector<Value>& params, const SqlPredicate& filter,
                                       std::vector<ColumnInfo>& columns) {
    std::string text = sql;
    std::vector<Value> values = params;
    if (!filter.isEmpty()) {
        // The query's own placeholders come first in the text, so its params precede the filter's
        // params in values.
        text = "SELECT * FROM (" + sql + ") q WHERE " + filter.sql;
        values.insert(values.end(), filter.params.begin(), filter.params.end());
    }
    auto statement = conn.prepare(text);
    statement->execute(values);
    // The columns are replaced on every run, because a wrapped statement reports them afresh.
    columns.clear();
    for (int i = 0; i < statement->columnCount(); ++i)
        columns.push_back(statement->column(i));
    return statement;
}

} // namespace

// The rows of one run of the statement. A bidirectional query reads them all
// at once, so that no statement stays pending on the connection.
class Query::Source : public RowSource {
public:
    // The statement runs at construction, so a failing query throws before the source exists.
    Source(Connection& c, std::string sql, std::vector<Value> params, bool oneWay)
        : conn(c), sql(std::move(sql)), params(std::move(params)), oneWay(oneWay) {
        run();
    }

    bool sequential() const override { return true; }

    std::vector<Row> first(int n) override {
        // A first call after any rows were handed out, or after a filter change, restarts the
        // statement from the top.
        if (handed > 0 || stale) run();
        return after(Row(), n);
    }

    // The row argument is ignored; the position is held by the open statement, or by handed in the
    // buffer.
    std::vector<Row> after(const Row&, int n) override {
        std::vector<Row> out;
        if (oneWay) {
            while (static_cast<int>(out.size()) < n && statement && statement->next())
                out.push_back(read());
            // Fewer rows than asked means the statement is exhausted, so it is closed here.
            if (static_cast<int>(out.size()) < n && statement) statement->close();
        } else {
            // Rows are moved out of the buffer, so each buffered row can be handed out once only.
            while (static_cast<int>(out.size()) < n && handed < buffer.size())
                out.push_back(std::move(buffer[handed++]));
        }
        // The buffered branch already advanced handed inside its loop; only streamed rows are
        // counted here.
        handed += oneWay ? out.size() : 0;
        return out;
    }

    std::vector<Row> atOrAfter(const Row&, int) override { return notSupported(); }
    std::vector<Row> before(const Row&, int) override { return notSupported(); }
    std::vector<Row> last(int) override { return notSupported(); }
    std::vector<Row> skipping(const Row*, bool, int64_t, int) override { return notSupported(); }
    // For a streaming source the buffer stays empty, so this is 0.
    int64_t count() override { return static_cast<int64_t>(buffer.size()); }
    int64_t countBefore(const Row&) override { return 0; }
    std::optional<int> compareOrder(const Row&, const Row&) const override { return std::nullopt; }
    bool shows(const Row&) override { notSupported(); }
    bool judgedBy(const std::vector<bool>&) const override { return true; }
    std::vector<Row> matching(const std::vector<int>&, const std::vector<Value>&, int, const Row*) override {
        return notSupported();
    }

    // Without a primary key two rows are never taken for the same record.
    bool sameRecord(const Row& a, const Row& b) const override {
        if (identity.empty()) return false;
        for (int col : identity)
            if (!(a.values[static_cast<size_t>(col)] == b.values[static_cast<size_t>(col)])) return false;
        return true;
    }

    // Makes the rows editable through the one table of the statement.
    void makeLive(const STRING& table) {
        std::vector<ColumnDef> defs = conn.columns(table);
        // Every column of the table's primary index becomes part of identity, by position in the
        // result.
        for (const IndexDef& ix : conn.indexes(table)) {
            if (!ix.primary) continue;
            for (const STRING& col : ix.columns) {
                int at = columnIndex(col);
                // A key column missing from the result leaves baseTable empty, so canModify stays
                // false.
                if (at < 0) return;
                identity.push_back(at);
            }
        }
        if (identity.empty()) return;
        // A result column is writable when a table column of the same name, ignoring case, exists
        // and that name is a plain identifier.
        for (size_t i = 0; i < columnList.size(); ++i)
            for (const ColumnDef& d : defs)
                if (d.name.compareCI(columnList[i].name) == 0 && isPlainIdentifier(d.name))
                    writable.push_back(i);
        baseTable = table.c_str();
    }

    bool canModify() const override { return !baseTable.empty(); }

    void insert(Row& row, const std::vector<bool>& assigned) override {
        std::string names, marks;
        std::vector<Value> values;
        for (size_t i : writable) {
            if (!assigned[i]) continue;
            names += (names.empty() ? "" : ", ") + std::string(columnList[i].name.c_str());
            marks += marks.empty() ? "?" : ", ?";
            values.push_back(row.values[i]);
        }
        // With no assigned column the insert relies on the table's defaults.
        write("INSERT INTO " + baseTable +
                  (names.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + marks + ")"),
              values, row);
    }

    void update(const Row& old, Row& row, const std::vector<bool>& assigned) override {
        std::string sets;
        std::vector<Value> values;
        for (size_t i : writable) {
            if (!assigned[i]) continue;
            sets += (sets.empty() ? "" : ", ") + std::string(columnList[i].name.c_str()) + " = ?";
            values.push_back(row.values[i]);
        }
        // When nothing was assigned, no statement runs and the row keeps its values.
        if (sets.empty()) return;
        // identityCondition appends the key values after the SET values, matching the order of the
        // "?" marks.
        std::string where = identityCondition(old, values);
        // No returned row means no row matched the old key, so the record is reported as deleted.
        if (!write("UPDATE " + baseTable + " SET " + sets + " WHERE " + where, values, row))
            throw DatabaseError("Record/Key deleted.");
    }

    void remove(const Row& row) override {
        std::vector<Value> values;
        std::string where = identityCondition(row, values);
        auto s = conn.prepare("DELETE FROM " + baseTable + " WHERE " + where);
        s->execute(values);
        // Zero affected rows means the key no longer matches any record.
        if (s->rowsAffected() == 0) throw DatabaseError("Record/Key deleted.");
    }

    void setFilter(const SqlPredicate& predicate) override {
        // Equal text with no parameters on either side cannot change the result, so no rerun is
        // scheduled.
        if (predicate.sql == filter.sql && predicate.params.empty() && filter.params.empty()) return;
        filter = predicate;
        stale = true;
    }

private:
    [[noreturn]] std::vector<Row> notSupported() {
        throw DatabaseError("Operation not supported on a query");
    }

    // A statement that fails leaves the rows read before.
    void run() {
        // stale and the buffer are reset only after runFiltered succeeds, so a failure keeps the
        // old rows and the stale flag.
        statement = runFiltered(conn, sql, params, filter, columnList);
        stale = false;
        handed = 0;
        buffer.clear();
        // A streaming source leaves the statement open for after to read.
        if (oneWay) return;
        while (statement->next())
            buffer.push_back(read());
        statement->close();
        // Types are settled only once all rows are buffered, since any later row can widen a
        // guessed type.
        settleGuessedTypes(columnList, buffer);
    }

    Row read() {
        Row r;
        r.values.reserve(columnList.size());
        for (size_t i = 0; i < columnList.size(); ++i)
            r.values.push_back(statement->value(static_cast<int>(i), columnList[i].type));
        return r;
    }

    // Yields "a = ? AND b = ?" for a two-column key, appending the row's key values to values.
    std::string identityCondition(const Row& row, std::vector<Value>& values) const {
        std::string cond;
        for (int col : identity) {
            cond += (cond.empty() ? "" : " AND ") +
                    std::string(columnList[static_cast<size_t>(col)].name.c_str()) + " = ?";
            values.push_back(row.values[static_cast<size_t>(col)]);
        }
        return cond;
    }

    // Runs an insert or update; the row takes the values the table now holds.
    bool write(const std::string& head, const std::vector<Value>& values, Row& row) {
        std::string list;
        for (size_t i : writable)
            list += (list.empty() ? "" : ", ") + std::string(columnList[i].name.c_str());
        // RETURNING lists the writable columns in writable's order, so result column k maps to
        // writable[k].
        auto s = conn.prepare(head + " RETURNING " + list);
        s->execute(values);
        bool found = s->next();
        if (found)
            for (size_t k = 0; k < writable.size(); ++k)
                row.values[writable[k]] = s->value(static_cast<int>(k), columnList[writable[k]].type);
        // Any further rows are drained before closing the statement.
        while (s->next()) {
        }
        s->close();
        return found;
    }

    Connection& conn;
    std::string sql;
    std::vector<Value> params;
    bool oneWay;
    SqlPredicate filter;
    bool stale = false;
    std::unique_ptr<Statement> statement;
    std::vector<Row> buffer;
    size_t handed = 0;
    std::string baseTable;
    std::vector<int> identity;
    std::vector<size_t> writable;
};

// The whole result of a query that nobody edits, read when it opens (so that no
// statement stays pending on the connection) and kept packed; the data set
// reads it in windows and pages by row number, as it reads a table.
class Query::Result : public RowSource {
public:
    // Reads every row at construction, so the statement is closed before the result is used.
    Result(Connection& c, std::string sql, std::vector<Value> params)
        : conn(c), sql(std::move(sql)), params(std::move(params)) {
        run();
    }

    // Runs the statement up to its first row only; readRows reads the rest.
    struct Started {};
    // The tag selects the constructor that only starts the statement; readRows must follow before
    // paging.
    Result(Connection& c, std::string sql, std::vector<Value> params, Started)
        : conn(c), sql(std::move(sql)), params(std::move(params)) {
        start();
    }

    // Reads the rows of the started statement into the result, handing each to
    // the reader; when a guessed column type settles otherwise than the rows
    // were handed with, they are all handed again with the settled types.
    void readRows(RowReader& reader) {
        reader.begin(columnList);
        // A copy of the types as announced to the reader, to compare with the settled ones.
        const std::vector<ColumnInfo> handed = columnList;
        readAll(&reader);
        const bool settledOtherwise =
            std::mismatch(handed.begin(), handed.end(), columnList.begin(), [](const auto& a, const auto& b) {
                return a.type == b.type;
            }).first != handed.end();
        if (!settledOtherwise) return;
        // The reader starts over and receives every stored row again, now with the settled types.
        reader.begin(columnList);
        for (int64_t i = 0; i < store.size(); ++i)
            reader.row(store.values(i));
    }

    bool sequential() const override { return false; }

    std::vector<Row> first(int n) override { return range(0, n); }
    // Rows are addressed by place, their position in the store, so a page continues at place + 1.
    std::vector<Row> after(const Row& row, int n) override { return range(row.place + 1, n); }
    std::vector<Row> atOrAfter(const Row& row, int n) override { return range(row.place, n); }
    std::vector<Row> before(const Row& row, int n) override {
        // With place 10 and n 4 this gives rows 6 to 9; with place 2 it gives rows 0 and 1 only.
        const int64_t end = std::min(row.place, size());
        return range(std::max<int64_t>(0, end - n), static_cast<int>(std::min<int64_t>(n, end)));
    }
    std::vector<Row> last(int n) override {
        Row end;
        end.place = size();
        return before(end, n);
    }
    std::vector<Row> skipping(const Row* from, bool backwards, int64_t skip, int n) override {
        // Forward from place 10 with skip 3 starts at 14; with no row it starts at skip.
        if (!backwards) return range((from ? from->place + 1 : 0) + skip, n);
        Row end;
        // Backward from place 10 with skip 3 and n 2 ends before 7, giving rows 5 and 6.
        end.place = (from ? from->place : size()) - skip;
        return before(end, n);
    }
    int64_t count() override { return size(); }
    int64_t countBefore(const Row& row) override { return std::min(row.place, size()); }
    std::optional<int> compareOrder(const Row& a, const Row& b) const override {
        return a.place < b.place ? -1 : a.place > b.place ? 1 : 0;
    }
    bool shows(const Row&) override { return true; }
    // Returning false tells the data set the rows were not chosen by those columns.
    bool judgedBy(const std::vector<bool>&) const override { return false; }

    // Equal rows are found through an index of the columns' values, made once.
    std::vector<Row> matching(const std::vector<int>& columns, const std::vector<Value>& values, int n,
                              const Row* after) override {
        fresh();
        Row probe;
        // The probe holds the sought values only in the searched columns, so keyOf sees them where
        // a stored row holds them.
        probe.values.assign(columnList.size(), Value());
        for (size_t i = 0; i < columns.size(); ++i)
            probe.values[static_cast<size_t>(columns[i])] = i < values.size() ? values[i] : Value();
        const auto& index = indexOf(columns);
        const auto found = index.find(DataSet::keyOf(probe, columns));
        std::vector<Row> out;
        if (found == index.end()) return out;
        const std::vector<int64_t>& places = found->second;
        // Places are stored in ascending order, so upper_bound finds the first match after the
        // given row, or from the start when there is none.
        auto it = std::upper_bound(places.begin(), places.end(), after ? after->place : -1);
        for (; it != places.end() && static_cast<int>(out.size()) < n; ++it)
            out.push_back(row(*it));
        return out;
    }

    bool sameRecord(const Row& a, const Row& b) const override { return a.place >= 0 && a.place == b.place; }
    bool canModify() const override { return false; }
    void insert(Row&, const std::vector<bool>&) override { notSupported(); }
    void update(const Row&, Row&, const std::vector<bool>&) override { notSupported(); }
    void remove(const Row&) override { notSupported(); }

    void reread() override { run(); }

    void setFilter(const SqlPredicate& predicate) override {
        if (predicate.sql == filter.sql && predicate.params.empty() && filter.params.empty()) return;
        filter = predicate;
        stale = true;
    }

private:
    [[noreturn]] static void notSupported() { throw DatabaseError("Operation not supported on a query"); }

    // Every count and page goes through fresh, so a changed filter takes effect at the next read.
    int64_t size() {
        fresh();
        return store.size();
    }

    // Runs the statement again after the filter changed.
    void fresh() {
        if (stale) run();
    }

    std::vector<Row> range(int64_t from, int n) {
        std::vector<Row> out;
        // A negative start is clamped to 0, and reading stops at the end of the store.
        for (int64_t i = std::max<int64_t>(from, 0); i < size() && static_cast<int>(out.size()) < n; ++i)
            out.push_back(row(i));
        return out;
    }

    Row row(int64_t place) const {
        Row r;
        r.values = store.values(place);
        r.place = place;
        return r;
    }

    const std::unordered_map<std::string, std::vector<int64_t>>& indexOf(const std::vector<int>& columns) {
        // The index for a column list is built on its first use; start clears all of them when the
        // rows change.
        auto [index, made] = indexes.try_emplace(columns);
        if (made)
            for (int64_t i = 0; i < store.size(); ++i)
                index->second[DataSet::keyOf(row(i), columns)].push_back(i);
        return index->second;
    }

    void run() {
        start();
        readAll(nullptr);
    }

    // A statement that fails leaves the rows read before.
    void start() {
        statement = runFiltered(conn, sql, params, filter, columnList);
        stale = false;
        // The store and indexes are emptied only after runFiltered succeeds.
        store.clear();
        indexes.clear();
    }

    void readAll(RowReader* reader) {
        std::vector<ValueKinds> kinds(columnList.size());
        std::vector<Value> row(columnList.size());
        while (statement->next()) {
            for (size_t i = 0; i < columnList.size(); ++i) {
                row[i] = statement->value(static_cast<int>(i), columnList[i].type);
                kinds[i].see(row[i]);
            }
            // The row buffer is reused; append and the reader get its current values for each row.
            store.append(row);
            if (reader) reader->row(row);
        }
        statement->close();
        // The statement is released once read, so none stays pending on the connection.
        statement.reset();
        for (size_t c = 0; c < columnList.size(); ++c) {
            if (!columnList[c].typeFromValues) continue;
            columnList[c].type = kinds[c].settle(columnList[c].type);
            // The store rewrites the column's integers as floats, as settleGuessedTypes does for
            // Source.
            if (columnList[c].type == ftFloat) store.readAsFloat(c);
        }
    }

    Connection& conn;
    std::string sql;
    std::vector<Value> params;
    SqlPredicate filter;
    bool stale = false;
    std::unique_ptr<Statement> statement;
    RowStore store;
    // Keyed by the list of column positions; each maps a value key to the places holding it.
    std::map<std::vector<int>, std::unordered_map<std::string, std::vector<int64_t>>> indexes;
};

Query::Query(Session& session) : DataSet(session) {}

Query::~Query() = default;

void Query::setSQL(const STRING& text) {
    // Text is split on "\n" with a trailing "\r" dropped, so "a\r\nb" gives lines "a" and "b";
    // empty text gives one empty line.
    lines = ArrayOfStrings();
    STRING rest = text;
    for (;;) {
        int at = rest.searchChar('\n');
        STRING line = at < 0 ? rest : rest.leftString(at);
        line.stripTrailingChar('\r');
        lines[lines.size()] = line;
        if (at < 0) break;
        rest = rest.rightString(static_cast<int>(rest.strlen()) - at - 1);
    }
    // Any change to the lines closes the data set and reparses the statement.
    statementChanged();
}

void Query::addSQL(const STRING& line) {
    lines[lines.size()] = line;
    statementChanged();
}

void Query::clearSQL() {
    lines = ArrayOfStrings();
    statementChanged();
}

// Lines are joined with "\n" only, so any "\r" removed by setSQL does not return.
STRING Query::sqlText() const {
    STRING text;
    for (unsigned i = 0; i < lines.size(); ++i) {
        if (i) text += "\n";
        text += lines[i];
    }
    return text;
}

// ":name" outside quotes and comments becomes "?"; "::" (a cast) stays.
void Query::statementChanged() {
    // An open source or an ahead result would still hold the old statement, so both are discarded
    // first.
    close();
    ahead.reset();
    std::string sql = textToEngine(sqlText());
    // The previous parameters are kept aside so that ones whose names survive can be carried over.
    std::vector<std::unique_ptr<Param>> old = std::move(parameters);
    parameters.clear();
    placeholders.clear();
    parsedSql.clear();
    for (size_t i = 0; i < sql.size();) {
        // Quoted text and comments are copied verbatim, so ":x" inside a literal is not a
        // parameter.
        size_t j = skipQuoted(sql, i, parsedSql);
        if (j != i) {
            i = j;
            continue;
        }
        // "::" is copied whole, so the name after a cast is never read as a parameter.
        if (sql[i] == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
            parsedSql += "::";
            i += 2;
            continue;
        }
        if (sql[i] != ':' || i + 1 >= sql.size() || !nameStart(sql[i + 1])) {
            parsedSql += sql[i++];
            continue;
        }
        j = i + 1;
        while (j < sql.size() && nameChar(sql[j]))
            ++j;
        STRING name(sql.substr(i + 1, j - i - 1).c_str());
        int index = -1;
        for (size_t k = 0; k < parameters.size(); ++k)
            if (parameters[k]->name().compareCI(name) == 0) index = static_cast<int>(k);
        if (index < 0) {
            index = static_cast<int>(parameters.size());
            auto fresh = std::make_unique<Param>(name);
            // A parameter whose name survives the edit keeps its old object; moved-from slots are
            // null and skipped.
            for (auto& p : old)
                if (p && p->name().compareCI(name) == 0) fresh = std::move(p);
            parameters.push_back(std::move(fresh));
        }
        // A name used twice, as in "a = :x OR b = :x", gives two "?" that both point to one
        // parameter.
        placeholders.push_back(index);
        parsedSql += '?';
        i = j;
    }
}

Param& Query::paramByName(const STRING& name) {
    for (auto& p : parameters)
        if (p->name().compareCI(name) == 0) return *p;
    fail("Parameter '" + name + "' not found");
}

// Yields one value per "?" in text order, so with placeholders 0, 0 the same value appears twice.
std::vector<Value> Query::boundValues() const {
    std::vector<Value> values;
    for (int index : placeholders) {
        const Param& p = *parameters[static_cast<size_t>(index)];
        if (!p.bound()) fail("No value for parameter '" + p.name() + "'");
        values.push_back(p.value());
    }
    return values;
}

// Starts the statement with the current values without opening the data set; readAhead must read
// its rows before openSource uses them.
void Query::startAhead() {
    checkInactive();
    ahead.reset();
    aheadRead = false;
    ahead =
        std::make_unique<Result>(openDatabase().connection(), parsedSql, boundValues(), Result::Started{});
}

void Query::readAhead(RowReader& reader) {
    // Rows can be read ahead once per started statement.
    if (!ahead || aheadRead) fail("The query was not started ahead");
    ahead->readRows(reader);
    aheadRead = true;
}

std::unique_ptr<RowSource> Query::openSource() {
    // ahead is always taken; if its rows were not yet read, the started statement is dropped and a
    // fresh source is opened.
    std::unique_ptr<Result> read = std::move(ahead);
    if (read && aheadRead) return read;
    std::vector<Value> values = boundValues();
    Connection& c = openDatabase().connection();
    // A read-only bidirectional query is packed in a Result; streaming or live queries get a
    // Source.
    if (!live && !oneWay) return std::make_unique<Result>(c, parsedSql, values);
    auto source = std::make_unique<Source>(c, parsedSql, values, oneWay);
    // A streaming source is never made editable, even when live is set.
    if (live && !oneWay) {
        STRING table = singleTable(parsedSql);
        if (!table.isEmpty()) source->makeLive(table);
    }
    return source;
}

// Runs the statement once, reading and ignoring any rows, and returns the affected row count.
int Query::execSQL() {
    std::vector<Value> values = boundValues();
    Database& database = session().openDatabase(databaseName());
    auto s = database.connection().prepare(parsedSql);
    s->execute(values);
    while (s->next()) {
    }
    affected = static_cast<int>(s->rowsAffected());
    s->close();
    // The database is told which data set changed it after the statement is closed.
    database.changedBy(this);
    return affected;
}

void Query::setUniDirectional(bool on) {
    checkInactive();
    // The mode is read only in openSource, so it affects the next source opened.
    oneWay = on;
}

void Query::setRequestLive(bool on) {
    checkInactive();
    live = on;
}

bool Query::canModify() const {
    // Only an open data set can report a writable source.
    return active() && source().canModify();
}

} // namespace vesk::db
