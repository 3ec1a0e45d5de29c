#pragma once
// HTML 4.01 elements of the element tree: each class knows its tag, the children
// and attributes it allows, and turns presentation attributes into an inline style.
// Written with the markup writer's HTML mode.

#include "core/stringarrays.h"
#include "core/strings.h"
#include "xml/element.h"

#include <memory>

namespace vesk::html {

// What an element class holds and how it is laid out.
struct ElementModel {
    const char* tag;
    bool isInline;          // an inline element; otherwise neither inline nor block
    bool isSimpleTag;       // written without end tag, holds nothing
    bool holdsText;         // also takes children without a tag (text)
    const char* childTags;  // upper-case names, each ended by NUL, the list by an empty name
    const char* attributes; // lower-case names, the same way
};

class HtmlBase : public xml::XmlContainer {
public:
    STRING getTag() const override;
    bool isInline() const override;
    bool isBlock() const override;
    bool isSimpleTag() const override;
    void getValidAttributes(ArrayOfStrings& list) const override;
    // Without a style attribute, bgcolor, valign, align, width and height are also written as one.
    STRING getAttributes(int mode) const override;
    bool isCaseSensitive() const override { return false; }
    void getValidChildren(ArrayOfStrings& list) const override;
    // Comments and names with a namespace prefix are always allowed.
    bool isValidChild(const xml::Element& child) const override;

    const char* getChildTagList() const;
    bool isValidAttribute(const STRING& name) const;

protected:
    explicit HtmlBase(const ElementModel& model) : model(model) {}

private:
    const ElementModel& model;
};

// An element that holds text.
class WithPCData : public HtmlBase {
public:
    // With splitLines each LF becomes a line break and CRs are dropped.
    void addText(const STRING& text, bool splitLines);

protected:
    using HtmlBase::HtmlBase;
};

class BODY;

class HTML : public HtmlBase {
public:
    // A title that is not empty gets a HEAD holding it.
    explicit HTML(const STRING& title = STRING());
    // The first BODY child, made and added when there is none.
    BODY* getBody();
    std::unique_ptr<xml::Element> createObject() const override;
};

class HEAD : public HtmlBase {
public:
    HEAD();
    std::unique_ptr<xml::Element> createObject() const override;
};

class TITLE : public WithPCData {
public:
    TITLE();
    explicit TITLE(const STRING& text);
    std::unique_ptr<xml::Element> createObject() const override;
};

class BODY : public WithPCData {
public:
    BODY();
    std::unique_ptr<xml::Element> createObject() const override;
};

// Formatted text: a SPAN when it has attributes or formatting, else its bare content.
class HTML_TEXT : public WithPCData {
public:
    HTML_TEXT();
    explicit HTML_TEXT(const STRING& text);

    STRING getTag() const override;
    STRING getAttributes(int mode) const override;
    std::unique_ptr<xml::Element> createObject() const override;

    bool bold = false;
    bool underline = false;
    bool italic = false;
    int size = 0; // 0: none, 1 to 7: the font-size steps
};

class LINE_BREAK : public HtmlBase {
public:
    LINE_BREAK();
    std::unique_ptr<xml::Element> createObject() const override;
};

} // namespace vesk::html
