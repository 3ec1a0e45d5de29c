#include "xml/reader/parser.h"

#include "core/charset.h"
#include "xml/arena.h"
#include "xml/schema.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <streambuf>
#include <string>
#include <typeinfo>

namespace vesk::xml {

namespace {

constexpr bool isWhiteSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool isNameDelimiter(int c) {
    switch (c) {
    case '?':
    case '=':
    case '&':
    case '<':
    case '>':
    case '"':
    case '\'':
    case '/':
        return true;
    }
    return isWhiteSpace(c);
}

// What the loops over the block ask of a byte, looked up in one table.
enum ByteClass : unsigned char {
    nameDelimiter = 1,
    // White space that skipping passes over, the no-break space included, but
    // for the carriage return.
    blank = 2,
    // Dropped by next() or read together with the next byte: CR and NUL.
    care = 4,
};

constexpr std::array<unsigned char, 256> byteClasses = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        if (isNameDelimiter(c)) table[c] |= nameDelimiter;
        if ((isWhiteSpace(c) && c != '\r') || c == 0xA0) table[c] |= blank;
    }
    table['\r'] |= care;
    table[0] |= care;
    return table;
}();

bool isBlankByte(char c) {
    return byteClasses[static_cast<unsigned char>(c)] & blank;
}

bool needsCare(char c) {
    return byteClasses[static_cast<unsigned char>(c)] & care;
}

// A byte that ends a name where it lies in the block, or that next() must read.
bool endsNameInBlock(char c) {
    return byteClasses[static_cast<unsigned char>(c)] & (nameDelimiter | care);
}

// A byte that a tag's name starts with, which next() may read as it lies.
bool startsNameInBlock(char c) {
    return !(byteClasses[static_cast<unsigned char>(c)] & (nameDelimiter | blank | care)) && c != '!';
}

// Sixteen bytes at a time: each byte that is a line feed compares as -1, which
// subtracted counts it in its lane; the lanes are added up before one could overflow.
size_t countLineFeeds(const char* from, const char* to) {
    using Bytes = unsigned char __attribute__((vector_size(16)));
    constexpr size_t lanes = sizeof(Bytes);
    const Bytes lineFeeds = Bytes{} + '\n';
    size_t count = 0;
    while (static_cast<size_t>(to - from) >= lanes) {
        Bytes counts{};
        for (int round = 0; round < 255 && static_cast<size_t>(to - from) >= lanes; ++round, from += lanes) {
            Bytes bytes;
            std::memcpy(&bytes, from, lanes);
            counts -= reinterpret_cast<Bytes>(bytes == lineFeeds);
        }
        for (size_t lane = 0; lane < lanes; ++lane)
            count += counts[lane];
    }
    return count + static_cast<size_t>(std::count(from, to, '\n'));
}

// The first "<", CR or NUL from p on, sixteen bytes at a time: a block's NUL
// after its end stops it, and the block has room to read on past that NUL.
constexpr size_t lookAhead = 16;
const char* findTextEnd(const char* p) {
    using Bytes = unsigned char __attribute__((vector_size(lookAhead)));
    for (;; p += lookAhead) {
        Bytes bytes;
        std::memcpy(&bytes, p, lookAhead);
        const auto found = (bytes == '<') | (bytes == '\r') | (bytes == 0);
        uint64_t halves[2];
        std::memcpy(halves, &found, sizeof halves);
        if (halves[0]) return p + std::countr_zero(halves[0]) / 8;
        if (halves[1]) return p + 8 + std::countr_zero(halves[1]) / 8;
    }
}

bool isBlankText(std::string_view text) {
    for (char c : text)
        if (!isWhiteSpace(static_cast<unsigned char>(c))) return false;
    return true;
}

size_t hashOf(std::string_view text) {
    size_t hash = 2166136261u;
    for (char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// Names are short: comparing them here costs less than a call to memcmp.
bool sameName(std::string_view name, const STRING& known) {
    if (name.size() != known.strlen()) return false;
    const char* text = known.c_str();
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] != text[i]) return false;
    return true;
}

// Whether an interned name is these bytes with the tag they take.
bool isNamed(const STRING& known, std::string_view name, bool utf8Name) {
    return (known.getCharSet() == CHARSET_UTF8) == utf8Name && sameName(name, known);
}

// A slot among 2^bits: the top bits of the hash spread by a multiplication, as
// the low bits of short names' hashes often agree.
size_t slotOf(std::string_view name, int bits) {
    return static_cast<size_t>((static_cast<uint64_t>(hashOf(name)) * 0x9E3779B97F4A7C15u) >> (64 - bits));
}

bool hasHighBytes(std::string_view text) {
    return hasHighByte(text.data(), text.size());
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, const STRING& b) {
    if (a.size() != b.strlen()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[static_cast<unsigned>(i)])) return false;
    return true;
}

