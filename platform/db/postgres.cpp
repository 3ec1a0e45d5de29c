// The POSTGRESQL driver on libpq. The password comes from the login only and
// goes to libpq as a parameter of its own; it is never written anywhere.
// Without one, libpq's own sources apply (password file, service file, environment).

#include "platform/db/coltypes.h"
#include "platform/db/datetext.h"
#include "platform/db/driver.h"
#include "platform/db/errors.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vesk::db {

namespace {

// Type OIDs of the server.
enum Oid_ : Oid {
    boolOid = 16,
    byteaOid = 17,
    int8Oid = 20,
    int2Oid = 21,
    int4Oid = 23,
    textOid = 25,
    oidOid = 26,
    float4Oid = 700,
    float8Oid = 701,
    moneyOid = 790,
    bpcharOid = 1042,
    varcharOid = 1043,
    dateOid = 1082,
    timeOid = 1083,
    timestampOid = 1114,
    timestamptzOid = 1184,
    numericOid = 1700,
};

// Keys of the advisory locks: the one that exclusive and shared openers take,
// and the till's claim.
constexpr long long lockKey = 0x7665736b;             // "vesk"
constexpr long long tillLockKey = 0x7665736b74696c6c; // "vesktill"

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

STRING trimmedMessage(const char* text) {
    STRING s(text ? text : "");
    s.stripBlanks();
    return s;
}

[[noreturn]] void resultError(PGconn* conn, PGresult* res) {
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    STRING message = trimmedMessage(res ? PQresultErrorMessage(res) : PQerrorMessage(conn));
    if (message.isEmpty()) message = trimmedMessage(PQerrorMessage(conn));
    throw EngineError(message, state ? STRING(state) : STRING());
}

bool isDateType(FieldType t) {
    return t == ftDate || t == ftTime || t == ftDateTime;
}

// '?' outside quotes and comments becomes $1, $2, ...
std::string numbered(const std::string& sql) {
    std::string out;
    int n = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        if (c == '\'' || c == '"') {
            size_t j = sql.find(c, i + 1);
            j = j == std::string::npos ? sql.size() - 1 : j;
            out.append(sql, i, j - i + 1);
            i = j;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            size_t j = sql.find('\n', i);
            j = j == std::string::npos ? sql.size() - 1 : j;
            out.append(sql, i, j - i + 1);
            i = j;
        } else if (c == '?') {
            out += "$" + std::to_string(++n);
        } else {
            out += c;
        }
    }
    return out;
}

std::string hexDecode(const char* text) {
    std::string bytes;
    if (std::strncmp(text, "\\x", 2) != 0) return text;
    for (const char* p = text + 2; p[0] && p[1]; p += 2) {
        char pair[3] = {p[0], p[1], 0};
        bytes += static_cast<char>(std::strtol(pair, nullptr, 16));
    }
    return bytes;
}

// A timestamp with time zone ends in "+01" or "-05:30"; the day count keeps the local time.
size_t withoutZone(const char* text, size_t n) {
    for (size_t i = n; i > 10; --i)
        if (text[i - 1] == '+' || text[i - 1] == '-') return i - 1;
    return n;
}

FieldType typeOf(Oid oid) {
    switch (oid) {
    case boolOid:
        return ftBoolean;
    case int8Oid:
        return ftLargeint;
    case int2Oid:
        return ftSmallint;
    case int4Oid:
    case oidOid:
        return ftInteger;
    case float4Oid:
    case float8Oid:
    case numericOid:
        return ftFloat;
    case moneyOid:
        return ftCurrency;
    case textOid:
        return ftMemo;
    case byteaOid:
        return ftBlob;
    case dateOid:
        return ftDate;
    case timeOid:
        return ftTime;
    case timestampOid:
    case timestamptzOid:
        return ftDateTime;
    default:
        return ftString;
    }
}

class PgStatement : public Statement {
public:
    PgStatement(PGconn* conn, const std::string& sql)
        : conn(conn), sql(numbered(sql)), result(nullptr, PQclear) {}

