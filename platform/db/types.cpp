/*
 * Conversions between the data-set model and the engines: locale-independent number text, text to
 * and from the engine's UTF-8 form, exact value comparison, and the connection's statement cache
 * and table emptying.
 */
#include "platform/db/types.h"

#include "platform/db/catalog.h"
#include "platform/db/driver.h"

#include "platform/db/errors.h"

#include "core/charset.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vesk::db {

namespace {

bool isAscii(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

// Whether a text that overflowed a double is too large rather than too small.
bool isTooLarge(const char* digits) {
    // With an exponent its sign decides: "1e400" is too large, "1e-400" too small. Without one,
    // any nonzero digit before the point means a huge integer part; a fraction with hundreds of
    // leading zeros has none and is too small.
    const char* exponent = std::strpbrk(digits, "eE");
    if (exponent) return exponent[1] != '-';
    for (; *digits && *digits != '.'; ++digits)
        if (*digits >= '1' && *digits <= '9') return true;
    return false;
}

} // namespace

std::string machineText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    char text[32];
    auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

double machineNumber(const char* text) {
    // from_chars does not accept a leading '+', so it is skipped; the error text still shows the
    // text as given.
    const char* digits = *text == '+' ? text + 1 : text;
    const char* end = digits + std::strlen(digits);
    double value = 0;
    auto read = std::from_chars(digits, end, value);
    if (read.ptr != end || (read.ec != std::errc() && read.ec != std::errc::result_out_of_range))
        throw ConvertError(STRING("Not a number: ") + text);
    // from_chars reports overflow and underflow alike; e.g. "-1e999" becomes -HUGE_VAL and
    // "1e-999" becomes 0.0.
    if (read.ec == std::errc::result_out_of_range) {
        bool negative = *digits == '-';
        value = isTooLarge(digits) ? HUGE_VAL : 0.0;
        if (negative) value = -value;
    }
    return value;
}

bool Value::operator==(const Value& other) const {
    // Text is compared by strcmp on its bytes rather than by STRING's own comparison.
    if (isText() && other.isText()) return std::strcmp(text().c_str(), other.text().c_str()) == 0;
    return data == other.data;
}

STRING textFromEngine(const char* utf8, size_t length) {
    STRING bytes;
    bytes.assign(utf8, static_cast<int>(length));
    if (isAscii(utf8, length)) return bytes;
    uSTRING wide;
    wide.decodeUtf8(bytes);
    return wide.toString();
}

bool inEngineForm(const STRING& text) {
    // An ASCII tag is not trusted: a join keeps it when an untagged substring with
    // high bytes is appended (as when a statement is put together from its lines).
    return text.getCharSet() == CHARSET_UTF8 || isAscii(text.c_str(), text.strlen());
}

std::string textToEngine(const STRING& text) {
    if (inEngineForm(text)) return std::string(text.c_str(), text.strlen());
    STRING utf8 = encodeUTF8(convertCharset(text, CHARSET_WINDOWS_1252));
    return std::string(utf8.c_str(), utf8.strlen());
}

Statement& Connection::cached(const std::string& sql) {
    if (onCached) onCached(sql);
    auto it = statements.find(sql);
    // A statement is prepared once per distinct SQL text and kept; later calls with the same text
    // reuse it, and onCached sees every request, hit or miss.
    if (it == statements.end()) it = statements.emplace(sql, prepareKept(sql)).first;
    return *it->second;
}

void Connection::emptyTables(const std::vector<STRING>& tables) {
    // Each table name passes checkIdentifier before it is spliced into the statement.
    for (const STRING& table : tables)
        prepare("DELETE FROM " + std::string(checkIdentifier(table).c_str()))->execute({});
}

} // namespace vesk::db
