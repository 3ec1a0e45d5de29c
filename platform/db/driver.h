#pragma once
// The small interface between the data-set model and an engine. Statements
// take '?' placeholders; values are bound, never pasted into the text.

#include "platform/db/params.h"
#include "platform/db/types.h"

#include "core/strings.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vesk::db {

// One column of a result.
struct ColumnInfo {
    STRING name;
    FieldType type = ftUnknown;
    // Characters of a string column, 0 when not known.
    int size = 0;
    // The engine declared no type: the type is a guess from the first row.
    bool typeFromValues = false;
};

class Statement {
public:
    virtual ~Statement() = default;
    // Binds the values to the placeholders in order and runs the statement.
    virtual void execute(const std::vector<Value>& params) = 0;
    // Moves to the next row of the result; false after the last.
    virtual bool next() = 0;
    virtual int columnCount() = 0;
    virtual ColumnInfo column(int index) = 0;
    // The current row's value of a column. A date-time type reads stored text as a date-time.
    virtual Value value(int index, FieldType type) = 0;
    virtual int64_t rowsAffected() = 0;
    // Ends the result so that the statement can run again.
    virtual void close() = 0;
};

// A table's column as the catalog reports it.
struct ColumnDef {
    STRING name;
    FieldType type = ftUnknown;
    int size = 0;
    // Logical engine type and subtype, units (length, size or precision) and scale.
    int engineType = 0;
    int engineSubType = 0;
    int units1 = 0;
    int units2 = 0;
    bool notNull = false;
    // Position within the primary key from 1, 0 when not part of it.
    int primaryKeyPosition = 0;
};

struct IndexDef {
    STRING name; // the engine's own name, empty for an unnamed primary key
    bool primary = false;
    bool unique = false;
    bool descending = false;
    std::vector<STRING> columns;
};

struct ForeignKeyDef {
    STRING name;
    STRING table; // the dependent table
    std::vector<STRING> columns;
    STRING referencedTable; // the master
    std::vector<STRING> referencedColumns;
};

class Connection {
public:
    virtual ~Connection() = default;

    virtual std::unique_ptr<Statement> prepare(const std::string& sql) = 0;
    // A prepared statement kept for the connection's life, for statements that are
    // run and closed at once (never left with a pending result).
    Statement& cached(const std::string& sql);
    virtual void startTransaction() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() = 0;
    // Makes every change so far durable.
    virtual void flush() = 0;
    // Readies the connection for a transaction that writes very many rows, or back.
    virtual void setBulkWrite(bool) {}

    // SQL pieces that differ between the engines. Ascending order puts NULL
    // first; text orders and compares by code point on both engines.
    virtual std::string orderTerm(const std::string& column, bool text, bool descending) = 0;
    virtual std::string compareTerm(const std::string& column, bool text) = 0;
    // The engine's own row identity for tables without a primary key.
    virtual std::string rowIdentity() = 0;
    // An insert that gives back the columns of the row it stored: the insert
    // with a RETURNING clause, or the plain insert and a read that follows it.
    struct ReadingInsert {
        std::string insert;
        std::string readBack; // empty when the insert returns the row itself
    };
    virtual ReadingInsert readingInsert(const std::string& insert, const std::string& table,
                                        const std::string& columns) = 0;
    // The rows one statement of appended rows writes.
    virtual int appendBatchRows() = 0;
    // Writes rows into the named columns of a table by the engine's bulk load,
    // where it has one faster than an insert statement: the values row after
    // row, columns.size() to a row. With more rows to follow, the load may stay
    // open and report a refused row later: at the next call, or before any other
    // statement. False when there is none; nothing is written.
    virtual bool copyRows(const std::string&, const std::vector<std::string>&, const std::vector<Value>&,
                          bool) {
        return false;
    }
    // Deletes every row of the tables, given dependents before their masters.
    virtual void emptyTables(const std::vector<STRING>& tables);
    // Drops the tables' secondary indexes inside the open transaction, so that
    // a load of very many rows builds each once at its end instead of keeping
    // it in order row by row; gives the statements that make them again, to
    // run before the commit. None where the engine gains nothing by it.
    virtual std::vector<std::string> setIndexesAside(const std::vector<STRING>&) { return {}; }
    // Replaces this whole database by a copy of the source's pages, in one
    // transaction of this connection; false, with nothing done, unless both are
    // of this engine and can take it (neither in a transaction).
    virtual bool copyPagesFrom(Connection&) { return false; }

    // The catalog; names of engine-internal tables are left out.
    virtual std::vector<STRING> tables() = 0;
    virtual std::vector<ColumnDef> columns(const STRING& table) = 0;
    virtual std::vector<IndexDef> indexes(const STRING& table) = 0;
    virtual std::vector<ForeignKeyDef> foreignKeys() = 0;

    // Told the text of a statement each time cached() hands it out, before it runs.
    std::function<void(const std::string& sql)> onCached;

    // Called when the driver has reconnected after a loss that cost nothing:
    // the statement that found the connection gone then ran as asked.
    std::function<void()> onRestored;

protected:
    // A statement for cached(): it lives as long as the connection.
    virtual std::unique_ptr<Statement> prepareKept(const std::string& sql) { return prepare(sql); }
    // For a driver whose statements need the server link that it ends first.
    void dropCachedStatements() { statements.clear(); }

private:
    std::map<std::string, std::unique_ptr<Statement>> statements;
};

// A till's claim on its database, held until the claim goes. Each driver
// keeps it apart from the open locks, so that it shuts out no other opener.
class TillClaim {
public:
    virtual ~TillClaim() = default;
};

// Whether an open takes the lock that shared openers respect, and whether the
// standard driver may make a missing database file.
enum class OpenLock { shared, exclusive };
enum class MissingFile { refuse, create };
// A read-only connection refuses every statement that would change the
// database, whatever its text: the engine itself says no.
enum class Access { readWrite, readOnly };

// One driver, as an alias's TYPE names it. Every call takes the driver's
// parameters (the alias's, the database's and the login's together).
struct Engine {
    const char* name;
    const char* description;
    // The driver needs a user name and password, so an open asks for a login.
    bool asksLogin;
    // A missing database file that may not be made raises MissingDatabase.
    std::unique_ptr<Connection> (*open)(const ParamList& params, OpenLock lock, MissingFile missing,
                                        Access access);
    // Takes the till's claim; null when a till holds it already.
    std::unique_ptr<TillClaim> (*claim)(const ParamList& params);
    // Whether a till holds the claim now.
    bool (*claimed)(const ParamList& params);
    // Where the database is, as an alias's title shows it.
    STRING (*location)(const ParamList& params);
};

extern const Engine sqliteEngine;
extern const Engine postgresEngine;

// The driver of a TYPE, compared without case; null when there is none.
const Engine* findEngine(const STRING& type);
// The same, raising DatabaseError for an unknown TYPE.
const Engine& engineOf(const STRING& type);

// The file of the standard driver's database in its PATH folder.
STRING sqliteDatabaseFile(const STRING& folder);

} // namespace vesk::db
