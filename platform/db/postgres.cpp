// The POSTGRESQL driver on libpq. The password comes from the login only and
// goes to libpq as a parameter of its own; it is never written anywhere.
// Without one, libpq's own sources apply (password file, service file, environment).

#include "core/charset.h"
#include "core/files.h"
#include "platform/db/catalog.h"
#include "platform/db/coltypes.h"
#include "platform/db/datetext.h"
#include "platform/db/driver.h"
#include "platform/db/errors.h"
#include "platform/db/sqltext.h"

#include <libpq-fe.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

void checkResult(PGconn* conn, PGresult* res) {
    ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) resultError(conn, res);
}

bool isDateType(FieldType t) {
    return t == ftDate || t == ftTime || t == ftDateTime;
}

// '?' outside quotes and comments becomes $1, $2, ...
std::string numbered(const std::string& sql) {
    std::string out;
    int n = 0;
    for (size_t i = 0; i < sql.size();) {
        const SqlPiece piece = sqlPieceAt(sql, i);
        if (piece.kind == SqlPiece::code && sql[i] == '?') {
            out += '$';
            out += std::to_string(++n);
        } else {
            out.append(sql, i, piece.end - i);
        }
        i = piece.end;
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

// A value in COPY's text form: backslash, tab, line feed and CR escaped, NULL as \N.
void appendCopyText(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

void appendCopyValue(std::string& out, const Value& v) {
    static const char hex[] = "0123456789abcdef";
    if (v.isNull()) {
        out += "\\N";
    } else if (v.isInteger()) {
        out += std::to_string(v.integer());
    } else if (v.isFloat()) {
        out += machineText(v.real());
    } else if (v.isDateTime()) {
        out += v.isDateOnly() ? isoDateText(v.dayCount()) : isoText(v.dayCount());
    } else if (v.isText()) {
        appendCopyText(out, textToEngine(v.text()));
    } else {
        // bytea's hex form, its backslash escaped for COPY.
        out += "\\\\x";
        for (unsigned char c : v.bytes()) {
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

// The rows as COPY's text lines.
std::string copyLines(const std::vector<Value>& values, size_t columns) {
    std::string lines;
    for (size_t i = 0; i < values.size(); ++i) {
        appendCopyValue(lines, values[i]);
        lines += (i + 1) % columns == 0 ? '\n' : '\t';
    }
    return lines;
}

// Ends a COPY FROM STDIN; its outcome: the first result that reports an
// error, else the last.
PGresult* endCopyData(PGconn* conn) {
    PQputCopyEnd(conn, nullptr);
    PGresult* outcome = nullptr;
    while (PGresult* res = PQgetResult(conn)) {
        const bool failed = PQresultStatus(res) != PGRES_COMMAND_OK;
        if (!outcome || (failed && PQresultStatus(outcome) == PGRES_COMMAND_OK)) {
            PQclear(outcome);
            outcome = res;
        } else {
            PQclear(res);
        }
    }
    return outcome;
}

// What a statement is to a reconnect: a read can run again on the new
// connection; a change cut off by the loss cannot, nor can a transaction's end.
enum class Work { read, change, begin, commit, rollback };

Work workOf(const std::string& sql) {
    size_t at = sql.find_first_not_of(" \t\r\n(");
    return at != std::string::npos && strncasecmp(sql.c_str() + at, "select", 6) == 0 ? Work::read
                                                                                      : Work::change;
}

// The server connection. The statement that finds it gone reconnects once
// (PQreset keeps this PGconn, so statements hold it across a reconnect),
// restores the session's settings and its open lock, and then runs, unless
// a transaction was open: that one is rolled back on the server, so the
// statement fails with ConnectionLost and the commit that follows fails too.
class PgLink {
public:
    using Send = std::function<PGresult*(PGconn*)>;

    PgLink(const ParamList& params, Access access);
    PgLink(const PgLink&) = delete;
    PgLink& operator=(const PgLink&) = delete;
    ~PgLink();

    PGconn* get() const { return conn; }
    bool readOnly() const { return readOnlyAccess; }
    // A query whose rows still come from the server one at a time; it takes
    // the rest in before anything else runs on the connection.
    struct Stream {
        virtual void readRest() = 0;
    };
    void startStream(Stream* reader) { stream = reader; }
    void endStream(const Stream* reader) {
        if (stream == reader) stream = nullptr;
    }
    void settle() {
        if (stream) std::exchange(stream, nullptr)->readRest();
    }
    Result exec(const Send& send, Work work);
    void run(const char* sql, Work work) {
        Result res = exec([sql](PGconn* c) { return PQexec(c, sql); }, work);
        if (res) checkResult(conn, res.get());
    }
    // The advisory lock that the open holds; taken again after a reconnect.
    bool lock(const char* sql, long long key);
    // Counts the server sessions: statements parsed on the server belong to one.
    unsigned session() const { return sessions; }
    std::string newStatementName() { return "vesk_" + std::to_string(++named); }
    // A COPY FROM STDIN stays open for more rows of its table, so that the
    // server reads rows while the next ones are made; it ends (and reports a
    // refused row) before anything else runs on the connection.
    bool copying(const std::string& sql) const { return copySql == sql; }
    void startCopy(const std::string& sql);
    void sendCopy(const std::string& lines);
    void endCopy();
    bool transactionOpen() const {
        const PGTransactionStatusType status = PQtransactionStatus(conn);
        return transactionLost || status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
    }
    std::function<void()> restored;

private:
    void setUp();
    bool endedByServer();
    void lose(bool inTransaction);
    void reconnect();
    bool restore(Work work);
    bool endLostTransaction(Work work);

    PGconn* conn = nullptr;
    // Why the server ended the session, when its FATAL message came while idle.
    STRING ended;
    // Lost and not yet reconnected.
    bool broken = false;
    // A transaction was open when the connection went: the next commit fails.
    bool transactionLost = false;
    STRING reason;
    unsigned sessions = 0;
    unsigned named = 0;
    std::string copySql;
    Stream* stream = nullptr;
    bool readOnlyAccess = false;
    const char* lockSql = nullptr;
    long long lockKey = 0;
};

// Notices go to standard error as libpq's own receiver writes them, but a
// FATAL one is the server's word that it ends the session.
void noticeReceiver(void* ended, const PGresult* res) {
    const char* severity = PQresultErrorField(res, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && std::strcmp(severity, "FATAL") == 0)
        *static_cast<STRING*>(ended) = trimmedMessage(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY));
    else
        std::fputs(PQresultErrorMessage(res), stderr);
}

PgLink::PgLink(const ParamList& params, Access access) : readOnlyAccess(access == Access::readOnly) {
    // The server takes names and the password as UTF-8; a socket folder is a path of the system.
    const auto utf8 = [&](const char* name) { return std::string(encodeUTF8(params.value(name)).c_str()); };
    std::vector<std::pair<std::string, std::string>> settings = {
        {"host", systemName(params.value("HOST")).c_str()},
        {"port", utf8("PORT")},
        {"dbname", utf8("DATABASE NAME")},
        {"user", utf8("USER NAME")},
        {"password", utf8("PASSWORD")},
        {"client_encoding", "UTF8"},
        {"connect_timeout", "10"},
        {"options", readOnlyAccess ? "-c default_transaction_read_only=on" : ""},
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
        conn = nullptr;
        if (needsPassword) throw PasswordNeeded(message, "28P01");
        throw EngineError(message, "08006");
    }
    PQsetNoticeReceiver(conn, noticeReceiver, &ended);
    setUp();
}

// The server drops a session's advisory locks only some time after the
// connection ends; an exclusive open right after this close must find them gone.
PgLink::~PgLink() {
    // Rows sent outside a transaction are stored, as their inserts would be.
    if (!copySql.empty() && PQstatus(conn) == CONNECTION_OK) PQclear(endCopyData(conn));
    if (lockSql && !broken && PQstatus(conn) == CONNECTION_OK)
        PQclear(PQexec(conn, "SELECT pg_advisory_unlock_all()"));
    PQfinish(conn);
}

void PgLink::setUp() {
    for (const char* sql : {"SET DateStyle TO ISO, YMD", "SET client_min_messages TO warning"}) {
        Result res(PQexec(conn, sql), PQclear);
        checkResult(conn, res.get());
    }
}

bool PgLink::lock(const char* sql, long long key) {
    const std::string number = std::to_string(key);
    const char* values[] = {number.c_str()};
    Result res(PQexecParams(conn, numbered(sql).c_str(), 1, nullptr, values, nullptr, nullptr, 0), PQclear);
    checkResult(conn, res.get());
    if (PQntuples(res.get()) != 1 || PQgetvalue(res.get(), 0, 0)[0] != 't') return false;
    lockSql = sql;
    lockKey = key;
    return true;
}

// An idle connection with something to read has been ended by the server (a
// restart, an administrator): its last words are a FATAL notice, or the end.
bool PgLink::endedByServer() {
    if (PQstatus(conn) == CONNECTION_BAD) return true;
    pollfd readable{PQsocket(conn), POLLIN, 0};
    if (poll(&readable, 1, 0) <= 0) return false;
    // Reading takes the bytes in; PQisBusy parses them, so that a FATAL notice is heard.
    if (PQconsumeInput(conn) == 0) return true;
    PQisBusy(conn);
    return !ended.isEmpty() || PQstatus(conn) == CONNECTION_BAD;
}

void PgLink::lose(bool inTransaction) {
    reason = ended.isEmpty() ? trimmedMessage(PQerrorMessage(conn)) : ended;
    if (reason.isEmpty()) reason = "The server ended the session";
    broken = true;
    transactionLost = transactionLost || inTransaction;
}

// Raises ConnectionLost (not restored) when the server cannot be reached, or
// the open lock cannot be had again; the next statement tries once more.
void PgLink::reconnect() {
    PQreset(conn);
    ++sessions;
    ended = STRING();
    if (PQstatus(conn) != CONNECTION_OK)
        throw ConnectionLost(ConnectionLost::notRestored,
                             reason + ": " + trimmedMessage(PQerrorMessage(conn)));
    try {
        setUp();
        if (lockSql && !lock(lockSql, lockKey))
            throw ConnectionLost(ConnectionLost::notRestored,
                                 "The database is opened exclusively by another program");
    } catch (const ConnectionLost&) {
        throw;
    } catch (const EngineError& e) {
        throw ConnectionLost(ConnectionLost::notRestored, e.what());
    }
    broken = false;
}

// The transaction open at the loss is rolled back on the server. A rollback
// has nothing left to do and a new transaction may begin; anything else, a
// commit included, reports the loss. False when the statement is not to run.
bool PgLink::endLostTransaction(Work work) {
    if (work == Work::rollback || work == Work::begin || work == Work::commit) transactionLost = false;
    if (work == Work::rollback) return false;
    if (work == Work::begin) return true;
    throw ConnectionLost(ConnectionLost::transactionRolledBack, reason);
}

// Reconnects. A rollback needs no server: the lost connection took the
// transaction with it, so it never fails for the loss and is not run.
bool PgLink::restore(Work work) {
    if (work != Work::rollback) {
        reconnect();
        return true;
    }
    try {
        reconnect();
    } catch (const ConnectionLost&) {
    }
    transactionLost = false;
    return false;
}

void PgLink::startCopy(const std::string& sql) {
    Result res = exec([&](PGconn* c) { return PQexec(c, sql.c_str()); }, Work::change);
    if (!res || PQresultStatus(res.get()) != PGRES_COPY_IN) resultError(conn, res.get());
    copySql = sql;
}

void PgLink::sendCopy(const std::string& lines) {
    if (PQputCopyData(conn, lines.data(), static_cast<int>(lines.size())) == 1) return;
    endCopy();
    resultError(conn, nullptr);
}

void PgLink::endCopy() {
    settle();
    if (copySql.empty()) return;
    copySql.clear();
    Result res(endCopyData(conn), PQclear);
    if (!res || PQresultStatus(res.get()) != PGRES_COMMAND_OK) resultError(conn, res.get());
}

Result PgLink::exec(const Send& send, Work work) {
    settle();
    endCopy();
    const bool inTransaction = !broken && transactionOpen();
    if (!broken && endedByServer()) lose(inTransaction);
    const bool reconnected = broken;
    if (broken && !restore(work)) return Result(nullptr, PQclear);
    if (transactionLost && !endLostTransaction(work)) return Result(nullptr, PQclear);
    if (reconnected && restored) restored();
    Result res(send(conn), PQclear);
    if (PQstatus(conn) != CONNECTION_BAD) return res;
    // Lost during the statement: once reconnected for it, the next statement tries again.
    lose(inTransaction && !reconnected);
    if (reconnected) throw ConnectionLost(ConnectionLost::notRestored, reason);
    if (!restore(work) || (transactionLost && !endLostTransaction(work))) return Result(nullptr, PQclear);
    // A change may or may not have reached the server before the loss: it is not run twice.
    if (work != Work::read && work != Work::begin)
        throw ConnectionLost(ConnectionLost::changeNotSaved, reason);
    if (restored) restored();
    return Result(send(conn), PQclear);
}

// An insert without RETURNING has no result whose type a change of its table
// could alter, so the server may keep it parsed.
bool keepsParsed(const std::string& sql) {
    size_t at = sql.find_first_not_of(" \t\r\n");
    if (at == std::string::npos || strncasecmp(sql.c_str() + at, "insert", 6) != 0) return false;
    for (size_t i = at; i + 9 <= sql.size(); ++i)
        if (strncasecmp(sql.c_str() + i, "returning", 9) == 0) return false;
    return true;
}

// Drops what is left of the command in progress.
void drainResults(PGconn* conn) {
    while (PGresult* res = PQgetResult(conn))
        PQclear(res);
}

// On a read-only connection (a report's, which may have millions of rows) the
// rows of a query come in one result each (libpq's single-row mode), so that
// the whole result is never held on top of the rows made from it. A read cut
// off there is not run again: it runs in a transaction of its own anyway.
class PgStatement : public Statement, private PgLink::Stream {
public:
    PgStatement(PgLink& link, const std::string& sql, bool kept = false)
        : link(link), sql(numbered(sql)), work(workOf(sql)), result(nullptr, PQclear) {
        if (kept && keepsParsed(sql)) name = link.newStatementName();
    }
    ~PgStatement() override {
        try {
            close();
        } catch (const LibraryException&) {
        }
    }

    // On a read-only connection a statement outside a transaction runs in a
    // read-only transaction of its own that is rolled back after it, so that
    // a setting the statement makes (the session's read-only default turned
    // off, say) goes with it.
    void execute(const std::vector<Value>& params) override {
        close();
        link.settle();
        if (!link.readOnly() || link.transactionOpen()) return run(params);
        link.run("BEGIN READ ONLY", Work::begin);
        try {
            run(params);
        } catch (...) {
            try {
                endReading();
            } catch (const LibraryException&) {
            }
            throw;
        }
        if (streaming)
            ownTransaction = true;
        else
            endReading();
    }

    bool next() override {
        if (row + 1 < rows) {
            ++row;
            return true;
        }
        row = rows;
        if (!streaming) return false;
        Result next(nullptr, PQclear);
        if (!waiting.empty()) {
            next = std::move(waiting.front());
            waiting.pop_front();
        } else if (onWire) {
            next.reset(PQgetResult(link.get()));
        }
        if (next && PQresultStatus(next.get()) == PGRES_SINGLE_TUPLE) {
            result = std::move(next);
            rows = 1;
            row = 0;
            return true;
        }
        finishStream(std::move(next), true);
        return false;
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
            return Value(machineNumber(text));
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
        if (streaming) {
            if (onWire) drainResults(link.get());
            onWire = false;
            finishStream(Result(nullptr, PQclear), false);
        }
        result.reset();
        rows = 0;
        row = -1;
    }

private:
    // Another statement needs the connection: the rows still to come are read in.
    void readRest() override {
        while (PGresult* res = PQgetResult(link.get()))
            waiting.emplace_back(res, PQclear);
        onWire = false;
    }

    // After the last row: the result that ends the query (its column
    // descriptions stay), and the statement's own transaction goes. A query
    // that failed while being read raises its error then.
    void finishStream(Result last, bool reading) {
        link.endStream(this);
        streaming = false;
        if (onWire) drainResults(link.get());
        onWire = false;
        waiting.clear();
        rows = 0;
        row = 0;
        const bool failed = !last || PQresultStatus(last.get()) != PGRES_TUPLES_OK;
        if (!failed) {
            const char* tuples = PQcmdTuples(last.get());
            changes = tuples && *tuples ? std::atoll(tuples) : 0;
            result = std::move(last);
        }
        if (std::exchange(ownTransaction, false)) endReading();
        if (!reading || !failed) return;
        if (PQstatus(link.get()) == CONNECTION_BAD)
            throw ConnectionLost(ConnectionLost::notRestored, trimmedMessage(PQerrorMessage(link.get())));
        resultError(link.get(), last.get());
    }

    void run(const std::vector<Value>& params) {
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
                texts[i] = machineText(v.real());
            } else if (v.isDateTime()) {
                texts[i] = v.isDateOnly() ? isoDateText(v.dayCount()) : isoText(v.dayCount());
                types[i] = v.isDateOnly() ? dateOid : timestampOid;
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
        const int count = static_cast<int>(params.size());
        const bool oneByOne = link.readOnly() && work == Work::read && name.empty();
        result = link.exec(
            [&](PGconn* conn) -> PGresult* {
                if (oneByOne) {
                    if (!PQsendQueryParams(conn, sql.c_str(), count, types.data(), values.data(),
                                           lengths.data(), formats.data(), 0))
                        return nullptr;
                    PQsetSingleRowMode(conn);
                    PGresult* first = PQgetResult(conn);
                    // Without rows the command is read to its end, as PQexecParams does,
                    // so that a connection it lost shows here.
                    if (!first || PQresultStatus(first) != PGRES_SINGLE_TUPLE) drainResults(conn);
                    return first;
                }
                if (name.empty() || (parsed && parsedTypes != types))
                    return PQexecParams(conn, sql.c_str(), count, types.data(), values.data(), lengths.data(),
                                        formats.data(), 0);
                if (!parsed || parsedIn != link.session()) {
                    Result made(PQprepare(conn, name.c_str(), sql.c_str(), count, types.data()), PQclear);
                    if (!made || PQresultStatus(made.get()) != PGRES_COMMAND_OK) return made.release();
                    parsed = true;
                    parsedTypes = types;
                    parsedIn = link.session();
                }
                return PQexecPrepared(conn, name.c_str(), count, values.data(), lengths.data(),
                                      formats.data(), 0);
            },
            work);
        row = -1;
        if (oneByOne && result && PQresultStatus(result.get()) == PGRES_SINGLE_TUPLE) {
            rows = 1;
            changes = 0;
            streaming = onWire = true;
            link.startStream(this);
            return;
        }
        checkResult(link.get(), result.get());
        ExecStatusType status = PQresultStatus(result.get());
        rows = status == PGRES_TUPLES_OK ? PQntuples(result.get()) : 0;
        const char* tuples = PQcmdTuples(result.get());
        changes = tuples && *tuples ? std::atoll(tuples) : 0;
    }

    // The statement may have ended the transaction itself.
    void endReading() {
        if (PQtransactionStatus(link.get()) != PQTRANS_IDLE) link.run("ROLLBACK", Work::rollback);
    }

    PgLink& link;
    std::string sql;
    Work work;
    // The server's name of the statement when it keeps it parsed; the types and
    // the session it was parsed for.
    std::string name;
    bool parsed = false;
    std::vector<Oid> parsedTypes;
    unsigned parsedIn = 0;
    Result result;
    int rows = 0;
    int row = -1;
    int64_t changes = 0;
    // Rows still to come: on the connection, or read in for another statement.
    bool streaming = false;
    bool onWire = false;
    std::deque<Result> waiting;
    // The read-only transaction of its own ends with the last row.
    bool ownTransaction = false;
};

class PgConnection : public Connection {
public:
    explicit PgConnection(const ParamList& params, Access access = Access::readWrite) : link(params, access) {
        link.restored = [this] {
            if (onRestored) onRestored();
        };
        cCollation = collationIsC();
    }
    // A statement may still be reading rows from the link, which goes before the base class.
    ~PgConnection() override { dropCachedStatements(); }

    std::unique_ptr<Statement> prepare(const std::string& sql) override {
        return std::make_unique<PgStatement>(link, sql);
    }

    // A read-only transaction takes its snapshot at once: from then on no
    // statement in it can turn it read-write.
    void startTransaction() override {
        if (!link.readOnly()) return link.run("BEGIN", Work::begin);
        link.run("BEGIN READ ONLY", Work::begin);
        link.run("SELECT 1", Work::read);
    }
    void commit() override { link.run("COMMIT", Work::commit); }
    void rollback() override { link.run("ROLLBACK", Work::rollback); }
    bool inTransaction() override {
        link.settle();
        link.endCopy();
        return link.transactionOpen();
    }
    // A commit is durable on the server (synchronous_commit); nothing waits here.
    void flush() override {}

    std::string orderTerm(const std::string& column, bool text, bool descending) override {
        return compareTerm(column, text) + (descending ? " DESC NULLS LAST" : " ASC NULLS FIRST");
    }
    std::string compareTerm(const std::string& column, bool text) override {
        return text && !cCollation ? column + " COLLATE \"C\"" : column;
    }
    std::string rowIdentity() override { return "ctid"; }
    ReadingInsert readingInsert(const std::string& insert, const std::string&,
                                const std::string& columns) override {
        return {insert + " RETURNING " + columns, ""};
    }
    int appendBatchRows() override { return 1000; }

    // COPY FROM STDIN: the server parses no statement per row or batch.
    bool copyRows(const std::string& table, const std::vector<std::string>& columns,
                  const std::vector<Value>& values, bool more) override {
        if (columns.empty() || values.empty()) return false;
        std::string sql = "COPY " + table + " (";
        for (size_t i = 0; i < columns.size(); ++i)
            sql += (i ? ", " : "") + columns[i];
        sql += ") FROM STDIN";
        if (!link.copying(sql)) link.startCopy(sql);
        link.sendCopy(copyLines(values, columns.size()));
        if (!more) link.endCopy();
        return true;
    }

    // One TRUNCATE of them all, unless a table outside them refers to one:
    // TRUNCATE refuses that, and such a reference decides row by row.
    void emptyTables(const std::vector<STRING>& tables) override {
        auto listed = [&](const STRING& name) {
            return std::any_of(tables.begin(), tables.end(),
                               [&](const STRING& t) { return t.compareCI(name) == 0; });
        };
        const std::vector<ForeignKeyDef> keys = foreignKeys();
        const bool alone = std::none_of(keys.begin(), keys.end(), [&](const ForeignKeyDef& key) {
            return listed(key.referencedTable) && !listed(key.table);
        });
        if (!alone || tables.empty()) return Connection::emptyTables(tables);
        std::string sql = "TRUNCATE ";
        for (size_t i = 0; i < tables.size(); ++i)
            sql += (i ? ", " : "") + std::string(checkIdentifier(tables[i]).c_str());
        link.run(sql.c_str(), Work::change);
    }

    std::vector<STRING> tables() override {
        std::vector<STRING> result;
        PgStatement s(link, "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                            "WHERE c.relkind IN ('r', 'p') AND n.nspname = ANY (current_schemas(false)) "
                            "ORDER BY c.relname");
        s.execute({});
        while (s.next())
            result.push_back(s.value(0, ftString).text());
        return result;
    }

    std::vector<ColumnDef> columns(const STRING& table) override {
        std::vector<ColumnDef> result;
        PgStatement s(link,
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
        PgStatement s(link, "SELECT ic.relname, ix.indisprimary, ix.indisunique, a.attname, "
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
            link, "SELECT con.oid, con.conname, cl.relname, a.attname, rcl.relname, ra.attname "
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
        throw LockError(exclusive ? "The database is in use and cannot be opened exclusively"
                                  : "The database is opened exclusively by another program");
    }

    // Runs one of the pg_try_advisory_lock functions; the session holds what it
    // got, also after a reconnect.
    bool tryLock(const char* sql, long long key) { return link.lock(sql, key); }

    // Whether a session holds the till's claim on this database. It only reads
    // the server's lock table: trying the lock, even shared, would refuse a
    // till that claims the database at that moment.
    bool holdsTillClaim() {
        PgStatement s(link, "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted "
                            "AND objsubid = 1 AND database = (SELECT oid FROM pg_database "
                            "WHERE datname = current_database()) "
                            "AND ((classid::bigint << 32) | objid::bigint) = ?");
        s.execute({Value(static_cast<int64_t>(tillLockKey))});
        return s.next() && s.value(0, ftLargeint).integer() > 0;
    }

protected:
    std::unique_ptr<Statement> prepareKept(const std::string& sql) override {
        return std::make_unique<PgStatement>(link, sql, true);
    }

private:
    bool collationIsC() {
        PgStatement s(link, "SELECT datcollate IN ('C', 'POSIX') AND datlocprovider = 'c' FROM pg_database "
                            "WHERE datname = current_database()");
        s.execute({});
        return s.next() && s.value(0, ftBoolean).integer() != 0;
    }

    PgLink link;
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

// A database on a server is never made by opening it.
std::unique_ptr<Connection> openPostgres(const ParamList& params, OpenLock lock, MissingFile, Access access) {
    auto connection = std::make_unique<PgConnection>(params, access);
    connection->takeLock(lock == OpenLock::exclusive);
    return connection;
}

std::unique_ptr<TillClaim> claimPostgresTill(const ParamList& params) {
    auto connection = std::make_unique<PgConnection>(params);
    if (!connection->tryLock("SELECT pg_try_advisory_lock(?)", tillLockKey)) return nullptr;
    return std::make_unique<PgTillClaim>(std::move(connection));
}

bool postgresTillClaimed(const ParamList& params) {
    PgConnection connection(params);
    return connection.holdsTillClaim();
}

STRING postgresLocation(const ParamList& params) {
    return params.value("HOST") + ":" + params.value("PORT") + "/" + params.value("DATABASE NAME");
}

} // namespace

const Engine postgresEngine{"POSTGRESQL",        "PostgreSQL database", true, openPostgres, claimPostgresTill,
                            postgresTillClaimed, postgresLocation};

} // namespace vesk::db
