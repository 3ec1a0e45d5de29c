/*
 * Tests the XML Parser by reading strings into Document trees and comparing a one-line dump of
 * each tree, plus the parser's messages, with expected text. Most inputs sit in one shared table,
 * documents(). One test checks that table against its expected trees, and another writes each
 * parsed document with generateDocument, reparses it, and requires the same tree with no messages.
 * Further tests build inputs around the parser's 64 KB stream blocks to check line and column
 * counting, the nesting limit and the whitespace option. A derived HtmlParser, whose createElement
 * hook returns element classes with content rules, shows how those rules reshape the tree.
 */
#include "xml/reader/parser.h"

#include "core/charset.h"
#include "treedump.h"
#include "xml/markup.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::xml;
using namespace vesk::xml::test;

namespace {

// A table row. what names the row in failure output. input is raw bytes, held as std::string so
// that rows can contain NUL bytes. tree is the expected dump() text. messages are the expected
// parser messages, in order, each prefixed "line.column: ".
struct Case {
    const char* what;
    std::string input;
    std::string tree;
    std::vector<std::string> messages;
};

// A tag of count attributes n0, n1, ..., then each again in capitals with
// another value: one attribute each, in its first place and spelling, with
// the second value.
Case repeatedInCapitals(int count) {
    // Traced for count 2, the input is <a n0="0" n1="1" N0="1000" N1="1001"/>. The expected tree
    // is a[n0="1000" n1="1001"]: the lowercase names stay in their first places and take the
    // values written later in capitals.
    std::string input = "<a", tree = "a[";
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < count; ++i)
            input +=
                (pass ? " N" : " n") + std::to_string(i) + "=\"" + std::to_string(pass * 1000 + i) + "\"";
    for (int i = 0; i < count; ++i)
        tree += (i ? " n" : "n") + std::to_string(i) + "=\"" + std::to_string(1000 + i) + "\"";
    return {"many attributes repeated in capitals", input + "/>", tree + "]", {}};
}

