// The standard driver: one SQLite file in the alias's PATH folder, in WAL mode
// with synchronous=FULL (every commit is durable) and foreign keys on.

#include "platform/db/coltypes.h"
#include "platform/db/datetext.h"
#include "platform/db/driver.h"
#include "platform/db/errors.h"

#include "core/charset.h"
#include "core/files.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

namespace vesk::db {

namespace {

[[noreturn]] void engineError(sqlite3* db, int rc) {
    throw EngineError(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), sqlite3_errstr(rc));
}

bool isDateType(FieldType t) {
    return t == ftDate || t == ftTime || t == ftDateTime;
}

bool looksLikeTimestamp(const unsigned char* t, int n) {
    return n >= 10 && std::isdigit(t[0]) && std::isdigit(t[3]) && t[4] == '-' && t[7] == '-';
}

sqlite3_stmt* prepareStatement(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &stmt, nullptr);
    if (rc != SQLITE_OK) engineError(db, rc);
    // Text of white space or comments only prepares to no statement.
    if (!stmt) throw EngineError("The SQL statement is empty");
    return stmt;
}

// Queries that are done with, kept by their text for the next run of the same
// text: preparing costs more than running most of them. Only queries, so that
// a statement that acts when it is prepared (some pragmas) acts every time.
class StatementPool {
public:
    explicit StatementPool(sqlite3* db) : db(db) {}
    StatementPool(const StatementPool&) = delete;
    StatementPool& operator=(const StatementPool&) = delete;
    ~StatementPool() {
        for (auto& entry : idle)
            sqlite3_finalize(entry.second);
    }

    static bool keeps(const std::string& sql) {
        size_t start = sql.find_first_not_of(" \t\r\n");
        return start != std::string::npos && sql.size() - start > 6 &&
               strncasecmp(sql.c_str() + start, "select", 6) == 0 &&
               std::isspace(static_cast<unsigned char>(sql[start + 6]));
    }

    sqlite3_stmt* take(const std::string& sql) {
        auto it = idle.find(sql);
        if (it == idle.end()) return prepareStatement(db, sql);
        sqlite3_stmt* stmt = it->second;
        idle.erase(it);
        return stmt;
    }

    void giveBack(const std::string& sql, sqlite3_stmt* stmt) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (idle.size() >= maxIdle) {
            sqlite3_finalize(idle.begin()->second);
            idle.erase(idle.begin());
        }
        idle.emplace(sql, stmt);
    }

private:
    static constexpr size_t maxIdle = 64;
    sqlite3* db;
    std::multimap<std::string, sqlite3_stmt*> idle;
};

class SqliteStatement : public Statement {
public:
    SqliteStatement(sqlite3* db, const std::string& sql) : db(db), stmt(prepareStatement(db, sql)) {}
    SqliteStatement(sqlite3* db, const std::string& sql, std::shared_ptr<StatementPool> pool)
        : db(db), stmt(pool->take(sql)), pool(std::move(pool)), sql(sql) {}
    ~SqliteStatement() override {
        if (pool)
            pool->giveBack(sql, stmt);
        else
            sqlite3_finalize(stmt);
    }

    void execute(const std::vector<Value>& params) override {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        for (size_t i = 0; i < params.size(); ++i)
            bind(static_cast<int>(i) + 1, params[i]);
        pending = done = false;
        step();
        pending = !done;
        changes = done ? sqlite3_changes64(db) : 0;
    }

    bool next() override {
        if (pending) {
            pending = false;
            return true;
        }
        if (done) return false;
        step();
        if (done) changes = sqlite3_changes64(db);
        return !done;
    }

    int columnCount() override { return sqlite3_column_count(stmt); }

    ColumnInfo column(int index) override {
        ColumnInfo info;
        info.name =
            textFromEngine(sqlite3_column_name(stmt, index), std::strlen(sqlite3_column_name(stmt, index)));
        if (const char* declared = sqlite3_column_decltype(stmt, index)) {
            ColumnDef def;
            describeDeclaredType(declared, def);
            info.type = def.type;
            info.size = def.size;
            return info;
        }
        info.type = ftString;
        info.typeFromValues = true;
        if (!pending) return info;
        switch (sqlite3_column_type(stmt, index)) {
        case SQLITE_INTEGER:
            info.type = ftLargeint;
            break;
        case SQLITE_FLOAT:
            info.type = ftFloat;
            break;
        case SQLITE_BLOB:
            info.type = ftBlob;
            break;
        case SQLITE_TEXT: {
            double days = 0;
            auto text = sqlite3_column_text(stmt, index);
            int n = sqlite3_column_bytes(stmt, index);
            if (looksLikeTimestamp(text, n) && parseIsoText(reinterpret_cast<const char*>(text), n, days))
                info.type = ftDateTime;
            break;
        }
        default:
            break;
        }
        return info;
    }