bool isPrefixIgnoringAsciiCase(const std::string& candidate, const std::string& text) {
    if (candidate.size() > text.size()) return false;
    for (size_t i = 0; i < candidate.size(); ++i)
        if (asciiLower(candidate[i]) != asciiLower(text[i])) return false;
    return true;
}

bool endsWith(const std::string& text, const char* end) {
    size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

constexpr uint32_t noCodePoint = 0x110000;

// "&#65;" or "&#x41;" from the digits on; a number beyond Unicode gives noCodePoint.
uint32_t characterReference(std::string_view digits) {
    uint32_t radix = 10;
    if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
        radix = 16;
        digits.remove_prefix(1);
    }
    uint32_t value = 0;
    for (char c : digits) {
        uint32_t digit = static_cast<uint32_t>(digitValue(c));
        if (digit >= radix) break;
        value = value * radix + digit;
        if (value > noCodePoint) value = noCodePoint;
    }
    return value;
}

bool isUnicodeScalar(uint32_t codePoint) {
    return codePoint < noCodePoint && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

struct NamedEntity {
    const char* text;
    uint32_t codePoint;
};

constexpr NamedEntity namedEntities[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&nbsp;", 0xA0},
};

// Bytes as a STRING; in a UTF-8 document 8-bit text is tagged UTF-8.
class ReadText : public STRING {
public:
    ReadText(std::string_view bytes, bool utf8) {
        if (bytes.empty()) return;
        assign(bytes.data(), static_cast<int>(bytes.size()));
        if (utf8 && buffer->charset == CHARSET_WINDOWS_1252) buffer->charset = CHARSET_UTF8;
    }
};

} // namespace

// An open element of a plain tree: an Any or the document, with the tag it holds.
template <> struct Parser::OpenElement<true> {
    XmlContainer* container;
    const STRING* tag;
};

// An open element the factory made, with the element itself where its parent
// did not adopt it: it is read all the same and then dropped.
template <> struct Parser::OpenElement<false> {
    Element* container;
    std::unique_ptr<Element> held;
};

std::unique_ptr<Element> Factory::createElement(const STRING& tag) {
    return std::make_unique<Any>(tag);
}

// The system's documents are read as bytes; no caller asks for decoding.
Parser::Parser(std::istream& stream, const STRING& fileName) : TextReader(stream, STRING(), fileName) {}

Parser::Parser(std::unique_ptr<std::istream> stream, const STRING& fileName)
    : TextReader(std::move(stream), STRING(), fileName) {}

Parser::~Parser() = default;

std::unique_ptr<Document> Parser::readXmlDocument(bool keepWhiteSpace) {
    TreeArena arena;
    utf8 = false;
    // Elements, attributes and entities are this class's own where no class
    // derived from it reads them.
    ownReading = typeid(*this) == typeid(Parser);
    plainTree = ownReading && !SchemaContext::anyExists();
    skipByteOrderMark();
    auto document = std::make_unique<Document>(position.getFileName());
    if (plainTree)
        readContent<true>(*document, keepWhiteSpace);
    else
        readContent<false>(*document, keepWhiteSpace);
    updatePosition();
    return document;
}

std::unique_ptr<Element> Parser::createElement(const STRING& tag) {
    if (!factory) factory = std::make_unique<Factory>();
    return factory->createElement(tag);
}

void Parser::report(const STRING& text) {
    updatePosition();
    std::string prefix = std::to_string(position.line) + "." + std::to_string(position.column) + ": ";
    messages.append(prefix.c_str() + text);
}

// The rest of the block is dropped; the position stays where reading stopped.
void Parser::giveUp(const STRING& reason) {
    report(reason);
    limit = cursor;
    block[static_cast<size_t>(limit - block.get())] = 0;
    ended = true;
    givenUp = true;
}

// Characters.

// The stream is read in blocks: the parser never asks the reader to decode,
// and taking the bytes one by one through the stream would cost more than the
// rest of the parse. A carriage return before a line feed is dropped, so
// Windows line ends read as line feeds; NUL bytes cannot be held by the text and
// are dropped too. Both still count as a column, as the reader counts them.
// The last byte of the block before stays in front of the new one: a carriage
// return at a block's end is read only after a look into the next block for
// its line feed, and may then still be put back.
// A NUL after the block's last byte stops every loop over the block, as a byte
// that needs care, so they need not look for the block's end as well; room
// for a look ahead follows it.
bool Parser::refill() {
    if (!block) {
        block = std::make_unique<char[]>(blockSize + 2 + lookAhead);
        cursor = limit = blockStart();
    }
    std::streambuf* source = stream->rdbuf();
    if (ended || !source) return false;
    countLines();
    block[0] = limit[-1];
    std::streamsize count = source->sgetn(block.get() + 1, blockSize);
    cursor = blockStart();
    limit = cursor + (count > 0 ? count : 0);
    block[static_cast<size_t>(limit - block.get())] = 0;
    heldAt = nullptr;
    scanned = nullptr;
    return cursor < limit;
}

