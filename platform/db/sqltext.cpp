#include "platform/db/sqltext.h"

#include <cctype>

namespace vesk::db {

namespace {

bool nameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The end of a text in `quote`s from at; two quotes in a row stand for one.
size_t quotedEnd(std::string_view sql, size_t at, char quote) {
    for (size_t i = at + 1; i < sql.size(); ++i) {
        if (sql[i] != quote) continue;
        if (i + 1 < sql.size() && sql[i + 1] == quote) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return sql.size();
}

// The end of a dollar-quoted text from at, or at when none starts there: "$",
// a tag that is empty or a name not starting with a digit, "$". A "$" that
// ends a name ($ may be part of one) or starts "$1" opens none.
size_t dollarQuotedEnd(std::string_view sql, size_t at) {
    if (at > 0 && (nameChar(sql[at - 1]) || sql[at - 1] == '$')) return at;
    size_t i = at + 1;
    if (i < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i]))) return at;
    while (i < sql.size() && nameChar(sql[i]))
        ++i;
    if (i >= sql.size() || sql[i] != '$') return at;
    const std::string_view tag = sql.substr(at, i + 1 - at);
    const size_t close = sql.find(tag, i + 1);
    return close == std::string_view::npos ? sql.size() : close + tag.size();
}

} // namespace

SqlPiece sqlPieceAt(std::string_view sql, size_t at) {
    const char c = sql[at];
    const char next = at + 1 < sql.size() ? sql[at + 1] : '\0';
    if (c == '\'' || c == '"') return {SqlPiece::quoted, quotedEnd(sql, at, c)};
    if (c == '-' && next == '-') {
        const size_t end = sql.find('\n', at);
        return {SqlPiece::comment, end == std::string_view::npos ? sql.size() : end};
    }
    if (c == '/' && next == '*') {
        const size_t end = sql.find("*/", at + 2);
        return {SqlPiece::comment, end == std::string_view::npos ? sql.size() : end + 2};
    }
    if (c == '$') {
        const size_t end = dollarQuotedEnd(sql, at);
        if (end != at) return {SqlPiece::quoted, end};
    }
    return {SqlPiece::code, at + 1};
}

} // namespace vesk::db