    // Through the column's value object, which a connection without SQLite's
    // mutexes may read directly: each column call looks the column up again.
    Value value(int index, FieldType type) override {
        sqlite3_value* column = sqlite3_column_value(stmt, index);
        switch (sqlite3_value_type(column)) {
        case SQLITE_INTEGER:
            if (isDateType(type)) return Value(DayCount{static_cast<double>(sqlite3_value_int64(column))});
            return Value(static_cast<int64_t>(sqlite3_value_int64(column)));
        case SQLITE_FLOAT:
            if (isDateType(type)) return Value(DayCount{sqlite3_value_double(column)});
            return Value(sqlite3_value_double(column));
        case SQLITE_TEXT: {
            auto text = reinterpret_cast<const char*>(sqlite3_value_text(column));
            auto n = static_cast<size_t>(sqlite3_value_bytes(column));
            double days = 0;
            if (isDateType(type) && parseIsoText(text, n, days)) return Value(DayCount{days});
            return Value(textFromEngine(text, n));
        }
        case SQLITE_BLOB: {
            auto bytes = static_cast<const char*>(sqlite3_value_blob(column));
            auto n = static_cast<size_t>(sqlite3_value_bytes(column));
            if (type == ftString || type == ftMemo) return Value(textFromEngine(bytes, strnlen(bytes, n)));
            return Value::blob(std::string(bytes, n));
        }
        default:
            return Value();
        }
    }

    int64_t rowsAffected() override { return changes; }

    void close() override {
        sqlite3_reset(stmt);
        pending = false;
        done = true;
    }

private:
    void step() {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) return;
        done = true;
        if (rc != SQLITE_DONE) {
            sqlite3_reset(stmt);
            engineError(db, rc);
        }
    }

    void bind(int at, const Value& v) {
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, at);
        } else if (v.isInteger()) {
            rc = sqlite3_bind_int64(stmt, at, v.integer());
        } else if (v.isFloat()) {
            rc = sqlite3_bind_double(stmt, at, v.real());
        } else if (v.isDateOnly()) {
            std::string text = isoDateText(v.dayCount());
            rc = sqlite3_bind_text(stmt, at, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else if (v.isDateTime()) {
            char text[isoTextRoom];
            rc = sqlite3_bind_text(stmt, at, text, static_cast<int>(writeIsoText(v.dayCount(), text)),
                                   SQLITE_TRANSIENT);
        } else if (v.isText() && inEngineForm(v.text())) {
            rc = sqlite3_bind_text(stmt, at, v.text().c_str(), static_cast<int>(v.text().strlen()),
                                   SQLITE_TRANSIENT);
        } else if (v.isText()) {
            std::string text = textToEngine(v.text());
            rc = sqlite3_bind_text(stmt, at, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_blob(stmt, at, v.bytes().data(), static_cast<int>(v.bytes().size()),
                                   SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) engineError(db, rc);
    }

    sqlite3* db;
    sqlite3_stmt* stmt;
    std::shared_ptr<StatementPool> pool;
    std::string sql;
    bool pending = false;
    bool done = true;
    int64_t changes = 0;
};

// Opens the lock file, making it with the access of the database file beside
// it, so every user who may write the database may take the lock.
// An existing lock file, opened without blocking: anything but a regular file
// (a FIFO, a device) is refused, -1 with errno EINVAL.
int openExistingLockFile(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))) return fd;
    ::close(fd);
    errno = EINVAL;
    return -1;
}

int openLockFile(const STRING& path, const STRING& database) {
    const std::string name = systemName(path).c_str();
    int fd = openExistingLockFile(name);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EEXIST) return openExistingLockFile(name);
    struct stat st {};
    if (fd >= 0 && ::stat(systemName(database).c_str(), &st) == 0) {
        (void)!fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        fchmod(fd, st.st_mode & 0666);
    }
    return fd;
}

