/*
 * Checks element trees against a small subset of XML Schema held by a SchemaContext. It answers
 * which children a container may take, which attributes and values an element may carry, and which
 * names to offer as choices. Each check starts from an element's schema links and reaches its
 * complex definition. From there it finds the content model or the attribute declarations and
 * collects the declared names, following group and attribute-group references. The walks keep the
 * path of open groups; a reference back into that path stops the walk, and collectOrNothing then
 * removes whatever was appended. The context caches its global groups on the first lookup and
 * keeps the last value error for the caller.
 */
#include "xml/schema.h"

#include <vector>

namespace vesk::xml {

namespace {

// Tests the dynamic type, so a subclass of Kind counts as Kind too.
template <typename Kind> bool isKind(const Element& node) {
    return dynamic_cast<const Kind*>(&node) != nullptr;
}

// Builds a tag as it is written in the document: prefix "xs" with "element" gives "xs:element",
// while an empty prefix gives the bare "element".
STRING qualified(const STRING& prefix, const STRING& localName) {
    return prefix.isEmpty() ? localName : prefix + ":" + localName;
}

// A linear search in which the first candidate whose "name" attribute is exactly equal wins, so a
// later duplicate is never returned.
const Element* findNamed(const XmlArray& candidates, const STRING& name) {
    for (const Element* candidate : candidates)
        if (candidate->getAttribute("name") == name) return candidate;
    return nullptr;
}

// The first child of parent tagged localName in the schema namespace whose "name" equals name.
const Element* findNamedChild(const Element& parent, const char* localName, const STRING& name) {
    XmlArray candidates;
    parent.getChildElements(candidates, localName, SCHEMA_NAMESPACE);
    return findNamed(candidates, name);
}

const Element* findCached(XmlArray& cache, const Element& root, const char* localName, const STRING& name) {
    // The cache is filled from the root's children only on the first lookup, so a group added to
    // the schema afterwards is not seen. While the root has none of them, the scan is repeated on
    // every call.
    if (cache.isEmpty()) root.getChildElements(cache, localName, SCHEMA_NAMESPACE);
    return findNamed(cache, name);
}

template <typename List> void truncate(List& list, unsigned size) {
    // Drops entries from the end until the size is reached; a list that is already that short is
    // left alone.
    while (list.size() > size)
        list.removeElementAt(list.size() - 1);
}

// A declaration by "ref" alone has no name and counts as absent.
void declare(Element& declaration, ArrayOfStrings& names, XmlArray* declarations) {
    STRING name = declaration.getAttribute("name");
    // Returning here, before either append, keeps names and declarations aligned entry for entry.
    // checkByDeclarations and getAttributeType rely on this when they index both lists with the
    // same i.
    if (name.isEmpty()) return;
    names.append(name);
    if (declarations) declarations->append(&declaration);
}

// The groups whose content is being read. Meeting one of them again is a cycle of
// references, which ends the walk instead of recursing without end.
class GroupPath {
public:
    // The cycle flag is sticky: once it is set, every later enter fails and hasCycle stays true
    // for the life of the walk. That is why each public call builds a fresh walk.
    bool enter(const Element* group) {
        for (const Element* open : groups)
            if (open == group) cycle = true;
        if (cycle) return false;
        groups.push_back(group);
        return true;
    }
    // Must pair with a successful enter, since it pops the most recent group.
    void leave() { groups.pop_back(); }
    bool hasCycle() const { return cycle; }

private:
    std::vector<const Element*> groups;
    bool cycle = false;
};

// Content models and the element declarations in them, through group references.
class ModelWalk {
public:
    explicit ModelWalk(SchemaContext& context) : context(context) {}

    const Element* contentModel(const Element& definition) {
        // The first of sequence, choice or all that is present wins, in that order. A group child
        // is looked at only when none of the three is present.
        for (const char* kind : {"sequence", "choice", "all"})
            if (const Element* model = definition.getElement(kind, SCHEMA_NAMESPACE)) return model;
        const Element* group = definition.getElement("group", SCHEMA_NAMESPACE);
        return group ? resolve(*group) : nullptr;
    }

