/*
 * Implements the element tree's behaviour: the default answers of a plain node, attribute storage
 * and look-up, child ownership in containers, and tracking of each node's nearest schema-bound
 * ancestor. Every child that enters or leaves a container gets its parent pointer, its
 * bound-ancestor scope and the container's character-data flag updated, in that order of work, by
 * append, replaceObject and removeObject. Copying, rescoping and destroying a tree walk it with
 * explicit lists instead of recursion, so depth is limited only by memory. Nodes go back to the
 * arena or the heap through the deletes declared in the header.
 */
#include "xml/element.h"

#include "core/errors.h"
#include "xml/arena.h"

#include <vector>

namespace vesk::xml {

namespace {

bool isPCData(const Element* node) {
    return node->isCharacterData();
}

// Any index at or past count throws, so a count of zero rejects every index.
void checkIndex(unsigned index, unsigned count) {
    if (index >= count) throwIndexError();
}

// Moves the children and copies the attributes of a replaced node. A child that
// the new node does not take goes back to the old node, so none is lost.
void transferContent(Element& from, Element& to) {
    unsigned attributeCount = from.getNumAttributes();
    // n counts the original children, so each is offered once. A refused child returns to the end
    // of from, so the order rotates: with A, B, C and B refused, from ends with B and to gets A, C
    // and a refusal text for B.
    for (unsigned n = from.getNumObjects(); n > 0; --n) {
        std::unique_ptr<Element> child = from.removeObject(0u);
        to.addObject(child, true);
        if (child) from.addObject(child, true);
    }
    for (unsigned i = 0; i < attributeCount; ++i)
        to.setStringAttribute(from.getAttributeName(i), from.getAttributeValue(i));
}

} // namespace

STRING extractPrefix(const STRING& qualifiedName) {
    // For "xs:element" the colon is at 2 and the prefix is "xs".
    int colon = qualifiedName.searchChar(':');
    return colon < 0 ? STRING() : qualifiedName.leftString(colon);
}

STRING extractLocalName(const STRING& qualifiedName) {
    int colon = qualifiedName.searchChar(':');
    if (colon < 0) return qualifiedName;
    // For "xs:element", 10 - 2 - 1 = 7 characters are taken from the right, giving "element".
    return qualifiedName.rightString(static_cast<int>(qualifiedName.strlen()) - colon - 1);
}

// Memory, schema links and scope.

Element::~Element() = default;

// When a constructor throws, the pooled flag may not be set yet, so the arena is asked instead
// whether the memory lies in what it handed out last.
void Element::operator delete(void* memory) {
    TreeArena::release(memory, TreeArena::handedOut(memory));
}

const SchemaLinks& Element::getSchemaLinks() const {
    // Nodes without links share this empty set and allocate no Extras.
    static const SchemaLinks none;
    return extras ? extras->schema : none;
}

std::unique_ptr<css::Styles>& Element::styleCache() const {
    if (!extras) extras = std::make_unique<Extras>();
    return extras->styles;
}

// Binding a node or dropping its binding changes the nearest bound ancestor of the nodes below it.
void Element::setSchemaLinks(const SchemaLinks& links) const {
    // Empty links on a node that has no Extras change nothing, so no Extras is allocated for them.
    if (!extras && !links.binding && !links.complexDefinition && !links.simpleDefinition &&
        links.typeName.isEmpty())
        return;
    bool wasBound = isBound();
    if (!extras) extras = std::make_unique<Extras>();
    extras->schema = links;
    // Only a change between bound and unbound changes the scope the children see: this node or its
    // own bound ancestor.
    if (wasBound == isBound()) return;
    for (unsigned i = 0; i < getNumObjects(); ++i)
        getElement(i)->rescope(scopeOfChildren());
}

void Element::changeScope(const Element* above) {
    boundAbove = above;
    // A bound node is the scope of its own children, so nothing below it changes.
    if (isBound()) return;
    // The nodes below up to the next bound one had this node's nearest bound ancestor too.
    std::vector<Element*> pending;
    auto addChildren = [&pending](const Element& node) {
        for (unsigned i = 0; i < node.getNumObjects(); ++i)
            pending.push_back(node.getElement(i));
    };
    addChildren(*this);
    while (!pending.empty()) {
        Element* node = pending.back();
        pending.pop_back();
        // A bound descendant still gets the new ancestor, but its subtree keeps it as scope and is
        // not entered.
        node->boundAbove = above;
        if (!node->isBound()) addChildren(*node);
    }
}

// Element: the answers of a node without attributes and children.

void Element::setTag(const STRING&) {}
void Element::setValue(const STRING&) {}
bool Element::isVisible() const {
    return false;
}

std::unique_ptr<Element> Element::clone() const {
    // createObject makes an empty node of the same kind: an Any keeps only its tag, a text node
    // its text.
    std::unique_ptr<Element> copy = createObject();
    copyTo(*copy);
    return copy;
}

void Element::copyTo(Element& target) const {
    // Descendants are copied with a list instead of the stack, so a tree of any
    // depth is copied. Every count is taken before its node's copies are added,
    // so copying into this node or below it ends.
    struct Pending {
        const Element* from;
        Element* to;
        unsigned count;
    };
    // Each entry pairs a source node with its copy and the number of the source's children to
    // copy.
    std::vector<Pending> pending{{this, &target, getNumObjects()}};
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        for (unsigned i = 0; i < p.count; ++i) {
            const Element* child = p.from->getElement(i);
            const unsigned count = child->getNumObjects();
            std::unique_ptr<Element> copy = child->createObject();
            child->copyOwnParts(*copy);
            // On success addObject moves the copy out and leaves copy null; on refusal added is
            // the refusal text and the copy is freed at the end of the round.
            Element* added = p.to->addObject(copy, true);
            // A copy that the target did not take is gone with its children.
            if (count && !copy) pending.push_back({child, added, count});
        }
    }
    // This node's own parts go on last, after all of its descendants are copied.
    copyOwnParts(target);
}