// A lock file beside the database, opened and locked with flock's operation:
// its descriptor, or -1 when another holder's lock conflicts.
int lockedFile(const STRING& path, int operation, const STRING& database) {
    int fd = openLockFile(path, database);
    if (fd < 0) throw OpenWriteError(path);
    if (flock(fd, operation | LOCK_NB) == 0) return fd;
    const int cause = errno;
    ::close(fd);
    if (cause == EWOULDBLOCK) return -1;
    throw OpenWriteError(path, cause);
}

// The open lock: shared for every opener, exclusive for one.
class LockFile {
public:
    LockFile(const STRING& database, bool exclusive)
        : fd(lockedFile(database + ".lock", exclusive ? LOCK_EX : LOCK_SH, database)) {
        if (fd < 0)
            throw LockError(exclusive ? "The database is in use and cannot be opened exclusively"
                                      : "The database is opened exclusively by another program");
    }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile() { ::close(fd); }

private:
    int fd = -1;
};

// The till's claim: an exclusive lock on a file of its own, which the kernel
// drops with the process however it ends.
class SqliteTillClaim : public TillClaim {
public:
    explicit SqliteTillClaim(int fd) : fd(fd) {}
    SqliteTillClaim(const SqliteTillClaim&) = delete;
    SqliteTillClaim& operator=(const SqliteTillClaim&) = delete;
    ~SqliteTillClaim() override { ::close(fd); }

private:
    int fd;
};

std::string upper(const STRING& s) {
    std::string t = s.c_str();
    for (char& c : t)
        c = asciiUpper(c);
    return t;
}

