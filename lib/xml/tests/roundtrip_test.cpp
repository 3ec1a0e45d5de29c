// Documents written by the markup writer, read by two outside readers: xmllint
// and python's xml.etree. Random trees (fixed seeds) hold text from every range
// of characters; each document must read back as the tree it was written from
// (compared in canonical form, characters XML cannot hold as the replacement
// character), or be refused when a name holds what ISO-8859-1 cannot.

#include "xml/markup.h"

#include "core/charset.h"
#include "core/errors.h"
#include "testsupport/tempfolder.h"
#include "xml/element.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace vesk;
using namespace vesk::xml;

namespace {

namespace fs = std::filesystem;

// Characters drawn by range, each range with its weight.
class TextSource {
public:
    explicit TextSource(unsigned seed) : rng(seed) {}

    bool chance(uint32_t percent) { return pick(0, 99) < percent; }
    uint32_t pick(uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(rng);
    }

    // XML 1.0 cannot hold these in any form.
    static bool unwritable(uint32_t c) {
        return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
    }

    uint32_t character() {
        switch (pick(0, 9)) {
        case 0:
        case 1:
            return pick(0x20, 0x7E);
        case 2:
            return "&<>\"']"[pick(0, 5)];
        case 3:
            return pick(0xA0, 0xFF);
        case 4:
            return ansiToUnicode(static_cast<unsigned char>(pick(0x80, 0x9F)));
        case 5: {
            uint32_t c = pick(0x100, 0xFFFD);
            return c >= 0xD800 && c < 0xE000 ? 0x3A9 : c;
        }
        case 6:
            return pick(0x10000, 0x10FFFF);
        case 7:
            return "\t\n\r"[pick(0, 2)];
        case 8:
            if (chance(20)) return chance(80) ? pick(1, 0x1F) : 0xFFFE;
            return pick(0x20, 0x7E);
        default:
            return pick(0x61, 0x7A);
        }
    }

    std::u32string text() {
        std::u32string t;
        for (uint32_t n = pick(1, 12); t.size() < n;) {
            if (chance(5)) t += U"]]>";
            uint32_t c = character();
            if (c != '\r' || !chance(50))
                t += c;
            else
                t += U"\r\n";
        }
        return t == U" " ? U"x" : t;
    }

    // Letters of ISO-8859-1 and ASCII, and now and then one the encoding cannot hold.
    std::u32string name() {
        static const std::u32string starts = U"abcXYZ_\u00E9\u00DF\u00C4\u00F8";
        static const std::u32string rest = U"abz09-.\u00E4\u00FC\u00FF";
        std::u32string n(1, starts[pick(0, static_cast<uint32_t>(starts.size() - 1))]);
        for (uint32_t length = pick(0, 5); n.size() <= length;)
            n += rest[pick(0, static_cast<uint32_t>(rest.size() - 1))];
        if (chance(2)) n += U'\u03A9';
        return n;
    }

private:
    std::mt19937 rng;
};

bool representableIn1252(const std::u32string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char32_t c) { return c < 0x80 || unicodeToAnsi(c) != 0; });
}

// A text stored either way the system stores text: 8-bit Windows-1252 when it
// can be, else UTF-8.
STRING stored(const std::u32string& text, TextSource& source) {
    if (representableIn1252(text) && source.chance(50)) {
        std::string bytes;
        for (char32_t c : text)
            bytes += static_cast<char>(c < 0x80 ? c : unicodeToAnsi(c));
        return STRING(bytes.c_str());
    }
    std::wstring wide(text.begin(), text.end());
    return uSTRING(wide.c_str()).toUtf8String();
}

struct Generated {
    std::unique_ptr<Element> root;
    bool refusable = false;
};

class TreeMaker {
public:
    explicit TreeMaker(unsigned seed) : source(seed) {}

    Generated make() {
        Generated g;
        g.root = element(0, g.refusable);
        return g;
    }

private:
    STRING text() { return stored(source.text(), source); }
    STRING name(bool& refusable) {
        std::u32string n = source.name();
        refusable = refusable || std::any_of(n.begin(), n.end(), [](char32_t c) { return c > 0xFF; });
        return stored(n, source);
    }

    std::unique_ptr<Element> element(int depth, bool& refusable) {
        std::unique_ptr<Element> e = std::make_unique<Any>(name(refusable));
        // A suffix of its own keeps the names apart, which are compared without regard to case.
        for (uint32_t i = 0, n = source.pick(0, 3); i < n; ++i)
            e->setStringAttribute(name(refusable) + "_" + std::to_string(i).c_str(), text());
        for (uint32_t i = 0, n = depth < 3 ? source.pick(0, 4) : 0; i < n; ++i) {
            std::unique_ptr<Element> child;
            switch (source.pick(0, 3)) {
            case 0:
                child = std::make_unique<PCData>(text());
                break;
            case 1:
                child = std::make_unique<CData>(text());
                break;
            default:
                child = element(depth + 1, refusable);
            }
            e->addObject(child, true);
        }
        return e;
    }

