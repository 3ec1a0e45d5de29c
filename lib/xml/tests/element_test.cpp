/*
 * Tests the element tree: adopting, removing and replacing children, and refusals that insert a
 * text node describing the failure. It also covers the PCData flag, case-insensitive attribute
 * names, prefix and namespace lookups, cloning, copying and the order of destruction. TreeTest
 * gives most tests a small tree. heldPointer lends a tree-owned node to calls that take an owning
 * pointer, which must hand the node back.
 */
#include "xml/element.h"

#include "core/charset.h"
#include "core/errors.h"
#include "xml/markup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::xml;

namespace {

std::unique_ptr<Element> any(const char* tag) {
    return std::make_unique<Any>(tag);
}
std::unique_ptr<Element> text(const char* content) {
    return std::make_unique<PCData>(content);
}

// Adopts child into parent and returns the adopted node.
Element* add(Element& parent, std::unique_ptr<Element> child) {
    Element* adopted = parent.addObject(child);
    // addObject takes ownership by nulling the caller's pointer once it adopts the child.
    EXPECT_EQ(child.get(), nullptr);
    return adopted;
}

std::string tagsOf(const Element& container) {
    std::string tags;
    for (unsigned i = 0; i < container.getNumObjects(); ++i)
        tags += container.getElement(i)->getTag().c_str();
    return tags;
}

// r holding a and b; a holding c.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = any("r");
        a = add(*root, any("a"));
        b = add(*root, any("b"));
        c = add(*a, any("c"));
    }

    std::unique_ptr<Element> root;
    Element* a = nullptr;
    Element* b = nullptr;
    Element* c = nullptr;
};

// The caller's owning pointer to node: root itself, or a stand-in for a node that
// another container owns (released again after the call).
std::unique_ptr<Element>& heldPointer(std::unique_ptr<Element>& root, std::unique_ptr<Element>& standIn,
                                      Element* node) {
    if (node == root.get()) return root;
    // standIn only borrows the node. The test releases it after the call, or the node would be
    // deleted twice.
    standIn.reset(node);
    return standIn;
}

TEST_F(TreeTest, RefusesNodesStoredElsewhereAndHandsThemBack) {
    struct Case {
        const char* what;
        std::function<Element*()> container;
        std::function<Element*()> child;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"child of another container", [&] { return b; }, [&] { return c; },
         "Object stored elsewhere: c within b\n"},
        {"the container's own parent", [&] { return c; }, [&] { return a; },
         "Object stored elsewhere: a within c\n"},
        {"the free container itself", [&] { return root.get(); }, [&] { return root.get(); },
         "Object stored elsewhere: r within r\n"},
        {"the free root above it", [&] { return c; }, [&] { return root.get(); },
         "Object stored elsewhere: r within c\n"},
    };
    // In each case addObject refuses the node and appends a text child holding the message
    // instead. Both the caller's pointer and the node's parent are left unchanged.
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        Element* container = t.container();
        Element* node = t.child();
        XmlContainer* parentBefore = node->getParent();
        unsigned countBefore = container->getNumObjects();

        std::unique_ptr<Element> standIn;
        std::unique_ptr<Element>& held = heldPointer(root, standIn, node);
        Element* inserted = container->addObject(held);
        EXPECT_EQ(held.get(), node);
        standIn.release();

        ASSERT_EQ(container->getNumObjects(), countBefore + 1);
        EXPECT_EQ(inserted, container->getElement(countBefore));
        EXPECT_STREQ(inserted->getValue(RAW_MODE).c_str(), t.message);
        EXPECT_EQ(inserted->getParent(), container);
        EXPECT_EQ(node->getParent(), parentBefore);
        // The inserted message is PCData, which sets the flag.
        EXPECT_TRUE(container->hasPCDataChild());
    }
    // The refusals moved nothing, so the tree keeps the shape it was set up with.
    EXPECT_EQ(tagsOf(*root), "ab");
    EXPECT_EQ(tagsOf(*a), "c");
}

