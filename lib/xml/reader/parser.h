#pragma once
// A forgiving XML reader: it never gives up on malformed input. Every problem
// becomes one message "line.column: text" and reading goes on; the result is
// always a document.

#include "core/sorted.h"
#include "core/textreader.h"
#include "xml/reader/attributes.h"
#include "xml/reader/document.h"
#include "xml/reader/inputblock.h"
#include "xml/reader/nametable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::xml {

// Makes the elements of a parsed document.
class Factory {
public:
    virtual ~Factory() = default;
    virtual std::unique_ptr<Element> createElement(const STRING& tag);
};

class Parser : public TextReader {
public:
    // Deeper elements end the read with a message.
    static constexpr int maxDepth = 1000;

    // Reads a stream that the caller keeps alive.
    Parser(std::istream& stream, const STRING& fileName);
    // Reads a stream that the parser owns.
    Parser(std::unique_ptr<std::istream> stream, const STRING& fileName);
    virtual ~Parser();

    // White space between elements is dropped unless keepWhiteSpace is set;
    // an element whose whole content is white space keeps it.
    std::unique_ptr<Document> readXmlDocument(bool keepWhiteSpace = false);

    // One text per problem found, in order.
    const ArrayOfStrings& getMessages() const { return messages; }

protected:
    // An empty name: no further attribute.
    virtual void readAttribute(STRING& name, STRING& value);
    // The code point of an entity ("&amp;", "&#65;"); 0 drops it.
    virtual uint32_t decodeEntity(std::string_view entity);
    virtual std::unique_ptr<Element> createElement(const STRING& tag);

    // The first character that is not white space (consumed), 0 at the end.
    int skipWhiteSpace();
    // Appends the text up to the delimiter, which is consumed; false when the input ended first.
    bool readUntil(char delimiter, std::string& text);
    // The first character of the set (consumed), 0 at the end.
    int skipTo(const char* characters);

    bool inputRemains() const { return !input.ended; }
    void report(const STRING& text);

private:
    enum class EndTag { ClosesContainer, ClosesParent, Ignored };

    void updatePosition();

    // Empty when no name follows.
    const NameTable::InternedName& readName();
    // An end tag's name (endTag set), an instruction's with its "?", or "!".
    std::string_view readTagName(bool& endTag);
    std::string_view readSpacedTagName(bool& endTag);
    std::string_view readInstructionName();
    STRING readRawContent(const STRING& tag);
    // The text itself when it holds no entity, else the decoded bytes in decodeBuffer.
    std::string_view decodeEntityBytes(std::string_view text);
    // Bytes read in a document of the current encoding.
    STRING makeText(std::string_view bytes) const;
    int charsetOf(std::string_view bytes) const;
    void giveUp(const STRING& reason);

    template <bool plain> struct OpenElement;
    // Reads the document's content; plain: a plain tree is made.
    template <bool plain> void readContent(Document& document, bool keepWhiteSpace);
    void reportUnterminated(const STRING& tag);
    void readTextInto(Element& container, bool keepWhiteSpace, int depth, std::string& pendingText);
    void addText(Element& container, std::string_view text, bool keepWhiteSpace, int depth,
                 std::string& blank);
    void addTextChild(Element& container, std::string_view text);
    void giveUpNesting(const STRING& tag);
    void openPlainElement(std::vector<OpenElement<true>>& open, XmlContainer& container, const STRING& name);
    void openMadeElement(std::vector<OpenElement<false>>& open, const STRING& tag);
    Element* placeElement(Element& parent, std::unique_ptr<Element>& element,
                          std::unique_ptr<Element>& misplaced);
    void readAttributes(Element& element);
    void readPlainAttributes(XmlWithAttributes& element);
    // The name (empty: no further attribute) with its hash, and the decoded
    // value, which lasts until the next read.
    std::string_view readAttributeBytes(STRING& name, uint32_t& nameHash);
    bool readAttributeInBlock(STRING& name, uint32_t& nameHash, std::string_view& value);
    // knownTag: the container's tag, which an end tag of the same bytes closes at once.
    bool readSameEndTag(const STRING& tag);
    EndTag readKnownEndTag(Element& container, const STRING& knownTag, std::string_view endName);
    EndTag readEndTag(Element& container, std::string_view endName);
    void readProcessingInstruction(Element& container, const STRING& name);
    void readSpecial(Element& container, std::unique_ptr<Element> node);
    std::unique_ptr<Element> readBangMarkup();
    STRING readMarkedSection(const char* end, const char* opening);
    STRING readDocTypeText();

    InputBlock input;
    // The read was given up: the input has stopped.
    bool givenUp = false;
    NameTable names;
    std::unique_ptr<Factory> factory;
    bool utf8 = false;
    // No class derived from this one reads elements, attributes or entities.
    bool ownReading = false;
    // Every element is made as an Any and no schema exists: no element is refused.
    bool plainTree = false;
    // Reused for every attribute value that does not lie whole in the block,
    // and for the decoded form of texts and values.
    std::string valueBuffer;
    std::string decodeBuffer;
    std::string instructionName;
    // A tag's attributes as read: stored texts where this class stores them,
    // else texts for the element to set.
    AttributesRead valuesRead;
    std::vector<std::pair<STRING, STRING>> attributesRead;
};

} // namespace vesk::xml
