#pragma once
// The nodes that only a parsed document holds: the document itself, the XML
// declaration, style-sheet and other processing instructions, and the DOCTYPE.
// Comments are xml::Comment of the element tree.

#include "xml/element.h"
#include "xml/reader/cssrules.h"

namespace vesk::xml {

class Document : public XmlContainer {
public:
    explicit Document(const STRING& fileName = STRING()) : fileName(fileName) {}

    STRING getTag() const override { return STRING(); }
    bool isInline() const override { return false; }
    bool isBlock() const override { return true; }
    bool isSimpleTag() const override { return false; }
    bool isVisible() const override { return false; }
    std::unique_ptr<Element> createObject() const override;
    // A document takes no attributes.
    bool checkAttribute(const STRING& name, const STRING& value) const override;
    Element& setStringAttribute(const STRING& name, const STRING& value) override;
    Element& setAttribute(unsigned index, const STRING& value) override;
    void setAttributeName(unsigned index, const STRING& name) override;

    // The text of the whole document: every top-level node with XML entities,
    // in UTF-8 when its declaration names UTF-8.
    STRING generateDocument() const;

    const CI_STRING& getFileName() const { return fileName; }
    const css::Rules& getRules() const { return rules; }

private:
    css::Rules rules;
    CI_STRING fileName;
};

// A processing instruction: "<?", the target, attributes and text, " ?>".
class Mark : public XmlWithAttributes {
public:
    explicit Mark(const STRING& target) : target(target) {}

    STRING getTag() const override { return target; }
    void setTag(const STRING& tag) override { target = tag; }
    void appendValue(MarkupBuffer& out, int mode) const override;
    bool isInline() const override { return false; }
    bool isBlock() const override { return true; }
    bool isSimpleTag() const override { return false; }
    void appendMarkup(MarkupBuffer& out, int mode) const override;

private:
    STRING target;
};

// An instruction whose content is attributes only.
class Special : public Mark {
public:
    using Mark::Mark;
};

class Declaration : public Special {
public:
    Declaration();
    std::unique_ptr<Element> createObject() const override;
};

class StyleSheet : public Special {
public:
    StyleSheet();
    std::unique_ptr<Element> createObject() const override;
};

class ProcInstruction : public Mark {
public:
    ProcInstruction(const STRING& target, const STRING& text) : Mark(target), text(text) {}

    void appendValue(MarkupBuffer& out, int mode) const override;
    void setValue(const STRING& newText) override { text = newText; }
    std::unique_ptr<Element> createObject() const override;

    const STRING& getText() const { return text; }

private:
    STRING text;
};

// The raw text after "<!DOCTYPE" up to the closing ">".
class DocType : public XmlText {
public:
    using XmlText::XmlText;
    bool isVisible() const override { return false; }
    void appendMarkup(MarkupBuffer& out, int mode) const override;
    std::unique_ptr<Element> createObject() const override;
};

} // namespace vesk::xml
