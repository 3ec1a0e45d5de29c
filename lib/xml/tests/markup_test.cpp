/*
 * Tests the markup writer by building small element trees with local helpers and comparing what
 * generate and makeXmlDocument write against exact strings. Each WriteCase pairs a label with a
 * deferred writer and the expected text, and one test runs the whole table under SCOPED_TRACE so
 * that a failure names its case. Further tests cover getValue, the single-character entity
 * functions, the charset tag carried by written strings, the InvalidConversionError thrown for
 * names that ISO-8859-1 cannot hold, and very deep and very wide trees.
 */
#include "xml/markup.h"

#include "core/charset.h"
#include "core/errors.h"
#include "xml/element.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::xml;

namespace {

using Node = std::unique_ptr<Element>;

// Base case of the recursion: once the pack is empty there is nothing left to add.
void addAll(Element&) {}
// Children come as move-only Nodes, so callers pass temporaries. Each one is handed to addObject
// in argument order, which makes el's children appear left to right in the output.
template <typename... Rest> void addAll(Element& parent, Node first, Rest... rest) {
    parent.addObject(first);
    addAll(parent, std::move(rest)...);
}

// Builds an Any with the tag and its children, so el("a", el("b"), el("c")) nests b and c under a.
template <typename... Children> Node el(const STRING& tag, Children... children) {
    Node node = std::make_unique<Any>(tag);
    addAll(*node, std::move(children)...);
    return node;
}

// Takes and returns the node so that calls nest. attr(attr(el("e"), "a", "1"), "b", "") writes
// a="1" b="" in the order the attributes were set.
Node attr(Node node, const STRING& name, const STRING& value) {
    node->setStringAttribute(name, value);
    return node;
}

// Character data that the writer escapes according to the mode, unlike the CDATA sections made by
// cdata below.
Node text(const STRING& content) {
    return std::make_unique<PCData>(content);
}
Node cdata(const STRING& content) {
    return std::make_unique<CData>(content);
}
Node comment(const char* content) {
    return std::make_unique<Comment>(content);
}

// An element written without end tag.
struct Simple : Any {
    using Any::Any;
    // Returning true makes the writer emit only the start tag, in raw, XML and HTML mode alike, as
    // the three "simple tag" cases expect.
    bool isSimpleTag() const override { return true; }
};

// a x="1" holding b with "1 < 2" and an empty c.
Node sample() {
    // A factory rather than a shared tree: every case that uses it builds a fresh tree when it
    // runs.
    return attr(el("a", el("b", text("1 < 2")), el("c")), "x", "1");
}

// Defers building and writing until the case runs; the lambda captures both the factory and the
// mode by copy.
std::function<STRING()> written(std::function<Node()> tree, int mode) {
    return [=] { return tree()->generate(mode); };
}

// makeXmlDocument output starts with this declaration, and the charset tests below rely on it
// naming iso-8859-1.
const std::string declaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n";
const std::string specials = std::string("&<>\"'\xA0\xFF\xE9\x80\x9F\xE4") + "\xEB\xE3\xE5\xE7\xF1\xF8";

// One row of the table: a label for SCOPED_TRACE, a writer producing a STRING, and the exact
// expected bytes.
struct WriteCase {
    const char* what;
    std::function<STRING()> write;
    std::string expected;
};

// The expectations show how the modes differ. In XML mode each child of an element that holds no
// character data goes on its own line, while raw mode adds no line feeds. HTML mode gives empty
// ordinary elements an end tag and writes void tags such as img or Link, in any case, without the
// slash. A single blank between two elements is dropped, but it is kept next to text. CDATA
// holding "]]>" is split, so "a]]>b]]>" becomes three sections.
const std::vector<WriteCase> writeCases = {
    // Whole documents.
    {"document", [] { return makeXmlDocument(*sample(), "", ""); },
     declaration + "<a x=\"1\">\n<b>1 &lt; 2</b>\n<c />\n</a>"},
    {"document type", [] { return makeXmlDocument(*el("r"), "r", ""); },
     declaration + "<!DOCTYPE r SYSTEM \"r.dtd\">\n<r />"},
    {"style sheet", [] { return makeXmlDocument(*el("PARTY"), "", "party.xsl"); },
     declaration + "<?xml-stylesheet type=\"text/xsl\" href=\"party.xsl\" ?>\n<PARTY />"},
    {"document type and style sheet", [] { return makeXmlDocument(*el("r"), "r", "s.xsl"); },
     declaration +
         "<!DOCTYPE r SYSTEM \"r.dtd\">\n<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\" ?>\n<r />"},

    // One tree in the four modes.
    {"sample raw", written(sample, RAW_MODE), "<a x=\"1\"><b>1 < 2</b><c /></a>"},
    {"sample XML", written(sample, XML_MODE), "<a x=\"1\">\n<b>1 &lt; 2</b>\n<c />\n</a>"},
    {"sample HTML entities", written(sample, HTML_ENTITY_MODE), "<a x=\"1\"><b>1 &lt; 2</b>\n<c /></a>"},
    {"sample HTML", written(sample, HTML_MODE), "<a x=\"1\"><b>1 &lt; 2</b>\n<c></c></a>"},
    {"nested blocks XML", written([] { return el("a", el("b", el("c"))); }, XML_MODE),
     "<a>\n<b>\n<c />\n</b>\n</a>"},

    // Empty elements.
    {"empty HTML", written([] { return el("span"); }, HTML_MODE), "<span></span>"},
    {"void img", written([] { return attr(el("img"), "src", "a.png"); }, HTML_MODE), "<img src=\"a.png\">"},
    {"void IMG", written([] { return el("IMG"); }, HTML_MODE), "<IMG>"},
    {"void br", written([] { return el("br"); }, HTML_MODE), "<br>"},
    {"void hr", written([] { return el("hr"); }, HTML_MODE), "<hr>"},
    {"void link", written([] { return el("Link"); }, HTML_MODE), "<Link>"},
    {"void meta", written([] { return el("meta"); }, HTML_MODE), "<meta>"},
    {"void in XML", written([] { return el("img"); }, XML_MODE), "<img />"},
    {"simple tag raw", written([] { return std::make_unique<Simple>("s"); }, RAW_MODE), "<s>"},
    {"simple tag XML", written([] { return std::make_unique<Simple>("s"); }, XML_MODE), "<s>"},
    {"simple tag HTML", written([] { return std::make_unique<Simple>("s"); }, HTML_MODE), "<s>"},

    // BR in HTML output.
    {"BR at the start", written([] { return el("d", el("BR"), text("x"), el("BR")); }, HTML_MODE),
     "<d>\n<BR>x\n<BR></d>"},
    {"BR after a line feed", written([] { return el("d", text("x\n"), el("BR")); }, HTML_MODE),
     "<d>x\n<BR></d>"},
    {"BR in XML", written([] { return el("d", el("BR")); }, XML_MODE), "<d>\n<BR />\n</d>"},
    {"br in lower case", written([] { return el("d", text("x"), el("br")); }, HTML_MODE), "<d>x<br></d>"},

    // Single blanks and inline neighbours.
    {"blank between blocks", written([] { return el("d", el("p"), text(" "), el("q")); }, XML_MODE),
     "<d><p /><q /></d>"},
    {"blank after text", written([] { return el("d", text("a"), text(" "), el("q")); }, XML_MODE),
     "<d>a <q /></d>"},
    {"blank before text", written([] { return el("d", el("p"), text(" "), text("b")); }, XML_MODE),
     "<d><p /> b</d>"},
    {"inline neighbours XML", written([] { return el("t", cdata("x"), cdata("y")); }, XML_MODE),
     "<t><![CDATA[x]]><![CDATA[y]]></t>"},
    {"inline neighbours HTML", written([] { return el("t", cdata("x"), cdata("y")); }, HTML_ENTITY_MODE),
     "<t>xy</t>"},
    {"inline then block HTML", written([] { return el("t", cdata("x"), el("p")); }, HTML_ENTITY_MODE),
     "<t>x\n<p /></t>"},
    {"inline neighbours raw", written([] { return el("t", cdata("x"), el("p")); }, RAW_MODE),
     "<t>x<p /></t>"},

    // CDATA sections.
    {"CDATA XML", written([] { return cdata("<&>"); }, XML_MODE), "<![CDATA[<&>]]>"},
    {"CDATA holding its end", written([] { return cdata("a]]>b]]>"); }, XML_MODE),
     "<![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]>"},
    {"CDATA raw", written([] { return cdata("a]]>b"); }, RAW_MODE), "a]]>b"},
    {"CDATA HTML", written([] { return cdata("<&>"); }, HTML_MODE), "<&>"},

    // Character data per mode.
    {"text raw", written([] { return text(specials.c_str()); }, RAW_MODE), specials},
    {"text XML", written([] { return text(specials.c_str()); }, XML_MODE),
     std::string("&amp;&lt;&gt;\"'&#160;\xFF\xE9&#8364;&#376;\xE4") + "\xEB\xE3\xE5\xE7\xF1\xF8"},
    {"text HTML entities", written([] { return text(specials.c_str()); }, HTML_ENTITY_MODE),
     std::string("&amp;&lt;&gt;&quot;'&nbsp;&yuml;&eacute;\x80\x9F&auml;") + "\xEB\xE3\xE5\xE7\xF1\xF8"},
    {"text HTML", written([] { return text(specials.c_str()); }, HTML_MODE),
     std::string("&amp;&lt;&gt;&quot;'&nbsp;&yuml;&eacute;\x80\x9F&auml;") + "\xEB\xE3\xE5\xE7\xF1\xF8"},
    {"unassigned byte XML", written([] { return text("\x81\x9D"); }, XML_MODE), "&#129;&#157;"},

    // Attribute values per mode.
    {"attribute raw", written([] { return attr(el("e"), "v", "a\"b&<"); }, RAW_MODE), "<e v=\"a'b&<\" />"},
    {"attribute XML", written([] { return attr(el("e"), "v", "a\"b&<"); }, XML_MODE),
     "<e v=\"a&quot;b&amp;&lt;\" />"},
    {"attribute HTML entities", written([] { return attr(el("e"), "v", "a\"b&<"); }, HTML_ENTITY_MODE),
     "<e v=\"a&quot;b&amp;&lt;\" />"},
    {"attribute HTML", written([] { return attr(el("e"), "v", "a\"b&<"); }, HTML_MODE),
     "<e v=\"a'b&<\"></e>"},
    {"attribute specials XML", written([] { return attr(el("e"), "v", "\xA0\x80\xFF"); }, XML_MODE),
     "<e v=\"&#160;&#8364;\xFF\" />"},
    {"attribute specials HTML entities",
     written([] { return attr(el("e"), "v", "\xA0\x80\xFF"); }, HTML_ENTITY_MODE),
     "<e v=\"&nbsp;\x80&yuml;\" />"},
    {"two attributes", written([] { return attr(attr(el("e"), "a", "1"), "b", ""); }, XML_MODE),
     "<e a=\"1\" b=\"\" />"},

    // Comments and refused insertions.
    {"comment", written([] { return el("t", comment("x")); }, XML_MODE), "<t>\n<!-- x -->\n</t>"},
    {"comment with blanks", written([] { return comment(" x "); }, HTML_MODE), "<!-- x -->"},
    {"empty comment", written([] { return comment(""); }, XML_MODE), ""},
    {"refused child",
     [] {
         // a already owns b.
         Node a = el("a", el("b"));
         // again wraps a pointer that a still owns.
         Node again(a->getElement(0));
         // The insertion is refused: the expected output shows a message where a second b would
         // be.
         a->addObject(again);
         // The refused insertion leaves again holding the pointer, so it is released to keep b
         // from being deleted both here and by a.
         again.release();
         return a->generate(XML_MODE);
     },
     "<a><b />Object stored elsewhere: b within a\n</a>"},
};

TEST(Writer, TreesInEachMode) {
    for (const WriteCase& t : writeCases) {
        SCOPED_TRACE(t.what);
        // Converting to std::string makes EXPECT_EQ compare contents and print both sides on
        // failure.
        EXPECT_EQ(std::string(t.write().c_str()), t.expected);
    }
}

// getValue of an element writes only its children's markup, without its own tags. A PCData in raw
// mode gives its text unescaped, and a CDATA in XML mode gives its bare content without section
// markers.
TEST(Writer, ValueOfAContainerIsItsChildrensMarkup) {
    Node a = sample();
    EXPECT_STREQ(a->getValue(XML_MODE).c_str(), "<b>1 &lt; 2</b>\n<c />");
    EXPECT_STREQ(a->getElement(0)->getValue(RAW_MODE).c_str(), "1 < 2");
    EXPECT_STREQ(cdata("<")->getValue(XML_MODE).c_str(), "<");
}

// Each byte goes through both entity functions. XML mode keeps the double and single quote as they
// are, HTML mode names the double quote, and some bytes come back unchanged from one function or
// from both.
TEST(Entities, SingleCharacters) {
    struct Case {
        char c;
        const char* xml;
        const char* html;
    };
    const std::vector<Case> cases = {
        {'&', "&amp;", "&amp;"},
        {'"', "\"", "&quot;"},
        {'\'', "'", "'"},
        {'\xA0', "&#160;", "&nbsp;"},
        {'\xFF', "\xFF", "&yuml;"},
        {'\x80', "&#8364;", "\x80"},
        {'\xE4', "\xE4", "&auml;"},
        {'\xDD', "\xDD", "&Yacute;"},
        {'\xA7', "\xA7", "&sect;"},
        {'\xBF', "\xBF", "&iquest;"},
        {'\xA9', "\xA9", "&copy;"},
        {'\xEB', "\xEB", "\xEB"},
        {'a', "a", "a"},
    };
    for (const Case& t : cases) {
        // The byte is cast through unsigned char so that a failure prints 128 to 255 instead of a
        // negative number.
        EXPECT_STREQ(getXmlEntity(t.c).c_str(), t.xml) << int(static_cast<unsigned char>(t.c));
        EXPECT_STREQ(getHtmlEntity(t.c).c_str(), t.html) << int(static_cast<unsigned char>(t.c));
    }
}

// A text byte above 0x7F passes into XML output as the same single byte, and the result is tagged
// Windows-1252; an all-ASCII tree is tagged ASCII. Either way the document still starts with the
// ISO-8859-1 declaration.
TEST(Charsets, Windows1252TextStaysSingleBytes) {
    Node t = el("t", text("caf\xE9"));
    STRING xml = t->generate(XML_MODE);
    EXPECT_STREQ(xml.c_str(), "<t>caf\xE9</t>");
    EXPECT_EQ(xml.getCharSet(), CHARSET_WINDOWS_1252);
    EXPECT_TRUE(makeXmlDocument(*t, "", "").beginsWith(declaration.c_str()));
    EXPECT_EQ(sample()->generate(XML_MODE).getCharSet(), CHARSET_ASCII);
}

// In both HTML modes, text that is already UTF-8 keeps its multibyte sequences and only & turns
// into &amp;. The output, like the result of either entity encoder, stays tagged UTF-8.
TEST(Charsets, Utf8TextIsNotEncodedTwice) {
    STRING utf8 = encodeUTF8(STRING("\xE0 & \x80 \xA9"));
    // ASSERT stops the test if the input itself is not the expected byte sequence, since every
    // check below depends on it.
    ASSERT_STREQ(utf8.c_str(), "\xC3\xA0 & \xE2\x82\xAC \xC2\xA9");
    for (int mode : {HTML_ENTITY_MODE, HTML_MODE}) {
        SCOPED_TRACE(mode);
        STRING written = el("t", text(utf8))->generate(mode);
        EXPECT_STREQ(written.c_str(), "<t>\xC3\xA0 &amp; \xE2\x82\xAC \xC2\xA9</t>");
        EXPECT_EQ(written.getCharSet(), CHARSET_UTF8);
    }
    EXPECT_EQ(encodeXmlEntities(utf8).getCharSet(), CHARSET_UTF8);
    EXPECT_EQ(encodeHtmlEntities(utf8).getCharSet(), CHARSET_UTF8);
}

// The attribute is stored as a single byte and the text as UTF-8. In raw output the attribute
// becomes UTF-8 too and the text is not converted again, so the whole string is one UTF-8 string.
TEST(Charsets, MixedTreeBecomesUtf8Once) {
    Node e = attr(el("e", text(encodeUTF8(STRING("\xE0")))), "v", "\xE9");
    STRING written = e->generate(RAW_MODE);
    EXPECT_STREQ(written.c_str(), "<e v=\"\xC3\xA9\">\xC3\xA0</e>");
    EXPECT_EQ(written.getCharSet(), CHARSET_UTF8);
}

// Builds UTF-8 input from wide literals, so the cases below can name characters by code point.
STRING utf8(const wchar_t* text) {
    return uSTRING(text).toUtf8String();
}

// XML output is declared ISO-8859-1, whatever the tags of the texts in the tree.
TEST(Charsets, XmlHoldsOnlyWhatTheDeclarationNames) {
    // Case holds a move-only Node, so the array is filled by moving the freshly built trees into
    // it.
    struct Case {
        const char* what;
        Node tree;
        std::string expected;
    };
    // The expectations show that text keeps tab and line feed but writes CR as &#13;, while
    // attribute values write all three as references so that a reader's value normalisation cannot
    // change them. A CDATA section is closed around a character it cannot hold, the reference goes
    // between, and a new section opens. Control characters and U+FFFE become &#65533;. The last
    // literal breaks before "e" because a hex escape takes every following hex digit, and "\xDFe"
    // would be a single escape.
    Case cases[] = {
        {"Latin-1 from UTF-8 as single bytes", el("t", text(utf8(L"\u00E4\u00FF\u00A1"))),
         "<t>\xE4\xFF\xA1</t>"},
        {"outside Windows-1252 as references", el("t", text(utf8(L"\u03A9\u20AC\U0001F600\u0085"))),
         "<t>&#937;&#8364;&#128512;&#133;</t>"},
        {"tab and line feed in text as they are, CR as a reference", el("t", text("a\tb\nc\rd")),
         "<t>a\tb\nc&#13;d</t>"},
        {"tab, line feed and CR in a value as references", attr(el("e"), "v", "a\tb\nc\rd"),
         "<e v=\"a&#9;b&#10;c&#13;d\" />"},
        {"value from UTF-8", attr(el("e"), "v", utf8(L"\u00E9\u03A9\"")), "<e v=\"\xE9&#937;&quot;\" />"},
        {"section split around a character outside the encoding", cdata(utf8(L"a\u03A9b")),
         "<![CDATA[a]]>&#937;<![CDATA[b]]>"},
        {"section split around Windows-1252 0x80", cdata("a\x80"), "<![CDATA[a]]>&#8364;<![CDATA[]]>"},
        {"section split around CR", cdata("a\rb"), "<![CDATA[a]]>&#13;<![CDATA[b]]>"},
        {"end of section after a split", cdata(utf8(L"]]\u03A9]]>")),
         "<![CDATA[]]]]>&#937;<![CDATA[]]]]><![CDATA[>]]>"},
        {"element holding only a section", el("t", cdata("x")), "<t><![CDATA[x]]></t>"},
        {"section beside an element", el("t", cdata("x"), el("u")), "<t><![CDATA[x]]><u /></t>"},
        {"control characters replaced", el("t", text("a\x01\x1B")), "<t>a&#65533;&#65533;</t>"},
        {"control character in a value replaced", attr(el("e"), "v", "\x0B"), "<e v=\"&#65533;\" />"},
        {"control character in a section replaced", cdata("a\x1F"), "<![CDATA[a]]>&#65533;<![CDATA[]]>"},
        {"noncharacter from UTF-8 replaced", el("t", text(utf8(L"\uFFFE"))), "<t>&#65533;</t>"},
        {"names from UTF-8 as single bytes", attr(el(utf8(L"gr\u00F6\u00DFe")), utf8(L"\u00E4"), "1"),
         "<gr\xF6\xDF"
         "e \xE4=\"1\" />"},
    };
    for (Case& c : cases) {
        STRING written = c.tree->generate(XML_MODE);
        EXPECT_EQ(std::string(written.c_str()), c.expected) << c.what;
        // Output in XML mode is never tagged UTF-8, even when its inputs were.
        EXPECT_NE(written.getCharSet(), CHARSET_UTF8) << c.what;
    }
}

// A tag or attribute name that the declared encoding cannot hold makes makeXmlDocument throw
// InvalidConversionError, and the message names the code point as U+XXXX. A tag byte 0x80 is
// reported as U+20AC, the character it maps to.
TEST(Charsets, XmlRefusesNamesItCannotHold) {
    struct Case {
        const char* what;
        Node tree;
        const char* named;
    };
    Case cases[] = {
        {"control character in a tag", el("a\x01"), "U+0001"},
        {"tag outside ISO-8859-1", el(utf8(L"\u03A9")), "U+03A9"},
        {"tag with Windows-1252 0x80", el("a\x80"), "U+20AC"},
        {"attribute name outside ISO-8859-1", attr(el("e"), utf8(L"\u0160"), "1"), "U+0160"},
    };
    for (Case& c : cases) {
        try {
            makeXmlDocument(*c.tree, "", "");
            // Reached only if nothing was thrown, which counts as a failure for that case.
            ADD_FAILURE() << c.what << ": written";
        } catch (const InvalidConversionError& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos)
                << c.what << ": " << error.what();
        }
    }
}

// 2000 wraps around the innermost element give 2001 nested e elements, which is why the
// expected-string loop runs with <= 2000.
TEST(Writer, LargeTreesAreWrittenWhole) {
    Node deep = el("e", text("x"));
    for (int i = 0; i < 2000; ++i)
        deep = el("e", std::move(deep));
    std::string open, close;
    for (int i = 0; i <= 2000; ++i) {
        open += "<e>";
        close += "</e>";
    }
    EXPECT_EQ(std::string(deep->generate(RAW_MODE).c_str()), open + "x" + close);

    Node wide = el("r");
    // In XML mode each of the 20000 children goes on its own line, so the expected text is
    // "<r>\n", the items joined by "\n", then "\n</r>".
    std::string expected = "<r>\n";
    for (int i = 0; i < 20000; ++i) {
        Node item = el("i", text("v"));
        wide->addObject(item);
        expected += i ? "\n<i>v</i>" : "<i>v</i>";
    }
    EXPECT_EQ(std::string(wide->generate(XML_MODE).c_str()), expected + "\n</r>");
}

} // namespace