    void execute(const std::vector<Value>& params) override {
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        std::vector<Oid> types(params.size(), 0);
        std::vector<int> lengths(params.size(), 0), formats(params.size(), 0);
        for (size_t i = 0; i < params.size(); ++i) {
            const Value& v = params[i];
            if (v.isNull()) {
                values[i] = nullptr;
                continue;
            }
            if (v.isInteger()) {
                texts[i] = std::to_string(v.integer());
            } else if (v.isFloat()) {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%.17g", v.real());
                texts[i] = buffer;
            } else if (v.isDateTime()) {
                texts[i] = isoText(v.dayCount());
                types[i] = timestampOid;
            } else if (v.isText()) {
                texts[i] = textToEngine(v.text());
            } else {
                texts[i] = v.bytes();
                types[i] = byteaOid;
                formats[i] = 1;
                lengths[i] = static_cast<int>(texts[i].size());
            }
            values[i] = texts[i].c_str();
        }
        result.reset(PQexecParams(conn, sql.c_str(), static_cast<int>(params.size()), types.data(),
                                  values.data(), lengths.data(), formats.data(), 0));
        ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) resultError(conn, result.get());
        row = -1;
        rows = status == PGRES_TUPLES_OK ? PQntuples(result.get()) : 0;
        const char* tuples = PQcmdTuples(result.get());
        changes = tuples && *tuples ? std::atoll(tuples) : 0;
    }

    bool next() override {
        if (row + 1 >= rows) {
            row = rows;
            return false;
        }
        ++row;
        return true;
    }

    int columnCount() override { return result ? PQnfields(result.get()) : 0; }

    ColumnInfo column(int index) override {
        ColumnInfo info;
        const char* name = PQfname(result.get(), index);
        info.name = textFromEngine(name, std::strlen(name));
        Oid oid = PQftype(result.get(), index);
        info.type = typeOf(oid);
        int mod = PQfmod(result.get(), index);
        if ((oid == varcharOid || oid == bpcharOid) && mod > 4) info.size = mod - 4;
        return info;
    }

    Value value(int index, FieldType type) override {
        if (PQgetisnull(result.get(), row, index)) return Value();
        const char* text = PQgetvalue(result.get(), row, index);
        auto n = static_cast<size_t>(PQgetlength(result.get(), row, index));
        Oid oid = PQftype(result.get(), index);
        double days = 0;
        switch (oid) {
        case boolOid:
            return Value(int64_t(text[0] == 't'));
        case int2Oid:
        case int4Oid:
        case int8Oid:
        case oidOid:
            return Value(static_cast<int64_t>(std::strtoll(text, nullptr, 10)));
        case float4Oid:
        case float8Oid:
        case numericOid:
            return Value(std::strtod(text, nullptr));
        case byteaOid:
            if (type == ftString || type == ftMemo) break;
            return Value::blob(hexDecode(text));
        case dateOid:
        case timeOid:
        case timestampOid:
        case timestamptzOid:
            if (parseIsoText(text, oid == timestamptzOid ? withoutZone(text, n) : n, days))
                return Value(DayCount{days});
            break;
        default:
            if (isDateType(type) && parseIsoText(text, n, days)) return Value(DayCount{days});
            break;
        }
        return Value(textFromEngine(text, n));
    }

    int64_t rowsAffected() override { return changes; }

    void close() override {
        result.reset();
        rows = 0;
        row = -1;
    }

private:
    PGconn* conn;
    std::string sql;
    Result result;
    int rows = 0;
    int row = -1;
    int64_t changes = 0;
};

