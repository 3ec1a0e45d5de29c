#include "platform/db/types.h"

#include "platform/db/driver.h"

#include "core/charset.h"

#include <cstring>

namespace vesk::db {

namespace {

bool isAscii(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

} // namespace

bool Value::operator==(const Value& other) const {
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

std::string textToEngine(const STRING& text) {
    // An ASCII tag is not trusted: a join keeps it when an untagged substring with
    // high bytes is appended (as when a statement is put together from its lines).
    if (text.getCharSet() == CHARSET_UTF8 || isAscii(text.c_str(), text.strlen()))
        return std::string(text.c_str(), text.strlen());
    STRING utf8 = encodeUTF8(convertCharset(text, CHARSET_WINDOWS_1252));
    return std::string(utf8.c_str(), utf8.strlen());
}

Statement& Connection::cached(const std::string& sql) {
    if (onCached) onCached(sql);
    auto it = statements.find(sql);
    if (it == statements.end()) it = statements.emplace(sql, prepareKept(sql)).first;
    return *it->second;
}

} // namespace vesk::db
