/*
 * Exercises the HTML element classes through tables of cases. Small factories build fresh trees
 * for each case, and a helper turns a child list into strings. The tests cover which children and
 * attributes each element accepts, the name lists and layout flags it reports, and the attribute
 * text and tag it produces for a writer mode. They also check how text is split into lines, how a
 * document finds or makes its BODY, and the markup written for whole trees.
 */
#include "html/elements.h"

#include "core/charset.h"
#include "xml/markup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::html;

namespace {

using Node = std::unique_ptr<xml::Element>;
using Make = std::function<Node()>;

// Returns a factory rather than an element, so every case and every loop pass builds its own fresh
// object.
template <typename T> Make make() {
    return [] { return std::make_unique<T>(); };
}
// A generic element with any tag, used for lower-case HTML names, prefixed names and an empty tag
// that no class here declares.
Make any(const char* tag) {
    return [=] { return std::make_unique<xml::Any>(tag); };
}
Make text(const char* content) {
    return [=] { return std::make_unique<xml::PCData>(content); };
}
Make comment() {
    return [] { return std::make_unique<xml::Comment>("c"); };
}
// An HTML_TEXT with formatting set. It is written as a SPAN, so it is checked as an inline element
// with the SPAN lists.
Make boldText() {
    return [] {
        auto node = std::make_unique<HTML_TEXT>();
        node->bold = true;
        return node;
    };
}

// Each child as its tag, or "'text'" for a text node.
std::vector<std::string> describeChildren(const xml::Element& element) {
    std::vector<std::string> children;
    for (unsigned i = 0; i < element.getNumObjects(); ++i) {
        const xml::Element* child = element.getElement(i);
        if (auto* pcdata = dynamic_cast<const xml::PCData*>(child))
            children.push_back("'" + std::string(pcdata->getText().c_str()) + "'");
        else
            children.emplace_back(child->getTag().c_str());
    }
    return children;
}

} // namespace

// Checks each parent and child pair two ways: the isValidChild answer and what addObject really
// does with the child.
TEST(HtmlElements, ContentModels) {
    struct Case {
        const char* label;
        Make parent;
        Make child;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"HTML takes HEAD", make<HTML>(), make<HEAD>(), true},
        {"HTML takes BODY", make<HTML>(), make<BODY>(), true},
        {"HTML refuses TITLE", make<HTML>(), make<TITLE>(), false},
        {"HTML refuses text", make<HTML>(), text("x"), false},
        {"HTML takes a comment", make<HTML>(), comment(), true},
        {"HTML takes a prefixed name", make<HTML>(), any("x:y"), true},
        {"HEAD takes TITLE", make<HEAD>(), make<TITLE>(), true},
        {"HEAD takes meta in lower case", make<HEAD>(), any("meta"), true},
        {"HEAD refuses BODY", make<HEAD>(), make<BODY>(), false},
        {"HEAD refuses text", make<HEAD>(), text("x"), false},
        {"TITLE takes text", make<TITLE>(), text("x"), true},
        {"TITLE refuses BR", make<TITLE>(), make<LINE_BREAK>(), false},
        {"BODY takes text", make<BODY>(), text("x"), true},
        {"BODY takes BR", make<BODY>(), make<LINE_BREAK>(), true},
        {"BODY takes plain HTML_TEXT", make<BODY>(), make<HTML_TEXT>(), true},
        {"BODY takes bold HTML_TEXT", make<BODY>(), boldText(), true},
        {"BODY takes div in lower case", make<BODY>(), any("div"), true},
        {"BODY takes an element without tag", make<BODY>(), any(""), true},
        {"BODY refuses TITLE", make<BODY>(), make<TITLE>(), false},
        {"HTML_TEXT takes an inline element", make<HTML_TEXT>(), any("b"), true},
        {"HTML_TEXT refuses a block element", make<HTML_TEXT>(), any("div"), false},
        {"BR refuses text", make<LINE_BREAK>(), text("x"), false},
        {"BR refuses a comment", make<LINE_BREAK>(), comment(), false},
        {"BR refuses an inline element", make<LINE_BREAK>(), any("b"), false},
    };
    for (const Case& c : cases) {
        Node parent = c.parent();
        Node child = c.child();
        EXPECT_EQ(parent->isValidChild(*child), c.valid) << c.label;
        // addObject takes the unique_ptr by reference. A valid child is moved out, leaving the
        // pointer null, and becomes the first child. An invalid one stays with the caller, and an
        // error text node is inserted in its place.
        xml::Element* added = parent->addObject(child);
        EXPECT_EQ(child == nullptr, c.valid) << c.label << ": adopted";
        if (!c.valid) {
            // The refused child leaves a trace as a text node whose text starts with the message.
            // rfind with position 0 tests only for that prefix.
            EXPECT_EQ(describeChildren(*parent).at(0).rfind("'Invalid object found: ", 0), 0u) << c.label;
        }
        // Whether the child was accepted or refused, the returned pointer is the node now in slot
        // 0.
        EXPECT_EQ(added, parent->getElement(0)) << c.label;
    }
}

