#pragma once
// The raw SQLite C API side of the database benchmarks: connections in the
// durability mode of our driver and statements prepared once.

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vesk::bench {

inline void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
}

inline void run(sqlite3* db, const char* sql) {
    check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

// A statement of the raw side, prepared once.
class Raw {
public:
    Raw(sqlite3* db, const char* sql) : db(db) { check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr)); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    ~Raw() { sqlite3_finalize(stmt); }
    Raw& bind(int at, int64_t v) {
        sqlite3_bind_int64(stmt, at, v);
        return *this;
    }
    Raw& bind(int at, double v) {
        sqlite3_bind_double(stmt, at, v);
        return *this;
    }
    Raw& bind(int at, const std::string& v) {
        sqlite3_bind_text(stmt, at, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Steps once and returns the first column as integer (0 without a row), then resets.
    int64_t step() {
        int64_t v = fetch() ? integer(0) : 0;
        sqlite3_reset(stmt);
        return v;
    }
    // Steps to the next row; false at the end. The columns are read until reset.
    bool fetch() {
        int rc = sqlite3_step(stmt);
        check(db, rc);
        return rc == SQLITE_ROW;
    }
    int64_t integer(int column) { return sqlite3_column_int64(stmt, column); }
    double real(int column) { return sqlite3_column_double(stmt, column); }
    bool isNull(int column) { return sqlite3_column_type(stmt, column) == SQLITE_NULL; }
    std::string text(int column) {
        const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return chars ? std::string(chars, static_cast<size_t>(sqlite3_column_bytes(stmt, column)))
                     : std::string();
    }
    void reset() { sqlite3_reset(stmt); }

private:
    sqlite3* db;
    sqlite3_stmt* stmt = nullptr;
};

// WAL, synchronous=FULL and foreign keys, as our SQLite driver opens its databases.
inline sqlite3* openRaw(const std::string& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + file);
    }
    run(db, "PRAGMA journal_mode=WAL");
    run(db, "PRAGMA synchronous=FULL");
    run(db, "PRAGMA foreign_keys=ON");
    return db;
}

} // namespace vesk::bench