// Built once as a function-local static and returned by reference, so both table tests walk the
// same rows without copying them.
const std::vector<Case>& documents() {
    // Stream-block rows size their padding against 65536-byte blocks. "<a" plus 65526 blanks is
    // 65528 bytes, so the ten-letter name runs from byte 65528 to 65537 across the block edge. "<a
    // b=\"" plus 65530 letters is exactly 65536 bytes, so the closing quote is the first byte of
    // the next block. Message columns count characters read on the line: "<a>AT&T</a>" reports
    // column 7, just after "&T".
    static const std::vector<Case> cases = {
        // White space and text runs.
        {"blanks between elements dropped", "<a> <b/> \n <c/> </a>", "a(b c)", {}},
        {"one child with blanks around", "<a>\n  <b>x</b>\n</a>", "a(b('x'))", {}},
        {"whole content blanks kept", "<a> \t </a>", "a(' \\t ')", {}},
        {"text keeps blanks and line ends", "<a> x \n y </a>", "a(' x \\n y ')", {}},
        {"non-blank top-level text", "x<a/>", "'x' a", {}},
        {"entity for nothing leaves no text", "<a>&foo;</a>", "a", {}},
        {"blank reference beside an element dropped", "<a>&#32;<b/>&#9;</a>", "a(b)", {}},
        {"blank references as the whole content kept", "<a>&#32;&#32;</a>", "a('  ')", {}},
        {"byte order mark skipped", "\xEF\xBB\xBF<a>x</a>", "a('x')", {}},
        {"byte order mark before a UTF-8 declaration",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>Ã¤</a>",
         "?xml[version=\"1.0\" encoding=\"UTF-8\"] a(u'Ã¤')",
         {}},
        {"CR LF read as LF", "<a>\r\n x\r\n</a>", "a('\\n x\\n')", {}},
        {"lone CR kept", "<a>x\ry</a>", "a('x\\ry')", {}},
        {"names keep their case", "<Root Id=\"1\"><Sub/></ROOT>", "Root[Id=\"1\"](Sub)", {}},
        {"repeated attribute keeps its first name and its last value",
         "<a x=\"1\" y=\"2\" X=\"3\" x=\"4\"/>",
         "a[x=\"4\" y=\"2\"]",
         {}},
        {"repeated accented attribute in another case",
         "<a \xF6=\"1\" \xD6=\"2\" o=\"3\"/>",
         "a[\xF6=\"2\" o=\"3\"]",
         {}},
        {"repeated names among more than a handful of attributes",
         "<a a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\" \xF6=\"7\" h=\"8\" i=\"9\" A=\"10\" \xD6=\"11\" "
         "B=\"12\" I=\"13\" b=\"14\"/>",
         "a[a=\"10\" b=\"14\" c=\"3\" d=\"4\" e=\"5\" f=\"6\" \xF6=\"11\" h=\"8\" i=\"13\"]",
         {}},
        repeatedInCapitals(9),
        repeatedInCapitals(16),
        repeatedInCapitals(17),
        repeatedInCapitals(65),
        repeatedInCapitals(300),
        {"values and text with a high byte after eight plain ones in a UTF-8 document",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a b=\"abcdefgh\xC3\xA4\" "
         "c=\"abcdefgh\">abcdefghij\xC3\xA4</a>",
         "?xml[version=\"1.0\" encoding=\"UTF-8\"] a[b=u\"abcdefgh\xC3\xA4\" "
         "c=\"abcdefgh\"](u'abcdefghij\xC3\xA4')",
         {}},
        {"8-bit text and values beside entities",
         "<a b=\"x&amp;y\" c=\"\xE4\">\xE4&lt;</a>",
         "a[b=\"x&y\" c=\"\xE4\"]('\xE4<')",
         {}},

        // Entities and character references.
        {"entities in attribute and text",
         "<a t=\"1 &amp; 2\">&lt;&#65;&#x41;</a>",
         "a[t=\"1 & 2\"]('<AA')",
         {}},
        {"all predefined entities", "<a>&quot;&apos;&gt;&nbsp;</a>", "a('\"'>\xA0')", {}},
        {"euro sign by reference", "<a>&#8364;&#x20ac;</a>", "a('€€')"_ansi, {}},
        {"code point outside Windows-1252",
         "<a>&#937;</a>",
         "a('?')",
         {"1.9: Character not representable &#937;"}},
        {"unknown entity and NUL reference dropped", "<a>x&foo;&#0;y</a>", "a('xy')", {}},
        {"ampersand before a blank", "<a>x & y</a>", "a('x & y')", {"1.8: Invalid entity & "}},
        {"ampersand at the end of the text", "<a>AT&T</a>", "a('AT&T')", {"1.7: Invalid entity &T"}},
        {"broken entity in an attribute", "<a t=\"&x y\"/>", "a[t=\"&x y\"]", {"1.11: Invalid entity &x "}},

        // Attributes.
        {"quotes inside quotes", "<a x='say \"hi\"' y=\"it's\"/>", "a[x=\"say \"hi\"\" y=\"it's\"]", {}},
        {"attribute without =", "<a b c=\"1\"/>", "a[b=\"\" c=\"1\"]", {"1.5: Attribute b has no value"}},
        {"attribute without = before >", "<a b>x</a>", "a[b=\"\"]('x')", {"1.4: Attribute b has no value"}},
        {"unquoted value", "<a b=1>x</a>", "a[b=\"\"]('x')", {"1.6: Attribute b has no value"}},

        // Names and blanks where the input needs care: a NUL, a CR LF, a stream block's end.
        {"NUL bytes inside names", std::string("<a\0b c\0d=\"1\"/>", 15), "ab[cd=\"1\"]", {}},
        {"CR LF around attributes", "<a\r\n b\r\n=\r\n\"1\"\r\n/>", "a[b=\"1\"]", {}},
        {"attribute name across a stream block",
         "<a" + std::string(65526, ' ') + "abcdefghij=\"1\"/>",
         "a[abcdefghij=\"1\"]",
         {}},
        {"CR LF and NUL inside a value",
         std::string("<a b=\"x\r\ny\0z\" c=\"\r\"/>", 22),
         "a[b=\"x\\nyz\" c=\"\\r\"]",
         {}},
        {"attribute value across a stream block",
         "<a b=\"" + std::string(65531, 'v') + "&amp;\"/>",
         "a[b=\"" + std::string(65531, 'v') + "&\"]",
         {}},
        {"attribute's closing quote in the next stream block",
         "<a b=\"" + std::string(65530, 'v') + "\"/>",
         "a[b=\"" + std::string(65530, 'v') + "\"]",
         {}},
        {"attribute's = at a stream block's end",
         "<a" + std::string(65532, ' ') + "b=\"1\"/>",
         "a[b=\"1\"]",
         {}},
        {"message after values with and without entities",
         "<a b=\"1\" c=\"x&amp;y\" d e='2'/>",
         "a[b=\"1\" c=\"x&y\" d=\"\" e=\"2\"]",
         {"1.23: Attribute d has no value"}},
        {"element name across a stream block",
         "<r>" + std::string(65529, 'x') + "<abcdefghij/></r>",
         "r('" + std::string(65529, 'x') + "' abcdefghij)",
         {}},
        {"tag's < at a stream block's end",
         "<r>" + std::string(65532, 'x') + "<s/></r>",
         "r('" + std::string(65532, 'x') + "' s)",
         {}},
        {"end tag's / at a stream block's end",
         "<r>" + std::string(65531, 'x') + "</r>",
         "r('" + std::string(65531, 'x') + "')",
         {}},
        {"end tag's > in the next stream block",
         "<r>" + std::string(65530, 'x') + "</r>",
         "r('" + std::string(65530, 'x') + "')",
         {}},
        {"document ending right at a stream block's end",
         "<r>" + std::string(65529, 'x') + "</r>",
         "r('" + std::string(65529, 'x') + "')",
         {}},
        {"text up to a stream block's end",
         "<r>" + std::string(65533, 'x') + "</r>",
         "r('" + std::string(65533, 'x') + "')",
         {}},
        {"input ending in a text at a stream block's end",
         "<r>" + std::string(65533, 'x'),
         "r('" + std::string(65533, 'x') + "')",
         {"1.65536: r was not terminated correctly"}},
        {"blanks inside tags", "< a ><b/ ></ a >", "a(b)", {}},

        // Structure.
        {"end tag in another case", "<a>x</A>", "a('x')", {}},
        {"end tag closes the parent",
         "<a><b>x</a><c/>",
         "a(b('x')) c",
         {"1.11: end tag </a> does not match start tag <b>", "1.11: --> terminating parent"}},
        {"end tag closes the parent inside an element",
         "<a><b><c>x</b>y</a>",
         "a(b(c('x')) 'y')",
         {"1.14: end tag </b> does not match start tag <c>", "1.14: --> terminating parent"}},
        {"end tag of the grandparent ignored",
         "<a><b><c></a></c></b></a>",
         "a(b(c))",
         {"1.13: end tag </a> does not match start tag <c>", "1.13: --> ignoring"}},
        {"input ends inside elements",
         "<a><b>x",
         "a(b('x'))",
         {"1.7: b was not terminated correctly", "1.7: a was not terminated correctly"}},
        {"stray end tag at the top",
         "</a><b/>",
         "b",
         {"1.4: end tag </a> does not match start tag <>", "1.4: --> ignoring"}},
        {"positions count lines",
         "<a>\n<b>\n</a>",
         "a(b)",
         {"3.4: end tag </a> does not match start tag <b>", "3.4: --> terminating parent"}},

        // Instructions and "<!" markup.
        {"declaration gets the default encoding",
         "<?xml version=\"1.0\"?><a/>",
         "?xml[version=\"1.0\" encoding=\"iso-8859-1\"] a",
         {}},
        {"style sheet with href only",
         "<?xml-stylesheet href=\"party.xsl\"?><a/>",
         "?xml-stylesheet[type=\"text/xsl\" href=\"party.xsl\"] a",
         {}},
        {"other instruction keeps > in its text",
         "<?php echo \"a>b\"; ?><a/>",
         "?php' echo \"a>b\"; ' a",
         {}},
        {"comment", "<!-- note --><a><!-- inner --></a>", "comment' note ' a(comment' inner ')", {}},
        {"DOCTYPE with internal subset",
         "<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]><a/>",
         "doctype' a [<!ELEMENT a (#PCDATA)>]' a",
         {}},
        {"CDATA section", "<a><![CDATA[x<y & z]]></a>", "a(cdata'x<y & z')", {}},
        {"unknown <! markup read as text", "<a><!ENTITY e></a>", "a(' e>')", {}},
        {"unterminated comment",
         "<a><!-- x ",
         "a(comment' x ')",
         {"1.10: <!-- was not terminated correctly", "1.10: a was not terminated correctly"}},
        {"unterminated CDATA",
         "<a><![CDATA[x",
         "a(cdata'x')",
         {"1.13: <![CDATA[ was not terminated correctly", "1.13: a was not terminated correctly"}},
        {"unterminated instruction",
         "<a><?php x ",
         "a(?php' x ')",
         {"1.11: <?php was not terminated correctly", "1.11: a was not terminated correctly"}},
        {"unterminated declaration",
         "<?xml version=\"1.0\"",
         "?xml[version=\"1.0\" encoding=\"iso-8859-1\"]",
         {"1.19: <?xml was not terminated correctly"}},
        {"unterminated DOCTYPE",
         "<!DOCTYPE a [<x>",
         "doctype' a [<x>'",
         {"1.16: <!DOCTYPE was not terminated correctly"}},

        // UTF-8 documents.
        {"UTF-8 text, attribute and references",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><a t=\"ä\">ä&#8364;&#937;&#228;</a>",
         "?xml[version=\"1.0\" encoding=\"utf-8\"] a[t=u\"ä\"](u'ä€Ωä')",
         {}},
        {"reference in an ASCII text of a UTF-8 document",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>&#252;</a>",
         "?xml[version=\"1.0\" encoding=\"UTF-8\"] a(u'ü')",
         {}},
        {"UTF-8 names differ in case byte by byte",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a \xC3\xA9=\"1\" \xC3\x89=\"2\" \xC3\xA9=\"3\"/>",
         "?xml[version=\"1.0\" encoding=\"UTF-8\"] a[\xC3\xA9=\"3\" \xC3\x89=\"2\"]",
         {}},
    };
    return cases;
}