TEST_F(TreeTest, ReplaceRefusesNodesStoredElsewhere) {
    for (Element* node : {b, a, c, root.get()}) {
        SCOPED_TRACE(node->getTag().c_str());
        std::unique_ptr<Element> standIn;
        std::unique_ptr<Element>& held = heldPointer(root, standIn, node);
        // Replacing c by a node stored elsewhere, including c itself, returns null and gives
        // nothing up.
        EXPECT_EQ(a->replaceObject(c, held, false), nullptr);
        EXPECT_EQ(held.get(), node);
        standIn.release();
    }
    EXPECT_EQ(c->getParent(), a);
    EXPECT_EQ(tagsOf(*a), "c");
    EXPECT_EQ(tagsOf(*root), "ab");
}

TEST(Refusal, InvalidChildIsRefusedUnlessUnvalidated) {
    struct Picky : Any {
        using Any::Any;
        bool isValidChild(const Element& child) const override { return child.getTag() != "x"; }
    };
    Picky picky("p");
    std::unique_ptr<Element> x = any("x");
    Element* inserted = picky.addObject(x);
    EXPECT_NE(x.get(), nullptr);
    // The refusal text is inserted while the caller keeps x.
    EXPECT_STREQ(inserted->getValue(RAW_MODE).c_str(), "Invalid object found: x within p\n");
    Element* raw = x.get();
    // The second argument skips isValidChild, so the node is adopted and marked as added without
    // validation.
    EXPECT_EQ(picky.addObject(x, true), raw);
    EXPECT_EQ(x.get(), nullptr);
    EXPECT_EQ(picky.getElement(1), raw);
    EXPECT_TRUE(picky.getElement(1)->isAddedWithoutValidation());
}

TEST_F(TreeTest, TextNodeTakesNoChildren) {
    Element* t = add(*c, text("t"));
    std::unique_ptr<Element> child = any("x");
    Element* raw = child.get();
    // A text node hands back the pointer it was given without adopting it, so ownership stays with
    // the caller.
    EXPECT_EQ(t->addObject(child), raw);
    EXPECT_EQ(child.get(), raw);
    EXPECT_EQ(t->getNumObjects(), 0u);
    EXPECT_EQ(raw->getParent(), nullptr);
    // c is not a child of t, so nothing is removed.
    EXPECT_EQ(t->removeObject(c), nullptr);
    EXPECT_EQ(c->getParent(), a);
    EXPECT_TRUE(t->getTag().isEmpty());
    EXPECT_TRUE(t->getPrefix().isEmpty());
    EXPECT_TRUE(t->getLocalName().isEmpty());
}

TEST_F(TreeTest, RemoveGivesTheChildBack) {
    // c is a grandchild of root, not a child, so removal answers null. Index 7 also answers null,
    // being past the two children.
    EXPECT_EQ(root->removeObject(c), nullptr);
    EXPECT_EQ(root->removeObject(7u), nullptr);
    auto& container = static_cast<XmlContainer&>(*root);
    EXPECT_EQ(container.getChildIndex(c), -1);
    std::unique_ptr<Element> removed = root->removeObject(a);
    EXPECT_EQ(removed.get(), a);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(tagsOf(*root), "b");
    EXPECT_EQ(tagsOf(*a), "c");
    EXPECT_EQ(container.getChildIndex(b), 0);
    // Re-adding a child appends it at the end.
    EXPECT_EQ(add(*root, std::move(removed)), a);
    EXPECT_EQ(tagsOf(*root), "ba");
}

TEST(PCDataFlag, FollowsCharacterDataChildren) {
    Any e("e");
    add(e, std::make_unique<CData>("c"));
    // CData does not set the flag; only PCData does.
    EXPECT_FALSE(e.hasPCDataChild());
    Element* first = add(e, text("1"));
    Element* second = add(e, text("2"));
    EXPECT_TRUE(e.hasPCDataChild());
    e.removeObject(first);
    // The flag stays set while any PCData child remains.
    EXPECT_TRUE(e.hasPCDataChild());
    e.removeObject(second);
    EXPECT_FALSE(e.hasPCDataChild());

    Element* block = add(e, any("x"));
    std::unique_ptr<Element> replacement = text("t");
    std::unique_ptr<Element> old = e.replaceObject(block, replacement, false);
    EXPECT_TRUE(e.hasPCDataChild());
    // After the removals, e holds the CData at index 0 and the text that replaced block at index
    // 1. Putting block back there clears the flag.
    e.replaceObject(e.getElement(1), old, false);
    EXPECT_FALSE(e.hasPCDataChild());
}

