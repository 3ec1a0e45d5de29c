/*
 * Exercises the document-level node kinds directly, without the parser: Document, Declaration,
 * StyleSheet, ProcInstruction, Comment and DocType. Each test builds nodes, asks for tag, value,
 * layout flags and generated markup, clones them, or calls attribute and child setters, and
 * compares the answers with literal strings. Most tests are tables of Case structs run in a loop,
 * so that one failing row still lets the rest report.
 */
#include "xml/reader/document.h"

#include "xml/markup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::xml;

namespace {

// Returns the Declaration as a std::unique_ptr<Element> so it fits the factory tables and
// addObject, which both take Element pointers. The extra attribute is written after the default
// ones: ("standalone", "yes") generates version, then encoding, then standalone.
std::unique_ptr<Element> declarationWith(const char* name, const char* value) {
    auto declaration = std::make_unique<Declaration>();
    declaration->setStringAttribute(name, value);
    return declaration;
}

// Instructions and the document expect block layout, while comments and DOCTYPEs expect inline
// layout. None of the kinds may report being a simple tag or visible.
TEST(DocumentNodes, AnswerTheLayoutQuestions) {
    struct Case {
        std::unique_ptr<Element> node;
        const char* tag;
        const char* value;
        bool isInline;
        bool isBlock;
    };
    // The rows are filled with push_back because an initializer list holds const elements, and a
    // std::unique_ptr member cannot be copied out of one.
    std::vector<Case> cases;
    cases.push_back({std::make_unique<Document>(), "", "", false, true});
    cases.push_back({std::make_unique<Declaration>(), "xml", "", false, true});
    cases.push_back({std::make_unique<StyleSheet>(), "xml-stylesheet", "", false, true});
    cases.push_back({std::make_unique<ProcInstruction>("php", " echo 1; "), "php", " echo 1; ", false, true});
    cases.push_back({std::make_unique<Comment>(" a<b "), "", " a<b ", true, false});
    cases.push_back({std::make_unique<DocType>(" a"), "", " a", true, false});
    for (const Case& c : cases) {
        // Prefixes every failure in the loop with the node's own markup, so the failing row can be
        // told apart.
        SCOPED_TRACE(c.node->generate(XML_MODE).c_str());
        EXPECT_STREQ(c.node->getTag().c_str(), c.tag);
        EXPECT_STREQ(c.node->getValue(XML_MODE).c_str(), c.value);
        EXPECT_EQ(c.node->isInline(), c.isInline);
        EXPECT_EQ(c.node->isBlock(), c.isBlock);
        EXPECT_FALSE(c.node->isSimpleTag());
        EXPECT_FALSE(c.node->isVisible());
    }
}

// Each row expects the same markup in XML_MODE and RAW_MODE, so neither mode escapes the text. An
// empty comment or DOCTYPE writes nothing at all. A padding blank appears only where the text
// lacks one: "x" gives "<!-- x -->", but " x\n" gives "<!-- x\n-->". Leading blanks of instruction
// text are not doubled: " x " gives "<?t x ?>".
TEST(DocumentNodes, WriteTheirMarkupForms) {
    struct Case {
        // A factory is stored instead of the node because the table is a const vector built from
        // an initializer list, which cannot hand out a move-only std::unique_ptr.
        std::function<std::unique_ptr<Element>()> make;
        const char* markup;
    };
    const std::vector<Case> cases = {
        {[] { return std::make_unique<Comment>(""); }, ""},
        {[] { return std::make_unique<Comment>("x"); }, "<!-- x -->"},
        {[] { return std::make_unique<Comment>(" x\n"); }, "<!-- x\n-->"},
        {[] { return std::make_unique<Comment>("a<b&c"); }, "<!-- a<b&c -->"},
        {[] { return std::make_unique<DocType>(""); }, ""},
        {[] { return std::make_unique<DocType>("a"); }, "<!DOCTYPE a>"},
        {[] { return std::make_unique<DocType>(" a [<!ENTITY e \"&\">]"); },
         "<!DOCTYPE a [<!ENTITY e \"&\">]>"},
        {[] { return std::make_unique<ProcInstruction>("t", ""); }, "<?t ?>"},
        {[] { return std::make_unique<ProcInstruction>("t", "x>y"); }, "<?t x>y ?>"},
        {[] { return std::make_unique<ProcInstruction>("t", " x "); }, "<?t x ?>"},
        {[] { return std::make_unique<Declaration>(); }, "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>"},
        {[] { return declarationWith("standalone", "yes"); },
         "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\" ?>"},
        {[] { return std::make_unique<StyleSheet>(); }, "<?xml-stylesheet type=\"text/xsl\" href=\"\" ?>"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Element> node = c.make();
        EXPECT_STREQ(node->generate(XML_MODE).c_str(), c.markup);
        EXPECT_STREQ(node->generate(RAW_MODE).c_str(), c.markup);
    }
}

// Every attribute setter is expected to be ignored by a Document. This includes setAttribute and
// setAttributeName at index 3, where no attribute exists, so the count stays zero.
TEST(DocumentNodes, DocumentTakesNoAttributes) {
    Document document("a.xml");
    document.setStringAttribute("id", "1");
    document.setAttribute(3, "x");
    document.setAttributeName(3, "y");
    EXPECT_EQ(document.getNumAttributes(), 0u);
    EXPECT_FALSE(document.checkAttribute("id", "1"));
}

// getElement on a Document searches only its direct children: "root" is found, but "inner", one
// level down, is not.
TEST(DocumentNodes, DocumentLooksUpTopLevelNodesOnly) {
    Document document;
    std::unique_ptr<Element> root = std::make_unique<Any>("root");
    std::unique_ptr<Element> inner = std::make_unique<Any>("inner");
    root->addObject(inner);
    document.addObject(root);
    EXPECT_NE(document.getElement("root", ""), nullptr);
    EXPECT_EQ(document.getElement("inner", ""), nullptr);
}

// clone returns an Element pointer, so dynamic_cast checks that the copy is still a Document
// before its document-only getters are used. The copy keeps the file name and both children, and
// starts with empty rules.
TEST(DocumentNodes, ClonedDocumentKeepsNameAndChildren) {
    Document document("reports/a.awr");
    std::unique_ptr<Element> declaration = declarationWith("encoding", "UTF-8");
    std::unique_ptr<Element> root = std::make_unique<Any>("root");
    document.addObject(declaration);
    document.addObject(root);
    std::unique_ptr<Element> copy = document.clone();
    auto* cloned = dynamic_cast<Document*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_STREQ(cloned->getFileName().c_str(), "reports/a.awr");
    EXPECT_TRUE(cloned->getRules().isEmpty());
    // generateDocument is expected to put each top-level node on its own line, with no newline
    // after the last one, and to write an empty Any as "<root />".
    EXPECT_STREQ(cloned->generateDocument().c_str(), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<root />");
}

// A cloned style sheet keeps its attributes in the order they were set, after the type attribute
// it always writes first.
TEST(DocumentNodes, ClonedInstructionsKeepTheirContent) {
    std::unique_ptr<Element> styleSheet = std::make_unique<StyleSheet>();
    styleSheet->setStringAttribute("href", "party.xsl");
    styleSheet->setStringAttribute("media", "print");
    std::unique_ptr<Element> instruction = std::make_unique<ProcInstruction>("php", " x ");
    EXPECT_STREQ(styleSheet->clone()->generate(XML_MODE).c_str(),
                 "<?xml-stylesheet type=\"text/xsl\" href=\"party.xsl\" media=\"print\" ?>");
    EXPECT_STREQ(instruction->clone()->generate(XML_MODE).c_str(), "<?php x ?>");
    // The DocType copy keeps the leading blank of its text when read back in RAW_MODE.
    EXPECT_STREQ(std::make_unique<DocType>(" a")->clone()->getValue(RAW_MODE).c_str(), " a");
}

// addObject takes the pointer by reference. When an instruction refuses the child, the child stays
// with the caller, which is why it must still be non-null afterwards.
TEST(DocumentNodes, InstructionsTakeNoChildren) {
    std::vector<std::unique_ptr<Element>> nodes;
    nodes.push_back(std::make_unique<Declaration>());
    nodes.push_back(std::make_unique<StyleSheet>());
    nodes.push_back(std::make_unique<ProcInstruction>("t", "x"));
    for (auto& node : nodes) {
        std::unique_ptr<Element> child = std::make_unique<Any>("a");
        node->addObject(child);
        EXPECT_NE(child, nullptr);
        EXPECT_EQ(node->getNumObjects(), 0u);
        EXPECT_FALSE(node->isValidChild(*child));
    }
}

// setTag and setValue both change a ProcInstruction. A Declaration keeps an empty value whatever
// is set, and a Comment takes a new value but ignores both its tag and its attributes.
TEST(DocumentNodes, TagAndValueChangesWhereTheyApply) {
    ProcInstruction instruction("a", "x");
    instruction.setTag("b");
    instruction.setValue("y");
    EXPECT_STREQ(instruction.generate(XML_MODE).c_str(), "<?b y ?>");

    Declaration declaration;
    declaration.setValue("ignored");
    EXPECT_STREQ(declaration.getValue(XML_MODE).c_str(), "");

    Comment comment("x");
    comment.setTag("t");
    comment.setStringAttribute("a", "1");
    comment.setValue("y");
    EXPECT_STREQ(comment.generate(XML_MODE).c_str(), "<!-- y -->");
    EXPECT_FALSE(comment.checkAttribute("a", "1"));
    EXPECT_FALSE(DocType("a").checkAttribute("a", "1"));
}

} // namespace