// Each row goes through parse() from treedump.h. The row's what text is streamed into any failure
// so the row can be found.
TEST(XmlParser, ReadsTheTableOfDocuments) {
    for (const Case& c : documents()) {
        Parsed parsed = parse(c.input);
        EXPECT_EQ(parsed.tree, c.tree) << c.what;
        EXPECT_EQ(parsed.messages, c.messages) << c.what;
    }
}

// Even rows whose input was malformed must write markup that reads back to the same tree without
// messages, so the repairs the parser makes are expected to produce well-formed output. The markup
// is also streamed into failures so the written text can be inspected.
TEST(XmlParser, WrittenDocumentsReadBackAsTheSameTree) {
    for (const Case& c : documents()) {
        Parsed first = parse(c.input);
        // Copies the STRING's bytes into a std::string before the temporary returned by
        // generateDocument is destroyed.
        std::string markup = first.document->generateDocument().c_str();
        Parsed second = parse(markup);
        EXPECT_EQ(second.tree, first.tree) << c.what << "\n" << markup;
        EXPECT_EQ(second.messages, std::vector<std::string>()) << c.what << "\n" << markup;
    }
}

// On output, the declaration gains encoding="iso-8859-1", the style sheet gains type="text/xsl"
// before href, and the newlines between top-level nodes are rewritten as single line breaks.
TEST(XmlParser, WritesTheDeclarationBackWithIsoEncoding) {
    Parsed parsed = parse("<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"party.xsl\"?>\n<a>x</a>");
    EXPECT_STREQ(parsed.document->generateDocument().c_str(),
                 "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n"
                 "<?xml-stylesheet type=\"text/xsl\" href=\"party.xsl\" ?>\n"
                 "<a>x</a>");
}