    TextSource source;
};

void appendUtf8(std::string& out, uint32_t c) {
    char bytes[4];
    out.append(bytes, putUtf8Char(bytes, encodeUtf8Char(c)));
}

// Canonical XML (as xmllint --c14n and ElementTree.canonicalize write it) of text
// held in a STRING by its tag.
std::string canonical(const STRING& text, bool attribute) {
    uSTRING wide(text);
    std::string out;
    for (unsigned i = 0; i + 1 < wide.size(); ++i) {
        auto c = static_cast<uint32_t>(wide[i]);
        if (TextSource::unwritable(c))
            appendUtf8(out, 0xFFFD);
        else if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>' && !attribute)
            out += "&gt;";
        else if (c == '"' && attribute)
            out += "&quot;";
        else if (c == '\t' && attribute)
            out += "&#x9;";
        else if (c == '\n' && attribute)
            out += "&#xA;";
        else if (c == '\r')
            out += "&#xD;";
        else
            appendUtf8(out, c);
    }
    return out;
}

bool isCharacterData(const Element& e) {
    return dynamic_cast<const PCData*>(&e) || dynamic_cast<const CData*>(&e);
}

// The tree as the reader must see it. The writer puts each child of an element
// without character data on a line of its own.
std::string canonical(const Element& e) {
    if (isCharacterData(e)) return canonical(static_cast<const XmlText&>(e).getText(), false);
    std::string tag = canonical(e.getTag(), false);
    std::vector<std::pair<std::string, std::string>> attributes;
    for (unsigned i = 0; i < e.getNumAttributes(); ++i)
        attributes.emplace_back(canonical(e.getAttributeName(i), true),
                                canonical(e.getAttributeValue(i), true));
    std::sort(attributes.begin(), attributes.end());
    std::string out = "<" + tag;
    for (const auto& [name, value] : attributes)
        out += " " + name + "=\"" + value + "\"";
    out += ">";
    bool lines = true;
    for (unsigned i = 0; i < e.getNumObjects(); ++i)
        lines = lines && !isCharacterData(*e.getElement(i));
    for (unsigned i = 0; i < e.getNumObjects(); ++i)
        out += (lines ? "\n" : "") + canonical(*e.getElement(i));
    if (lines && e.getNumObjects() > 0) out += "\n";
    return out + "</" + tag + ">";
}

using test::fileText;

class OutsideReaders : public ::testing::Test {
protected:
    test::TemporaryFolder temporary{"vesk-xml"};
    fs::path folder{temporary.folder};
};

TEST_F(OutsideReaders, RandomTreesReadBackEqualOrAreRefused) {
    constexpr int trees = 300;
    std::vector<std::pair<fs::path, std::string>> written;
    int refused = 0;
    for (int seed = 1; seed <= trees; ++seed) {
        Generated g = TreeMaker(static_cast<unsigned>(seed)).make();
        try {
            STRING document = makeXmlDocument(*g.root, "", "");
            EXPECT_FALSE(g.refusable) << "seed " << seed << " written";
            EXPECT_NE(document.getCharSet(), CHARSET_UTF8) << "seed " << seed;
            fs::path path = folder / (std::to_string(seed) + ".xml");
            std::ofstream(path, std::ios::binary) << document.c_str();
            written.emplace_back(path, canonical(*g.root));
        } catch (const InvalidConversionError& error) {
            EXPECT_TRUE(g.refusable) << "seed " << seed << ": " << error.what();
            ++refused;
        }
    }
    // Both outcomes must have been met often enough to mean something.
    EXPECT_GT(refused, trees / 20);
    ASSERT_GT(written.size(), static_cast<size_t>(trees / 2));

    std::string paths;
    for (const auto& [path, expected] : written)
        paths += " '" + path.string() + "'";
    const std::string etree = std::string(VESK_TEST_DATA) + "/etree_canonical.py";
    ASSERT_EQ(std::system(("python3 '" + etree + "'" + paths).c_str()), 0) << "python3 with xml.etree";
    const std::string xmllint =
        "for f in" + paths + "; do xmllint --c14n \"$f\" > \"$f.xmllint\" || exit 1; done";
    ASSERT_EQ(std::system(xmllint.c_str()), 0) << "xmllint";
    for (const auto& [path, expected] : written) {
        EXPECT_EQ(fileText(path.string() + ".xmllint"), expected) << "xmllint read " << fileText(path);
        EXPECT_EQ(fileText(path.string() + ".etree"), expected) << "xml.etree read " << fileText(path);
    }
}

} // namespace
