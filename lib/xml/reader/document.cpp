/*
 * Gives the nodes that only a parsed document holds their behaviour. Document takes no attributes,
 * since its setters do nothing and checkAttribute refuses every one, and it renders all its
 * children as one text. Mark and DocType write their own markup. Each createObject makes a new
 * node of the same kind from the stored target, text or file name, and Declaration and StyleSheet
 * start with default attributes.
 */
#include "xml/reader/document.h"

#include "core/charset.h"
#include "xml/markup.h"

namespace vesk::xml {

namespace {

// Space, or tab through carriage return: the same set as bytes::isWhiteSpace.
bool isWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

std::unique_ptr<Element> Document::createObject() const {
    return std::make_unique<Document>(fileName);
}

bool Document::checkAttribute(const STRING&, const STRING&) const {
    return false;
}
Element& Document::setStringAttribute(const STRING&, const STRING&) {
    return *this;
}
Element& Document::setAttribute(unsigned, const STRING&) {
    return *this;
}
void Document::setAttributeName(unsigned, const STRING&) {}

// The writer writes ISO-8859-1, each other character as a reference, so the
// text converts to UTF-8 character by character.
STRING Document::generateDocument() const {
    // Only the first Declaration among the top-level children decides the encoding; without one,
    // the text is returned unconverted.
    STRING text = getValue(XML_MODE);
    for (unsigned i = 0; const Element* child = getElement(i); ++i)
        if (dynamic_cast<const Declaration*>(child))
            return child->getAttribute("encoding").compareCI("UTF-8") == 0 ? encodeUTF8(text) : text;
    return text;
}

// A plain Mark writes no value of its own; ProcInstruction overrides this with its text.
void Mark::appendValue(MarkupBuffer&, int) const {}

// A text that already begins or ends with white space gets no further blank
// there, so an instruction read back from its own markup keeps its text.
void Mark::appendMarkup(MarkupBuffer& out, int mode) const {
    out.append("<?");
    out.append(getTag());
    STRING attributeText = getAttributes(mode);
    if (!attributeText.isEmpty()) {
        out.append(' ');
        out.append(attributeText);
    }
    STRING value = getValue(mode);
    // For the target "t", no attributes and the value " x ", nothing is added on either side,
    // giving "<?t x ?>"; for "x", a blank is added on both sides, giving the same markup.
    bool blankAfter = true;
    if (!value.isEmpty()) {
        if (!isWhiteSpace(value[0])) out.append(' ');
        out.append(value);
        blankAfter = !isWhiteSpace(value[value.strlen() - 1]);
    }
    out.append(blankAfter ? " ?>" : "?>");
}

// With these defaults, generateDocument leaves the text unconverted until the encoding is set to
// UTF-8.
Declaration::Declaration() : Special("xml") {
    attributes.set("version", "1.0");
    attributes.set("encoding", "iso-8859-1");
}

std::unique_ptr<Element> Declaration::createObject() const {
    return std::make_unique<Declaration>();
}

StyleSheet::StyleSheet() : Special("xml-stylesheet") {
    attributes.set("type", "text/xsl");
    attributes.set("href", "");
}

std::unique_ptr<Element> StyleSheet::createObject() const {
    return std::make_unique<StyleSheet>();
}

void ProcInstruction::appendValue(MarkupBuffer& out, int) const {
    out.append(text);
}

std::unique_ptr<Element> ProcInstruction::createObject() const {
    return std::make_unique<ProcInstruction>(getTag(), text);
}

void DocType::appendMarkup(MarkupBuffer& out, int) const {
    const STRING& text = getText();
    // An empty DOCTYPE writes nothing, not even "<!DOCTYPE>".
    if (text.isEmpty()) return;
    out.append("<!DOCTYPE");
    if (!isWhiteSpace(text[0])) out.append(' ');
    out.append(text);
    out.append('>');
}

std::unique_ptr<Element> DocType::createObject() const {
    return std::make_unique<DocType>(getText());
}

} // namespace vesk::xml
