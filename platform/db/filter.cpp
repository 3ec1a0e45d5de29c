// Filter texts: "FIELD op literal" comparisons joined by AND, OR, NOT and
// parentheses, compiled into SQL with the literals bound as typed values.

#include "platform/db/catalog.h"
#include "platform/db/errors.h"
#include "platform/db/rowsource.h"

#include "core/charset.h"

#include <cctype>
#include <cstring>

namespace vesk::db {

namespace {

// Recursive descent over text. expression handles OR, conjunction handles AND, factor handles NOT
// and parentheses, and comparison reads one FIELD op literal. The position at is shared by all of
// them and only moves forward.
class FilterParser {
public:
    FilterParser(const STRING& text, const DataSet& ds, Connection& c) : text(text), ds(ds), conn(c) {}

    // The whole text must be consumed: anything left after a complete expression, such as "A = 1
    // B", raises DatabaseError. fields is moved out, so a parser is used for one parse only.
    SqlPredicate parse() {
        SqlPredicate result;
        result.sql = expression(result.params);
        skipBlanks();
        if (at < text.strlen()) bad();
        result.fields = std::move(fields);
        return result;
    }

private:
    [[noreturn]] void bad() const { throw DatabaseError("Filter expression incorrect: " + text); }

    void skipBlanks() {
        while (at < text.strlen() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
    }

    // word must be uppercase because text is folded with asciiUpper. A match followed by a letter,
    // digit or '_' is refused, so "ORDERS = 1" is not read as OR. On failure at stays where it
    // was, past any blanks.
    bool keyword(const char* word) {
        skipBlanks();
        unsigned n = static_cast<unsigned>(std::strlen(word));
        if (at + n > text.strlen()) return false;
        for (unsigned i = 0; i < n; ++i)
            if (asciiUpper(text[at + i]) != word[i]) return false;
        if (at + n < text.strlen() &&
            (std::isalnum(static_cast<unsigned char>(text[at + n])) || text[at + n] == '_'))
            return false;
        at += n;
        return true;
    }

    bool symbol(char c) {
        skipBlanks();
        if (at < text.strlen() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }

    // OR binds looser than AND because every operand comes from conjunction. Each join is
    // parenthesized, so "a OR b OR c" becomes "((a OR b) OR c)".
    std::string expression(std::vector<Value>& params) {
        std::string sql = conjunction(params);
        while (keyword("OR"))
            sql = "(" + sql + " OR " + conjunction(params) + ")";
        return sql;
    }

    std::string conjunction(std::vector<Value>& params) {
        std::string sql = factor(params);
        while (keyword("AND"))
            sql = "(" + sql + " AND " + factor(params) + ")";
        return sql;
    }

    std::string factor(std::vector<Value>& params) {
        // NOT takes a single factor, so "NOT A = 1 AND B = 2" negates only the first comparison.
        if (keyword("NOT")) return "NOT " + factor(params);
        if (symbol('(')) {
            std::string sql = expression(params);
            if (!symbol(')')) bad();
            return "(" + sql + ")";
        }
        return comparison(params);
    }

    STRING fieldName() {
        skipBlanks();
        unsigned start = at;
        // A bracketed name is everything up to ']', blanks included, such as "[Unit price]". If
        // the ']' is missing, the name fails.
        if (symbol('[')) {
            while (at < text.strlen() && text[at] != ']')
                ++at;
            STRING name = text.leftString(static_cast<int>(at)).rightString(static_cast<int>(at - start - 1));
            if (!symbol(']')) bad();
            return name;
        }
        while (at < text.strlen() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'))
            ++at;
        if (at == start) bad();
        return text.leftString(static_cast<int>(at)).rightString(static_cast<int>(at - start));
    }

    std::string op() {
        skipBlanks();
        // Two-character operators are listed before their one-character prefixes, so "<=" is not
        // read as "<" followed by a stray "=". "!=" is written out as "<>".
        static const char* const ops[] = {"<>", "!=", "<=", ">=", "=", "<", ">"};
        for (const char* o : ops) {
            size_t n = std::strlen(o);
            if (at + n <= text.strlen() && std::strncmp(text.c_str() + at, o, n) == 0) {
                at += static_cast<unsigned>(n);
                return std::string(o) == "!=" ? "<>" : o;
            }
        }
        bad();
    }

    // A quoted text ('' is a quote), or a number or word up to the next blank or parenthesis.
    Value literal() {
        skipBlanks();
        // A NULL literal comes back as a null Value, which comparison turns into IS NULL or IS NOT
        // NULL.
        if (keyword("NULL")) return Value();
        STRING value;
        if (symbol('\'')) {
            for (;; ++at) {
                // A text that ends inside a quoted literal fails.
                if (at >= text.strlen()) bad();
                if (text[at] == '\'') {
                    if (at + 1 < text.strlen() && text[at + 1] == '\'') {
                        value += '\'';
                        ++at;
                        continue;
                    }
                    ++at;
                    break;
                }
                value += text[at];
            }
            return Value(value);
        }
        unsigned start = at;
        // An unquoted literal stops at ')', so "(A = 5)" closes correctly, but a literal followed
        // directly by AND needs a blank before it.
        while (at < text.strlen() && !std::isspace(static_cast<unsigned char>(text[at])) && text[at] != ')')
            ++at;
        if (at == start) bad();
        return Value(text.leftString(static_cast<int>(at)).rightString(static_cast<int>(at - start)));
    }

    std::string comparison(std::vector<Value>& params) {
        const Field& f = ds.fieldByName(fieldName());
        // Only fkData fields can be filtered, and each one used is recorded in fields.
        if (f.fieldKind() != fkData) bad();
        fields.push_back(f.fieldName());
        std::string column = checkIdentifier(f.fieldName()).c_str();
        if (keyword("IS")) {
            bool negated = keyword("NOT");
            if (!keyword("NULL")) bad();
            return column + (negated ? " IS NOT NULL" : " IS NULL");
        }
        std::string o = op();
        Value v = f.convert(literal());
        // A comparison with NULL is never true in SQL, so = and <> become IS NULL and IS NOT NULL.
        // Any other operator with a null value fails.
        if (v.isNull()) {
            if (o == "=") return column + " IS NULL";
            if (o == "<>") return column + " IS NOT NULL";
            bad();
        }
        // The value is pushed in the same left-to-right order in which its '?' is written, which
        // keeps params aligned with the placeholders.
        params.push_back(v);
        bool textual = f.dataType() == ftString || f.dataType() == ftMemo;
        return conn.compareTerm(column, textual) + " " + o + " ?";
    }

    STRING text;
    const DataSet& ds;
    std::vector<STRING> fields;
    Connection& conn;
    unsigned at = 0;
};

} // namespace

SqlPredicate compileFilter(const STRING& text, const DataSet& dataSet, Connection& connection) {
    return FilterParser(text, dataSet, connection).parse();
}

} // namespace vesk::db