// The whole block has been read: its lines move into the counts before it.
void Parser::countLines() {
    const char* start = blockStart();
    linesBeforeBlock += static_cast<int>(countLineFeeds(start, limit));
    const char* lineStart = std::find(std::reverse_iterator(limit), std::reverse_iterator(start), '\n').base();
    columnAtBlock = lineStart != start ? static_cast<int>(limit - lineStart) : columnAtBlock + static_cast<int>(limit - start);
}

// The line and column are counted only when a message needs them. The part of
// the block counted already is kept, so many messages cost no more than one.
void Parser::updatePosition() {
    const char* start = blockStart();
    if (!scanned || cursor < scanned) {
        scanned = start;
        scannedLines = 0;
        scannedLineStart = nullptr;
    }
    for (const char* p = scanned;
         p < cursor && (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(cursor - p))));
         ++p) {
        ++scannedLines;
        scannedLineStart = p + 1;
    }
    scanned = cursor;
    position.line = 1 + linesBeforeBlock + scannedLines;
    position.column = scannedLineStart ? static_cast<int>(cursor - scannedLineStart)
                                       : columnAtBlock + static_cast<int>(cursor - start);
    if (cursor == heldAt) position.column -= heldSkipped;
}

// A UTF-8 byte order mark is no text of the document. As without it, only
// the declaration decides how the text is read.
void Parser::skipByteOrderMark() {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    if (cursor == limit && !refill()) return;
    if (std::string_view(cursor, static_cast<size_t>(limit - cursor)).starts_with(mark)) cursor += mark.size();
}

bool Parser::nextIsLineFeed() {
    return (cursor < limit || refill()) && *cursor == '\n';
}

inline int Parser::next() {
    int skipped = 0;
    while (cursor < limit || refill()) {
        int c = static_cast<unsigned char>(*cursor++);
        if ((c == '\r' && nextIsLineFeed()) || c == 0) {
            ++skipped;
            continue;
        }
        skippedBeforeLast = skipped;
        return c;
    }
    skippedBeforeLast = skipped;
    ended = true;
    return 0;
}

template <typename Stop> int Parser::readSpan(std::string& text, Stop stop) {
    while (cursor < limit || refill()) {
        const char* run = cursor;
        int c = 0;
        for (;; ++cursor) {
            c = static_cast<unsigned char>(*cursor);
            if (stop(c) || c == '\r' || c == 0) break;
        }
        text.append(run, cursor);
        if (cursor == limit) continue;
        if (stop(c)) return c;
        ++cursor;
        if (c == '\r' && !nextIsLineFeed()) text += '\r';
    }
    ended = true;
    return 0;
}

// The character just read is read again. Its byte is still in the block; the
// position goes back before the bytes that reading it dropped, too.
void Parser::putBack(int c) {
    if (c == 0) return;
    --cursor;
    heldAt = cursor;
    heldSkipped = skippedBeforeLast;
}

// The byte at p, which needs no care, as next() would return it.
inline int Parser::takeAt(const char* p) {
    cursor = p + 1;
    skippedBeforeLast = 0;
    return static_cast<unsigned char>(*p);
}

// skipWhiteSpace and skipTo with the common case inline: the next byte, or the
// one after a single blank, settles it.
inline int Parser::skipBlanks() {
    const char* p = cursor;
    if (isBlankByte(*p)) ++p;
    if (!(byteClasses[static_cast<unsigned char>(*p)] & (blank | care))) return takeAt(p);
    return skipWhiteSpace();
}

inline int Parser::skipToAny(const char* characters) {
    for (const char* wanted = characters; *wanted; ++wanted)
        if (*cursor == *wanted) return takeAt(cursor);
    return skipTo(characters);
}

// The bytes in the block are looked at directly while they need no care: a
// carriage return, a NUL and the block's end go through next().
int Parser::skipWhiteSpace() {
    const char* p = cursor;
    while (isBlankByte(*p))
        ++p;
    cursor = p;
    if (!needsCare(*p)) return takeAt(p);
    int c;
    while (isWhiteSpace(c = next()) || c == 0xA0) {
    }
    return c;
}

bool Parser::readUntil(char delimiter, std::string& text) {
    const int wanted = static_cast<unsigned char>(delimiter);
    if (readSpan(text, [wanted](int c) { return c == wanted; }) == 0) return false;
    next();
    return true;
}

int Parser::skipTo(const char* characters) {
    for (const char* p = cursor; !needsCare(*p); ++p) {
        for (const char* wanted = characters; *wanted; ++wanted)
            if (*p == *wanted) return takeAt(p);
        cursor = p + 1;
    }
    for (;;) {
        int c = next();
        if (c == 0) return 0;
        for (const char* p = characters; *p; ++p)
            if (c == static_cast<unsigned char>(*p)) return c;
    }
}

STRING Parser::makeText(std::string_view bytes) const {
    return ReadText(bytes, utf8);
}

