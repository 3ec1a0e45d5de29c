/*
 * Each Case is fed through a TextReader over an in-memory stream with the case's encoding name.
 * The test calls getNextChar once per expected entry, then checks the final line and column and
 * whether a bad character was reported. A separate test builds the reader from an owned memory
 * stream and checks that backslashes in its file name come back as forward slashes.
 */
#include "core/textreader.h"

#include "core/memstream.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace vesk;

namespace {

struct Case {
    const char* name;
    std::string bytes;
    const char* encoding;
    // Trailing zeros are part of the expectation: reading past the end keeps returning 0, and the
    // vector's length sets how many reads are made.
    std::vector<int> chars; // what getNextChar returns, in order
    int line;
    int column;
    // Expected from hadBadCharacter; every case that yields '?' for an undecodable or cut-short
    // sequence sets it.
    bool bad;
};

const Case cases[] = {
    {"two-byte sequence, lower-case name", "\xC3\xA4", "utf-8", {0xE4, 0}, 1, 1, false},
    {"euro sign", "\xE2\x82\xAC", "UTF-8", {0x80, 0}, 1, 1, false},
    {"outside the 16-bit range", "\xF0\x9F\x98\x80", "UTF-8", {'?', 0}, 1, 1, true},
    {"no Windows-1252 byte", "\xC4\x80x", "UTF-8", {'?', 'x', 0}, 1, 2, true},
    {"other encoding passes bytes", "\xE4\xC3\xA4", "ISO-8859-1", {0xE4, 0xC3, 0xA4, 0}, 1, 3, false},
    {"no encoding passes bytes", "\xE2\x82\xAC", "", {0xE2, 0x82, 0xAC, 0}, 1, 3, false},
    {"line feed", "ab\ncd", "UTF-8", {'a', 'b', '\n', 'c', 'd', 0}, 2, 2, false},
    {"end repeats 0", "", "UTF-8", {0, 0, 0}, 1, 0, false},
    {"overlong form accepted", "\xC1\x81", "UTF-8", {'A', 0}, 1, 1, false},
    {"lone continuation byte", "\xA4", "UTF-8", {'$', 0}, 1, 1, false},
    {"cut short by a letter",
     "\xC0"
     "A",
     "UTF-8",
     {'?', 'A', 0},
     1,
     2,
     true},
    {"cut short by a line feed", "\xE2\x82\nx", "UTF-8", {'?', '\n', 'x', 0}, 2, 1, true},
    {"cut short by the end", "\xE2\x82", "UTF-8", {'?', 0}, 1, 1, true},
    {"lone FF takes at most 7 more", "\xFF" + std::string(8, '\x80'), "UTF-8", {'?', '?', 0}, 1, 2, true},
};

class TextReaderCase : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(TextReaderCase, DecodesAndCounts) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.name);
    std::istringstream in(c.bytes);
    TextReader reader(in, c.encoding, "case.txt");
    std::vector<int> chars;
    for (size_t i = 0; i < c.chars.size(); ++i)
        chars.push_back(reader.getNextChar());
    EXPECT_EQ(chars, c.chars);
    EXPECT_EQ(reader.getPosition().line, c.line);
    EXPECT_EQ(reader.getPosition().column, c.column);
    EXPECT_EQ(reader.hadBadCharacter(), c.bad);
}

// Parameter names are built from the index because gtest accepts only letters, digits and
// underscores there, and the case names contain spaces.
INSTANTIATE_TEST_SUITE_P(Bytes, TextReaderCase, ::testing::ValuesIn(cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(TextReader, OwnsAMemoryStreamAndKeepsItsFileName) {
    // The reader takes ownership of the stream through the unique_ptr.
    TextReader reader(std::make_unique<iSTRINGstream>(STRING("a\xC3\xBC")), "UTF-8", "reports\\day.awr");
    EXPECT_EQ(reader.getPosition().getFileName(), "reports/day.awr");
    EXPECT_EQ(reader.getNextChar(), 'a');
    EXPECT_EQ(reader.getNextChar(), 0xFC);
    EXPECT_EQ(reader.getNextChar(), 0);
    EXPECT_EQ(reader.getPosition().column, 2);
}