TEST_F(TreeTest, ReplaceMovesContentInOrder) {
    add(*a, text("t"));
    add(*a, any("d"));
    a->setStringAttribute("k", "v").setStringAttribute("m", "n");
    std::unique_ptr<Element> fresh = any("z");
    Element* z = fresh.get();
    // With true, the children move into z in order and the attributes are copied. a keeps its own
    // attributes but loses its children.
    std::unique_ptr<Element> old = root->replaceObject(a, fresh, true);

    ASSERT_EQ(old.get(), a);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(a->getNumObjects(), 0u);
    EXPECT_EQ(a->getNumAttributes(), 2u);
    EXPECT_EQ(z->getParent(), root.get());
    EXPECT_EQ(tagsOf(*root), "zb");
    EXPECT_STREQ(z->getValue(RAW_MODE).c_str(), "<c />t<d />");
    EXPECT_STREQ(z->getAttributes(RAW_MODE).c_str(), "k=\"v\" m=\"n\"");
    EXPECT_EQ(c->getParent(), z);
    EXPECT_TRUE(z->hasPCDataChild());
    EXPECT_FALSE(a->hasPCDataChild());
}

TEST_F(TreeTest, ReplaceByTextNodeKeepsTheOldChildren) {
    std::unique_ptr<Element> fresh = text("t");
    // A text node takes no children, so a keeps c even though moving was asked for.
    std::unique_ptr<Element> old = root->replaceObject(a, fresh, true);
    ASSERT_EQ(old.get(), a);
    EXPECT_EQ(tagsOf(*a), "c");
    EXPECT_EQ(c->getParent(), a);
}

TEST(Attributes, NamesKeepTheirFirstCase) {
    Any e("e");
    // The second name differs only in case, so it sets the existing attribute's value and the
    // first spelling "Name" is kept.
    e.setStringAttribute("Name", "1").setStringAttribute("NAME", "2");
    EXPECT_EQ(e.getNumAttributes(), 1u);
    EXPECT_STREQ(e.getAttributes(XML_MODE).c_str(), "Name=\"2\"");
    EXPECT_STREQ(e.getAttribute("name").c_str(), "2");
    e.setAttributeName(0, "other");
    e.setAttribute(0, "3");
    EXPECT_STREQ(e.getAttributes(XML_MODE).c_str(), "other=\"3\"");
    // Deleting by name also ignores case.
    e.deleteAttribute("OTHER");
    EXPECT_EQ(e.getNumAttributes(), 0u);
}

TEST(Attributes, NamesEqualWithoutRegardToCaseShareOneAttribute) {
    const STRING umlaut("\xE4");
    struct Case {
        const char* what;
        STRING first, second;
        unsigned count;
    };
    const Case cases[] = {
        {"same text", "id", "id", 1},
        {"other case", "id", "ID", 1},
        {"same length, other letter", "id", "ie", 2},
        {"other length", "id", "ids", 2},
        {"accented letter in the other case", "\xE4", "\xC4", 1},
        {"Windows-1252 and its UTF-8 form", umlaut, encodeUTF8(umlaut), 1},
        {"UTF-8 and the other case in Windows-1252", encodeUTF8(umlaut), "\xC4", 2},
        {"UTF-8 in both cases", encodeUTF8(umlaut), encodeUTF8(STRING("\xC4")), 2},
        {"empty names", "", "", 1},
    };
    for (const Case& c : cases) {
        Any e("e");
        e.setStringAttribute(c.first, "1").setStringAttribute(c.second, "2");
        EXPECT_EQ(e.getNumAttributes(), c.count) << c.what;
        // Merged names leave one attribute at index 0, while separate names put the second at
        // index 1. Either way, index count - 1 must hold "2".
        EXPECT_STREQ(e.getAttributeValue(c.count - 1).c_str(), "2") << c.what;
    }
}

