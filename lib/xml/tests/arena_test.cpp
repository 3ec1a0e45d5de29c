/*
 * Tests that nodes built while a TreeArena is alive stay usable after the arena's scope ends. They
 * can be detached, changed, grown, mixed with heap nodes, and freed on other threads. Each test
 * builds its tree inside a block that holds the arena, then works on the tree after the block has
 * closed.
 */
#include "xml/arena.h"

#include "xml/element.h"
#include "xml/markup.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace vesk;
using namespace vesk::xml;

namespace {

// A root of count records, each with two attributes and a text, as a read makes
// them: enough to fill several chunks and cross many of their blocks.
std::unique_ptr<Element> records(int count) {
    auto root = std::make_unique<Any>("export");
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<Element> record = std::make_unique<Any>("record");
        std::string id = std::to_string(i);
        record->setStringAttribute("id", id.c_str());
        record->setStringAttribute("name", ("Artikel " + id).c_str());
        std::unique_ptr<Element> text = std::make_unique<PCData>(("Text " + id).c_str());
        record->addObject(text);
        root->addObject(record);
    }
    return root;
}

void expectRecord(const Element& record, int i) {
    std::string id = std::to_string(i);
    EXPECT_STREQ(record.getAttribute("id").c_str(), id.c_str());
    EXPECT_STREQ(record.getAttribute("name").c_str(), ("Artikel " + id).c_str());
    EXPECT_STREQ(record.getValue(RAW_MODE).c_str(), ("Text " + id).c_str());
}

TEST(TreeArena, PartsOutliveTheReadAndTheirTree) {
    std::unique_ptr<Element> root;
    {
        TreeArena arena;
        root = records(20000);
    }
    // Every tenth record leaves the tree; the tree goes, the records stay whole.
    std::vector<std::unique_ptr<Element>> kept;
    // Each removal shifts the later records down by one, so stepping by 9 lands on every tenth
    // original record. Indexes 0, 9 and 18 take originals 0, 10 and 20, which matches k * 10
    // below.
    for (unsigned i = 0; i < root->getNumObjects(); i += 9)
        kept.push_back(root->removeObject(i));
    // The tree is destroyed first, so the kept records must not depend on it.
    root.reset();
    for (size_t k = 0; k < kept.size(); ++k)
        expectRecord(*kept[k], static_cast<int>(k * 10));
}

TEST(TreeArena, PartsChangeAfterTheRead) {
    std::unique_ptr<Element> root;
    {
        TreeArena arena;
        root = records(100);
    }
    Element* record = root->getElement(7);
    record->setStringAttribute("id", "changed");
    record->deleteAttribute("name");
    // Element 0 of a record is its text node.
    record->getElement(0)->setValue("new text");
    for (int i = 0; i < 40; ++i) {
        std::unique_ptr<Element> child = std::make_unique<Any>("more");
        record->addObject(child);
    }
    EXPECT_STREQ(record->getAttribute("id").c_str(), "changed");
    EXPECT_EQ(record->getNumAttributes(), 1u);
    EXPECT_STREQ(record->getElement(0)->getValue(RAW_MODE).c_str(), "new text");
    // The count is the one text node plus the 40 new children.
    EXPECT_EQ(record->getNumObjects(), 41u);
    // The neighbouring record must be untouched by the changes made to record 7.
    expectRecord(*root->getElement(8), 8);
}

TEST(TreeArena, LargePartsAndHeapNodesMixWithPooledOnes) {
    std::string longText(10000, 'x');
    // Made before the arena exists, so it is a heap node that joins a pooled tree.
    std::unique_ptr<Element> outside = std::make_unique<Any>("outside");
    std::unique_ptr<Element> root;
    {
        TreeArena arena;
        root = std::make_unique<Any>("root");
        std::unique_ptr<Element> text = std::make_unique<PCData>(longText.c_str());
        root->addObject(text);
        for (int i = 0; i < 1000; ++i) {
            std::unique_ptr<Element> child = std::make_unique<Any>("c");
            root->addObject(child);
        }
        root->addObject(outside);
    }
    // The count is one text node, 1000 children and the outside node.
    EXPECT_EQ(root->getNumObjects(), 1002u);
    EXPECT_EQ(root->getElement(0)->getValue(RAW_MODE).strlen(), longText.size());
    EXPECT_STREQ(root->getElement(1001)->getTag().c_str(), "outside");
    std::unique_ptr<Element> heapRoot = std::make_unique<Any>("heap");
    // Index 1 is the first "c" child. It moves into a heap tree that outlives the tree it came
    // from.
    std::unique_ptr<Element> pooled = root->removeObject(1u);
    heapRoot->addObject(pooled);
    root.reset();
    EXPECT_STREQ(heapRoot->generate(XML_MODE).c_str(), "<heap>\n<c />\n</heap>");
}

TEST(TreeArena, TreesAreFreedOnOtherThreads) {
    std::vector<std::unique_ptr<Element>> trees;
    for (int round = 0; round < 4; ++round) {
        TreeArena arena;
        trees.push_back(records(5000));
    }
    // Freed on other threads while this one reads on.
    std::vector<std::thread> freeing;
    // Each tree is moved into its own thread, which alone destroys it.
    for (auto& tree : trees)
        freeing.emplace_back([doomed = std::move(tree)]() mutable { doomed.reset(); });
    std::unique_ptr<Element> more;
    {
        // A fifth arena builds its tree while the other trees are being freed, so pooling and
        // freeing overlap.
        TreeArena arena;
        more = records(5000);
    }
    for (std::thread& t : freeing)
        t.join();
    expectRecord(*more->getElement(4999), 4999);
}

} // namespace
