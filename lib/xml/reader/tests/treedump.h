/*
 * Test helpers for the parser tests. dump turns any Element tree into the one-line form described
 * below, recursing through childrenOf and writing attributes with attributesOf. parse runs a
 * Parser over an in-memory string with a fixed file name and returns the document, its messages
 * and the dump together.
 */
#pragma once
// A one-line picture of a parsed tree for the tests: elements as tag[attributes](children),
// texts quoted (u'...' when tagged UTF-8), other nodes named by their kind.

#include "xml/reader/document.h"
#include "xml/reader/parser.h"

#include <sstream>
#include <string>
#include <vector>

namespace vesk::xml::test {

// Escapes only line feed, carriage return and tab. Quotes inside the text are written as they are,
// so "say \"hi\"" shows as "say "hi"" in a dump.
inline std::string quoted(const STRING& text, char quote) {
    std::string out = text.getCharSet() == CHARSET_UTF8 ? "u" : "";
    out += quote;
    for (const char* p = text.c_str(); *p; ++p) {
        switch (*p) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += *p;
        }
    }
    return out + quote;
}

inline std::string attributesOf(const Element& node) {
    std::string out;
    for (unsigned i = 0; i < node.getNumAttributes(); ++i) {
        out += i == 0 ? "[" : " ";
        out += node.getAttributeName(i).c_str();
        out += "=" + quoted(node.getAttributeValue(i), '"');
    }
    // An element without attributes gets no brackets at all.
    return out.empty() ? out : out + "]";
}

inline std::string dump(const Element& node);

inline std::string childrenOf(const Element& node) {
    std::string out;
    for (unsigned i = 0; i < node.getNumObjects(); ++i) {
        if (i > 0) out += ' ';
        out += dump(*node.getElement(i));
    }
    return out;
}

inline std::string dump(const Element& node) {
    // The Document itself prints nothing of its own, only its top-level nodes separated by blanks.
    if (dynamic_cast<const Document*>(&node)) return childrenOf(node);
    if (auto text = dynamic_cast<const XmlText*>(&node)) {
        // Comment, DocType and CData are checked inside the XmlText branch. A plain text node
        // matches none of them and is shown only by its quoted text.
        const char* kind = dynamic_cast<const Comment*>(&node)   ? "comment"
                           : dynamic_cast<const DocType*>(&node) ? "doctype"
                           : dynamic_cast<const CData*>(&node)   ? "cdata"
                                                                 : "";
        return kind + quoted(text->getText(), '\'');
    }
    if (auto instruction = dynamic_cast<const ProcInstruction*>(&node))
        return "?" + std::string(node.getTag().c_str()) + attributesOf(node) +
               quoted(instruction->getText(), '\'');
    // Mark nodes, such as the declaration and style sheet seen in the tables, are shown with "?",
    // their tag and their attributes, with no text part.
    if (dynamic_cast<const Mark*>(&node))
        return "?" + std::string(node.getTag().c_str()) + attributesOf(node);
    std::string out = node.getTag().c_str() + attributesOf(node);
    // Parentheses appear only when the element has children, so an empty element is just its tag
    // and attributes.
    return node.getNumObjects() == 0 ? out : out + "(" + childrenOf(node) + ")";
}

struct Parsed {
    std::unique_ptr<Document> document;
    std::vector<std::string> messages;
    std::string tree;
};

// keepWhiteSpace defaults to false, as in the table tests. The messages are copied out before the
// parser goes out of scope.
inline Parsed parse(const std::string& input, bool keepWhiteSpace = false) {
    std::istringstream stream(input);
    Parser parser(stream, "test.xml");
    Parsed result;
    result.document = parser.readXmlDocument(keepWhiteSpace);
    for (const STRING& message : parser.getMessages())
        result.messages.push_back(message.c_str());
    result.tree = dump(*result.document);
    return result;
}

} // namespace vesk::xml::test