    const Element* resolve(const Element& group) {
        const Element* target = referencedGroup(group);
        // A referenced group that is missing, or already open on the path, yields null. The group
        // is left again before returning, so a later sibling reference to it is not mistaken for a
        // cycle.
        if (!target || !path.enter(target)) return nullptr;
        const Element* model = contentModel(*target);
        path.leave();
        return model;
    }

    // Sequence and choice are not told apart: every declared name counts, in any order and number.
    void collect(const Element& model, ArrayOfStrings& names, XmlArray* declarations) {
        // The schema prefix is taken as the model sees it, so tags compare correctly whether the
        // schema writes "xs", "xsd" or no prefix at all.
        STRING prefix = model.getNamespacePrefix(SCHEMA_NAMESPACE);
        // Checking hasCycle on every round stops the whole walk, at every level of recursion, as
        // soon as any nested group closes a cycle.
        for (unsigned i = 0; i < model.getNumObjects() && !path.hasCycle(); ++i) {
            Element* child = model.getElement(i);
            STRING tag = child->getTag();
            if (tag == qualified(prefix, "element"))
                declare(*child, names, declarations);
            else if (tag == qualified(prefix, "choice") || tag == qualified(prefix, "sequence") ||
                     tag == qualified(prefix, "all"))
                collect(*child, names, declarations);
            else if (tag == qualified(prefix, "group"))
                collectGroup(*child, names, declarations);
        }
    }

    bool hasCycle() const { return path.hasCycle(); }

private:
    const Element* referencedGroup(const Element& group) {
        STRING ref = group.getAttribute("ref");
        // A group without "ref" is a definition in place and is its own target.
        return ref.isEmpty() ? &group : context.findGroup(ref);
    }

    // The group stays on the path while its content is collected, so a reference back to it is seen.
    void collectGroup(const Element& group, ArrayOfStrings& names, XmlArray* declarations) {
        const Element* target = referencedGroup(group);
        if (!target || !path.enter(target)) return;
        // A group with no content model adds nothing, but it is still entered and left.
        if (const Element* model = contentModel(*target)) collect(*model, names, declarations);
        path.leave();
    }

    SchemaContext& context;
    GroupPath path;
};

// Attribute declarations, through attribute-group references.
class AttributeWalk {
public:
    explicit AttributeWalk(SchemaContext& context) : context(context) {}

    void collect(const Element& definition, ArrayOfStrings& names, XmlArray* declarations) {
        XmlArray attributes;
        // Own attribute declarations come first, then those of each referenced attribute group in
        // document order, depth first.
        definition.getChildElements(attributes, "attribute", SCHEMA_NAMESPACE);
        for (Element* attribute : attributes)
            declare(*attribute, names, declarations);
        XmlArray references;
        definition.getChildElements(references, "attributeGroup", SCHEMA_NAMESPACE);
        for (const Element* reference : references) {
            STRING ref = reference->getAttribute("ref");
            // An attributeGroup without "ref", or one whose name no global group has, is skipped.
            const Element* group = ref.isEmpty() ? nullptr : context.findAttributeGroup(ref);
            if (!group || !path.enter(group)) continue;
            collect(*group, names, declarations);
            path.leave();
        }
    }