// The tag makeText gives the same bytes.
int Parser::charsetOf(std::string_view bytes) const {
    if (!hasHighBytes(bytes)) return CHARSET_ASCII;
    return utf8 ? CHARSET_UTF8 : CHARSET_WINDOWS_1252;
}

// A name of the same bytes but another character-set tag (read before a UTF-8
// declaration) is looked up in tagNames again.
inline const Parser::InternedName& Parser::internName(std::string_view name) {
    bool utf8Name = utf8 && hasHighBytes(name);
    InternedName& recent = recentNames[slotOf(name, recentNameBits)];
    if (isNamed(recent.name, name, utf8Name)) return recent;
    return internAgain(name, utf8Name, recent);
}

inline STRING Parser::intern(std::string_view name) {
    return internName(name).name;
}

// A name not met last in its slot of recentNames, which takes it.
const Parser::InternedName& Parser::internAgain(std::string_view name, bool utf8Name, InternedName& recent) {
    auto known = nameIndex.find(name);
    if (known == nameIndex.end() || !isNamed(known->second, name, utf8Name)) {
        STRING stored = tagNames.add(makeText(name));
        if (known != nameIndex.end()) nameIndex.erase(known);
        known = nameIndex.emplace(std::string_view(stored.c_str(), stored.strlen()), stored).first;
    }
    recent = {known->second, attributeNameHash(name)};
    return recent;
}

// Names and texts.

inline const Parser::InternedName& Parser::readName() {
    static const InternedName none;
    putBack(skipBlanks());
    std::string_view name = readNameBytes();
    return name.empty() ? none : internName(name);
}

// A name that lies whole in the block is taken where it lies, until the next read.
inline std::string_view Parser::readNameBytes() {
    const char* p = cursor;
    while (!endsNameInBlock(*p))
        ++p;
    if (p < limit && *p != 0) {
        std::string_view name(cursor, static_cast<size_t>(p - cursor));
        cursor = p;
        return name;
    }
    return readNameAcrossBlock();
}

std::string_view Parser::readNameAcrossBlock() {
    tagBuffer.clear();
    readSpan(tagBuffer, [](int c) { return isNameDelimiter(c); });
    return tagBuffer;
}

// The "?" before an instruction's name is read into the same text as the name;
// an end tag's name is only compared, never interned.
inline std::string_view Parser::readTagName(bool& endTag) {
    // "<name" and "</name" in the block: the name starts right there, as the
    // skips of readSpacedTagName would find it.
    const char* p = cursor;
    if (*p == '<') {
        endTag = p[1] == '/';
        const char* name = p + (endTag ? 2 : 1);
        if (startsNameInBlock(*name)) {
            cursor = name;
            skippedBeforeLast = 0;
            return readNameBytes();
        }
    }
    return readSpacedTagName(endTag);
}

std::string_view Parser::readSpacedTagName(bool& endTag) {
    skipToAny("<");
    int c = skipBlanks();
    endTag = c == '/';
    if (c == '!') return "!";
    if (c == '?') return readInstructionName();
    if (endTag) c = skipBlanks();
    putBack(c);
    return readNameBytes();
}

std::string_view Parser::readInstructionName() {
    putBack(skipBlanks());
    std::string_view name = readNameBytes();
    instructionName.assign(1, '?');
    instructionName += name;
    return instructionName;
}

// The run up to a "<" that lies in the block is taken where it lies.
inline std::string_view Parser::readText() {
    const char* p = findTextEnd(cursor);
    if (p < limit && *p == '<') {
        std::string_view text(cursor, static_cast<size_t>(p - cursor));
        cursor = p;
        return text;
    }
    textBuffer.assign(cursor, p);
    cursor = p;
    readSpan(textBuffer, [](int c) { return c == '<'; });
    return textBuffer;
}

// An entity broken off by white space or by the end of the text stays as it stands.
std::string_view Parser::decodeEntityBytes(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return text;
    std::string& out = decodeBuffer;
    out.clear();
    for (size_t i = 0; i < text.size();) {
        size_t ampersand = std::min(text.find('&', i), text.size());
        out.append(text.substr(i, ampersand - i));
        i = ampersand;
        if (i == text.size()) break;
        size_t end = i + 1;
        while (end < text.size() && text[end] != ';' && !isWhiteSpace(static_cast<unsigned char>(text[end])))
            ++end;
        if (end < text.size() && text[end] == ';') {
            std::string_view entity(text.data() + i, end + 1 - i);
            appendCodePoint(out, decodeEntity(entity), entity);
            i = end + 1;
            continue;
        }
        if (end < text.size()) ++end;
        std::string_view entity(text.data() + i, end - i);
        report("Invalid entity " + makeText(entity));
        out += entity;
        i = end;
    }
    return out;
}