// Each input stops partway through a construct: a value, an instruction, a comment, CDATA, a
// DOCTYPE, a tag or an entity. The read must still return a document rather than null.
TEST(XmlParser, UnterminatedConstructsEndTheRead) {
    for (const char* input :
         {"<a b=\"", "<?x", "<!--", "<![CDATA[", "<!DOCTYPE", "<a", "<", "</", "&", "<a>&"}) {
        Parsed parsed = parse(input);
        EXPECT_NE(parsed.document, nullptr) << input;
    }
}

// With keepWhiteSpace set, the blanks around <b/> inside <a> become text nodes. The blanks outside
// <a> still leave no node at the top level.
TEST(XmlParser, KeepWhiteSpaceKeepsBlanksBetweenElements) {
    EXPECT_EQ(parse(" <a> <b/> </a> ", true).tree, "a(' ' b ' ')");
}

// The backslash in the given file name is expected to come back as a forward slash.
TEST(XmlParser, DocumentCarriesTheFileName) {
    std::istringstream stream("<a/>");
    Parser parser(stream, "reports\\sales.awr");
    EXPECT_STREQ(parser.readXmlDocument()->getFileName().c_str(), "reports/sales.awr");
}

// This constructor takes the stream as a std::unique_ptr, so a temporary stream can be handed over
// and is read through the parser.
TEST(XmlParser, OwnedStreamIsRead) {
    Parser parser(std::make_unique<std::istringstream>("<a>x</a>"), "owned.xml");
    EXPECT_EQ(dump(*parser.readXmlDocument()), "a('x')");
}