class PgConnection : public Connection {
public:
    explicit PgConnection(const ParamList& params) {
        std::vector<std::pair<std::string, std::string>> settings = {
            {"host", params.value("HOST").c_str()},
            {"port", params.value("PORT").c_str()},
            {"dbname", params.value("DATABASE NAME").c_str()},
            {"user", params.value("USER NAME").c_str()},
            {"password", params.value("PASSWORD").c_str()},
            {"client_encoding", "UTF8"},
            {"connect_timeout", "10"},
        };
        std::vector<const char*> keys, values;
        for (const auto& [k, v] : settings) {
            if (v.empty()) continue;
            keys.push_back(k.c_str());
            values.push_back(v.c_str());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        conn = PQconnectdbParams(keys.data(), values.data(), 0);
        if (PQstatus(conn) != CONNECTION_OK) {
            STRING message = trimmedMessage(PQerrorMessage(conn));
            const bool needsPassword = PQconnectionNeedsPassword(conn);
            PQfinish(conn);
            if (needsPassword) throw PasswordNeeded(message, "28P01");
            throw EngineError(message, "08006");
        }
        run("SET DateStyle TO ISO, YMD");
        run("SET client_min_messages TO warning");
        cCollation = collationIsC();
    }
    ~PgConnection() override { PQfinish(conn); }

    std::unique_ptr<Statement> prepare(const std::string& sql) override {
        return std::make_unique<PgStatement>(conn, sql);
    }

    void startTransaction() override { run("BEGIN"); }
    void commit() override { run("COMMIT"); }
    void rollback() override { run("ROLLBACK"); }
    bool inTransaction() override { return PQtransactionStatus(conn) != PQTRANS_IDLE; }
    // A commit is durable on the server (synchronous_commit); nothing waits here.
    void flush() override {}

    std::string orderTerm(const std::string& column, bool text, bool descending) override {
        return compareTerm(column, text) + (descending ? " DESC NULLS LAST" : " ASC NULLS FIRST");
    }
    std::string compareTerm(const std::string& column, bool text) override {
        return text && !cCollation ? column + " COLLATE \"C\"" : column;
    }
    std::string rowIdentity() override { return "ctid"; }

    std::vector<STRING> tables() override {
        std::vector<STRING> result;
        PgStatement s(conn, "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                            "WHERE c.relkind IN ('r', 'p') AND n.nspname = ANY (current_schemas(false)) "
                            "ORDER BY c.relname");
        s.execute({});
        while (s.next())
            result.push_back(s.value(0, ftString).text());
        return result;
    }

    std::vector<ColumnDef> columns(const STRING& table) override {
        std::vector<ColumnDef> result;
        PgStatement s(conn,
                      "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
                      "coalesce((SELECT array_position(ix.indkey::int2[], a.attnum) FROM pg_index ix "
                      "WHERE ix.indrelid = c.oid AND ix.indisprimary), 0) "
                      "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
                      "JOIN pg_namespace n ON n.oid = c.relnamespace "
                      "WHERE lower(c.relname) = lower(?) AND c.relkind IN ('r', 'p') "
                      "AND n.nspname = ANY (current_schemas(false)) AND a.attnum > 0 AND NOT a.attisdropped "
                      "ORDER BY a.attnum");
        s.execute({Value(table)});
        while (s.next()) {
            ColumnDef c;
            c.name = s.value(0, ftString).text();
            describeDeclaredType(textToEngine(s.value(1, ftString).text()).c_str(), c);
            c.notNull = s.value(2, ftBoolean).integer() != 0;
            c.primaryKeyPosition = static_cast<int>(s.value(3, ftInteger).integer());
            result.push_back(c);
        }
        return result;
    }

    std::vector<IndexDef> indexes(const STRING& table) override {
        std::vector<IndexDef> result;
        PgStatement s(conn, "SELECT ic.relname, ix.indisprimary, ix.indisunique, a.attname, "
                            "(ix.indoption[k.ord - 1] & 1) <> 0, c.relname "
                            "FROM pg_index ix JOIN pg_class c ON c.oid = ix.indrelid "
                            "JOIN pg_namespace n ON n.oid = c.relnamespace "
                            "JOIN pg_class ic ON ic.oid = ix.indexrelid "
                            "CROSS JOIN LATERAL unnest(ix.indkey::int2[]) WITH ORDINALITY AS k(attnum, ord) "
                            "JOIN pg_attribute a ON a.attrelid = ix.indrelid AND a.attnum = k.attnum "
                            "WHERE lower(c.relname) = lower(?) AND n.nspname = ANY (current_schemas(false)) "
                            "ORDER BY ic.relname, k.ord");
        s.execute({Value(table)});
        STRING last;
        while (s.next()) {
            STRING name = s.value(0, ftString).text();
            if (result.empty() || name != last) {
                IndexDef ix;
                ix.primary = s.value(1, ftBoolean).integer() != 0;
                ix.unique = s.value(2, ftBoolean).integer() != 0;
                STRING relation = s.value(5, ftString).text();
                ix.name = ix.primary && name.compareCI(relation + "_pkey") == 0 ? STRING() : name;
                result.push_back(ix);
                last = name;
            }
            result.back().columns.push_back(s.value(3, ftString).text());
            result.back().descending = result.back().descending || s.value(4, ftBoolean).integer() != 0;
        }
        return result;
    }

    std::vector<ForeignKeyDef> foreignKeys() override {
        std::vector<ForeignKeyDef> result;
        PgStatement s(
            conn, "SELECT con.oid, con.conname, cl.relname, a.attname, rcl.relname, ra.attname "
                  "FROM pg_constraint con JOIN pg_class cl ON cl.oid = con.conrelid "
                  "JOIN pg_class rcl ON rcl.oid = con.confrelid "
                  "JOIN pg_namespace n ON n.oid = cl.relnamespace "
                  "CROSS JOIN LATERAL unnest(con.conkey, con.confkey) WITH ORDINALITY AS k(att, ratt, ord) "
                  "JOIN pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.att "
                  "JOIN pg_attribute ra ON ra.attrelid = con.confrelid AND ra.attnum = k.ratt "
                  "WHERE con.contype = 'f' AND n.nspname = ANY (current_schemas(false)) "
                  "ORDER BY cl.relname, con.conname, con.oid, k.ord");
        s.execute({});
        int64_t last = -1;
        while (s.next()) {
            int64_t id = s.value(0, ftLargeint).integer();
            if (id != last) {
                result.push_back(ForeignKeyDef{s.value(1, ftString).text(),
                                               s.value(2, ftString).text(),
                                               {},
                                               s.value(4, ftString).text(),
                                               {}});
                last = id;
            }
            result.back().columns.push_back(s.value(3, ftString).text());
            result.back().referencedColumns.push_back(s.value(5, ftString).text());
        }
        return result;
    }

    void takeLock(bool exclusive) {
        if (tryLock(exclusive ? "SELECT pg_try_advisory_lock(?)" : "SELECT pg_try_advisory_lock_shared(?)",
                    lockKey))
            return;
        PQfinish(conn);
        conn = nullptr;
        throw LockError(exclusive ? "The database is in use and cannot be opened exclusively"
                                  : "The database is opened exclusively by another program");
    }

    // Runs one of the pg_try_advisory_lock functions; the session holds what it got.
    bool tryLock(const char* sql, long long key) {
        PgStatement s(conn, sql);
        s.execute({Value(static_cast<int64_t>(key))});
        return s.next() && s.value(0, ftBoolean).integer() != 0;
    }

private:
    void run(const char* sql) {
        Result res(PQexec(conn, sql), PQclear);
        ExecStatusType status = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) resultError(conn, res.get());
    }