// Names of "CONSTRAINT name FOREIGN KEY (columns)" in a CREATE TABLE text, by
// their upper-case column list.
std::map<std::string, STRING> foreignKeyNames(const std::string& sql) {
    std::vector<std::string> tokens;
    for (size_t i = 0; i < sql.size();) {
        unsigned char c = static_cast<unsigned char>(sql[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (std::isalnum(c) || c == '_') {
            size_t j = i;
            while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_'))
                ++j;
            tokens.push_back(sql.substr(i, j - i));
            i = j;
        } else if (c == '"' || c == '`' || c == '[') {
            char close = c == '[' ? ']' : static_cast<char>(c);
            size_t j = sql.find(close, i + 1);
            if (j == std::string::npos) j = sql.size();
            tokens.push_back(sql.substr(i + 1, j - i - 1));
            i = j + 1;
        } else {
            tokens.push_back(std::string(1, static_cast<char>(c)));
            ++i;
        }
    }
    std::map<std::string, STRING> names;
    auto is = [&](size_t k, const char* word) {
        return k < tokens.size() && upper(STRING(tokens[k].c_str())) == word;
    };
    for (size_t k = 0; k + 4 < tokens.size(); ++k) {
        if (!is(k, "CONSTRAINT") || !is(k + 2, "FOREIGN") || !is(k + 3, "KEY") || tokens[k + 4] != "(")
            continue;
        std::string columns;
        size_t m = k + 5;
        for (; m < tokens.size() && tokens[m] != ")"; ++m)
            if (tokens[m] != ",") columns += upper(STRING(tokens[m].c_str())) + ",";
        names[columns] = STRING(tokens[k + 1].c_str());
    }
    return names;
}

// Pragmas that only read, with or without a table's or an index's name.
bool readingPragma(const char* name) {
    static const char* const reading[] = {
        "table_info",     "table_xinfo",      "table_list",     "index_list",    "index_info",
        "index_xinfo",    "foreign_key_list", "collation_list", "database_list", "function_list",
        "pragma_list",    "schema_version",   "data_version",   "page_count",    "page_size",
        "freelist_count", "encoding",         "foreign_keys",   "journal_mode"};
    for (const char* pragma : reading)
        if (strcasecmp(name, pragma) == 0) return true;
    return false;
}

// A read-only connection's guard beside query_only, which a statement could
// turn off and which lets ATTACH make files (VACUUM INTO attaches too): no
// ATTACH or DETACH, and only the pragmas that read; a setting pragma takes a
// value, so a reading pragma may have an argument only when it is a name.
int readOnlyAuthorizer(void*, int action, const char* first, const char* second, const char*, const char*) {
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        return SQLITE_DENY;
    case SQLITE_PRAGMA: {
        if (!readingPragma(first)) return SQLITE_DENY;
        const bool takesName = strncasecmp(first, "table_", 6) == 0 || strncasecmp(first, "index_", 6) == 0 ||
                               strcasecmp(first, "foreign_key_list") == 0;
        return second == nullptr || takesName ? SQLITE_OK : SQLITE_DENY;
    }
    default:
        return SQLITE_OK;
    }
}

class SqliteConnection : public Connection {
public:
    SqliteConnection(const STRING& file, bool exclusive, bool create, bool readOnly) : lock(file, exclusive) {
        // A connection is used by one thread at a time: SQLite's own mutexes would only cost.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        int rc = sqlite3_open_v2(systemName(file).c_str(), &db, flags, nullptr);
        if (rc != SQLITE_OK) {
            EngineError error(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), sqlite3_errstr(rc));
            sqlite3_close(db);
            throw error;
        }
        sqlite3_busy_timeout(db, 5000);
        // A reader leaves the file's journal mode as it finds it.
        if (!readOnly) run("PRAGMA journal_mode=WAL");
        run("PRAGMA synchronous=FULL");
        run("PRAGMA foreign_keys=ON");
        if (readOnly) {
            run("PRAGMA query_only=1");
            sqlite3_set_authorizer(db, readOnlyAuthorizer, nullptr);
        }
        pool = std::make_shared<StatementPool>(db);
    }
    ~SqliteConnection() override { sqlite3_close_v2(db); }

    std::unique_ptr<Statement> prepare(const std::string& sql) override {
        if (StatementPool::keeps(sql)) return std::make_unique<SqliteStatement>(db, sql, pool);
        return std::make_unique<SqliteStatement>(db, sql);
    }

    void startTransaction() override { run("BEGIN"); }
    void commit() override { run("COMMIT"); }
    void rollback() override { run("ROLLBACK"); }
    bool inTransaction() override { return sqlite3_get_autocommit(db) == 0; }
    // A cache that holds a long transaction's changed pages, so that they are not
    // spilled to the log and read back before the commit; SQLite's default otherwise.
    // The index builds at the end of a copy sort in as much memory again.
    void setBulkWrite(bool on) override { run(on ? "PRAGMA cache_size=-32768" : "PRAGMA cache_size=-2000"); }
    void flush() override {
        if (inTransaction()) sqlite3_db_cacheflush(db);
    }
    // An index in random key order (a line's article, a sale's member) outgrows
    // the cache as rows are added; sorted once at the end it is written in order.
    // Indexes that stand for a key or a unique constraint have no text and stay.
    std::vector<std::string> setIndexesAside(const std::vector<STRING>& tables) override {
        std::vector<std::string> names;
        std::vector<std::string> rebuild;
        SqliteStatement list(db,
                             "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                             "AND tbl_name = ? COLLATE NOCASE ORDER BY name");
        for (const STRING& table : tables) {
            list.execute({Value(table)});
            while (list.next()) {
                names.push_back(textToEngine(list.value(0, ftString).text()));
                rebuild.push_back(textToEngine(list.value(1, ftString).text()));
            }
            list.close();
        }
        for (const std::string& name : names)
            run(("DROP INDEX " + quotedName(name)).c_str());
        return rebuild;
    }

    // The backup API writes every page in one write transaction of this
    // connection: a crash before its commit leaves the database as it was. In
    // WAL mode the page size cannot change, so both must have the same.
    bool copyPagesFrom(Connection& other) override {
        auto* source = dynamic_cast<SqliteConnection*>(&other);
        if (!source || source == this || inTransaction() || source->inTransaction() ||
            pageSize() != source->pageSize())
            return false;
        sqlite3_backup* backup = sqlite3_backup_init(db, "main", source->db, "main");
        if (!backup) throw EngineError(sqlite3_errmsg(db), sqlite3_errstr(sqlite3_errcode(db)));
        const int stepped = sqlite3_backup_step(backup, -1);
        const int finished = sqlite3_backup_finish(backup);
        if (stepped != SQLITE_DONE) throw EngineError(sqlite3_errstr(stepped), sqlite3_errstr(stepped));
        if (finished != SQLITE_OK) throw EngineError(sqlite3_errmsg(db), sqlite3_errstr(finished));
        return true;
    }

    std::string orderTerm(const std::string& column, bool, bool descending) override {
        return descending ? column + " DESC" : column;
    }
    std::string compareTerm(const std::string& column, bool) override { return column; }
    std::string rowIdentity() override { return "rowid"; }
    // RETURNING keeps its rows in a temporary table made for every run, which
    // costs more than the insert; the new row is read by its row id instead.
    ReadingInsert readingInsert(const std::string& insert, const std::string& table,
                                const std::string& columns) override {
        return {insert, "SELECT " + columns + " FROM " + table + " WHERE rowid = last_insert_rowid()"};
    }
    // A list of rows in one statement spares each row the statement's start and end.
    int appendBatchRows() override { return 1000; }

    std::vector<STRING> tables() override {
        std::vector<STRING> result;
        SqliteStatement s(
            db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                "ESCAPE '\\' ORDER BY name");
        s.execute({});
        while (s.next())
            result.push_back(s.value(0, ftString).text());
        return result;
    }

    // Tables are described once per schema version.
    std::vector<ColumnDef> columns(const STRING& table) override {
        checkSchemaVersion();
        auto [it, fresh] = columnCache.try_emplace(upper(table));
        if (fresh) it->second = readColumns(table);
        return it->second;
    }

    std::vector<IndexDef> indexes(const STRING& table) override {
        checkSchemaVersion();
        auto [it, fresh] = indexCache.try_emplace(upper(table));
        if (fresh) it->second = readIndexes(table);
        return it->second;
    }

    std::vector<ColumnDef> readColumns(const STRING& table) {
        std::vector<ColumnDef> result;
        Statement& s = cached("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)");
        s.execute({Value(table)});
        while (s.next()) {
            ColumnDef c;
            c.name = s.value(0, ftString).text();
            Value declared = s.value(1, ftString);
            describeDeclaredType(declared.isNull() ? "" : declared.text().c_str(), c);
            c.notNull = s.value(2, ftInteger).integer() != 0;
            c.primaryKeyPosition = static_cast<int>(s.value(3, ftInteger).integer());
            result.push_back(c);
        }
        s.close();
        return result;
    }

    std::vector<IndexDef> readIndexes(const STRING& table) {
        std::vector<IndexDef> result;
        Statement& list = cached("SELECT name, \"unique\", origin FROM pragma_index_list(?) ORDER BY name");
        list.execute({Value(table)});
        bool primaryFound = false;
        while (list.next()) {
            IndexDef index;
            STRING name = list.value(0, ftString).text();
            index.unique = list.value(1, ftInteger).integer() != 0;
            index.primary = std::strcmp(list.value(2, ftString).text().c_str(), "pk") == 0;
            if (!index.primary) index.name = name;
            primaryFound = primaryFound || index.primary;
            Statement& keys =
                cached("SELECT name, \"desc\" FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno");
            keys.execute({Value(name)});
            while (keys.next()) {
                index.columns.push_back(keys.value(0, ftString).text());
                index.descending = index.descending || keys.value(1, ftInteger).integer() != 0;
            }
            keys.close();
            result.push_back(index);
        }
        list.close();
        if (!primaryFound) addRowidPrimary(table, result);
        return result;
    }

    std::vector<ForeignKeyDef> foreignKeys() override {
        std::vector<ForeignKeyDef> result;
        for (const STRING& table : tables()) {
            SqliteStatement text(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?");
            text.execute({Value(table)});
            std::string sql = text.next() ? textToEngine(text.value(0, ftString).text()) : std::string();
            std::map<std::string, STRING> names = foreignKeyNames(sql);
            SqliteStatement s(db, "SELECT id, \"table\", \"from\", \"to\" FROM pragma_foreign_key_list(?) "
                                  "ORDER BY id, seq");
            s.execute({Value(table)});
            int64_t lastId = -1;
            while (s.next()) {
                int64_t id = s.value(0, ftInteger).integer();
                if (id != lastId) {
                    result.push_back(ForeignKeyDef{STRING(), table, {}, s.value(1, ftString).text(), {}});
                    lastId = id;
                }
                result.back().columns.push_back(s.value(2, ftString).text());
                result.back().referencedColumns.push_back(s.value(3, ftString).text());
            }
            for (ForeignKeyDef& fk : result) {
                if (fk.table.compareCI(table) != 0 || !fk.name.isEmpty()) continue;
                std::string key;
                for (const STRING& c : fk.columns)
                    key += upper(c) + ",";
                auto it = names.find(key);
                if (it != names.end()) fk.name = it->second;
            }
        }
        return result;
    }

private:
    void checkSchemaVersion() {
        Statement& s = cached("PRAGMA schema_version");
        s.execute({});
        int64_t version = s.next() ? s.value(0, ftLargeint).integer() : -1;
        s.close();
        if (version == schemaVersion) return;
        schemaVersion = version;
        columnCache.clear();
        indexCache.clear();
    }

    void run(const char* sql) {
        char* message = nullptr;
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            STRING text = message ? STRING(message) : STRING(sqlite3_errstr(rc));
            sqlite3_free(message);
            throw EngineError(text, sqlite3_errstr(rc));
        }
    }

    int64_t pageSize() {
        Statement& s = cached("PRAGMA page_size");
        s.execute({});
        const int64_t size = s.next() ? s.value(0, ftLargeint).integer() : 0;
        s.close();
        return size;
    }

    static std::string quotedName(const std::string& name) {
        std::string quoted = "\"";
        for (char c : name)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return quoted + "\"";
    }

    // An INTEGER PRIMARY KEY is the row id and has no index of its own.
    void addRowidPrimary(const STRING& table, std::vector<IndexDef>& result) {
        IndexDef primary;
        primary.primary = primary.unique = true;
        for (const ColumnDef& c : readColumns(table))
            if (c.primaryKeyPosition > 0) primary.columns.push_back(c.name);
        if (!primary.columns.empty()) result.insert(result.begin(), primary);
    }

    LockFile lock;
    sqlite3* db = nullptr;
    std::shared_ptr<StatementPool> pool;
    int64_t schemaVersion = -1;
    std::map<std::string, std::vector<ColumnDef>> columnCache;
    std::map<std::string, std::vector<IndexDef>> indexCache;
};

STRING databaseFolder(const ParamList& params) {
    STRING folder = params.value("PATH");
    if (folder.isEmpty()) throw DatabaseError("The alias has no PATH");
    return folder;
}

// The database file of the alias's folder; when there is none, the error
// names the folder and nothing is made there, not even a lock file.
STRING existingDatabaseFile(const ParamList& params) {
    const STRING folder = databaseFolder(params);
    const STRING file = sqliteDatabaseFile(folder);
    struct stat status {};
    if (::stat(systemName(file).c_str(), &status) != 0 && errno == ENOENT)
        throw MissingDatabase("There is no database in the folder " + folder);
    return file;
}

STRING tillLockFile(const ParamList& params) {
    return sqliteDatabaseFile(databaseFolder(params)) + ".till";
}

std::unique_ptr<Connection> openSqlite(const ParamList& params, OpenLock lock, MissingFile missing,
                                       Access access) {
    const bool create = missing == MissingFile::create;
    const STRING file = create ? sqliteDatabaseFile(databaseFolder(params)) : existingDatabaseFile(params);
    return std::make_unique<SqliteConnection>(file, lock == OpenLock::exclusive, create,
                                              access == Access::readOnly);
}

// Other programs ask whether a till runs by taking the claim file's lock
// shared for a moment. Such a question must not refuse a till: the claim is
// refused only when an exclusive holder, a till, keeps the shared lock out.
bool claimPastQuestions(int fd) {
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return false;
        if (flock(fd, LOCK_SH | LOCK_NB) != 0 || std::chrono::steady_clock::now() > patience) {
            errno = EWOULDBLOCK;
            return false;
        }
        flock(fd, LOCK_UN);
        std::this_thread::yield();
    }
    return true;
}

std::unique_ptr<TillClaim> claimSqliteTill(const ParamList& params) {
    const STRING database = existingDatabaseFile(params);
    const STRING path = database + ".till";
    const int fd = openLockFile(path, database);
    if (fd < 0) throw OpenWriteError(path);
    if (claimPastQuestions(fd)) return std::make_unique<SqliteTillClaim>(fd);
    const int cause = errno;
    ::close(fd);
    if (cause == EWOULDBLOCK) return nullptr;
    throw OpenWriteError(path, cause);
}

bool sqliteTillClaimed(const ParamList& params) {
    const STRING path = tillLockFile(params);
    const int fd = ::open(systemName(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        throw OpenReadError(path);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw OpenReadError(path, EINVAL);
    }
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

STRING sqliteLocation(const ParamList& params) {
    return params.value("PATH");
}

} // namespace

STRING sqliteDatabaseFile(const STRING& folder) {
    STRING f = folder;
    f.replaceChar('\\', '/');
    f.stripTrailingChar('/');
    return f + "/database.sqlite";
}

const Engine sqliteEngine{"STANDARD",      "Embedded SQLite database", false,         openSqlite,
                          claimSqliteTill, sqliteTillClaimed,          sqliteLocation};

} // namespace vesk::db
