#include "core/textreader.h"

#include "core/charset.h"

#include <bit>
#include <cstdint>

namespace vesk {

void TextPosition::setFileName(const STRING& name) {
    fileName = name;
    fileName.replaceChar('\\', '/');
}

TextReader::TextReader(std::istream& stream, const STRING& encoding, const STRING& fileName)
    : stream(&stream), utf8(encoding.compareCI("UTF-8") == 0) {
    position.setFileName(fileName);
}

TextReader::TextReader(std::unique_ptr<std::istream> owned, const STRING& encoding, const STRING& fileName)
    : TextReader(*owned, encoding, fileName) {
    ownedStream = std::move(owned);
}

int TextReader::getNextChar() {
    const int byte = stream->get();
    if (byte == std::istream::traits_type::eof()) return 0;
    if (byte == '\n') {
        ++position.line;
        position.column = 0;
    } else {
        ++position.column;
    }
    if (byte < 0x80 || !utf8) return byte;
    return decodeUtf8(byte);
}

// Continuation bytes are not checked for their 10 prefix and overlong forms
// pass. A byte below 0x80 ends a sequence early and is read again next time;
// it was not counted, so the position is left as it is.
int TextReader::decodeUtf8(int lead) {
    const int length = std::countl_one(static_cast<uint8_t>(lead));
    uint64_t codePoint = length >= 7 ? 0 : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const int next = stream->peek();
        if (next == std::istream::traits_type::eof() || next < 0x80) break;
        codePoint = codePoint * 64 + (stream->get() & 0x3F);
    }
    const unsigned char ansi = codePoint > 0xFFFF ? 0 : unicodeToAnsi(static_cast<uint32_t>(codePoint));
    if (ansi == 0) {
        badCharacter = true;
        return '?';
    }
    return ansi;
}

} // namespace vesk