    bool collationIsC() {
        PgStatement s(conn, "SELECT datcollate IN ('C', 'POSIX') AND datlocprovider = 'c' FROM pg_database "
                            "WHERE datname = current_database()");
        s.execute({});
        return s.next() && s.value(0, ftBoolean).integer() != 0;
    }

    PGconn* conn = nullptr;
    bool cCollation = false;
};

// The till's claim: an advisory lock of a connection of its own, which the
// server drops when the connection ends, however the till ends.
class PgTillClaim : public TillClaim {
public:
    explicit PgTillClaim(std::unique_ptr<PgConnection> connection) : connection(std::move(connection)) {}

private:
    std::unique_ptr<PgConnection> connection;
};

} // namespace

std::unique_ptr<Connection> openPostgres(const ParamList& params, bool exclusive) {
    auto connection = std::make_unique<PgConnection>(params);
    connection->takeLock(exclusive);
    return connection;
}

std::unique_ptr<TillClaim> claimPostgresTill(const ParamList& params) {
    auto connection = std::make_unique<PgConnection>(params);
    if (!connection->tryLock("SELECT pg_try_advisory_lock(?)", tillLockKey)) return nullptr;
    return std::make_unique<PgTillClaim>(std::move(connection));
}

bool postgresTillClaimed(const ParamList& params) {
    // A shared hold that this connection takes goes with it at once.
    PgConnection connection(params);
    return !connection.tryLock("SELECT pg_try_advisory_lock_shared(?)", tillLockKey);
}

} // namespace vesk::db