void Parser::appendCodePoint(std::string& out, uint32_t codePoint, std::string_view entity) {
    if (codePoint == 0) return;
    unsigned char ansi = utf8 ? 0 : unicodeToAnsi(codePoint);
    if (utf8 && isUnicodeScalar(codePoint)) {
        char bytes[4];
        out.append(bytes, putUtf8Char(bytes, encodeUtf8Char(codePoint)));
    } else if (ansi != 0) {
        out += static_cast<char>(ansi);
    } else {
        report("Character not representable " + makeText(entity));
        out += '?';
    }
}

uint32_t Parser::decodeEntity(std::string_view entity) {
    if (entity.size() > 2 && entity[1] == '#') return characterReference(entity.substr(2));
    for (const NamedEntity& named : namedEntities)
        if (entity == named.text) return named.codePoint;
    return 0;
}

// Content.

// The text up to the next tag, added to the container; blank text that is
// dropped is left in pendingText.
void Parser::readTextInto(Element& container, bool keepWhiteSpace, int depth, std::string& pendingText) {
    std::string_view text = readText();
    if (text.empty())
        pendingText.clear();
    else
        addText(container, text, keepWhiteSpace, depth, pendingText);
}

// The open elements are held in a list instead of the stack, one entry each.
// Only the innermost level's blank text is ever kept, so one text serves all.
// In a plain tree every element is an Any, which takes any child and attribute
// and has neither raw nor simple content: the parent adopts each as it comes.
template <bool plain> void Parser::readContent(Document& document, bool keepWhiteSpace) {
    static const STRING noTag;
    std::vector<OpenElement<plain>> open;
    if constexpr (plain)
        open.push_back({&document, &noTag});
    else
        open.push_back({&document, nullptr});
    std::string pendingText;
    while (!open.empty()) {
        auto& container = *open.back().container;
        const int depth = static_cast<int>(open.size()) - 1;
        if (!inputRemains()) {
            if constexpr (plain) {
                if (!givenUp) reportUnterminated(*open.back().tag);
            } else {
                if (!givenUp) reportUnterminated(container.getTag());
            }
            open.pop_back();
            continue;
        }
        if constexpr (plain) {
            // Most tags follow the one before without text between.
            if (*cursor == '<') {
                pendingText.clear();
                if (readSameEndTag(*open.back().tag)) {
                    open.pop_back();
                    continue;
                }
            } else {
                readTextInto(container, keepWhiteSpace, depth, pendingText);
            }
        } else {
            readTextInto(container, keepWhiteSpace, depth, pendingText);
        }
        bool endTag = false;
        std::string_view tagText = readTagName(endTag);
        if (endTag) {
            EndTag end;
            if constexpr (plain)
                end = readKnownEndTag(container, *open.back().tag, tagText);
            else
                end = readEndTag(container, tagText);
            if (end == EndTag::ClosesContainer) {
                if (!pendingText.empty() && container.getNumObjects() == 0) addTextChild(container, pendingText);
                open.pop_back();
            } else if (end == EndTag::ClosesParent) {
                open.resize(open.size() - 2);
            }
            continue;
        }
        // Held by recentNames only until the next name is interned; the tag of
        // an element that a derived class may make is taken as a copy.
        std::conditional_t<plain, const STRING&, STRING> name = internName(tagText).name;
        if (name[0] == '!') {
            std::unique_ptr<Element> node = readBangMarkup();
            if (node) container.addObject(node);
        } else if (name[0] == '?') {
            readProcessingInstruction(container, STRING(name));
        } else if (inputRemains()) {
            if (depth >= maxDepth) {
                giveUpNesting(name);
                continue;
            }
            if constexpr (plain)
                openPlainElement(open, container, name);
            else
                openMadeElement(open, name);
        }
    }
}

void Parser::reportUnterminated(const STRING& tag) {
    if (!tag.isEmpty()) report(tag + " was not terminated correctly");
}

// Text with content stays as read; white space around elements is dropped. The
// test looks at the decoded text: an entity may stand for a blank or for nothing.
// Blank text that is dropped is left in blank, decoded, where the container has
// no child yet, as only then can it become the container's whole content; blank
// is empty otherwise.
void Parser::addText(Element& container, std::string_view text, bool keepWhiteSpace, int depth,
                     std::string& blank) {
    blank.clear();
    bool strip = !keepWhiteSpace || depth == 0;
    if (strip && isBlankText(text)) {
        if (container.getNumObjects() == 0) blank = text;
        return;
    }
    std::string_view bytes = decodeEntityBytes(text);
    if (strip && isBlankText(bytes)) {
        if (container.getNumObjects() == 0) blank = bytes;
        return;
    }
    if (!bytes.empty()) addTextChild(container, bytes);
}

void Parser::addTextChild(Element& container, std::string_view text) {
    std::unique_ptr<Element> node = std::make_unique<PCData>(text, charsetOf(text));
    if (plainTree)
        static_cast<XmlContainer&>(container).appendMade(node, false);
    else if (container.isValidChild(*node))
        container.addObject(node);
    else
        report("PCDATA not allowed here");
}

