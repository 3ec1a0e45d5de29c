#include "xml/reader/parser.h"

#include "core/charset.h"
#include "xml/arena.h"
#include "xml/reader/attributes.h"
#include "xml/reader/entities.h"
#include "xml/schema.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <typeinfo>

namespace vesk::xml {

namespace {

using namespace bytes;

bool isBlankText(std::string_view text) {
    for (char c : text)
        if (!isWhiteSpace(static_cast<unsigned char>(c))) return false;
    return true;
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
Parser::Parser(std::istream& stream, const STRING& fileName)
    : TextReader(stream, STRING(), fileName), input(*this->stream) {}

Parser::Parser(std::unique_ptr<std::istream> stream, const STRING& fileName)
    : TextReader(std::move(stream), STRING(), fileName), input(*this->stream) {}

Parser::~Parser() = default;

std::unique_ptr<Document> Parser::readXmlDocument(bool keepWhiteSpace) {
    TreeArena arena;
    utf8 = false;
    // Elements, attributes and entities are this class's own where no class
    // derived from it reads them.
    ownReading = typeid(*this) == typeid(Parser);
    plainTree = ownReading && !SchemaContext::anyExists();
    input.skipByteOrderMark();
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
    input.stop();
    givenUp = true;
}

// The input.

void Parser::updatePosition() {
    const InputBlock::Place at = input.place();
    position.line = at.line;
    position.column = at.column;
}

int Parser::skipWhiteSpace() {
    return input.skipWhiteSpace();
}

bool Parser::readUntil(char delimiter, std::string& text) {
    return input.readUntil(delimiter, text);
}

int Parser::skipTo(const char* characters) {
    return input.skipTo(characters);
}

STRING Parser::makeText(std::string_view bytes) const {
    return ReadText(bytes, utf8);
}

// The tag makeText gives the same bytes.
int Parser::charsetOf(std::string_view bytes) const {
    if (!hasHighBytes(bytes)) return CHARSET_ASCII;
    return utf8 ? CHARSET_UTF8 : CHARSET_WINDOWS_1252;
}

// Names and texts.

inline const NameTable::InternedName& Parser::readName() {
    static const NameTable::InternedName none;
    input.putBack(input.skipBlanks());
    std::string_view name = input.readNameBytes();
    return name.empty() ? none : names.intern(name, utf8);
}

// The "?" before an instruction's name is read into the same text as the name;
// an end tag's name is only compared, never interned.
inline std::string_view Parser::readTagName(bool& endTag) {
    // "<name" and "</name" in the block: the name starts right there, as the
    // skips of readSpacedTagName would find it.
    const char* p = input.cursor;
    if (*p == '<') {
        endTag = p[1] == '/';
        const char* name = p + (endTag ? 2 : 1);
        if (startsNameInBlock(*name)) {
            input.moveTo(name);
            return input.readNameBytes();
        }
    }
    return readSpacedTagName(endTag);
}

std::string_view Parser::readSpacedTagName(bool& endTag) {
    input.skipToAny("<");
    int c = input.skipBlanks();
    endTag = c == '/';
    if (c == '!') return "!";
    if (c == '?') return readInstructionName();
    if (endTag) c = input.skipBlanks();
    input.putBack(c);
    return input.readNameBytes();
}

std::string_view Parser::readInstructionName() {
    input.putBack(input.skipBlanks());
    std::string_view name = input.readNameBytes();
    instructionName.assign(1, '?');
    instructionName += name;
    return instructionName;
}

std::string_view Parser::decodeEntityBytes(std::string_view text) {
    return decodeEntities(
        text, utf8, decodeBuffer, [this](std::string_view entity) { return decodeEntity(entity); },
        [this](const char* problem, std::string_view entity) { report(problem + makeText(entity)); });
}

uint32_t Parser::decodeEntity(std::string_view entity) {
    return standardEntity(entity);
}

// Content.

// The text up to the next tag, added to the container; blank text that is
// dropped is left in pendingText.
void Parser::readTextInto(Element& container, bool keepWhiteSpace, int depth, std::string& pendingText) {
    std::string_view text = input.readText();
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
            if (*input.cursor == '<') {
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
                if (!pendingText.empty() && container.getNumObjects() == 0)
                    addTextChild(container, pendingText);
                open.pop_back();
            } else if (end == EndTag::ClosesParent) {
                open.resize(open.size() - 2);
            }
            continue;
        }
        // Held by the name table only until the next name is interned; the tag of
        // an element that a derived class may make is taken as a copy.
        std::conditional_t<plain, const STRING&, STRING> name = names.intern(tagText, utf8).name;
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
    int c = *input.cursor == '>' || *input.cursor == '/' ? input.takeAt(input.cursor) : 0;
    if (c == 0) {
        readPlainAttributes(placed);
        c = input.skipToAny("/>");
    }
    if (c == '/')
        input.skipToAny(">");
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
        if (input.skipTo("/>") == '/') {
            input.skipTo(">");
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
    if (*input.cursor == '>' || *input.cursor == '/') return input.putBack(input.takeAt(input.cursor));
    valuesRead.clear();
    for (;;) {
        STRING name;
        uint32_t nameHash = 0;
        std::string_view value;
        if (!readAttributeInBlock(name, nameHash, value)) value = readAttributeBytes(name, nameHash);
        if (name.isEmpty()) break;
        valuesRead.entry(std::move(name), nameHash).value.assign(value, charsetOf(value));
    }
    if (!valuesRead.empty()) element.appendAttributes(valuesRead.data(), valuesRead.size());
}

void Parser::readAttribute(STRING& name, STRING& value) {
    uint32_t nameHash = 0;
    std::string_view bytes = readAttributeBytes(name, nameHash);
    value = makeText(bytes);
}

// An attribute without "=" or without a quoted value has an empty value; what
// follows it is read as the next attribute or the end of the tag.
std::string_view Parser::readAttributeBytes(STRING& name, uint32_t& nameHash) {
    const NameTable::InternedName& read = readName();
    name = read.name;
    nameHash = read.attributeHash;
    if (name.isEmpty()) return {};
    int c = input.skipBlanks();
    if (c == '=') c = input.skipToAny("\"'>/");
    if (c != '"' && c != '\'') {
        input.putBack(c);
        report("Attribute " + name + " has no value");
        return {};
    }
    // A value that lies in the block without an entity is taken where it lies.
    const char* p = input.cursor;
    while (*p != c && *p != '&' && !needsCare(*p))
        ++p;
    if (p < input.limit && *p == c) {
        std::string_view value(input.cursor, static_cast<size_t>(p - input.cursor));
        input.takeAt(p);
        return value;
    }
    valueBuffer.assign(input.cursor, p);
    input.cursor = p;
    input.readUntil(static_cast<char>(c), valueBuffer);
    return decodeEntityBytes(valueBuffer);
}

// "</tag>" whole in the block, the cursor on its "<": read, as readKnownEndTag
// would settle it. An empty tag (the document's) is closed by no end tag.
inline bool Parser::readSameEndTag(const STRING& tag) {
    if (input.cursor[1] != '/' || tag.isEmpty()) return false;
    const size_t length = tag.strlen();
    const char* name = input.cursor + 2;
    const char* known = tag.c_str();
    for (size_t i = 0; i < length; ++i)
        if (name[i] != known[i]) return false;
    if (name[length] != '>') return false;
    input.takeAt(name + length);
    return true;
}

// Blanks, a name, "=", a quote, the value and its closing quote, all in the
// block without a byte that needs care or an entity: read at once, and left as
// the steps of readAttributeBytes leave them. Anything else is not read here.
inline bool Parser::readAttributeInBlock(STRING& name, uint32_t& nameHash, std::string_view& value) {
    const char* p = input.cursor;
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
    if (end == input.limit || *end != quote) return false;
    const NameTable::InternedName& read =
        names.intern(std::string_view(nameStart, static_cast<size_t>(p - nameStart)), utf8);
    name = read.name;
    nameHash = read.attributeHash;
    value = std::string_view(valueStart, static_cast<size_t>(end - valueStart));
    input.holdAt(nameStart);
    input.takeAt(end);
    return true;
}

// The name may lie in the block: it is compared before the rest of the tag is read.
// An end tag spelt as the known tag is settled without asking the container.
inline Parser::EndTag Parser::readKnownEndTag(Element& container, const STRING& knownTag,
                                              std::string_view endName) {
    if (!knownTag.isEmpty() && sameName(endName, knownTag)) {
        input.skipToAny(">");
        return EndTag::ClosesContainer;
    }
    return readEndTag(container, endName);
}

Parser::EndTag Parser::readEndTag(Element& container, std::string_view endName) {
    STRING tag = container.getTag();
    if (equalsIgnoringAsciiCase(endName, tag)) {
        input.skipToAny(">");
        return EndTag::ClosesContainer;
    }
    STRING name;
    name.assign(endName.data(), static_cast<int>(endName.size()));
    const XmlContainer* parent = container.getParent();
    bool closesParent = parent && equalsIgnoringAsciiCase(endName, parent->getTag());
    input.skipTo(">");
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
    for (int c; (c = input.next()) != 0;) {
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
    STRING target = names.intern(std::string_view(name.c_str(), name.strlen()).substr(1), utf8).name;
    if (target == "xml" || target == "XML") return readSpecial(container, std::make_unique<Declaration>());
    if (target == "xml-stylesheet") return readSpecial(container, std::make_unique<StyleSheet>());
    std::string text;
    for (;;) {
        if (!input.readUntil('>', text)) {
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
    int c = input.skipTo("?>");
    if (c == '?') c = input.skipTo(">");
    if (c == 0) report("<?" + node->getTag() + " was not terminated correctly");
    if (node->getTag() == "xml" && node->getAttribute("encoding").compareCI("UTF-8") == 0) utf8 = true;
    container.addObject(node);
}

std::unique_ptr<Element> Parser::readBangMarkup() {
    std::string text = "<!";
    while (text != "<!--" && text != "<![CDATA[" && text != "<!DOCTYPE") {
        int c = input.next();
        if (c == 0 || isWhiteSpace(c) || c == '<' || c == '>') {
            input.putBack(c);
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
        if (!input.readUntil('>', text)) {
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
    for (int c; (c = input.next()) != '>' || depth > 0; text += static_cast<char>(c)) {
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
