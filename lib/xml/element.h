#pragma once
// The element tree: every node is an Element; containers own their children.
// Ownership moves in and out through std::unique_ptr; a child that a container
// refuses stays with the caller, and a text node with the reason takes its place.
// Nodes made while a document is read come from the reader's arena (arena.h).

#include "core/arrays.h"
#include "core/stringarrays.h"
#include "core/strings.h"
#include "css/styles.h"
#include "xml/treestorage.h"

#include <memory>
#include <new>

namespace vesk::xml {

class Element;
class XmlContainer;
class MarkupBuffer;
class SchemaContext;

// Child lists and look-up results: pointers to elements (owned only as a container's children).
class XmlArray : public PODarray<Element*> {};

// The text before the first ":" of a qualified name; empty without one.
STRING extractPrefix(const STRING& qualifiedName);
// The text after the first ":"; the whole name without one.
STRING extractLocalName(const STRING& qualifiedName);

// The schema that governs an element and the definitions of its declared type.
struct SchemaLinks {
    SchemaContext* binding = nullptr;
    const Element* complexDefinition = nullptr;
    const Element* simpleDefinition = nullptr;
    STRING typeName;
};

class Element {
public:
    // Inline, as are new and delete: a reader makes and a tree frees many nodes.
    Element() : pooled(TreeArena::handedOut(this)) {}
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    virtual ~Element();

    // A node knows whether its memory is the arena's, so delete gives it back there.
    static void* operator new(size_t size) {
        bool fromArena = false;
        return TreeArena::allocate(size, fromArena);
    }
    static void operator delete(Element* node, std::destroying_delete_t) {
        bool fromArena = node->pooled;
        node->~Element();
        TreeArena::release(node, fromArena);
    }
    // For a constructor that throws.
    static void operator delete(void* memory);

    virtual STRING getTag() const = 0;
    virtual void setTag(const STRING& tag);
    // The content as text (getValue); appended to out so a whole tree fills one buffer.
    virtual void appendValue(MarkupBuffer& out, int mode) const = 0;
    virtual void setValue(const STRING& text);
    virtual bool isInline() const = 0;
    virtual bool isBlock() const = 0;
    virtual bool isSimpleTag() const = 0;
    virtual bool isVisible() const;
    // The node's markup (generate), appended to out.
    virtual void appendMarkup(MarkupBuffer& out, int mode) const;
    virtual std::unique_ptr<Element> createObject() const = 0;
    virtual std::unique_ptr<Element> clone() const;
    virtual void copyTo(Element& target) const;
    // What a copy takes besides the children: attributes, schema links, styles.
    void copyOwnParts(Element& target) const;
    virtual bool checkAttribute(const STRING& name, const STRING& value) const;
    virtual void getValidAttributes(ArrayOfStrings& list) const;
    virtual void getValidAttributeValues(unsigned index, ArrayOfStrings& list) const;
    virtual Element& setStringAttribute(const STRING& name, const STRING& value);
    // Room for count attributes in all; a reader calls it before setting them.
    virtual void reserveAttributes(unsigned count);
    virtual Element& setAttribute(unsigned index, const STRING& value);
    virtual void setAttributeName(unsigned index, const STRING& name);
    virtual void deleteAttribute(const STRING& name);
    virtual void deleteAttribute(unsigned index);
    virtual STRING getAttributes(int mode) const;
    virtual STRING getAttribute(const STRING& name) const;
    virtual STRING getAttributeValue(unsigned index) const;
    virtual STRING getAttributeName(unsigned index) const;
    virtual unsigned getNumAttributes() const;
    virtual bool isCaseSensitive() const;
    virtual bool hasRawContent() const;
    virtual void getValidChildren(ArrayOfStrings& list) const;
    virtual bool isValidChild(const Element& child) const;
    // Returns the node now in the child list: the child (then moved out of `child`)
    // or the text node that replaced a refused child (which stays in `child`).
    virtual Element* addObject(std::unique_ptr<Element>& child, bool noValidate = false);
    // Puts `replacement` in the place of the child `old` and returns `old`; null when
    // `old` is no child or `replacement` is refused (it then stays in `replacement`).
    virtual std::unique_ptr<Element> replaceObject(Element* old, std::unique_ptr<Element>& replacement,
                                                   bool moveContent);
    virtual std::unique_ptr<Element> removeObject(Element* child);
    virtual std::unique_ptr<Element> removeObject(unsigned index);
    virtual Element* getElement(unsigned index) const;
    virtual Element* getElement(const STRING& localName, const STRING& namespaceUri) const;
    virtual unsigned getNumObjects() const;