// Attribute names seem to compare without case, since BGCOLOR and onClick pass. The cases also
// expect xmlns and xmlns: names only in lower case. An empty name is always refused.
TEST(HtmlElements, AttributeChecks) {
    struct Case {
        Make element;
        const char* name;
        bool valid;
    };
    const std::vector<Case> cases = {
        {make<HEAD>(), "xmlns:foo", true},   {make<HEAD>(), "xmlns", true},   {make<HEAD>(), "Xmlns", false},
        {make<HEAD>(), "XMLNS:foo", false},  {make<HEAD>(), "onClick", true}, {make<HEAD>(), "onkeyup", true},
        {make<HEAD>(), "bgcolor", false},    {make<BODY>(), "BGCOLOR", true}, {make<BODY>(), "vlink", true},
        {make<LINE_BREAK>(), "clear", true}, {make<HEAD>(), "clear", false},  {make<BODY>(), "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<HtmlBase&>(*c.element()).isValidAttribute(c.name), c.valid) << c.name;
}

// The names of a list, each followed by a blank.
static std::string joined(const ArrayOfStrings& names, unsigned from) {
    std::string text;
    for (unsigned i = from; i < names.size(); ++i)
        text += std::string(names[i].c_str()) + " ";
    return text;
}

TEST(HtmlElements, NameListsAndLayout) {
    // The HTML 4.01 lists, in their order.
    const std::string inlineTags =
        "A ABBR ACRONYM APPLET B BASEFONT BDO BIG BLINK BR BUTTON CITE CODE DEL DFN EM FONT I IMG INS INPUT "
        "IFRAME KBD LABEL MAP OBJECT Q SAMP SCRIPT SELECT SMALL SPAN STRONG SUB SUP TEXTAREA TT U VAR ";
    // The block list starts with the whole inline list. As a result, DEL and INS appear twice in
    // BODY's expected children.
    const std::string blockTags = inlineTags +
                                  "ADDRESS BLOCKQUOTE CENTER DEL DIR DIV DL FIELDSET FORM H1 H2 H3 H4 "
                                  "H5 H6 HR INS ISINDEX MENU NOFRAMES NOSCRIPT OL P PRE TABLE UL ";
    const std::string common = "id title style class dir lang onclick ondblclick onmousedown onmouseup "
                               "onmouseover onmousemove onmouseout onkeypress onkeydown onkeyup ";
    struct Case {
        Make element;
        const char* tag;
        std::string children;
        std::string attributes;
        bool isInline;
        bool isSimpleTag;
    };
    const std::vector<Case> cases = {
        {make<HTML>(), "HTML", "HEAD BODY FRAMESET ", common, false, false},
        {make<HEAD>(), "HEAD", "BASE ISINDEX LINK META OBJECT SCRIPT STYLE TITLE ", common, false, false},
        {make<TITLE>(), "TITLE", "", common, false, false},
        {make<BODY>(), "BODY", blockTags,
         "alink background bgcolor link onload onunload text vlink " + common, false, false},
        {boldText(), "SPAN", inlineTags, common, true, false},
        {make<LINE_BREAK>(), "BR", "", "clear " + common, true, true},
    };
    for (const Case& c : cases) {
        Node element = c.element();
        ArrayOfStrings children, attributes;
        // The entry placed in advance must survive. getValidChildren appends to the list and does
        // not replace it.
        children.append(STRING("kept"));
        element->getValidChildren(children);
        element->getValidAttributes(attributes);
        EXPECT_EQ(element->getTag(), c.tag);
        EXPECT_EQ(children[0], "kept") << c.tag;
        EXPECT_EQ(joined(children, 1), c.children) << c.tag;
        EXPECT_EQ(joined(attributes, 0), c.attributes) << c.tag;
        EXPECT_EQ(element->isInline(), c.isInline) << c.tag;
        // No element here reports itself as block, not even BODY. Layout is either inline or
        // neither.
        EXPECT_FALSE(element->isBlock()) << c.tag;
        EXPECT_EQ(element->isSimpleTag(), c.isSimpleTag) << c.tag;
        EXPECT_FALSE(element->isCaseSensitive()) << c.tag;
    }
}

TEST(HtmlElements, AttributeText) {
    struct Case {
        const char* label;
        std::function<std::unique_ptr<HtmlBase>()> element;
        int mode;
        const char* attributes;
        const char* tag;
    };
    // Builds a BODY with attributes in the given order. Each case's expected text depends on that
    // order.
    auto body = [](std::vector<std::pair<const char*, const char*>> attributes) {
        return [=]() -> std::unique_ptr<HtmlBase> {
            auto node = std::make_unique<BODY>();
            for (auto [name, value] : attributes)
                node->setStringAttribute(name, value);
            return node;
        };
    };
    // The id is optional. It shows how formatting joins a real attribute: with an id, the text
    // starts with it; without one, the style is preceded by a blank.
    auto formatted = [](bool italic, bool underline, bool bold, int size, const char* id) {
        return [=]() -> std::unique_ptr<HtmlBase> {
            auto node = std::make_unique<HTML_TEXT>("x");
            node->italic = italic;
            node->underline = underline;
            node->bold = bold;
            node->size = size;
            if (id) node->setStringAttribute("id", id);
            return node;
        };
    };
    // Legacy values go into the style in a fixed order: background, vertical alignment, text
    // alignment, width, height. The order of the attributes does not matter. Any style attribute,
    // whatever its case, stops the conversion. An empty value adds nothing.
    const std::vector<Case> cases = {
        {"bgcolor and align", body({{"bgcolor", "red"}, {"align", "center"}}), xml::HTML_MODE,
         "bgcolor=\"red\" align=\"center\" style=\"background-color:red;  text-align:center;\"", "BODY"},
        {"with a style attribute", body({{"bgcolor", "red"}, {"align", "center"}, {"STYLE", "x:y"}}),
         xml::HTML_MODE, "bgcolor=\"red\" align=\"center\" STYLE=\"x:y\"", "BODY"},
        {"all legacy attributes in their order",
         body({{"height", "2"}, {"width", "1"}, {"align", "left"}, {"valign", "top"}, {"bgcolor", "red"}}),
         xml::RAW_MODE,
         "height=\"2\" width=\"1\" align=\"left\" valign=\"top\" bgcolor=\"red\" "
         "style=\"background-color:red; "
         "vertical-align:top;  text-align:left;  width:1;  height:2;\"",
         "BODY"},
        {"empty legacy value", body({{"bgcolor", ""}}), xml::HTML_MODE, "bgcolor=\"\"", "BODY"},
        {"style escaped for the mode", body({{"bgcolor", "a&b"}}), xml::XML_MODE,
         "bgcolor=\"a&amp;b\" style=\"background-color:a&amp;b;\"", "BODY"},
        {"italic, bold, size 7", formatted(true, false, true, 7, nullptr), xml::HTML_MODE,
         " style=\"font-style:italic;font-weight:bold;font-size:300%;\"", "SPAN"},
        {"underline", formatted(false, true, false, 0, nullptr), xml::HTML_MODE,
         " style=\"text-decoration:underline;\"", "SPAN"},
        {"size 9", formatted(false, false, false, 9, nullptr), xml::HTML_MODE, " style=\"font-size:300%;\"",
         "SPAN"},
        {"size -1", formatted(false, false, false, -1, nullptr), xml::HTML_MODE, " style=\"font-size:0%;\"",
         "SPAN"},
        {"size 1 with an id", formatted(false, false, false, 1, "t"), xml::HTML_MODE,
         "id=\"t\" style=\"font-size:66%;\"", "SPAN"},
        {"only an id", formatted(false, false, false, 0, "t"), xml::HTML_MODE, "id=\"t\"", "SPAN"},
        {"no formatting", formatted(false, false, false, 0, nullptr), xml::HTML_MODE, "", ""},
    };
    for (const Case& c : cases) {
        std::unique_ptr<HtmlBase> element = c.element();
        EXPECT_STREQ(element->getAttributes(c.mode).c_str(), c.attributes) << c.label;
        EXPECT_STREQ(element->getTag().c_str(), c.tag) << c.label;
    }
}

// Each LF becomes a BR between text pieces. An empty piece is kept when two LFs meet, but a
// trailing LF adds no empty piece after its BR. CRs are dropped, so "\r" and "" add nothing when
// splitting. Without splitting, even an empty string adds one text node.
TEST(HtmlElements, AddText) {
    struct Case {
        const char* text;
        bool splitLines;
        Make element;
        std::vector<std::string> children;
    };
    const std::vector<Case> cases = {
        {"a\n\nb", true, make<BODY>(), {"'a'", "BR", "''", "BR", "'b'"}},
        {"a\n", true, make<BODY>(), {"'a'", "BR"}},
        {"\n", true, make<BODY>(), {"''", "BR"}},
        {"a\r\nb\r", true, make<BODY>(), {"'a'", "BR", "'b'"}},
        {"\r", true, make<BODY>(), {}},
        {"", true, make<BODY>(), {}},
        {"a\nb", false, make<BODY>(), {"'a\nb'"}},
        {"", false, make<BODY>(), {"''"}},
        {"a\nb", true, make<TITLE>(), {"'a'", "'Invalid object found: BR within TITLE\n'", "'b'"}},
    };
    for (const Case& c : cases) {
        Node element = c.element();
        static_cast<WithPCData&>(*element).addText(c.text, c.splitLines);
        EXPECT_EQ(describeChildren(*element), c.children) << "'" << c.text << "' split " << c.splitLines;
    }
}

TEST(HtmlElements, SplitTextKeepsItsCharacterSet) {
    // The constructor with text splits lines as well, giving text, BR, text. Each piece keeps the
    // UTF-8 character set of the string it came from.
    HTML_TEXT text(encodeUTF8(STRING("ä\nö"_ansi)));
    ASSERT_EQ(text.getNumObjects(), 3u);
    for (unsigned i : {0u, 2u}) {
        const STRING& piece = dynamic_cast<const xml::PCData&>(*text.getElement(i)).getText();
        EXPECT_EQ(piece.getCharSet(), CHARSET_UTF8) << i;
        EXPECT_EQ(piece, i == 0 ? "ä" : "ö") << i;
    }
}

TEST(HtmlElements, DocumentAndBody) {
    HTML untitled;
    EXPECT_EQ(untitled.getNumObjects(), 0u);
    BODY* body = untitled.getBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(untitled.getElement(0), body);
    EXPECT_EQ(untitled.getBody(), body);
    // An empty title adds no HEAD, just like the default.
    EXPECT_EQ(HTML(STRING()).getNumObjects(), 0u);

    HTML titled("T");
    EXPECT_EQ(describeChildren(titled), std::vector<std::string>{"HEAD"});
    EXPECT_EQ(describeChildren(*titled.getElement(0)), std::vector<std::string>{"TITLE"});
    // With a HEAD present, the BODY made on demand is appended after it, in slot 1.
    BODY* titledBody = titled.getBody();
    EXPECT_EQ(titledBody, titled.getElement(1));
    // createObject gives a fresh, empty document of the same class. The title's HEAD is not
    // repeated.
    EXPECT_EQ(titled.createObject()->getNumObjects(), 0u);
}

TEST(HtmlElements, CreateObjectKeepsFormatting) {
    HTML_TEXT source("x");
    source.size = 3;
    source.underline = true;
    // The copy takes over the formatting fields but not the content. The source holds a text node,
    // yet the copy holds none.
    Node copy = source.createObject();
    auto& text = dynamic_cast<HTML_TEXT&>(*copy);
    EXPECT_EQ(text.size, 3);
    EXPECT_TRUE(text.underline);
    EXPECT_FALSE(text.bold);
    EXPECT_FALSE(text.italic);
    EXPECT_EQ(text.getNumObjects(), 0u);
}

// Compares the whole markup produced by generate for each tree in the given mode.
TEST(HtmlElements, Written) {
    struct Case {
        const char* label;
        std::function<Node()> tree;
        int mode;
        const char* markup;
    };
    const std::vector<Case> cases = {
        {"error page",
         [] {
             auto page = std::make_unique<HTML>("Not Found");
             Node text = std::make_unique<HTML_TEXT>("a\nb");
             static_cast<HTML_TEXT&>(*text).size = 7;
             page->getBody()->addObject(text);
             return Node(std::move(page));
         },
         xml::HTML_MODE,
         "<HTML><HEAD><TITLE>Not Found</TITLE></HEAD>\n"
         "<BODY><SPAN  style=\"font-size:300%;\">a\n<BR>b</SPAN></BODY></HTML>"},
        {"plain text is bare content", [] { return Node(std::make_unique<HTML_TEXT>("a < b")); },
         xml::HTML_MODE, "a &lt; b"},
        {"line break in XML", [] { return Node(std::make_unique<LINE_BREAK>()); }, xml::XML_MODE, "<BR>"},
        {"empty body", [] { return Node(std::make_unique<BODY>()); }, xml::HTML_MODE, "<BODY></BODY>"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.tree()->generate(c.mode).c_str(), c.markup) << c.label;
}