    bool hasCycle() const { return path.hasCycle(); }

private:
    SchemaContext& context;
    GroupPath path;
};

// Runs a walk; on a cycle the lists are put back as they were.
template <typename Walk>
bool collectOrNothing(Walk walk, const Element& from, ArrayOfStrings& names, XmlArray* declarations) {
    unsigned namesBefore = names.size();
    unsigned declarationsBefore = declarations ? declarations->size() : 0;
    // The walk was passed by value, so each call starts with an empty path and a clear cycle flag.
    walk.collect(from, names, declarations);
    if (!walk.hasCycle()) return true;
    // For example, if names held 2 entries and the walk appended 3 before meeting a cycle,
    // truncation brings it back to 2 and leaves the caller's earlier entries intact.
    truncate(names, namesBefore);
    if (declarations) truncate(*declarations, declarationsBefore);
    return false;
}

bool isMixed(const Element& definition) {
    // Compared without regard to case, so "TRUE" counts as mixed while "1" does not.
    return definition.getAttribute("mixed").compareCI("true") == 0;
}

// Gives the child the definition of the declared type; a declaration without a type admits nothing.
bool bindToType(SchemaContext& context, const Element& declaration, const Element& child) {
    STRING type = declaration.getAttribute("type");
    if (type.isEmpty()) return false;
    SchemaLinks links = child.getSchemaLinks();
    // Only the local name is kept, so "tns:Address" looks up "Address".
    links.typeName = extractLocalName(type);
    // Complex types are searched before simple types, so a name defined as both binds the complex
    // one. When neither defines it, as for a built-in type, the links keep their earlier
    // definitions and only typeName changes; the child is still admitted.
    if (const Element* complex = findNamedChild(context.root, "complexType", links.typeName)) {
        links.binding = &context;
        links.complexDefinition = complex;
        links.simpleDefinition = nullptr;
    } else if (const Element* simple = findSimpleType(context.root, links.typeName)) {
        links.binding = &context;
        links.complexDefinition = nullptr;
        links.simpleDefinition = simple;
    }
    child.setSchemaLinks(links);
    return true;
}

// Every matching declaration is applied in turn, so the last one's type stays.
bool checkByDeclarations(SchemaContext& context, const Element& parent, const Element& definition,
                         const Element& child) {
    // A definition whose model is missing, or whose groups form a cycle, admits no element child.
    const Element* model = getContentModel(context, definition);
    ArrayOfStrings names;
    XmlArray declarations;
    if (!model || !collectElementDeclarations(context, *model, names, &declarations)) return false;
    bool allowed = false;
    // Declared names are qualified with the parent's prefix: under "p:order", a declaration named
    // "item" admits "p:item" but not "item".
    for (unsigned i = 0; i < names.size(); ++i)
        if (qualified(parent.getPrefix(), names[i]) == child.getTag() &&
            bindToType(context, *declarations[i], child))
            allowed = true;
    return allowed;
}

// A child of another prefix answers only to a schema of its own prefix above the parent.
bool checkByOwnPrefix(const Element& parent, const Element& child) {
    // Looks for the nearest ancestor that carries the child's prefix. If there is none, or it has
    // no schema, the child is admitted.
    const XmlContainer* ancestor = parent.findAncestorByPrefix(child.getPrefix());
    SchemaContext* own = ancestor ? ancestor->findSchema(ancestor->getPrefix()) : nullptr;
    return !own || checkChildBySchema(*own, *ancestor, child);
}

bool isDigits(const STRING& value, unsigned from) {
    for (unsigned i = from; i < value.strlen(); ++i)
        if (value[i] < '0' || value[i] > '9') return false;
    return true;
}

bool isInteger(const STRING& value) {
    // A leading sign is skipped, so "-42" and "+7" pass while "4.2" fails at the dot.
    return isDigits(value, value[0] == '+' || value[0] == '-' ? 1 : 0);
}
bool isNonNegativeInteger(const STRING& value) {
    // Only "+" may lead, so "-1" fails at the minus sign.
    return isDigits(value, value[0] == '+' ? 1 : 0);
}
bool isBoolean(const STRING& value) {
    // The match is exact and case-sensitive, so "True" is rejected.
    return value == "0" || value == "1" || value == "true" || value == "false";
}
bool isString(const STRING&) {
    return true;
}

struct BuiltInType {
    const char* name;
    bool (*accepts)(const STRING&);
    const char* message;
};

// Entries are looked up by their exact name as written. message is what checkValueByType stores in
// lastError when a value fails.
constexpr BuiltInType builtInTypes[] = {
    {"integer", isInteger, "Invalid integer"},
    {"boolean", isBoolean, "Invalid boolean"},
    {"nonNegativeInteger", isNonNegativeInteger, "Invalid nonNegativeInteger"},
    {"string", isString, ""},
};

const BuiltInType* findBuiltInType(const STRING& name) {
    for (const BuiltInType& type : builtInTypes)
        if (name == type.name) return &type;
    return nullptr;
}

// A type that the schema does not define restricts nothing.
bool isEnumerated(const Element& root, const STRING& typeName, const STRING& value) {
    const Element* simpleType = findSimpleType(root, typeName);
    if (!simpleType) return true;
    ArrayOfStrings values;
    getEnumerationValues(*simpleType, values);
    // A defined simple type with no restriction, or with no enumeration values, leaves the list
    // empty and so admits no value.
    return values.findElement(value) >= 0;
}

} // namespace

const Element* SchemaContext::findGroup(const STRING& name) {
    return findCached(groupCache, root, "group", name);
}

const Element* SchemaContext::findAttributeGroup(const STRING& name) {
    return findCached(attributeGroupCache, root, "attributeGroup", name);
}

bool checkChildBySchema(SchemaContext& context, const Element& parent, const Element& child) {
    // Comments are admitted anywhere, before any prefix check is made.
    if (isKind<Comment>(child)) return true;
    if (child.getPrefix() != parent.getPrefix()) return checkByOwnPrefix(parent, child);
    const Element* definition = parent.getSchemaLinks().complexDefinition;
    // Without a complex definition, only nodes with an empty tag, such as text, are admitted.
    if (!definition) return child.getTag().isEmpty();
    // Character data needs mixed="true"; element children go through the declarations instead.
    if (isKind<PCData>(child) || isKind<CData>(child)) return isMixed(*definition);
    return checkByDeclarations(context, parent, *definition, child);
}

bool checkAttributeBySchema(SchemaContext& context, const Element& element, const STRING& name,
                            const STRING& value) {
    // Namespace declarations and the schema-instance location attributes are always allowed. The
    // location attributes are matched with whatever prefix the element maps to the schema-instance
    // namespace, for example "xsi:schemaLocation".
    if (name == "xmlns") return true;
    STRING instancePrefix = element.getNamespacePrefix(SCHEMA_INSTANCE_NAMESPACE);
    if (name == qualified(instancePrefix, "schemaLocation") ||
        name == qualified(instancePrefix, "noNamespaceSchemaLocation"))
        return true;
    STRING type = getAttributeType(context, element, name);
    // An undeclared attribute, or one declared without a type, is refused.
    return !type.isEmpty() && checkValueByType(context, value, type);
}

bool checkValueByType(SchemaContext& context, const STRING& value, const STRING& typeName) {
    const BuiltInType* builtIn = findBuiltInType(typeName);
    // Built-in names are tried first; any other name is checked against the schema's enumerations.
    bool valid = builtIn ? builtIn->accepts(value) : isEnumerated(context.root, typeName, value);
    // Only a failure writes lastError; a success leaves the previous message in place.
    if (!valid) context.lastError = STRING(builtIn ? builtIn->message : "restricted value");
    return valid;
}

const Element* getContentModel(SchemaContext& context, const Element& definition) {
    return ModelWalk(context).contentModel(definition);
}

const Element* resolveGroup(SchemaContext& context, const Element& group) {
    return ModelWalk(context).resolve(group);
}

const Element* findSimpleType(const Element& schemaRoot, const STRING& name) {
    return findNamedChild(schemaRoot, "simpleType", name);
}

void getEnumerationValues(const Element& simpleType, ArrayOfStrings& names) {
    // The list is cleared first, so it holds only this type's values. Enumerations with an empty
    // value are skipped.
    names.clear();
    const Element* restriction = simpleType.getElement("restriction", SCHEMA_NAMESPACE);
    if (!restriction) return;
    XmlArray enumerations;
    restriction->getChildElements(enumerations, "enumeration", SCHEMA_NAMESPACE);
    for (const Element* enumeration : enumerations) {
        STRING value = enumeration->getAttribute("value");
        if (!value.isEmpty()) names.append(value);
    }
}

bool collectElementDeclarations(SchemaContext& context, const Element& model, ArrayOfStrings& names,
                                XmlArray* declarations) {
    return collectOrNothing(ModelWalk(context), model, names, declarations);
}

bool collectAttributeDeclarations(SchemaContext& context, const Element& definition, ArrayOfStrings& names,
                                  XmlArray* declarations) {
    return collectOrNothing(AttributeWalk(context), definition, names, declarations);
}

// A simpleContent extension adds its attributes after the definition's own.
void getAttributeDeclarations(SchemaContext& context, const Element& element, ArrayOfStrings& names,
                              XmlArray* declarations) {
    // Both lists are cleared up front, so callers get only this element's attributes.
    names.clear();
    if (declarations) declarations->clear();
    const Element* definition = element.getSchemaLinks().complexDefinition;
    if (!definition) return;
    const Element* content = definition->getElement("simpleContent", SCHEMA_NAMESPACE);
    const Element* extension = content ? content->getElement("extension", SCHEMA_NAMESPACE) : nullptr;
    // The extension is collected only if the definition's own walk found no cycle.
    bool complete = collectAttributeDeclarations(context, *definition, names, declarations) &&
                    (!extension || collectAttributeDeclarations(context, *extension, names, declarations));
    if (complete) return;
    // A cycle in either walk empties the result, dropping even the definition's own attributes
    // that were collected before it.
    names.clear();
    if (declarations) declarations->clear();
}

STRING getAttributeType(SchemaContext& context, const Element& element, const STRING& name) {
    ArrayOfStrings names;
    XmlArray declarations;
    getAttributeDeclarations(context, element, names, &declarations);
    for (unsigned i = 0; i < names.size(); ++i)
        if (names[i] == name) return declarations[i]->getAttribute("type");
    return STRING();
}

void getAttributeValueChoices(SchemaContext& context, const Element& element, unsigned index,
                              ArrayOfStrings& names) {
    names.clear();
    STRING type = getAttributeType(context, element, element.getAttributeName(index));
    const Element* simpleType = type.isEmpty() ? nullptr : findSimpleType(context.root, type);
    if (simpleType) getEnumerationValues(*simpleType, names);
}

// The schema answers of the element classes.

SchemaContext* Element::findSchema(const STRING& prefix) const {
    // Returns at once when no context exists, skipping the walk up the tree.
    if (!SchemaContext::anyExists()) return nullptr;
    // Climbs from the scope of children through boundAbove. The first node with the prefix
    // answers, even when its binding is null.
    for (const Element* node = scopeOfChildren(); node; node = node->boundAbove)
        if (node->getPrefix() == prefix) return node->extras->schema.binding;
    return nullptr;
}

// Without any schema the prefix is not worth making.
bool XmlWithAttributes::checkAttribute(const STRING& name, const STRING& value) const {
    if (!SchemaContext::anyExists()) return true;
    SchemaContext* context = findSchema(getPrefix());
    return !context || checkAttributeBySchema(*context, *this, name, value);
}

void XmlWithAttributes::getValidAttributes(ArrayOfStrings& list) const {
    // Without a schema, the list is left as the caller gave it.
    if (SchemaContext* context = findSchema(getPrefix()))
        getAttributeDeclarations(*context, *this, list, nullptr);
}

void XmlWithAttributes::getValidAttributeValues(unsigned index, ArrayOfStrings& list) const {
    // An index past the attributes leaves the list as it was given.
    if (index >= getNumAttributes()) return;
    if (SchemaContext* context = findSchema(getPrefix()))
        getAttributeValueChoices(*context, *this, index, list);
}

bool XmlContainer::isValidChild(const Element& child) const {
    if (!SchemaContext::anyExists()) return true;
    SchemaContext* context = findSchema(getPrefix());
    return !context || checkChildBySchema(*context, *this, child);
}

void XmlContainer::getValidChildren(ArrayOfStrings& list) const {
    // The list is cleared first. It stays empty when there is no schema, definition or content
    // model, or when groups form a cycle.
    list.clear();
    SchemaContext* context = findSchema(getPrefix());
    const Element* definition = getSchemaLinks().complexDefinition;
    if (!context || !definition) return;
    if (const Element* model = getContentModel(*context, *definition))
        collectElementDeclarations(*context, *model, list, nullptr);
}

} // namespace vesk::xml