    STRING getValue(int mode) const;
    STRING generate(int mode) const;

    XmlContainer* getParent() const { return parent; }
    bool hasPCDataChild() const { return hasPCData; }
    bool isAddedWithoutValidation() const { return addedWithoutValidation; }

    STRING getPrefix() const { return extractPrefix(getTag()); }
    STRING getLocalName() const { return extractLocalName(getTag()); }
    // The children tagged localName with the prefix that namespaceUri is bound to here (borrowed).
    void getChildElements(XmlArray& result, const STRING& localName, const STRING& namespaceUri) const;
    STRING getInheritedAttribute(const STRING& name) const;
    STRING getNamespace() const;
    STRING getNamespacePrefix(const STRING& namespaceUri) const;
    XmlContainer* findAncestorByPrefix(const STRING& prefix) const;
    // The schema bound here or above for elements tagged with prefix; null when none.
    // It follows the bound ancestors only, which each node keeps the nearest of.
    SchemaContext* findSchema(const STRING& prefix) const;

    // Empty links unless set. They are set by the check that admits the element,
    // which sees the element as const.
    const SchemaLinks& getSchemaLinks() const;
    void setSchemaLinks(const SchemaLinks& links) const;

    // Whether the node is character data (a PCData), which a container's writing looks at.
    bool isCharacterData() const { return characterData; }

protected:
    // The style cache, built on first use by the elements that have one.
    std::unique_ptr<css::Styles>& styleCache() const;

    void markAsCharacterData() { characterData = true; }

private:
    friend class XmlContainer;

    // What few nodes have, kept apart so that nodes stay small.
    struct Extras {
        SchemaLinks schema;
        std::unique_ptr<css::Styles> styles;
    };

    bool isBound() const { return extras && extras->schema.binding; }
    // The nearest bound ancestor of this node's children.
    const Element* scopeOfChildren() const { return isBound() ? this : boundAbove; }
    // Makes above the nearest bound ancestor of this node and of every node below
    // it that had the same one as this node. Inline: a node that a reader adds
    // has its parent's scope already.
    void rescope(const Element* above) {
        if (boundAbove != above) changeScope(above);
    }
    void changeScope(const Element* above);

    mutable std::unique_ptr<Extras> extras;
    // The nearest ancestor whose schema links name a binding.
    const Element* boundAbove = nullptr;
    XmlContainer* parent = nullptr;
    bool hasPCData = false;
    bool addedWithoutValidation = false;
    bool characterData = false;
    bool pooled;
};

class XmlWithAttributes : public Element {
public:
    bool checkAttribute(const STRING& name, const STRING& value) const override;
    void getValidAttributes(ArrayOfStrings& list) const override;
    void getValidAttributeValues(unsigned index, ArrayOfStrings& list) const override;
    Element& setStringAttribute(const STRING& name, const STRING& value) override;
    void reserveAttributes(unsigned count) override { attributes.reserve(count); }
    Element& setAttribute(unsigned index, const STRING& value) override;
    void setAttributeName(unsigned index, const STRING& name) override;
    void deleteAttribute(const STRING& name) override;
    void deleteAttribute(unsigned index) override;
    STRING getAttributes(int mode) const override;
    STRING getAttribute(const STRING& name) const override;
    STRING getAttributeValue(unsigned index) const override;
    STRING getAttributeName(unsigned index) const override;
    unsigned getNumAttributes() const override;
    // New attributes at the end, moved out of entries, for a reader that holds
    // the values as stored text and knows the node has none of their names.
    void appendAttributes(AttributeList::Entry* entries, unsigned count) {
        attributes.appendMoved(entries, count);
    }

protected:
    AttributeList attributes;

private:
    int findAttribute(const STRING& name) const;
};

class XmlContainer : public XmlWithAttributes {
public:
    // Deep trees are destroyed, written and cloned without recursion.
    ~XmlContainer() override;
    void appendMarkup(MarkupBuffer& out, int mode) const final;
    void appendValue(MarkupBuffer& out, int mode) const final;
    void getValidChildren(ArrayOfStrings& list) const override;
    bool isValidChild(const Element& child) const override;
    Element* addObject(std::unique_ptr<Element>& child, bool noValidate = false) override;
    std::unique_ptr<Element> replaceObject(Element* old, std::unique_ptr<Element>& replacement,
                                           bool moveContent) override;
    std::unique_ptr<Element> removeObject(Element* child) override;
    std::unique_ptr<Element> removeObject(unsigned index) override;
    Element* getElement(unsigned index) const override;
    Element* getElement(const STRING& localName, const STRING& namespaceUri) const override;
    unsigned getNumObjects() const override;