TEST(Attributes, IndexBeyondTheAttributes) {
    Any e("e");
    e.setStringAttribute("a", "1").setStringAttribute("b", "2");
    const std::vector<std::function<void()>> raising = {
        [&] { e.getAttributeValue(5); },
        [&] { e.setAttribute(2, "x"); },
        [&] { e.setAttributeName(5, "x"); },
    };
    // Each of these indexed calls must throw IndexError.
    for (const auto& call : raising) {
        try {
            call();
            ADD_FAILURE() << "no IndexError";
        } catch (const IndexError& error) {
            EXPECT_STREQ(error.what(), "Array Index Range Error");
        }
    }
    // Unlike the calls above, getAttributeName and deleteAttribute answer an out-of-range index
    // quietly. Deleting a missing name does nothing.
    EXPECT_TRUE(e.getAttributeName(5).isEmpty());
    e.deleteAttribute(5u);
    e.deleteAttribute("missing");
    EXPECT_STREQ(e.getAttributes(RAW_MODE).c_str(), "a=\"1\" b=\"2\"");
    e.deleteAttribute(0u);
    EXPECT_STREQ(e.getAttributes(RAW_MODE).c_str(), "b=\"2\"");
}

TEST(Attributes, TextNodesHaveNone) {
    PCData t("t");
    // Setting an attribute on a text node is ignored.
    t.setStringAttribute("a", "1");
    EXPECT_EQ(t.getNumAttributes(), 0u);
    EXPECT_TRUE(t.getAttributeValue(3).isEmpty());
}

TEST(Names, PrefixAndLocalName) {
    struct Case {
        const char* name;
        const char* prefix;
        const char* local;
    };
    // The first colon splits the name: "a:b:c" has prefix "a" and local name "b:c". A leading
    // colon gives an empty prefix.
    for (const Case& t :
         std::vector<Case>{{"p:x", "p", "x"}, {"x", "", "x"}, {"a:b:c", "a", "b:c"}, {":x", "", "x"}}) {
        EXPECT_STREQ(extractPrefix(t.name).c_str(), t.prefix) << t.name;
        EXPECT_STREQ(extractLocalName(t.name).c_str(), t.local) << t.name;
    }
}

TEST(Names, GetElementByLocalName) {
    for (const char* first : {"p:b", "b"}) {
        Any e("e");
        add(e, any("x"));
        Element* found = add(e, any(first));
        add(e, any(std::string(first) == "b" ? "p:b" : "b"));
        // With no namespace, the first child with local name "b" is found, whatever its prefix.
        EXPECT_EQ(e.getElement("b", STRING()), found) << first;
    }
    Any e("e");
    e.setStringAttribute("xmlns:q", "urn:q");
    add(e, any("p:b"));
    Element* qb = add(e, any("q:b"));
    // With a namespace, only a prefix mapped to it counts. p is not declared, so "p:b" is skipped.
    EXPECT_EQ(e.getElement("b", "urn:q"), qb);
    EXPECT_EQ(e.getElement("b", "urn:none"), nullptr);
}

TEST(Names, ChildElementsInANamespace) {
    Any e("e");
    e.setStringAttribute("xmlns:q", "urn:q");
    Element* plain = add(e, any("b"));
    Element* q1 = add(e, any("q:b"));
    add(e, any("p:b"));
    Element* q2 = add(e, any("q:b"));
    XmlArray result;
    e.getChildElements(result, "b", "urn:q");
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0], q1);
    EXPECT_EQ(result[1], q2);
    // A second call replaces the earlier result. For a namespace that no prefix maps to, only the
    // unprefixed child is returned.
    e.getChildElements(result, "b", "urn:undeclared");
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0], plain);
}

TEST(Names, NamespaceLookUps) {
    Any top("top");
    top.setStringAttribute("xmlns:p", "urn:top");
    top.setStringAttribute("xmlns", "urn:default");
    Element* middle = add(top, any("p:m"));
    Element* x = add(*middle, any("p:x"));
    Element* plain = add(*middle, any("y"));

    middle->setStringAttribute("xmlns:p", "urn:middle");
    EXPECT_STREQ(x->getNamespace().c_str(), "urn:middle");
    // An empty declaration on middle does not hide the outer one, so the lookup continues up to
    // top.
    middle->setStringAttribute("xmlns:p", "");
    EXPECT_STREQ(x->getNamespace().c_str(), "urn:top");
    EXPECT_STREQ(plain->getNamespace().c_str(), "urn:default");

    EXPECT_STREQ(x->getNamespacePrefix("urn:top").c_str(), "p");
    EXPECT_TRUE(x->getNamespacePrefix("urn:default").isEmpty());
    EXPECT_TRUE(x->getNamespacePrefix("urn:none").isEmpty());
    EXPECT_EQ(x->findAncestorByPrefix("p"), middle);
    // The empty prefix finds top, which has no prefix of its own.
    EXPECT_EQ(x->findAncestorByPrefix(""), &top);
    EXPECT_EQ(x->findAncestorByPrefix("q"), nullptr);
}