void Parser::giveUpNesting(const STRING& tag) {
    giveUp(tag + " is nested deeper than " + std::to_string(maxDepth).c_str() + " levels");
}

inline void Parser::openPlainElement(std::vector<OpenElement<true>>& open, XmlContainer& container,
                                     const STRING& name) {
    std::unique_ptr<Element> element = std::make_unique<Any>(name);
    auto& placed = static_cast<Any&>(container.appendMade(element, true));
    // A tag without attributes ends at the byte after its name.
    int c = *cursor == '>' || *cursor == '/' ? takeAt(cursor) : 0;
    if (c == 0) {
        readPlainAttributes(placed);
        c = skipToAny("/>");
    }
    if (c == '/')
        skipToAny(">");
    else
        open.push_back({&placed, &placed.heldTag()});
}

// An element the factory makes, placed and read as its class says. One that
// its parent refused and the grandparent takes closes the parent, as an
// implied end tag, and is placed again one level up.
void Parser::openMadeElement(std::vector<OpenElement<false>>& open, const STRING& tag) {
    // Holds an element that the parent did not adopt, until it is read.
    std::unique_ptr<Element> element = createElement(tag);
    while (element && inputRemains()) {
        std::unique_ptr<Element> misplaced;
        Element* placed = placeElement(*open.back().container, element, misplaced);
        if (!placed) {
            open.pop_back();
            element = std::move(misplaced);
            continue;
        }
        readAttributes(*placed);
        if (skipTo("/>") == '/') {
            skipTo(">");
            return;
        }
        if (placed->hasRawContent()) {
            std::unique_ptr<Element> text = std::make_unique<CData>(readRawContent(placed->getTag()));
            placed->addObject(text, true);
            return;
        }
        if (placed->isSimpleTag()) return;
        open.push_back({placed, std::move(element)});
        return;
    }
}

// The element's place is checked by the parent, or across a change of namespace
// prefix by the nearest ancestor with the element's prefix. An element refused
// there that the grandparent takes is handed out: an implied end tag.
Element* Parser::placeElement(Element& parent, std::unique_ptr<Element>& element,
                              std::unique_ptr<Element>& misplaced) {
    const Element* checker = &parent;
    STRING prefix = element->getPrefix();
    if (prefix != parent.getPrefix()) checker = parent.findAncestorByPrefix(prefix);
    if (checker && !checker->isValidChild(*element)) {
        report("<" + element->getTag() + "> is not allowed within <" + parent.getTag() + ">");
        const XmlContainer* grandparent = parent.getParent();
        if (grandparent && grandparent->isValidChild(*element)) {
            misplaced = std::move(element);
            return nullptr;
        }
    }
    Element* adopted = parent.addObject(element, true);
    return element ? element.get() : adopted;
}

// All attributes of a tag are read before the first is set, so the element's
// list is made once at its size.
void Parser::readAttributes(Element& element) {
    if (ownReading && typeid(element) == typeid(Any) && element.isAddedWithoutValidation() &&
        element.getNumAttributes() == 0)
        return readPlainAttributes(static_cast<Any&>(element));
    attributesRead.clear();
    for (;;) {
        STRING name, value;
        readAttribute(name, value);
        if (name.isEmpty()) break;
        attributesRead.emplace_back(std::move(name), std::move(value));
    }
    if (attributesRead.empty()) return;
    element.reserveAttributes(element.getNumAttributes() + static_cast<unsigned>(attributesRead.size()));
    for (const auto& [name, value] : attributesRead)
        element.setStringAttribute(name, value);
}

// Where neither the reading nor the storing of attributes is another class's,
// each value goes from the decoded bytes into its stored text, without a
// STRING between. A repeated name keeps its first place and spelling and takes the last value.
void Parser::readPlainAttributes(XmlWithAttributes& element) {
    // A tag without attributes: the byte is read and put back as readName does.
    if (*cursor == '>' || *cursor == '/') return putBack(takeAt(cursor));
    valuesRead.clear();
    nameHashes.clear();
    nameSlots.clear();
    // One bit for each name's hash: a name whose bit is still clear was not read before.
    uint64_t hashesSeen = 0;
    for (;;) {
        STRING name;
        uint32_t nameHash = 0;
        std::string_view value;
        if (!readAttributeInBlock(name, nameHash, value)) value = readAttributeBytes(name, nameHash);
        if (name.isEmpty()) break;
        const uint64_t hashBit = uint64_t(1) << (nameHash & 63);
        AttributeList::Entry* earlier = (hashesSeen & hashBit) ? findValueRead(name, nameHash) : nullptr;
        hashesSeen |= hashBit;
        if (!earlier) earlier = &addValueRead(std::move(name), nameHash);
        earlier->value.assign(value, charsetOf(value));
    }
    if (!valuesRead.empty())
        element.appendAttributes(valuesRead.data(), static_cast<unsigned>(valuesRead.size()));
}