    int getChildIndex(const Element* child) const;

    // addObject for a node just made, which has neither a parent nor children
    // and which the container takes: a reader's nodes are appended without the checks.
    Element& appendMade(std::unique_ptr<Element>& node, bool noValidate) { return *append(node, noValidate); }

private:
    // A node that may not enter this container: held elsewhere, or this container or one of its ancestors.
    bool isStoredElsewhere(const Element* node) const;
    // Takes the node only once it has its place, so a failed allocation leaves it with the caller.
    Element* append(std::unique_ptr<Element>& node, bool noValidate) {
        children.append(node.get());
        Element* adopted = node.release();
        adopted->parent = this;
        adopted->rescope(scopeOfChildren());
        adopted->addedWithoutValidation = noValidate;
        if (adopted->isCharacterData()) hasPCData = true;
        return adopted;
    }
    void updatePCData();

    NodeList children;
};

// An element with a free tag name.
class Any : public XmlContainer {
public:
    explicit Any(const STRING& tag = STRING()) : tag(tag) {}

    STRING getTag() const override { return tag; }
    // The tag without a copy, for as long as it is not set anew.
    const STRING& heldTag() const { return tag; }
    void setTag(const STRING& newTag) override { tag = newTag; }
    // By the display style, compared exactly: inline for "inline", hidden for "none".
    bool isInline() const override;
    bool isBlock() const override { return !isInline(); }
    bool isSimpleTag() const override { return false; }
    bool isVisible() const override;
    std::unique_ptr<Element> createObject() const override;

    STRING getStyleText() const { return getAttribute("style"); }
    // Read from the style text on first use; later changes of the attribute do not reach it.
    const css::Styles& getStyles() const;

private:
    STRING tag;
};

class XmlText : public Element {
public:
    explicit XmlText(const STRING& text) : text(text) {}
    // Bytes with their character-set tag, as a reader holds them.
    XmlText(std::string_view bytes, int charset) { text.assign(bytes, charset); }

    STRING getTag() const override { return STRING(); }
    void appendValue(MarkupBuffer& out, int mode) const override;
    void setValue(const STRING& newText) override { text.assign(newText); }
    bool isInline() const override { return true; }
    bool isBlock() const override { return false; }
    bool isSimpleTag() const override { return false; }
    bool isVisible() const override { return true; }

    STRING getText() const { return text.toString(); }
    const StoredText& getStoredText() const { return text; }

private:
    StoredText text;
};

// Character data: escaped for the output mode.
class PCData : public XmlText {
public:
    explicit PCData(const STRING& text) : XmlText(text) { markAsCharacterData(); }
    PCData(std::string_view bytes, int charset) : XmlText(bytes, charset) { markAsCharacterData(); }
    void appendValue(MarkupBuffer& out, int mode) const override;
    std::unique_ptr<Element> createObject() const override;
};

class CData : public XmlText {
public:
    using XmlText::XmlText;
    void appendMarkup(MarkupBuffer& out, int mode) const override;
    std::unique_ptr<Element> createObject() const override;
};

class Comment : public XmlText {
public:
    using XmlText::XmlText;
    bool isVisible() const override { return false; }
    void appendMarkup(MarkupBuffer& out, int mode) const override;
    std::unique_ptr<Element> createObject() const override;
};

} // namespace vesk::xml
