/*
 * Tests schema-driven checking of element trees. A schema document described as Node data is built
 * under each of three prefixes ("xs", "xsd" and none), wrapped in a SchemaContext, and instance
 * roots are bound to its complex types through setSchemaLinks. The tests insert children and set
 * attributes on those roots, then check what addObject admits, the schema links it leaves on
 * children, what setStringAttribute and checkAttribute accept and the lastError they leave, and
 * the lists the getValid calls fill. They also check that cyclic group and attributeGroup
 * references are refused rather than followed. Two tests without the fixture cover ungoverned
 * elements and how findSchema finds the nearest binding of a prefix through moves and rebinding.
 */
#include "xml/schema.h"

#include "xml/markup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace vesk;
using namespace vesk::xml;

namespace {

// A schema element written as data: local name, attributes, children.
struct Node {
    // The local name; build adds the prefix.
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Node> children;
};

// The prefix goes on every tag in the subtree but never on attribute names or values, so type
// values such as "xs:string" stay exactly as written. The built tree has no schema links, so each
// addObject is ungoverned.
std::unique_ptr<Element> build(const Node& node, const std::string& prefix) {
    auto element = std::make_unique<Any>((prefix.empty() ? node.tag : prefix + ":" + node.tag).c_str());
    for (const auto& [name, value] : node.attributes)
        element->setStringAttribute(name.c_str(), value.c_str());
    for (const Node& child : node.children) {
        std::unique_ptr<Element> built = build(child, prefix);
        element->addObject(built);
    }
    return element;
}

// With no type the attribute is left out entirely; the "anon" cases depend on a declaration that
// has no type.
Node element(const char* name, const char* type = nullptr) {
    if (!type) return {"element", {{"name", name}}, {}};
    return {"element", {{"name", name}, {"type", type}}, {}};
}

Node attribute(const char* name, const char* type) {
    return {"attribute", {{"name", name}, {"type", type}}, {}};
}

Node reference(const char* kind, const char* name) {
    return {kind, {{"ref", name}}, {}};
}

// A named simpleType restricting string to the given enumeration values.
Node enumeration(const char* name, std::vector<Node> values) {
    return {"simpleType", {{"name", name}}, {{"restriction", {{"base", "string"}}, std::move(values)}}};
}

// The globals of the test schema. Types name the built-in types without a prefix,
// the only way they are recognised.
const Node schemaDocument = {
    "schema",
    {},
    {
        {"complexType",
         {{"name", "order"}},
         {{"sequence",
           {},
           {element("line", "lineType"),
            element("note", "xs:string"),
            element("anon"),
            {"choice", {}, {element("gift", "giftType")}},
            reference("group", "extras"),
            reference("element", "other")}},
          attribute("id", "integer"),
          attribute("paid", "boolean"),
          attribute("count", "nonNegativeInteger"),
          attribute("state", "stateType"),
          attribute("loose", "xs:integer"),
          attribute("comment", "string"),
          attribute("closed", "closedType"),
          reference("attributeGroup", "audit")}},
        {"complexType",
         {{"name", "lineType"}, {"mixed", "TRUE"}},
         {{"all", {}, {element("qty", "integer")}}}},
        {"complexType",
         {{"name", "giftType"}},
         {{"simpleContent", {}, {{"extension", {{"base", "string"}}, {attribute("wrap", "boolean")}}}}}},
        {"group", {{"name", "extras"}}, {{"sequence", {}, {element("tip", "stateType")}}}},
        enumeration("stateType",
                    {{"enumeration", {{"value", "a"}}, {}}, {"enumeration", {{"value", "b"}}, {}}}),
        {"simpleType", {{"name", "closedType"}}, {{"restriction", {{"base", "string"}}, {}}}},
        {"attributeGroup", {{"name", "audit"}}, {attribute("by", "string")}},
        // Group references that lead back to themselves.
        {"complexType", {{"name", "selfType"}}, {reference("group", "self")}},
        {"group", {{"name", "self"}}, {reference("group", "self")}},
        {"complexType",
         {{"name", "pingType"}},
         {{"sequence", {}, {element("b", "string"), reference("group", "ping")}}}},
        {"group",
         {{"name", "ping"}},
         {{"sequence", {}, {element("a", "string"), reference("group", "pong")}}}},
        {"group", {{"name", "pong"}}, {{"choice", {}, {reference("group", "ping")}}}},
        {"complexType",
         {{"name", "loopAttributes"}},
         {attribute("y", "string"), reference("attributeGroup", "first")}},
        {"attributeGroup",
         {{"name", "first"}},
         {attribute("x", "string"), reference("attributeGroup", "second")}},
        {"attributeGroup", {{"name", "second"}}, {reference("attributeGroup", "first")}},
        // The same group twice is no cycle.
        {"complexType",
         {{"name", "twiceType"}},
         {{"sequence", {}, {reference("group", "extras"), reference("group", "extras")}}}},
    },
};

// Copies the names into std::string so lists can be compared with EXPECT_EQ and printed.
std::vector<std::string> namesOf(const ArrayOfStrings& list) {
    std::vector<std::string> names;
    for (const STRING& name : list)
        names.emplace_back(name.c_str());
    return names;
}

using Names = std::vector<std::string>;

// Runs every check with the schema document written under the prefix of the parameter.
class SchemaTest : public ::testing::TestWithParam<const char*> {
protected:
    // The order matters. The namespace declaration goes on the schema before the context is built
    // from it, and root is made last because instance reads context. Under the empty prefix the
    // declaration is the default xmlns.
    void SetUp() override {
        std::string prefix = GetParam();
        schema = build(schemaDocument, prefix);
        schema->setStringAttribute(prefix.empty() ? "xmlns" : ("xmlns:" + prefix).c_str(), SCHEMA_NAMESPACE);
        context = std::make_unique<SchemaContext>(*schema);
        root = instance("order", "order");
    }