// The stream is read in blocks of 64 KB: a line end or an entity may straddle two.
TEST(XmlParser, ReadsAcrossStreamBlocks) {
    // "<a>" plus split-3 letters puts the CR at byte offset split. At 65535 the CR is a block's
    // last byte and its LF the next block's first byte. At 65536 the pair starts the new block. At
    // 65533 and 65534 the "&amp;" reference is the part that straddles the block edge.
    for (size_t split : {65533u, 65534u, 65535u, 65536u}) {
        std::string text(split - 3, 'x');
        Parsed parsed = parse("<a>" + text + "\r\n&amp;</a>");
        EXPECT_EQ(parsed.tree, "a('" + text + "\\n&')") << split;
        EXPECT_TRUE(parsed.messages.empty()) << split;
    }
}

// Every message names the line and column where reading stood: the characters
// read on the line so far, a carriage return and a NUL byte counting as one.
TEST(XmlParser, MessagesOfMalformedDocumentsNameLineAndColumn) {
    // wide is longer than a whole block, so columns past 65536 are checked. For "<a>" + wide +
    // "</b>", the column is 3 + 70000 + 4 = 70007.
    const std::string wide(70000, 'x');
    // "<a" plus these 65533 blanks fills 65535 bytes, so the next character is the block's last
    // byte, and anything after it starts the next block.
    const std::string toBlockEnd(65533, ' ');
    const std::vector<Case> cases = {
        {"CR LF ends a line",
         "<a>\r\n<b>\r\n</a>",
         "a(b)",
         {"3.4: end tag </a> does not match start tag <b>", "3.4: --> terminating parent"}},
        {"lone CR counts as a column",
         "<a>x\ry</b></a>",
         "a('x\\ry')",
         {"1.10: end tag </b> does not match start tag <a>", "1.10: --> ignoring"}},
        {"NUL bytes count as columns",
         std::string("<a>\n\0\0</c>", 10),
         "a",
         {"2.6: end tag </c> does not match start tag <a>", "2.6: --> ignoring",
          "2.6: a was not terminated correctly"}},
        {"attribute on a later line, before the character put back",
         "<a>\n\t<b\n\t c>x</b></a>",
         "a(b[c=\"\"]('x'))",
         {"3.3: Attribute c has no value"}},
        {"entity in a text over lines, at the text's end",
         "<a>x\ny & z\n</a>",
         "a('x\\ny & z\\n')",
         {"3.0: Invalid entity & "}},
        {"reference on the second line",
         "<a>\n&#937;</a>",
         "a('\\n?')",
         {"2.6: Character not representable &#937;"}},
        {"input ends after a line end",
         "<a>\n<b>x\n",
         "a(b('x\\n'))",
         {"3.0: b was not terminated correctly", "3.0: a was not terminated correctly"}},
        {"line longer than a stream block",
         "<a>" + wide + "</b></a>",
         "a('" + wide + "')",
         {"1.70007: end tag </b> does not match start tag <a>", "1.70007: --> ignoring"}},
        {"line after a line longer than a stream block",
         "<a>" + wide + "\n</b></a>",
         "a('" + wide + "\\n')",
         {"2.4: end tag </b> does not match start tag <a>", "2.4: --> ignoring"}},
        {"character put back at the start of a stream block",
         "<a" + toBlockEnd + "b></a>",
         "a[b=\"\"]",
         {"1.65536: Attribute b has no value"}},
        {"blanks before the character put back cross a stream block",
         "<a b" + toBlockEnd + "></a>",
         "a[b=\"\"]",
         {"1.65537: Attribute b has no value"}},
    };
    // Rows are read with the plain Parser, as in the shared table.
    for (const Case& c : cases) {
        Parsed parsed = parse(c.input);
        EXPECT_EQ(parsed.tree, c.tree) << c.what;
        EXPECT_EQ(parsed.messages, c.messages) << c.what;
    }
}

