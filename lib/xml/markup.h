#pragma once
// Writing an element tree as XML or HTML text. A whole tree is written into one
// MarkupBuffer, so the cost grows with the size of the text, not with its depth.

#include "core/strings.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::xml {

class Element;

// Output modes of every writing operation.
enum OutputMode : int {
    RAW_MODE = 0,         // text as stored
    XML_MODE = 1,         // XML entities, one element per line where there is no character data
    HTML_ENTITY_MODE = 2, // HTML entities
    HTML_MODE = 3,        // HTML entities in text, attribute values as stored, void elements
};

// A growing text. Each piece keeps its character-set tag until the text is
// taken, so a rollback never meets bytes that a join has converted.
class MarkupBuffer {
public:
    struct Mark {
        size_t length;
        size_t segments;
    };

    void append(const STRING& text) {
        append(std::string_view(text.c_str(), text.strlen()), text.getCharSet());
    }
    void append(const char* text);
    void append(char c) { append(std::string_view(&c, 1), CHARSET_UNDETERMINED); }
    // Bytes in the given character set.
    void append(std::string_view text, int charset);

    size_t size() const { return bytes.size(); }
    // Whether the text written since `start` is not empty and ends with c.
    bool endsWith(char c, size_t start) const { return bytes.size() > start && bytes.back() == c; }
    // Whether exactly the one character c was written since the mark.
    bool holdsOnly(char c, Mark since) const { return bytes.size() == since.length + 1 && bytes.back() == c; }
    Mark mark() const { return {bytes.size(), segments.size()}; }
    void rollback(Mark to);

    // The text, tagged as joining its pieces in order would tag it: UTF-8 when
    // any piece is UTF-8 (the others converted), else the first 8-bit piece's tag.
    STRING text() const;

private:
    // A piece whose tag matters: UTF-8, or holding bytes of 0x80 and above.
    struct Segment {
        size_t begin;
        size_t end;
        int charset;
    };

    std::string bytes;
    std::vector<Segment> segments;
};

// The entity of one Windows-1252 character in XML text, or the character alone.
STRING getXmlEntity(char c);
// The same with the HTML entities.
STRING getHtmlEntity(char c);
// Texts escaped character by character. UTF-8 text keeps its multi-byte characters,
// and every result keeps the tag of its input.
STRING encodeXmlEntities(const STRING& text);
STRING encodeHtmlEntities(const STRING& text);
// name="value", the value escaped for the mode.
STRING formatAttribute(const STRING& name, const STRING& value, int mode);
// Pieces of XML-mode markup for writers that stream a document without a tree,
// in the bytes the tree's writing gives them (ISO-8859-1, references for the rest):
// a name (one that ISO-8859-1 cannot hold raises InvalidConversionError),
// name="value", and a CDATA section.
void appendXmlName(std::string& out, const STRING& name);
void appendXmlAttribute(std::string& out, const STRING& name, const STRING& value);
void appendCDataSection(std::string& out, const STRING& text);
// The XML declaration, then the optional DOCTYPE and style-sheet lines.
STRING makeXmlProlog(const STRING& documentType, const STRING& styleSheet);
// makeXmlProlog, then the root in XML mode.
STRING makeXmlDocument(const Element& root, const STRING& documentType, const STRING& styleSheet);

} // namespace vesk::xml