    // Linear search of the schema's top-level children by local name and name attribute, returning
    // nullptr when none matches. The tests use it to get the same definition pointers that the
    // code under test should store.
    const Element* definition(const char* kind, const char* name) const {
        for (unsigned i = 0; i < schema->getNumObjects(); ++i) {
            const Element* global = schema->getElement(i);
            if (global->getLocalName() == kind && global->getAttribute("name") == name) return global;
        }
        return nullptr;
    }

    // A root bound to the schema as an element of the complex type.
    std::unique_ptr<Element> instance(const char* tag, const char* type) {
        // The xsi namespace is declared so that the xsi: attribute cases have a prefix to resolve.
        auto element = std::make_unique<Any>(tag);
        element->setStringAttribute("xmlns:xsi", SCHEMA_INSTANCE_NAMESPACE);
        // Binds the element to the context and the named complexType definition, with no simple
        // definition and an empty type name.
        element->setSchemaLinks({context.get(), definition("complexType", type), nullptr, STRING()});
        return element;
    }

    // Members are destroyed in reverse order: root first, then context, then schema, which context
    // was built from.
    std::unique_ptr<Element> schema;
    std::unique_ptr<SchemaContext> context;
    std::unique_ptr<Element> root;
};

// admitted means addObject handed back the child itself. typeName, complexType and simpleType give
// the links expected on the child, with the definitions named by the globals they should point to.
struct ChildCase {
    const char* what;
    std::function<std::unique_ptr<Element>()> make;
    bool admitted;
    const char* typeName;
    const char* complexType;
    const char* simpleType;
};

std::unique_ptr<Element> any(const char* tag) {
    return std::make_unique<Any>(tag);
}

// The expectations show that note, typed "xs:string", is admitted with type name "string" but no
// binding or definition. anon, declared with no type, and other, declared only by ref, are
// refused. tip is found through the extras group and bound to the stateType simple type. A tag
// with a prefix no schema governs is admitted, and character data is refused because order is not
// mixed.
const std::vector<ChildCase> orderChildren = {
    {"declared with a complex type", [] { return any("line"); }, true, "lineType", "lineType", nullptr},
    {"declared in a nested choice", [] { return any("gift"); }, true, "giftType", "giftType", nullptr},
    {"declared in a referenced group", [] { return any("tip"); }, true, "stateType", nullptr, "stateType"},
    {"declared with an unknown type", [] { return any("note"); }, true, "string", nullptr, nullptr},
    {"declared without a type", [] { return any("anon"); }, false, "", nullptr, nullptr},
    {"declared by ref alone", [] { return any("other"); }, false, "", nullptr, nullptr},
    {"not declared", [] { return any("bogus"); }, false, "", nullptr, nullptr},
    {"of another prefix, governed by none", [] { return any("p:bogus"); }, true, "", nullptr, nullptr},
    {"character data in an unmixed type", [] { return std::make_unique<PCData>("x"); }, false, "", nullptr,
     nullptr},
    {"a CDATA section in an unmixed type", [] { return std::make_unique<CData>("x"); }, false, "", nullptr,
     nullptr},
    {"a comment", [] { return std::make_unique<Comment>("x"); }, true, "", nullptr, nullptr},
};

// Every child goes into the same root in turn, so refused children leave message elements behind
// in root.
TEST_P(SchemaTest, ChildrenAreAdmittedAndBoundByTheirDeclarations) {
    for (const ChildCase& t : orderChildren) {
        SCOPED_TRACE(t.what);
        std::unique_ptr<Element> child = t.make();
        Element* raw = child.get();
        // When the child is refused, addObject returns some other element, which holds the refusal
        // message.
        Element* inserted = root->addObject(child);
        EXPECT_EQ(inserted == raw, t.admitted);
        EXPECT_STREQ(raw->getSchemaLinks().typeName.c_str(), t.typeName);
        // A binding to the context is expected only where a definition was found.
        bool bound = t.complexType || t.simpleType;
        EXPECT_EQ(raw->getSchemaLinks().binding, bound ? context.get() : nullptr);
        EXPECT_EQ(raw->getSchemaLinks().complexDefinition,
                  t.complexType ? definition("complexType", t.complexType) : nullptr);
        EXPECT_EQ(raw->getSchemaLinks().simpleDefinition,
                  t.simpleType ? definition("simpleType", t.simpleType) : nullptr);
        if (!t.admitted) {
            std::string message =
                "Invalid object found: " + std::string(raw->getTag().c_str()) + " within order\n";
            EXPECT_EQ(inserted->getValue(RAW_MODE).c_str(), message);
        }
    }
}

// A refused PCData stays owned by the caller, as the non-null pointer shows. The message element
// put in its place is character data, so hasPCDataChild becomes true. Since PCData has an empty
// tag, the message holds two blanks.
TEST_P(SchemaTest, RefusalMessagesAreWrittenThoughTheyAreCharacterData) {
    std::unique_ptr<Element> text = std::make_unique<PCData>("x");
    root->addObject(text);
    EXPECT_NE(text, nullptr);
    EXPECT_TRUE(root->hasPCDataChild());
    EXPECT_EQ(root->getValue(RAW_MODE), "Invalid object found:  within order\n");
}

// line, gift and note are first admitted into root so that they get their own types. The cases
// then insert into each one, looked up by getElement with an empty namespace.
TEST_P(SchemaTest, AdmittedChildrenAreCheckedAgainstTheirOwnType) {
    struct Case {
        const char* parent;
        std::function<std::unique_ptr<Element>()> make;
        bool admitted;
    };
    // lineType is declared mixed="TRUE" and accepts character data and CDATA but only qty as an
    // element. giftType has simple content and refuses both qty and text.
    const std::vector<Case> cases = {
        {"line", [] { return any("qty"); }, true},
        {"line", [] { return std::make_unique<PCData>("mixed"); }, true},
        {"line", [] { return std::make_unique<CData>("mixed"); }, true},
        {"line", [] { return any("line"); }, false},
        {"gift", [] { return any("qty"); }, false},
        {"gift", [] { return std::make_unique<PCData>("unmixed"); }, false},
        // Without a complex type an element takes text only.
        {"note", [] { return std::make_unique<PCData>("text"); }, true},
        {"note", [] { return any("qty"); }, false},
    };
    for (const char* tag : {"line", "gift", "note"}) {
        std::unique_ptr<Element> child = any(tag);
        root->addObject(child);
    }
    for (const Case& t : cases) {
        SCOPED_TRACE(t.parent);
        Element* parent = root->getElement(t.parent, "");
        std::unique_ptr<Element> child = t.make();
        Element* raw = child.get();
        EXPECT_EQ(parent->addObject(child) == raw, t.admitted);
    }
}

// For the prefixed instance t:order, children with the parent's prefix or with no prefix are
// checked against the schema, while u:x is admitted as ungoverned. isValidChild answers without
// inserting.
TEST_P(SchemaTest, PrefixedInstancesUseTheParentsPrefix) {
    std::unique_ptr<Element> prefixed = instance("t:order", "order");
    struct Case {
        const char* tag;
        bool admitted;
    };
    for (const Case& t :
         std::vector<Case>{{"t:line", true}, {"t:bogus", false}, {"line", true}, {"u:x", true}}) {
        SCOPED_TRACE(t.tag);
        std::unique_ptr<Element> child = any(t.tag);
        EXPECT_EQ(prefixed->isValidChild(*child), t.admitted);
    }
}

// p:ext is admitted into root as ungoverned and then bound to lineType. The cases show that a p:
// child is checked against ext's own type, an unprefixed child against order from root, and u:x
// against nothing. isValidChild also stores the type name it finds on the child.
TEST_P(SchemaTest, ChildOfAnotherPrefixAnswersToTheSchemaOfItsPrefixAbove) {
    std::unique_ptr<Element> foreign = any("p:ext");
    Element* ext = root->addObject(foreign);
    // A null pointer after addObject shows that root took ownership.
    ASSERT_EQ(foreign, nullptr);
    ext->setSchemaLinks({context.get(), definition("complexType", "lineType"), nullptr, STRING()});
    struct Case {
        const char* tag;
        bool admitted;
        const char* typeName;
    };
    for (const Case& t : std::vector<Case>{{"p:qty", true, "integer"},
                                           {"p:line", false, ""},
                                           {"line", true, "lineType"},
                                           {"bogus", false, ""},
                                           {"u:x", true, ""}}) {
        SCOPED_TRACE(t.tag);
        std::unique_ptr<Element> child = any(t.tag);
        EXPECT_EQ(ext->isValidChild(*child), t.admitted);
        EXPECT_STREQ(child->getSchemaLinks().typeName.c_str(), t.typeName);
    }
}

// A lastError of "before" means the check left the error that the test put there untouched.
struct AttributeCase {
    const char* name;
    const char* value;
    bool accepted;
    const char* lastError;
};

// The expectations show that integer accepts signs and the empty value, and boolean accepts "1"
// and "false" but not "TRUE". closedType, a restriction with no enumerations, refuses every value.
// The "xs:integer" type is not recognised, so any value passes. Undeclared names such as colour
// and ID, and the undeclared xmlns:q, are refused without touching lastError. xmlns and the two
// xsi: location attributes are accepted, but a bare schemaLocation is not.
const std::vector<AttributeCase> orderAttributes = {
    {"id", "-12", true, "before"},
    {"id", "+7", true, "before"},
    {"id", "1.5", false, "Invalid integer"},
    {"id", "", true, "before"},
    {"paid", "1", true, "before"},
    {"paid", "false", true, "before"},
    {"paid", "TRUE", false, "Invalid boolean"},
    {"count", "+5", true, "before"},
    {"count", "-1", false, "Invalid nonNegativeInteger"},
    {"state", "a", true, "before"},
    {"state", "c", false, "restricted value"},
    {"closed", "a", false, "restricted value"},
    {"loose", "1.5", true, "before"},
    {"comment", "anything", true, "before"},
    {"by", "attribute group", true, "before"},
    {"colour", "red", false, "before"},
    {"ID", "1", false, "before"},
    {"xmlns", "urn:x", true, "before"},
    {"xsi:schemaLocation", "urn:x x.xsd", true, "before"},
    {"xsi:noNamespaceSchemaLocation", "x.xsd", true, "before"},
    {"schemaLocation", "x.xsd", false, "before"},
    {"xmlns:q", "urn:q", false, "before"},
};

// Acceptance is measured by the attribute count, since a refused setStringAttribute adds nothing.
// deleteAttribute returns root to its starting state before the next case.
TEST_P(SchemaTest, AttributesAreCheckedByTheirDeclaredType) {
    for (const AttributeCase& t : orderAttributes) {
        SCOPED_TRACE(std::string(t.name) + "=" + t.value);
        context->lastError = STRING("before");
        unsigned before = root->getNumAttributes();
        root->setStringAttribute(t.name, t.value);
        EXPECT_EQ(root->getNumAttributes() == before + 1, t.accepted);
        EXPECT_STREQ(context->lastError.c_str(), t.lastError);
        root->deleteAttribute(t.name);
    }
}

// The "stale" entry shows that getValidChildren clears the list before filling it. Names follow
// declaration order through the nested choice and the extras group; anon is listed even though
// inserting it is refused, while other, declared only by ref, is not. Attributes include "by" from
// the audit attribute group.
TEST_P(SchemaTest, ListsOfValidNames) {
    ArrayOfStrings list;
    list.append("stale");
    root->getValidChildren(list);
    EXPECT_EQ(namesOf(list), (Names{"line", "note", "anon", "gift", "tip"}));
    root->getValidAttributes(list);
    EXPECT_EQ(namesOf(list), (Names{"id", "paid", "count", "state", "loose", "comment", "closed", "by"}));

    std::unique_ptr<Element> gift = any("gift");
    Element* bound = root->addObject(gift);
    bound->getValidAttributes(list);
    // gift's simple-content extension declares only wrap and allows no child elements.
    EXPECT_EQ(namesOf(list), (Names{"wrap"}));
    bound->getValidChildren(list);
    EXPECT_TRUE(list.isEmpty());

    std::unique_ptr<Element> twice = instance("order", "twiceType");
    twice->getValidChildren(list);
    // Using the same group twice lists its names twice; duplicates are kept.
    EXPECT_EQ(namesOf(list), (Names{"tip", "tip"}));
}

TEST_P(SchemaTest, ChoicesOfAnAttributeValue) {
    // setStringAttribute returns the element, so calls chain. The indices count attributes in the
    // order they were set, after the xmlns:xsi that instance set.
    root->setStringAttribute("state", "a").setStringAttribute("id", "1");
    struct Case {
        unsigned index;
        Names values;
    };
    // Index 0 is the namespace declaration, 3 is past the end.
    for (const Case& t : std::vector<Case>{{1, {"a", "b"}}, {2, {}}, {0, {}}, {3, {"untouched"}}}) {
        SCOPED_TRACE(t.index);
        ArrayOfStrings list;
        list.append("untouched");
        root->getValidAttributeValues(t.index, list);
        EXPECT_EQ(namesOf(list), t.values);
    }
}

// self names itself, ping and pong name each other, and first and second form a loop of attribute
// groups. Every check on these types returns false, including b, which pingType declares directly
// before the cycle.
TEST_P(SchemaTest, GroupCyclesRefuseInsteadOfRecursing) {
    std::unique_ptr<Element> self = instance("s", "selfType");
    std::unique_ptr<Element> ping = instance("p", "pingType");
    std::unique_ptr<Element> loop = instance("l", "loopAttributes");
    for (const char* tag : {"a", "b"}) {
        SCOPED_TRACE(tag);
        std::unique_ptr<Element> child = any(tag);
        EXPECT_FALSE(self->isValidChild(*child));
        EXPECT_FALSE(ping->isValidChild(*child));
    }
    for (const char* name : {"x", "y"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(loop->checkAttribute(name, "v"));
    }
    // The content model of selfType resolves to nothing because its only content is the
    // self-referencing group.
    EXPECT_EQ(getContentModel(*context, *definition("complexType", "selfType")), nullptr);

    ArrayOfStrings list;
    ping->getValidChildren(list);
    // getValidChildren and getValidAttributes still clear the list when a cycle stops them; the
    // lower-level collect calls below do not.
    EXPECT_TRUE(list.isEmpty());
    list.append("kept");
    loop->getValidAttributes(list);
    EXPECT_TRUE(list.isEmpty());

    // Lists that a cycle interrupts keep what they held before.
    ArrayOfStrings names;
    XmlArray declarations;
    names.append("kept");
    const Element* model = getContentModel(*context, *definition("complexType", "pingType"));
    ASSERT_NE(model, nullptr);
    // The collect functions report the cycle by returning false and leave the names list and the
    // declarations array as they were.
    EXPECT_FALSE(collectElementDeclarations(*context, *model, names, &declarations));
    EXPECT_EQ(namesOf(names), (Names{"kept"}));
    EXPECT_TRUE(declarations.isEmpty());
    EXPECT_FALSE(
        collectAttributeDeclarations(*context, *definition("complexType", "loopAttributes"), names, nullptr));
    EXPECT_EQ(namesOf(names), (Names{"kept"}));
}

// Test names cannot be empty, so the no-prefix instance is named "default".
INSTANTIATE_TEST_SUITE_P(SchemaPrefixes, SchemaTest, ::testing::Values("xs", "xsd", ""),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? info.param : "default");
                         });