// Lines of each length fill more than two stream blocks before the message;
// the line feeds fall at every place within a word of eight bytes.
TEST(XmlParser, LinesAreCountedAcrossStreamBlocks) {
    // A line of length letters plus "\n" repeats 140000 / (length + 1) times. For length 100 that
    // is 1386 lines, or 139986 bytes, which spans more than two blocks. Lengths 0, 1 and 6 to 9
    // place the line feeds at every offset within eight bytes. The message is on line lines + 1,
    // because the text ends with a line feed, at column 4 after "</b>".
    for (size_t length : {0u, 1u, 6u, 7u, 8u, 9u, 100u}) {
        std::string line = std::string(length, 'x') + "\n";
        size_t lines = 140000 / line.size();
        std::string text;
        for (size_t i = 0; i < lines; ++i)
            text += line;
        Parsed parsed = parse("<a>" + text + "</b></a>");
        std::string at = std::to_string(lines + 1) + ".4: ";
        EXPECT_EQ(parsed.messages, std::vector<std::string>({at + "end tag </b> does not match start tag <a>",
                                                             at + "--> ignoring"}))
            << length;
    }
}

// "<!" markup that is none ends at white space, which is read again as text:
// a carriage return as a stream block's last byte is read only after the next
// block is looked at for a line feed, and is still read again.
TEST(XmlParser, CarriageReturnAtABlockEndIsReadAgain) {
    // before is 3 + 65528 + 4 = 65535 bytes, so the CR that follows is byte 65535, the last byte
    // of the first block. The tree keeps no trace of "<!ab"; only the CR and what follows it come
    // back as text.
    const std::string before = "<a>" + std::string(65528, 'x') + "<!ab";
    const std::vector<Case> cases = {
        {"more input follows", before + "\ry</a>", "a('" + std::string(65528, 'x') + "' '\\ry')", {}},
        {"the input ends",
         before + "\r",
         "a('" + std::string(65528, 'x') + "')",
         {"1.65536: a was not terminated correctly"}},
    };
    for (const Case& c : cases) {
        Parsed parsed = parse(c.input);
        EXPECT_EQ(parsed.tree, c.tree) << c.what;
        EXPECT_EQ(parsed.messages, c.messages) << c.what;
    }
}

// The NUL byte between x and y leaves no character in the text.
TEST(XmlParser, NulBytesAreDropped) {
    EXPECT_EQ(parse(std::string("<a>x\0y</a>", 10)).tree, "a('xy')");
}

// Opens one more <a> than Parser::maxDepth allows, then the read is expected to stop with a single
// message. The loop below walks first children down from the document and counts how many levels
// were kept.
TEST(XmlParser, NestingBeyondTheLimitEndsTheRead) {
    std::string deep;
    for (int i = 0; i <= Parser::maxDepth; ++i)
        deep += "<a>";
    Parsed parsed = parse(deep + "x");
    ASSERT_EQ(parsed.messages.size(), 1u);
    EXPECT_EQ(parsed.messages[0],
              "1." + std::to_string(deep.size() - 1) + ": a is nested deeper than 1000 levels");
    const Element* node = parsed.document.get();
    int levels = 0;
    // getElement(0u) returns null once a node has no children, which ends the walk.
    while ((node = node->getElement(0u)))
        ++levels;
    EXPECT_EQ(levels, Parser::maxDepth);
}

