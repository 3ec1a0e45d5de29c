#include "xml/markup.h"

#include <vector>

#include "core/charset.h"
#include "core/errors.h"
#include "xml/element.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace vesk::xml {

namespace {

// A STRING of bytes that already are in the given character set; texts of
// undetermined or ASCII origin are classified by their bytes.
class TaggedString : public STRING {
public:
    TaggedString(const std::string& bytes, int charset) {
        if (bytes.empty()) return;
        assign(bytes.c_str());
        if (charset >= CHARSET_OEM) buffer->charset = charset;
    }
};

bool hasHighBytes(const char* text, size_t length) {
    return std::any_of(text, text + length, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

struct EntityRow {
    unsigned char c;
    const char* entity;
};

constexpr EntityRow htmlRows[] = {
    {0xE4, "&auml;"},   {0xC4, "&Auml;"},   {0xE0, "&agrave;"}, {0xC0, "&Agrave;"}, {0xE1, "&aacute;"},
    {0xC1, "&Aacute;"}, {0xE2, "&acirc;"},  {0xC2, "&Acirc;"},  {0xE8, "&egrave;"}, {0xC8, "&Egrave;"},
    {0xE9, "&eacute;"}, {0xC9, "&Eacute;"}, {0xEA, "&ecirc;"},  {0xCA, "&Ecirc;"},  {0xEC, "&igrave;"},
    {0xCC, "&Igrave;"}, {0xED, "&iacute;"}, {0xCD, "&Iacute;"}, {0xEE, "&icirc;"},  {0xCE, "&Icirc;"},
    {0xF6, "&ouml;"},   {0xD6, "&Ouml;"},   {0xF2, "&ograve;"}, {0xD2, "&Ograve;"}, {0xF3, "&oacute;"},
    {0xD3, "&Oacute;"}, {0xF4, "&ocirc;"},  {0xD4, "&Ocirc;"},  {0xDF, "&szlig;"},  {0xFC, "&uuml;"},
    {0xDC, "&Uuml;"},   {0xF9, "&ugrave;"}, {0xD9, "&Ugrave;"}, {0xFA, "&uacute;"}, {0xDA, "&Uacute;"},
    {0xFB, "&ucirc;"},  {0xDB, "&Ucirc;"},  {0xFD, "&yacute;"}, {0xDD, "&Yacute;"}, {0xA7, "&sect;"},
    {0xBF, "&iquest;"}, {'&', "&amp;"},     {'<', "&lt;"},      {'>', "&gt;"},      {'"', "&quot;"},
    {0xA0, "&nbsp;"},   {0xA9, "&copy;"},   {0xFF, "&yuml;"},
};

constexpr std::array<const char*, 256> makeHtmlTable() {
    std::array<const char*, 256> table{};
    for (const EntityRow& row : htmlRows)
        if (!table[row.c]) table[row.c] = row.entity;
    return table;
}

constexpr std::array<const char*, 256> htmlTable = makeHtmlTable();

using CharWriter = void (*)(std::string&, unsigned char);

void appendHtmlChar(std::string& out, unsigned char c) {
    if (htmlTable[c])
        out += htmlTable[c];
    else
        out += static_cast<char>(c);
}

// XML has no named entity for the no-break space and the Windows-1252 characters
// 0x80 to 0x9F; a numeric reference of their code point means the same character
// under the declared iso-8859-1 and any other encoding.
void appendXmlChar(std::string& out, unsigned char c) {
    switch (c) {
    case '&':
        out += "&amp;";
        return;
    case '<':
        out += "&lt;";
        return;
    case '>':
        out += "&gt;";
        return;
    }
    if (c < 0x80 || c > 0xA0) {
        out += static_cast<char>(c);
        return;
    }
    out += "&#";
    out += std::to_string(ansiToUnicode(c));
    out += ';';
}

// XML documents are declared ISO-8859-1: every character is written by its code
// point, as itself where the encoding holds it, else as a numeric reference.
enum class XmlPlace { Text, Attribute, Section, Name };

bool isXmlCharacter(uint32_t c) {
    return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Outside 0xA1 to 0xFF the byte would mean another character in ISO-8859-1, or
// the Windows-1252 character that a later conversion of the text would make of it.
bool heldAsByte(uint32_t c) {
    return c < 0x80 || (c > 0xA0 && c <= 0xFF);
}

[[noreturn]] void refuseName(uint32_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    InvalidConversionError error;
    error.addErrorText(STRING("a name with ") + code + " cannot be written in ISO-8859-1");
    throw error;
}

void appendReference(std::string& out, uint32_t c) {
    out += "&#";
    out += std::to_string(c);
    out += ';';
}

// A character that XML 1.0 cannot hold in any form (a control character) becomes
// the replacement character in text; a name with one is refused.
void appendXmlCodePoint(std::string& out, uint32_t c, XmlPlace place) {
    if (!isXmlCharacter(c)) {
        if (place == XmlPlace::Name) refuseName(c);
        c = 0xFFFD;
    }
    switch (place) {
    case XmlPlace::Name:
        if (!heldAsByte(c)) refuseName(c);
        out += static_cast<char>(c);
        return;
    case XmlPlace::Section:
        // A reference has no meaning inside the section: it is closed around it.
        // A CR would be read as a line feed.
        if (heldAsByte(c) && c != '\r') {
            out += static_cast<char>(c);
            if (c == '>' && out.size() >= 3 && out.compare(out.size() - 3, 3, "]]>") == 0)
                out.insert(out.size() - 1, "]]><![CDATA[");
            return;
        }
        out += "]]>";
        appendReference(out, c);
        out += "<![CDATA[";
        return;
    case XmlPlace::Attribute:
        // Readers turn tab, line feed and CR in a value into blanks.
        if (c == '"' || c == '\t' || c == '\n' || c == '\r') {
            if (c == '"')
                out += "&quot;";
            else
                appendReference(out, c);
            return;
        }
        break;
    case XmlPlace::Text:
        if (c == '\r') return appendReference(out, c);
        break;
    }
    if (c == '&' || c == '<' || c == '>') {
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
        return;
    }
    if (heldAsByte(c))
        out += static_cast<char>(c);
    else
        appendReference(out, c);
}

// The length of the UTF-8 sequence at the start of bytes and its code point;
// 0 when the bytes there are no sequence of a scalar value.
size_t decodeUtf8At(std::string_view bytes, uint32_t& c) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(0);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || bytes.size() < length) return 0;
    c = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

// The stored bytes decoded by their tag. A byte of a UTF-8 text that begins no
// sequence is taken as the Windows-1252 character it would be in 8-bit text.
void appendXmlText(std::string& out, std::string_view bytes, int charset, XmlPlace place) {
    std::string ansi;
    if (charset == CHARSET_OEM) {
        ansi.assign(bytes);
        oemToAnsi(ansi.data(), ansi.size());
        bytes = ansi;
    }
    out.reserve(out.size() + bytes.size());
    while (!bytes.empty()) {
        auto byte = static_cast<unsigned char>(bytes[0]);
        uint32_t c = 0;
        size_t length = byte >= 0x80 && charset == CHARSET_UTF8 ? decodeUtf8At(bytes, c) : 0;
        if (length == 0) {
            c = ansiToUnicode(byte);
            length = 1;
        }
        appendXmlCodePoint(out, c, place);
        bytes.remove_prefix(length);
    }
}

STRING xmlText(const STRING& text, XmlPlace place) {
    std::string out;
    appendXmlText(out, std::string_view(text.c_str(), text.strlen()), text.getCharSet(), place);
    return TaggedString(out, CHARSET_WINDOWS_1252);
}

STRING entityOf(unsigned char c, CharWriter write) {
    std::string out;
    write(out, c);
    return TaggedString(out, CHARSET_UNDETERMINED);
}

// The bytes of a UTF-8 text that belong to multi-byte characters are copied as they are.
void encodeInto(std::string& out, std::string_view text, int charset, CharWriter write) {
    bool utf8 = charset == CHARSET_UTF8;
    out.reserve(out.size() + text.size());
    for (char byte : text) {
        unsigned char c = static_cast<unsigned char>(byte);
        if (utf8 && c >= 0x80)
            out += byte;
        else
            write(out, c);
    }
}

STRING encodeWith(const STRING& text, CharWriter write) {
    std::string out;
    encodeInto(out, std::string_view(text.c_str(), text.strlen()), text.getCharSet(), write);
    return TaggedString(out, text.getCharSet());
}

// Text straight from a node's storage into the buffer, without a STRING between.
void appendEncoded(MarkupBuffer& out, const StoredText& text, CharWriter write) {
    thread_local std::string encoded;
    encoded.clear();
    encodeInto(encoded, text.bytes(), text.charset(), write);
    out.append(encoded, text.charset());
}

void appendXmlEncoded(MarkupBuffer& out, std::string_view bytes, int charset, XmlPlace place) {
    thread_local std::string encoded;
    encoded.clear();
    appendXmlText(encoded, bytes, charset, place);
    out.append(encoded, CHARSET_WINDOWS_1252);
}

bool isVoidElement(const STRING& tag) {
    for (const char* name : {"img", "br", "hr", "link", "meta"})
        if (tag.compareCI(name) == 0) return true;
    return false;
}

bool isWhiteSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

// The buffer.

void MarkupBuffer::append(const char* text) {
    append(std::string_view(text), CHARSET_UNDETERMINED);
}

void MarkupBuffer::append(std::string_view text, int charset) {
    if (text.empty()) return;
    size_t begin = bytes.size();
    bytes.append(text);
    if (charset == CHARSET_UTF8)
        segments.push_back({begin, bytes.size(), CHARSET_UTF8});
    else if (hasHighBytes(text.data(), text.size()))
        segments.push_back(
            {begin, bytes.size(), charset == CHARSET_OEM ? CHARSET_OEM : CHARSET_WINDOWS_1252});
}

void MarkupBuffer::rollback(Mark to) {
    bytes.resize(to.length);
    segments.resize(to.segments);
}

STRING MarkupBuffer::text() const {
    bool utf8 = std::any_of(segments.begin(), segments.end(),
                            [](const Segment& s) { return s.charset == CHARSET_UTF8; });
    if (!utf8) return TaggedString(bytes, segments.empty() ? CHARSET_ASCII : segments.front().charset);
    std::string joined;
    joined.reserve(bytes.size());
    size_t done = 0;
    for (const Segment& segment : segments) {
        joined.append(bytes, done, segment.begin - done);
        std::string piece = bytes.substr(segment.begin, segment.end - segment.begin);
        if (segment.charset == CHARSET_UTF8) {
            joined += piece;
        } else {
            STRING converted = convertCharset(TaggedString(piece, segment.charset), CHARSET_UTF8);
            joined.append(converted.c_str(), converted.strlen());
        }
        done = segment.end;
    }
    joined.append(bytes, done);
    return TaggedString(joined, CHARSET_UTF8);
}

// Entities and attributes.

STRING getXmlEntity(char c) {
    return entityOf(static_cast<unsigned char>(c), appendXmlChar);
}
STRING getHtmlEntity(char c) {
    return entityOf(static_cast<unsigned char>(c), appendHtmlChar);
}
STRING encodeXmlEntities(const STRING& text) {
    return encodeWith(text, appendXmlChar);
}
STRING encodeHtmlEntities(const STRING& text) {
    return encodeWith(text, appendHtmlChar);
}

void appendXmlName(std::string& out, const STRING& name) {
    appendXmlText(out, std::string_view(name.c_str(), name.strlen()), name.getCharSet(), XmlPlace::Name);
}

void appendXmlAttribute(std::string& out, const STRING& name, const STRING& value) {
    appendXmlName(out, name);
    out += "=\"";
    appendXmlText(out, std::string_view(value.c_str(), value.strlen()), value.getCharSet(),
                  XmlPlace::Attribute);
    out += '"';
}

void appendCDataSection(std::string& out, const STRING& text) {
    out += "<![CDATA[";
    appendXmlText(out, std::string_view(text.c_str(), text.strlen()), text.getCharSet(), XmlPlace::Section);
    out += "]]>";
}

STRING formatAttribute(const STRING& name, const STRING& value, int mode) {
    if (mode == XML_MODE)
        return xmlText(name, XmlPlace::Name) + "=\"" + xmlText(value, XmlPlace::Attribute) + "\"";
    STRING escaped;
    if (mode == HTML_ENTITY_MODE)
        escaped = encodeHtmlEntities(value);
    else
        escaped = STRING(value).replaceChar('"', '\'');
    return name + "=\"" + escaped + "\"";
}

STRING XmlWithAttributes::getAttributes(int mode) const {
    STRING result;
    for (unsigned i = 0; i < attributes.size(); ++i) {
        if (i > 0) result += ' ';
        result += formatAttribute(attributes[i].name, attributes[i].value.toString(), mode);
    }
    return result;
}

// Values and markup.

STRING Element::getValue(int mode) const {
    MarkupBuffer out;
    appendValue(out, mode);
    return out.text();
}

STRING Element::generate(int mode) const {
    MarkupBuffer out;
    appendMarkup(out, mode);
    return out.text();
}

namespace {

// In XML a CDATA section is character data too: line feeds beside it would join its text.
bool holdsCharacterData(const XmlContainer& container, int mode) {
    if (container.hasPCDataChild()) return true;
    if (mode != XML_MODE) return false;
    for (unsigned i = 0; const Element* child = container.getElement(i); ++i)
        if (dynamic_cast<const CData*>(child)) return true;
    return false;
}

// The opening of an element: false when it has neither tag nor attributes and
// so is written as its value alone.
bool openElement(const Element& element, MarkupBuffer& out, int mode, bool characterData, STRING& tag,
                 MarkupBuffer::Mark& open, bool& lineFeeds) {
    tag = element.getTag();
    if (mode == XML_MODE && !tag.isEmpty()) tag = xmlText(tag, XmlPlace::Name);
    STRING attributes = element.getAttributes(mode);
    if (tag.isEmpty() && attributes.isEmpty()) return false;
    out.append('<');
    out.append(tag);
    if (!attributes.isEmpty()) {
        out.append(' ');
        out.append(attributes);
    }
    open = out.mark();
    lineFeeds = (mode == XML_MODE && !characterData) || element.hasRawContent();
    out.append('>');
    if (lineFeeds) out.append('\n');
    return true;
}

// The end of an element whose value began at content.
void closeElement(const Element& element, MarkupBuffer& out, int mode, const STRING& tag,
                  MarkupBuffer::Mark open, bool lineFeeds, size_t content) {
    if (out.size() > content) {
        if (lineFeeds) out.append('\n');
        out.append("</");
        out.append(tag);
        out.append('>');
        return;
    }
    out.rollback(open);
    if (element.isSimpleTag()) {
        out.append('>');
    } else if (mode == HTML_MODE) {
        out.append('>');
        if (!isVoidElement(tag)) {
            out.append("</");
            out.append(tag);
            out.append('>');
        }
    } else {
        out.append(" />");
    }
}

// One container on the way: its opening is written, its children one by one.
struct Writing {
    const XmlContainer* node = nullptr;
    bool wrapped = false;
    STRING tag;
    MarkupBuffer::Mark open{};
    bool lineFeeds = false;
    bool characterData = false;
    size_t content = 0;
    unsigned index = 0;
    const Element* previous = nullptr;
    MarkupBuffer::Mark before{};
};

// Between a container's children: the line feed after one, and whether a lone
// blank between two blocks goes again (it is layout of the source, not content).
void afterChild(Writing& w, MarkupBuffer& out, int mode) {
    const Element* child = w.node->getElement(w.index);
    const Element* next = w.node->getElement(w.index + 1);
    bool keep =
        !out.holdsOnly(' ', w.before) || (w.previous && w.previous->isInline()) || (next && next->isInline());
    if (keep)
        w.previous = child;
    else
        out.rollback(w.before);
    bool lineFeed = next && !out.endsWith('\n', w.content) && mode != RAW_MODE && !w.characterData &&
                    (mode == XML_MODE || !child->isInline() || !next->isInline());
    if (lineFeed) out.append('\n');
    ++w.index;
}

// Containers below containers are written with a list instead of the stack,
// so a tree of any depth is written.
void writeContainer(const XmlContainer& root, MarkupBuffer& out, int mode, bool withMarkup) {
    std::vector<Writing> path;
    auto enter = [&](const XmlContainer& node, bool markup) {
        Writing w;
        w.node = &node;
        w.characterData = holdsCharacterData(node, mode);
        w.wrapped = markup && openElement(node, out, mode, w.characterData, w.tag, w.open, w.lineFeeds);
        w.content = out.size();
        path.push_back(std::move(w));
    };
    enter(root, withMarkup);
    while (!path.empty()) {
        Writing& w = path.back();
        if (const Element* child = w.node->getElement(w.index)) {
            if (mode == HTML_MODE && child->getTag() == "BR" && !out.endsWith('\n', w.content))
                out.append('\n');
            w.before = out.mark();
            if (const auto* container = dynamic_cast<const XmlContainer*>(child)) {
                enter(*container, true);
                continue;
            }
            child->appendMarkup(out, mode);
            afterChild(w, out, mode);
            continue;
        }
        if (w.wrapped) closeElement(*w.node, out, mode, w.tag, w.open, w.lineFeeds, w.content);
        path.pop_back();
        if (!path.empty()) afterChild(path.back(), out, mode);
    }
}

} // namespace

void Element::appendMarkup(MarkupBuffer& out, int mode) const {
    STRING tag;
    MarkupBuffer::Mark open{};
    bool lineFeeds = false;
    if (!openElement(*this, out, mode, hasPCDataChild(), tag, open, lineFeeds)) return appendValue(out, mode);
    size_t content = out.size();
    appendValue(out, mode);
    closeElement(*this, out, mode, tag, open, lineFeeds, content);
}

void XmlContainer::appendMarkup(MarkupBuffer& out, int mode) const {
    writeContainer(*this, out, mode, true);
}

void XmlContainer::appendValue(MarkupBuffer& out, int mode) const {
    writeContainer(*this, out, mode, false);
}

void XmlText::appendValue(MarkupBuffer& out, int) const {
    out.append(text.bytes(), text.charset());
}

void PCData::appendValue(MarkupBuffer& out, int mode) const {
    const StoredText& text = getStoredText();
    if (mode == RAW_MODE || (getParent() && getParent()->hasRawContent()))
        out.append(text.bytes(), text.charset());
    else if (mode == XML_MODE)
        appendXmlEncoded(out, text.bytes(), text.charset(), XmlPlace::Text);
    else
        appendEncoded(out, text, appendHtmlChar);
}

void CData::appendMarkup(MarkupBuffer& out, int mode) const {
    if (mode != XML_MODE) return out.append(getText());
    const StoredText& text = getStoredText();
    out.append("<![CDATA[");
    appendXmlEncoded(out, text.bytes(), text.charset(), XmlPlace::Section);
    out.append("]]>");
}

void Comment::appendMarkup(MarkupBuffer& out, int) const {
    const STRING& text = getText();
    if (text.isEmpty()) return;
    out.append("<!--");
    if (!isWhiteSpace(text[0])) out.append(' ');
    out.append(text);
    if (!isWhiteSpace(text[text.strlen() - 1])) out.append(' ');
    out.append("-->");
}

STRING makeXmlProlog(const STRING& documentType, const STRING& styleSheet) {
    MarkupBuffer out;
    out.append("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n");
    if (!documentType.isEmpty()) {
        out.append("<!DOCTYPE ");
        out.append(documentType);
        out.append(" SYSTEM \"");
        out.append(documentType);
        out.append(".dtd\">\n");
    }
    if (!styleSheet.isEmpty()) {
        out.append("<?xml-stylesheet type=\"text/xsl\" href=\"");
        out.append(styleSheet);
        out.append("\" ?>\n");
    }
    return out.text();
}

STRING makeXmlDocument(const Element& root, const STRING& documentType, const STRING& styleSheet) {
    MarkupBuffer out;
    out.append(makeXmlProlog(documentType, styleSheet));
    root.appendMarkup(out, XML_MODE);
    return out.text();
}

} // namespace vesk::xml