// With no schema links anywhere, children and attributes are always allowed and findSchema finds
// nothing. getValidChildren still empties the list, while getValidAttributes and
// getValidAttributeValues leave "kept" in place.
TEST(Ungoverned, EveryCheckAllows) {
    Any root("r");
    root.setStringAttribute("a", "1");
    std::unique_ptr<Element> child = std::make_unique<Any>("c");
    Element* c = root.addObject(child);
    ASSERT_EQ(child, nullptr);
    std::unique_ptr<Element> text = std::make_unique<PCData>("t");
    EXPECT_TRUE(c->isValidChild(*text));
    EXPECT_TRUE(c->checkAttribute("anything", "1.5"));
    EXPECT_EQ(c->findSchema(""), nullptr);

    ArrayOfStrings list;
    list.append("kept");
    root.getValidChildren(list);
    EXPECT_TRUE(list.isEmpty());
    list.append("kept");
    root.getValidAttributes(list);
    root.getValidAttributeValues(0, list);
    EXPECT_EQ(namesOf(list), (Names{"kept"}));
}

// Two contexts over the same schema root differ only by address. The leaf's lookup for p skips
// middle, whose prefix is q, and reaches root; an empty prefix has no binding.
TEST(FindSchema, TakesTheNearestBindingOfThePrefix) {
    Any schemaRoot("schema");
    SchemaContext outer(schemaRoot);
    SchemaContext inner(schemaRoot);
    Any root("p:root");
    root.setSchemaLinks({&outer, nullptr, nullptr, STRING()});
    std::unique_ptr<Element> middle = std::make_unique<Any>("q:middle");
    Element* m = root.addObject(middle, true);
    m->setSchemaLinks({&inner, nullptr, nullptr, STRING()});
    std::unique_ptr<Element> leaf = std::make_unique<Any>("p:leaf");
    Element* l = m->addObject(leaf, true);
    EXPECT_EQ(l->findSchema("p"), &outer);
    EXPECT_EQ(l->findSchema("q"), &inner);
    EXPECT_EQ(l->findSchema(""), nullptr);
}