// Exactly maxDepth levels, all closed, must read without any message.
TEST(XmlParser, NestingUpToTheLimitIsRead) {
    std::string open, close;
    for (int i = 0; i < Parser::maxDepth; ++i) {
        open += "<a>";
        close += "</a>";
    }
    EXPECT_TRUE(parse(open + close).messages.empty());
}

// Element classes with content rules, as a derived parser would make them.

// Takes no "p" inside and no text.
class Paragraph : public Any {
public:
    using Any::Any;
    // Compares the whole tag with "p", so a prefixed "x:p" would pass. Any PCData child is
    // refused, whatever its text.
    bool isValidChild(const Element& child) const override {
        return child.getTag() != "p" && !dynamic_cast<const PCData*>(&child);
    }
};

// Reports raw content. In the rule test, everything up to the matching end tag, found whatever its
// case, becomes one CDATA child, with the blanks at both ends trimmed.
class Script : public Any {
public:
    using Any::Any;
    bool hasRawContent() const override { return true; }
};

// A simple tag never takes content, so "<br>x<br>" yields two br siblings with the text between
// them.
class Break : public Any {
public:
    using Any::Any;
    bool isSimpleTag() const override { return true; }
};

// Refuses any child whose local name, without its prefix, is "bad". In the rule test this applies
// only to children sharing the section's prefix.
class Section : public Any {
public:
    using Any::Any;
    bool isValidChild(const Element& child) const override { return child.getLocalName() != "bad"; }
};

// Only createElement is overridden. The tags are matched as written, prefix included, and every
// other tag falls back to the base parser's element.
class HtmlParser : public Parser {
public:
    using Parser::Parser;

protected:
    std::unique_ptr<Element> createElement(const STRING& tag) override {
        if (tag == "p") return std::make_unique<Paragraph>(tag);
        if (tag == "script") return std::make_unique<Script>(tag);
        if (tag == "br") return std::make_unique<Break>(tag);
        if (tag == "s:sec") return std::make_unique<Section>(tag);
        return Parser::createElement(tag);
    }
};

// In the first row, the second <p> is refused inside the open p, so the parser closes that p and
// starts a new sibling p. A refused element is kept where it stands when no open ancestor takes
// it. Refused text is dropped with a message. A doubled "<" or a partial "</scr" does not end raw
// content.
TEST(XmlParser, ElementClassRulesShapeTheTree) {
    const std::vector<Case> cases = {
        {"implied end tag",
         "<body><p><b/><p><i/></body>",
         "body(p(b) p(i))",
         {"1.15: <p> is not allowed within <p>", "1.27: end tag </body> does not match start tag <p>",
          "1.27: --> terminating parent"}},
        {"refused element without a taker stays",
         "<s:sec><s:sec><s:bad/></s:sec></s:sec>",
         "s:sec(s:sec(s:bad))",
         {"1.20: <s:bad> is not allowed within <s:sec>"}},
        {"refused text", "<div><p>x</p></div>", "div(p)", {"1.9: PCDATA not allowed here"}},
        {"raw content up to the end tag",
         "<script> if (a<b) x = '</scr'; </SCRIPT><i/>",
         "script(cdata'if (a<b) x = '</scr';') i",
         {}},
        {"raw content after a doubled <", "<script>a<</script>", "script(cdata'a<')", {}},
        {"simple tag has no content", "<br>x<br>", "br 'x' br", {}},
        {"other prefix passes the parent", "<s:sec><bad/></s:sec>", "s:sec(bad)", {}},
        {"other prefix checked by the ancestor with its prefix",
         "<s:sec><x:a><s:bad/></x:a></s:sec>",
         "s:sec(x:a(s:bad))",
         {"1.18: <s:bad> is not allowed within <x:a>"}},
    };
    for (const Case& c : cases) {
        std::istringstream stream(c.input);
        HtmlParser parser(stream, "page.html");
        std::unique_ptr<Document> document = parser.readXmlDocument();
        std::vector<std::string> messages;
        // The messages come back as STRING and are copied out as std::string for comparison.
        for (const STRING& message : parser.getMessages())
            messages.push_back(message.c_str());
        EXPECT_EQ(dump(*document), c.tree) << c.what;
        EXPECT_EQ(messages, c.messages) << c.what;
    }
}

} // namespace