// Attributes, schema links and styles: what a copy takes besides the children.
// The target keeps its own simple type.
void Element::copyOwnParts(Element& target) const {
    for (unsigned i = 0; i < getNumAttributes(); ++i)
        target.setStringAttribute(getAttributeName(i), getAttributeValue(i));
    // Starting from the target's links keeps its simpleDefinition; the other three fields come
    // from the source.
    SchemaLinks links = target.getSchemaLinks();
    links.binding = getSchemaLinks().binding;
    links.complexDefinition = getSchemaLinks().complexDefinition;
    links.typeName = getSchemaLinks().typeName;
    target.setSchemaLinks(links);
    // Every value is overwritten, so the target's own style text does not matter.
    const css::Styles* own = extras ? extras->styles.get() : nullptr;
    // When the source has no styles but the target has Extras, the target's cache is cleared, so
    // an Any rebuilds it from its own style attribute.
    if (own || target.extras) target.styleCache() = own ? std::make_unique<css::Styles>(*own) : nullptr;
}

bool Element::checkAttribute(const STRING&, const STRING&) const {
    return false;
}
void Element::getValidAttributes(ArrayOfStrings&) const {}
void Element::getValidAttributeValues(unsigned, ArrayOfStrings&) const {}
Element& Element::setStringAttribute(const STRING&, const STRING&) {
    return *this;
}
void Element::reserveAttributes(unsigned) {}
Element& Element::setAttribute(unsigned, const STRING&) {
    return *this;
}
void Element::setAttributeName(unsigned, const STRING&) {}
void Element::deleteAttribute(const STRING&) {}
void Element::deleteAttribute(unsigned) {}
STRING Element::getAttributes(int) const {
    return STRING();
}
STRING Element::getAttribute(const STRING&) const {
    return STRING();
}
STRING Element::getAttributeValue(unsigned) const {
    return STRING();
}
STRING Element::getAttributeName(unsigned) const {
    return STRING();
}
unsigned Element::getNumAttributes() const {
    return 0;
}
bool Element::isCaseSensitive() const {
    return true;
}
bool Element::hasRawContent() const {
    return false;
}
void Element::getValidChildren(ArrayOfStrings& list) const {
    list.clear();
}
bool Element::isValidChild(const Element&) const {
    return false;
}
Element* Element::addObject(std::unique_ptr<Element>& child, bool) {
    // The child is not taken and stays in the caller's pointer, which copyTo and transferContent
    // check to tell a refusal.
    return child.get();
}

std::unique_ptr<Element> Element::replaceObject(Element*, std::unique_ptr<Element>&, bool) {
    return nullptr;
}

// A node without children has none to give up; a node held by another container stays there.
std::unique_ptr<Element> Element::removeObject(Element*) {
    return nullptr;
}
std::unique_ptr<Element> Element::removeObject(unsigned) {
    return nullptr;
}
Element* Element::getElement(unsigned) const {
    return nullptr;
}
Element* Element::getElement(const STRING&, const STRING&) const {
    return nullptr;
}
unsigned Element::getNumObjects() const {
    return 0;
}

// Names and namespaces.

void Element::getChildElements(XmlArray& result, const STRING& localName, const STRING& namespaceUri) const {
    result.clear();
    unsigned childCount = getNumObjects();
    for (unsigned i = 0; i < childCount; ++i) {
        Element* child = getElement(i);
        // An unbound URI gives an empty prefix, so unprefixed tags equal to localName also match.
        STRING prefix = child->getNamespacePrefix(namespaceUri);
        STRING expected = prefix.isEmpty() ? localName : prefix + ":" + localName;
        // For a child with xmlns:x="urn:a" in scope, asking for "item" in "urn:a" matches tag
        // "x:item".
        if (child->getTag() == expected) result.append(child);
    }
}

