/*
 * Splits a data script's text into statements and runs them all in one transaction on a newly
 * opened connection. splitDataScript walks the text piece by piece through db::sqlPieceAt, drops
 * comments and ends a statement at each semicolon found in code. runDataScript reads the file,
 * splits it, opens the alias non-exclusively and takes one clock reading before the transaction
 * starts. Every statement then binds its relative date-time parameters against that one reading,
 * and any failure rolls the whole transaction back and rethrows.
 */
#include "dbtools/schema/datascript.h"

#include "core/datetime.h"
#include "core/files.h"
#include "core/numbers.h"
#include "dbtools/schema/schema.h"
#include "platform/db/errors.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "platform/db/sqltext.h"
#include "platform/db/types.h"

#include <string>

namespace vesk::vcl {
namespace {

// A relative date-time parameter: the days it goes back, or false for another name.
bool relativeDays(const STRING& name, double& days) {
    // Tries each prefix in turn; the name must be strictly longer than the prefix, so a bare
    // "DAYS_AGO_" with no digits matches neither.
    const std::string text = name.c_str();
    for (const auto& [prefix, unit] : {std::pair{"DAYS_AGO_", 1.0}, std::pair{"HOURS_AGO_", 1.0 / 24}}) {
        const std::string p = prefix;
        if (text.size() <= p.size() || text.compare(0, p.size(), p) != 0) continue;
        const std::string digits = text.substr(p.size());
        // Only digits, and at most six of them, so std::stoi can neither fail nor overflow int; a
        // name such as DAYS_AGO_1x ends the search at once.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6) return false;
        // One hour is 1/24 day, so HOURS_AGO_36 gives 36 * 1/24 = 1.5 days.
        days = std::stoi(digits) * unit;
        return true;
    }
    return false;
}

// Every parameter of the statement must be a relative date-time; the first unknown name raises
// before anything runs, and all statements share the same now.
void bindParameters(db::Query& query, double now) {
    for (int i = 0; i < query.paramCount(); ++i) {
        db::Param& p = query.param(i);
        double days = 0;
        if (!relativeDays(p.name(), days))
            throw db::DatabaseError("Unknown parameter :" + p.name() +
                                    " (only :DAYS_AGO_n and :HOURS_AGO_n)");
        // now is measured in days, so :HOURS_AGO_36 binds now - 1.5.
        p.setAsDateTime(now - days);
    }
}

} // namespace

ArrayOfStrings splitDataScript(const std::string& sql) {
    ArrayOfStrings statements;
    std::string current;
    // Keeps a statement only when it holds some non-whitespace text, then converts it from engine
    // text and trims it.
    auto finish = [&] {
        if (current.find_first_not_of(" \t\r\n") != std::string::npos) {
            STRING one = db::textFromEngine(current.data(), current.size());
            one.stripBlanks();
            statements.append(one);
        }
        current.clear();
    };
    // Comments go, so that a statement of comments alone counts as none; a
    // line comment leaves its line end, a block comment a blank.
    for (size_t i = 0; i < sql.size();) {
        const db::SqlPiece piece = db::sqlPieceAt(sql, i);
        if (piece.kind == db::SqlPiece::comment) {
            if (sql[i] == '/') current += ' ';
        } else if (piece.kind == db::SqlPiece::code && sql[i] == ';') {
            // A semicolon ends a statement only in a code piece; other pieces, such as quoted
            // text, are appended whole further down.
            finish();
        } else {
            current.append(sql, i, piece.end - i);
        }
        i = piece.end;
    }
    // The last statement needs no closing semicolon.
    finish();
    return statements;
}

void runDataScript(const DBconnector& connector, const STRING& scriptFile) {
    const ArrayOfStrings statements = splitDataScript(readFileBytes(scriptFile));
    db::Database connection;
    connector.connect(connection, false);
    // Read once, so every statement of the script sees the same instant.
    const double now = Clock::nowDays();
    connection.startTransaction();
    try {
        for (unsigned i = 0; i < statements.size(); ++i) {
            db::Query query;
            query.setDatabaseName(connection.databaseName());
            query.setSQL(statements[i]);
            bindParameters(query, now);
            try {
                query.execSQL();
            } catch (LibraryException& e) {
                // Statement numbers are 1-based; the rethrow keeps the original exception with the
                // added text.
                e.addErrorText("in statement " + decimal(static_cast<int>(i) + 1) + " of " + scriptFile);
                throw;
            }
        }
        connection.commit();
    } catch (...) {
        // Rolls back only while a transaction is still open, then rethrows the error whatever its
        // type.
        if (connection.inTransaction()) connection.rollback();
        throw;
    }
}

} // namespace vesk::vcl