TEST_F(TreeTest, CloneCopiesTheWholeSubtree) {
    a->setStringAttribute("k", "v");
    add(*c, text("x < y"));
    add(*c, std::make_unique<CData>("raw"));
    add(*root, std::make_unique<Comment>("note"));
    int schemaStandIn = 0; // any address serves: the tree never follows the binding
    // The links name c as both the complex and the simple definition. The clone is expected to
    // keep the binding, complex definition and type name, but not the simple definition.
    a->setSchemaLinks({reinterpret_cast<SchemaContext*>(&schemaStandIn), c, c, STRING("T")});

    std::unique_ptr<Element> copy = root->clone();
    EXPECT_EQ(copy->getParent(), nullptr);
    EXPECT_STREQ(copy->generate(XML_MODE).c_str(), root->generate(XML_MODE).c_str());
    Element* copiedA = copy->getElement(0);
    EXPECT_NE(copiedA, a);
    EXPECT_EQ(copiedA->getParent(), copy.get());
    // Cloned nodes are adopted without validation.
    EXPECT_TRUE(copiedA->isAddedWithoutValidation());
    EXPECT_EQ(copiedA->getSchemaLinks().binding, a->getSchemaLinks().binding);
    EXPECT_EQ(copiedA->getSchemaLinks().complexDefinition, c);
    EXPECT_EQ(copiedA->getSchemaLinks().simpleDefinition, nullptr);
    EXPECT_STREQ(copiedA->getSchemaLinks().typeName.c_str(), "T");
    EXPECT_TRUE(copiedA->getElement(0)->hasPCDataChild());
}

TEST_F(TreeTest, CopyToItselfAppendsOneCopy) {
    // Only the two original children are copied; the appended copies are not copied again.
    root->copyTo(*root);
    EXPECT_EQ(tagsOf(*root), "abab");
    EXPECT_EQ(tagsOf(*root->getElement(2)), "c");
}

TEST(Destruction, ChildrenGoLastToFirst) {
    std::vector<std::string> order;
    struct Probe : Any {
        Probe(const char* tag, std::vector<std::string>& log) : Any(tag), log(log) {}
        // Logs on destruction, before the base destructor frees the children.
        ~Probe() override { log.push_back(getTag().c_str()); }
        std::vector<std::string>& log;
    };
    {
        Probe top("top", order);
        for (const char* tag : {"1", "2", "3"})
            add(top, std::make_unique<Probe>(tag, order));
    }
    // The container's own destructor body runs first, then its children are destroyed last to
    // first.
    EXPECT_EQ(order, (std::vector<std::string>{"top", "3", "2", "1"}));
}

TEST(DeepTree, IsBuiltWrittenClonedAndDestroyedWithoutRecursion) {
    // The tree is deep enough that recursing once per level could exhaust the stack; generating,
    // cloning and destroying must all cope with it.
    constexpr int depth = 100000;
    auto root = std::make_unique<Any>("d");
    Element* deepest = root.get();
    for (int level = 1; level < depth; ++level) {
        std::unique_ptr<Element> child = std::make_unique<Any>("d");
        // addObject returns the adopted node, which becomes the parent on the next level.
        deepest = deepest->addObject(child);
        ASSERT_EQ(child, nullptr);
    }
    std::unique_ptr<Element> leaf = std::make_unique<PCData>("x");
    deepest->addObject(leaf);

    const STRING raw = root->generate(RAW_MODE);
    std::string expected;
    for (int level = 0; level < depth; ++level)
        expected += "<d>";
    expected += "x";
    for (int level = 0; level < depth; ++level)
        expected += "</d>";
    EXPECT_EQ(std::string(raw.c_str()), expected);

    std::unique_ptr<Element> copy = root->clone();
    EXPECT_EQ(std::string(copy->generate(RAW_MODE).c_str()), expected);
    copy.reset();
    root.reset();
}

} // namespace