STRING Element::getInheritedAttribute(const STRING& name) const {
    for (const Element* node = this; node; node = node->getParent()) {
        STRING value = node->getAttribute(name);
        // An attribute with an empty value counts as absent, and the search goes on upward.
        if (!value.isEmpty()) return value;
    }
    return STRING();
}

STRING Element::getNamespace() const {
    STRING prefix = getPrefix();
    // An unprefixed tag looks up "xmlns", a tag "p:name" looks up "xmlns:p".
    return getInheritedAttribute(prefix.isEmpty() ? STRING("xmlns") : "xmlns:" + prefix);
}

STRING Element::getNamespacePrefix(const STRING& namespaceUri) const {
    for (const Element* node = this; node; node = node->getParent()) {
        for (unsigned i = 0; i < node->getNumAttributes(); ++i) {
            // The nearest node wins, and within a node the first declaration in attribute order;
            // attributes other than xmlns ones with the same value are skipped.
            if (node->getAttributeValue(i) != namespaceUri) continue;
            STRING name = node->getAttributeName(i);
            if (name == "xmlns") return STRING();
            if (extractPrefix(name) == "xmlns") return extractLocalName(name);
        }
    }
    return STRING();
}

XmlContainer* Element::findAncestorByPrefix(const STRING& prefix) const {
    // The search starts at the parent, so this node's own prefix is never matched.
    for (XmlContainer* node = getParent(); node; node = node->getParent())
        if (node->getPrefix() == prefix) return node;
    return nullptr;
}

// Attributes. The schema answers of the element classes are in schema.cpp.

Element& XmlWithAttributes::setStringAttribute(const STRING& name, const STRING& value) {
    // Otherwise the call does nothing and still returns the node.
    if (isAddedWithoutValidation() || checkAttribute(name, value)) attributes.set(name, value);
    return *this;
}

Element& XmlWithAttributes::setAttribute(unsigned index, const STRING& value) {
    checkIndex(index, attributes.size());
    attributes[index].value.assign(value);
    return *this;
}

void XmlWithAttributes::setAttributeName(unsigned index, const STRING& name) {
    checkIndex(index, attributes.size());
    attributes[index].name = name;
}

void XmlWithAttributes::deleteAttribute(const STRING& name) {
    int index = findAttribute(name);
    if (index >= 0) attributes.remove(static_cast<unsigned>(index));
}

void XmlWithAttributes::deleteAttribute(unsigned index) {
    attributes.remove(index);
}

STRING XmlWithAttributes::getAttribute(const STRING& name) const {
    int index = findAttribute(name);
    return index < 0 ? STRING() : attributes[static_cast<unsigned>(index)].value.toString();
}

STRING XmlWithAttributes::getAttributeValue(unsigned index) const {
    checkIndex(index, attributes.size());
    return attributes[index].value.toString();
}

STRING XmlWithAttributes::getAttributeName(unsigned index) const {
    // Unlike getAttributeValue, an index out of range gives an empty name instead of throwing.
    return index < attributes.size() ? STRING(attributes[index].name) : STRING();
}

unsigned XmlWithAttributes::getNumAttributes() const {
    return attributes.size();
}

int XmlWithAttributes::findAttribute(const STRING& name) const {
    STRING key = name;
    // For a case-insensitive node, "HREF" is searched as "href".
    if (!isCaseSensitive()) key.toLower();
    return attributes.find(key);
}

// Children.

XmlContainer::~XmlContainer() {
    // The outermost container being destroyed deletes every descendant from one
    // list, last child first as the stack would, so a tree of any depth ends.
    static thread_local std::vector<Element*>* doomed = nullptr;
    // While an outermost destruction runs on this thread, a nested container's destructor only
    // hands its children to the shared list and returns.
    if (doomed) {
        for (Element* child : children)
            doomed->push_back(child);
        return;
    }
    std::vector<Element*> pending;
    for (Element* child : children)
        pending.push_back(child);
    // For root, A, B: root lists A; deleting A lists B and returns; the loop then deletes B.
    doomed = &pending;
    while (!pending.empty()) {
        Element* node = pending.back();
        pending.pop_back();
        delete node;
    }
    // Cleared so the next outermost destruction on this thread starts its own list.
    doomed = nullptr;
}