AttributeList::Entry* Parser::findValueRead(const STRING& name, uint32_t nameHash) {
    auto matches = [&](size_t index) {
        return nameHashes[index] == nameHash && sameAttributeName(valuesRead[index].name, name);
    };
    if (nameSlots.empty()) {
        for (size_t index = 0; index < valuesRead.size(); ++index)
            if (matches(index)) return &valuesRead[index];
        return nullptr;
    }
    const size_t mask = nameSlots.size() - 1;
    for (size_t at = nameHash & mask; nameSlots[at] != 0; at = (at + 1) & mask)
        if (matches(nameSlots[at] - 1)) return &valuesRead[nameSlots[at] - 1];
    return nullptr;
}

inline AttributeList::Entry& Parser::addValueRead(STRING&& name, uint32_t nameHash) {
    constexpr size_t namesWithoutTable = 16;
    AttributeList::Entry& added = valuesRead.emplace_back(std::move(name));
    nameHashes.push_back(nameHash);
    if (valuesRead.size() >= namesWithoutTable) addToNameSlots();
    return added;
}

// The table is made once the tag has more names than a look along the list
// costs, and kept at most half full. The list is looked along only for a name
// whose hash bit was set before, so it may be longer than the table's first size.
void Parser::addToNameSlots() {
    const size_t count = valuesRead.size();
    auto place = [this](size_t index) {
        const size_t mask = nameSlots.size() - 1;
        size_t at = nameHashes[index] & mask;
        while (nameSlots[at] != 0)
            at = (at + 1) & mask;
        nameSlots[at] = static_cast<uint32_t>(index + 1);
    };
    if (2 * count <= nameSlots.size()) return place(count - 1);
    nameSlots.assign(std::max<size_t>(32, std::bit_ceil(4 * count)), 0);
    for (size_t index = 0; index < count; ++index)
        place(index);
}

void Parser::readAttribute(STRING& name, STRING& value) {
    uint32_t nameHash = 0;
    std::string_view bytes = readAttributeBytes(name, nameHash);
    value = makeText(bytes);
}

// An attribute without "=" or without a quoted value has an empty value; what
// follows it is read as the next attribute or the end of the tag.
std::string_view Parser::readAttributeBytes(STRING& name, uint32_t& nameHash) {
    const InternedName& read = readName();
    name = read.name;
    nameHash = read.attributeHash;
    if (name.isEmpty()) return {};
    int c = skipBlanks();
    if (c == '=') c = skipToAny("\"'>/");
    if (c != '"' && c != '\'') {
        putBack(c);
        report("Attribute " + name + " has no value");
        return {};
    }
    // A value that lies in the block without an entity is taken where it lies.
    const char* p = cursor;
    while (*p != c && *p != '&' && !needsCare(*p))
        ++p;
    if (p < limit && *p == c) {
        std::string_view value(cursor, static_cast<size_t>(p - cursor));
        takeAt(p);
        return value;
    }
    textBuffer.assign(cursor, p);
    cursor = p;
    readUntil(static_cast<char>(c), textBuffer);
    return decodeEntityBytes(textBuffer);
}

// "</tag>" whole in the block, the cursor on its "<": read, as readKnownEndTag
// would settle it. An empty tag (the document's) is closed by no end tag.
inline bool Parser::readSameEndTag(const STRING& tag) {
    if (cursor[1] != '/' || tag.isEmpty()) return false;
    const size_t length = tag.strlen();
    const char* name = cursor + 2;
    const char* known = tag.c_str();
    for (size_t i = 0; i < length; ++i)
        if (name[i] != known[i]) return false;
    if (name[length] != '>') return false;
    takeAt(name + length);
    return true;
}

// Blanks, a name, "=", a quote, the value and its closing quote, all in the
// block without a byte that needs care or an entity: read at once, and left as
// the steps of readAttributeBytes leave them. Anything else is not read here.
inline bool Parser::readAttributeInBlock(STRING& name, uint32_t& nameHash, std::string_view& value) {
    const char* p = cursor;
    while (isBlankByte(*p))
        ++p;
    const char* nameStart = p;
    while (!endsNameInBlock(*p))
        ++p;
    if (p == nameStart || *p != '=' || (p[1] != '"' && p[1] != '\'')) return false;
    const char quote = p[1];
    const char* valueStart = p + 2;
    const char* end = valueStart;
    while (*end != quote && *end != '&' && !needsCare(*end))
        ++end;
    if (end == limit || *end != quote) return false;
    const InternedName& read = internName(std::string_view(nameStart, static_cast<size_t>(p - nameStart)));
    name = read.name;
    nameHash = read.attributeHash;
    value = std::string_view(valueStart, static_cast<size_t>(end - valueStart));
    heldAt = nameStart;
    heldSkipped = 0;
    takeAt(end);
    return true;
}