// Each node keeps its nearest bound ancestor; moving a subtree and binding or
// unbinding a node above others keep it right for every node below.
TEST(FindSchema, FollowsMovesAndBindingsAbove) {
    Any schemaRoot("schema");
    SchemaContext first(schemaRoot);
    SchemaContext second(schemaRoot);
    SchemaContext own(schemaRoot);
    auto bound = [](SchemaContext* context) { return SchemaLinks{context, nullptr, nullptr, STRING()}; };
    Any one("p:one");
    one.setSchemaLinks(bound(&first));
    Any two("p:two");
    two.setSchemaLinks(bound(&second));
    std::unique_ptr<Element> branch = std::make_unique<Any>("p:branch");
    std::unique_ptr<Element> twig = std::make_unique<Any>("p:twig");
    std::unique_ptr<Element> leaf = std::make_unique<Any>("p:leaf");
    // The subtree is assembled before it has any bound ancestor, so the leaf finds no schema for
    // p.
    Element* l = twig->addObject(leaf, true);
    Element* t = branch->addObject(twig, true);
    EXPECT_EQ(l->findSchema("p"), nullptr);

    Element* b = one.addObject(branch, true);
    EXPECT_EQ(l->findSchema("p"), &first);
    // Binding the twig in between overrides the binding from one.
    t->setSchemaLinks(bound(&own));
    EXPECT_EQ(l->findSchema("p"), &own);
    // A null context unbinds the twig, so the lookup falls back to one's binding again.
    t->setSchemaLinks(bound(nullptr));
    EXPECT_EQ(l->findSchema("p"), &first);

    // removeObject hands the branch back to the caller and detaches it, so the leaf loses its
    // binding until the branch is added to two.
    std::unique_ptr<Element> moved = one.removeObject(b);
    EXPECT_EQ(l->findSchema("p"), nullptr);
    two.addObject(moved, true);
    EXPECT_EQ(l->findSchema("p"), &second);
    EXPECT_EQ(b->findSchema("p"), &second);
}

} // namespace
