#include "xml/markup.h"

#include <vector>

#include "core/charset.h"
#include "xml/element.h"

#include <algorithm>
#include <array>
#include <cctype>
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

// Attribute values are written between double quotes.
void appendXmlAttributeChar(std::string& out, unsigned char c) {
    if (c == '"')
        out += "&quot;";
    else
        appendXmlChar(out, c);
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

// A "]]>" inside would end the section early, so the section is closed after
// "]]" and a new one opened before ">".
STRING splitSectionEnds(const STRING& text) {
    constexpr std::string_view end = "]]>";
    std::string_view rest(text.c_str(), text.strlen());
    if (rest.find(end) == std::string_view::npos) return text;
    std::string out;
    for (size_t at; (at = rest.find(end)) != std::string_view::npos; rest.remove_prefix(at + end.size())) {
        out.append(rest.substr(0, at));
        out.append("]]]]><![CDATA[>");
    }
    out.append(rest);
    return TaggedString(out, text.getCharSet());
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

STRING formatAttribute(const STRING& name, const STRING& value, int mode) {
    STRING escaped;
    if (mode == XML_MODE)
        escaped = encodeWith(value, appendXmlAttributeChar);
    else if (mode == HTML_ENTITY_MODE)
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

// The opening of an element: false when it has neither tag nor attributes and
// so is written as its value alone.
bool openElement(const Element& element, MarkupBuffer& out, int mode, STRING& tag, MarkupBuffer::Mark& open,
                 bool& lineFeeds) {
    tag = element.getTag();
    STRING attributes = element.getAttributes(mode);
    if (tag.isEmpty() && attributes.isEmpty()) return false;
    out.append('<');
    out.append(tag);
    if (!attributes.isEmpty()) {
        out.append(' ');
        out.append(attributes);
    }
    open = out.mark();
    lineFeeds = (mode == XML_MODE && !element.hasPCDataChild()) || element.hasRawContent();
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
    bool keep = !out.holdsOnly(' ', w.before) || (w.previous && w.previous->isInline()) ||
                (next && next->isInline());
    if (keep)
        w.previous = child;
    else
        out.rollback(w.before);
    bool lineFeed = next && !out.endsWith('\n', w.content) && mode != RAW_MODE && !w.node->hasPCDataChild() &&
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
        w.wrapped = markup && openElement(node, out, mode, w.tag, w.open, w.lineFeeds);
        w.content = out.size();
        path.push_back(std::move(w));
    };
    enter(root, withMarkup);
    while (!path.empty()) {
        Writing& w = path.back();
        if (const Element* child = w.node->getElement(w.index)) {
            if (mode == HTML_MODE && child->getTag() == "BR" && !out.endsWith('\n', w.content)) out.append('\n');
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
    if (!openElement(*this, out, mode, tag, open, lineFeeds)) return appendValue(out, mode);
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
    else
        appendEncoded(out, text, mode == XML_MODE ? appendXmlChar : appendHtmlChar);
}

void CData::appendMarkup(MarkupBuffer& out, int mode) const {
    if (mode != XML_MODE) return out.append(getText());
    out.append("<![CDATA[");
    out.append(splitSectionEnds(getText()));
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