// The name may lie in the block: it is compared before the rest of the tag is read.
// An end tag spelt as the known tag is settled without asking the container.
inline Parser::EndTag Parser::readKnownEndTag(Element& container, const STRING& knownTag, std::string_view endName) {
    if (!knownTag.isEmpty() && sameName(endName, knownTag)) {
        skipToAny(">");
        return EndTag::ClosesContainer;
    }
    return readEndTag(container, endName);
}

Parser::EndTag Parser::readEndTag(Element& container, std::string_view endName) {
    STRING tag = container.getTag();
    if (equalsIgnoringAsciiCase(endName, tag)) {
        skipToAny(">");
        return EndTag::ClosesContainer;
    }
    STRING name;
    name.assign(endName.data(), static_cast<int>(endName.size()));
    const XmlContainer* parent = container.getParent();
    bool closesParent = parent && equalsIgnoringAsciiCase(endName, parent->getTag());
    skipTo(">");
    report("end tag </" + name + "> does not match start tag <" + tag + ">");
    if (closesParent) {
        report("--> terminating parent");
        return EndTag::ClosesParent;
    }
    report("--> ignoring");
    return EndTag::Ignored;
}

// The text up to the end tag, compared without regard to case.
STRING Parser::readRawContent(const STRING& tag) {
    const std::string endTag = std::string("</") + tag.c_str() + ">";
    std::string text, candidate;
    for (int c; (c = next()) != 0;) {
        if (!candidate.empty()) {
            candidate += static_cast<char>(c);
            if (isPrefixIgnoringAsciiCase(candidate, endTag)) {
                if (candidate.size() == endTag.size()) return makeText(text).stripBlanks();
                continue;
            }
            candidate.pop_back();
            text += candidate;
            candidate.clear();
        }
        if (c == '<')
            candidate.assign(1, '<');
        else
            text += static_cast<char>(c);
    }
    report(tag + " was not terminated correctly");
    text += candidate;
    return makeText(text).stripBlanks();
}

// Instructions and "<!" markup.

void Parser::readProcessingInstruction(Element& container, const STRING& name) {
    STRING target = intern(std::string_view(name.c_str(), name.strlen()).substr(1));
    if (target == "xml" || target == "XML") return readSpecial(container, std::make_unique<Declaration>());
    if (target == "xml-stylesheet") return readSpecial(container, std::make_unique<StyleSheet>());
    std::string text;
    for (;;) {
        if (!readUntil('>', text)) {
            report("<?" + target + " was not terminated correctly");
            break;
        }
        if (!text.empty() && text.back() == '?') {
            text.pop_back();
            break;
        }
        text += '>';
    }
    std::unique_ptr<Element> node = std::make_unique<ProcInstruction>(target, makeText(text));
    container.addObject(node);
}

// Attributes read replace the defaults of the same name. The instruction ends
// at "?>", or at a ">" without the "?".
void Parser::readSpecial(Element& container, std::unique_ptr<Element> node) {
    readAttributes(*node);
    int c = skipTo("?>");
    if (c == '?') c = skipTo(">");
    if (c == 0) report("<?" + node->getTag() + " was not terminated correctly");
    if (node->getTag() == "xml" && node->getAttribute("encoding").compareCI("UTF-8") == 0) utf8 = true;
    container.addObject(node);
}

std::unique_ptr<Element> Parser::readBangMarkup() {
    std::string text = "<!";
    while (text != "<!--" && text != "<![CDATA[" && text != "<!DOCTYPE") {
        int c = next();
        if (c == 0 || isWhiteSpace(c) || c == '<' || c == '>') {
            putBack(c);
            break;
        }
        text += static_cast<char>(c);
    }
    if (text == "<!--") return std::make_unique<Comment>(readMarkedSection("-->", "<!--"));
    if (text == "<![CDATA[") return std::make_unique<CData>(readMarkedSection("]]>", "<![CDATA["));
    if (text == "<!DOCTYPE") return std::make_unique<DocType>(readDocTypeText());
    return nullptr;
}

// The text up to the end marker; at the end of the input, what was read.
STRING Parser::readMarkedSection(const char* end, const char* opening) {
    std::string text;
    for (;;) {
        if (!readUntil('>', text)) {
            report(STRING(opening) + " was not terminated correctly");
            return makeText(text);
        }
        text += '>';
        if (endsWith(text, end)) {
            text.resize(text.size() - std::strlen(end));
            return makeText(text);
        }
    }
}

// Nested "<" and ">" (an internal subset) stay in the text.
STRING Parser::readDocTypeText() {
    std::string text;
    int depth = 0;
    for (int c; (c = next()) != '>' || depth > 0; text += static_cast<char>(c)) {
        if (c == 0) {
            report("<!DOCTYPE was not terminated correctly");
            break;
        }
        if (c == '<') ++depth;
        if (c == '>') --depth;
    }
    return makeText(text);
}

} // namespace vesk::xml