Element* XmlContainer::addObject(std::unique_ptr<Element>& child, bool noValidate) {
    // A null child is no refusal: nothing is added and null comes back.
    if (!child) return nullptr;
    const char* refusal = nullptr;
    if (isStoredElsewhere(child.get()))
        refusal = "Object stored elsewhere: ";
    else if (!noValidate && !isValidChild(*child))
        refusal = "Invalid object found: ";
    if (!refusal) return append(child, noValidate);
    std::unique_ptr<Element> message =
        std::make_unique<PCData>(refusal + child->getTag() + " within " + getTag() + "\n");
    return append(message, noValidate);
}

std::unique_ptr<Element> XmlContainer::replaceObject(Element* old, std::unique_ptr<Element>& replacement,
                                                     bool moveContent) {
    int index = getChildIndex(old);
    // Every check comes before any change, so a refusal leaves both the tree and replacement as
    // they were.
    if (index < 0 || !replacement || isStoredElsewhere(replacement.get())) return nullptr;
    // The returned pointer owns old from here on, before it is unlinked.
    std::unique_ptr<Element> removed(old);
    Element* fresh = replacement.release();
    children.replace(static_cast<unsigned>(index), fresh);
    old->parent = nullptr;
    old->rescope(nullptr);
    fresh->parent = this;
    fresh->rescope(scopeOfChildren());
    // Content moves only once old is detached, and children that fresh refuses stay with old.
    if (moveContent) transferContent(*old, *fresh);
    // A character-data newcomer sets the flag; only losing a character-data child needs a recount.
    if (isPCData(fresh))
        hasPCData = true;
    else if (isPCData(old))
        updatePCData();
    return removed;
}

std::unique_ptr<Element> XmlContainer::removeObject(Element* child) {
    int index = getChildIndex(child);
    return index < 0 ? nullptr : removeObject(static_cast<unsigned>(index));
}

std::unique_ptr<Element> XmlContainer::removeObject(unsigned index) {
    // An index past the end gives null and changes nothing.
    if (index >= children.size()) return nullptr;
    std::unique_ptr<Element> child(children[index]);
    children.remove(index);
    child->parent = nullptr;
    child->rescope(nullptr);
    // Only removing a character-data child can clear the flag, so only then are the others
    // recounted.
    if (isPCData(child.get())) updatePCData();
    return child;
}

Element* XmlContainer::getElement(unsigned index) const {
    return index < children.size() ? children[index] : nullptr;
}

Element* XmlContainer::getElement(const STRING& localName, const STRING& namespaceUri) const {
    // An empty namespaceUri matches any namespace; the first child with the local name wins.
    for (Element* child : children)
        if (child->getLocalName() == localName &&
            (namespaceUri.isEmpty() || child->getNamespace() == namespaceUri))
            return child;
    return nullptr;
}

unsigned XmlContainer::getNumObjects() const {
    return children.size();
}

int XmlContainer::getChildIndex(const Element* child) const {
    // A node whose parent is some other container is rejected without scanning the list.
    if (!child || child->parent != this) return -1;
    for (unsigned i = 0; i < children.size(); ++i)
        if (children[i] == child) return static_cast<int>(i);
    return -1;
}

bool XmlContainer::isStoredElsewhere(const Element* node) const {
    // A node that already has a parent belongs to that container.
    if (node->parent) return true;
    // A node without children can be no ancestor but this one: building costs no walk up.
    if (node->getNumObjects() == 0) return node == this;
    // Otherwise it is refused only if it is this container or an ancestor, which would make a
    // cycle.
    for (const Element* ancestor = this; ancestor; ancestor = ancestor->parent)
        if (ancestor == node) return true;
    return false;
}

void XmlContainer::updatePCData() {
    // Recomputed from all children, so the flag stays right after any removal.
    hasPCData = false;
    for (Element* child : children)
        if (isPCData(child)) hasPCData = true;
}

std::unique_ptr<Element> Any::createObject() const {
    return std::make_unique<Any>(tag);
}

bool Any::isInline() const {
    return getStyles()[css::Member::display] == "inline";
}
bool Any::isVisible() const {
    return getStyles()[css::Member::display] != "none";
}

const css::Styles& Any::getStyles() const {
    std::unique_ptr<css::Styles>& styles = styleCache();
    if (!styles) {
        // Built once; an element without style text gets an empty set, whose display answers
        // decide isInline and isVisible.
        auto cache = std::make_unique<css::Styles>();
        STRING text = getStyleText();
        if (!text.isEmpty()) cache->readStyles(text, false);
        styles = std::move(cache);
    }
    return *styles;
}
std::unique_ptr<Element> PCData::createObject() const {
    return std::make_unique<PCData>(getText());
}
std::unique_ptr<Element> CData::createObject() const {
    return std::make_unique<CData>(getText());
}
std::unique_ptr<Element> Comment::createObject() const {
    return std::make_unique<Comment>(getText());
}

} // namespace vesk::xml
