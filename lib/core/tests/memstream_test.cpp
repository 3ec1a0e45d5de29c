/*
 * Tests the memory streams of core/memstream.h, which read from or append to a STRING through
 * standard iostreams. ProbeBuf exposes the protected showmanyc so tests can watch the input buffer
 * hand out the text eight characters at a time. Other tests cover putback room, seeking from all
 * three origins with failures outside the text, and the output side. Output appends buffered
 * writes to the STRING in that STRING's character set.
 */
#include "core/memstream.h"

#include "core/charset.h"

#include <gtest/gtest.h>

#include <string>

using namespace vesk;

namespace {

// Inherits the constructors and makes showmanyc public; it adds nothing else.
class ProbeBuf : public BasicMemoryStreamBuf<STRING, char> {
public:
    using BasicMemoryStreamBuf::BasicMemoryStreamBuf;
    using BasicMemoryStreamBuf::showmanyc;
};

std::string readAll(std::istream& in) {
    std::string result;
    for (int c; (c = in.get()) != EOF;)
        result += static_cast<char>(c);
    return result;
}

} // namespace

TEST(MemoryStream, EmptyTextGivesEndOfFileAtOnce) {
    iSTRINGstream in{STRING()};
    EXPECT_EQ(in.get(), EOF);
    EXPECT_TRUE(in.eof());
}

// in_avail reports what remains of the current block: 7 after reading '0'. showmanyc counts all
// unread text: 10 - 3 = 7 after three reads. Reading '8' loads the last block of two characters,
// leaving 1.
TEST(MemoryStream, ReadsInBlocksOfEight) {
    STRING text("0123456789");
    ProbeBuf buffer(text);
    std::istream in(&buffer);
    EXPECT_EQ(in.get(), '0');
    EXPECT_EQ(buffer.in_avail(), 7);
    in.get();
    in.get();
    EXPECT_EQ(buffer.showmanyc(), 7);
    for (int i = 0; i < 5; ++i)
        in.get();
    EXPECT_EQ(in.get(), '8');
    EXPECT_EQ(buffer.in_avail(), 1);
    EXPECT_EQ(readAll(in), "9");
}

// The ninth get loads a fresh block starting at 'i', so putting 'i' back stays inside it. Eight
// more putbacks fit in the room kept before the block; a ninth sets badbit.
TEST(MemoryStream, UpToEightCharactersGoBackInFrontOfAFreshBlock) {
    for (int count : {8, 9}) {
        SCOPED_TRACE(count);
        iSTRINGstream in{STRING("abcdefghij")};
        for (int i = 0; i < 9; ++i)
            in.get();
        in.putback('i');
        for (int i = 0; i < count; ++i)
            in.putback(static_cast<char>('h' - i));
        if (count == 8) {
            EXPECT_TRUE(in.good());
            EXPECT_EQ(readAll(in), "abcdefghij");
        } else {
            EXPECT_TRUE(in.bad());
        }
    }
}

// Offsets are measured against the whole text, not the current block; reading 9 and then seeking
// cur -6 lands at 3. Position 10 is allowed and reads EOF. Anything outside 0..10 fails and leaves
// the read position where it was.
TEST(MemoryStream, SeeksInsideTheTextAndFailsOutsideIt) {
    struct Case {
        int readFirst;
        std::streamoff offset;
        std::ios_base::seekdir direction;
        int position; // -1: the seek fails and the stream reads on where it was
        int next;
    };
    const Case cases[] = {
        {0, 3, std::ios_base::beg, 3, '3'},   {5, 2, std::ios_base::cur, 7, '7'},
        {9, -6, std::ios_base::cur, 3, '3'},  {0, -2, std::ios_base::end, 8, '8'},
        {0, 0, std::ios_base::end, 10, EOF},  {2, 11, std::ios_base::beg, -1, '2'},
        {2, -1, std::ios_base::beg, -1, '2'}, {2, -11, std::ios_base::end, -1, '2'},
        {9, 2, std::ios_base::cur, -1, '9'},  {1, 1, std::ios_base::end, -1, '1'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.readFirst << " " << c.offset << " " << c.direction);
        iSTRINGstream in{STRING("0123456789")};
        for (int i = 0; i < c.readFirst; ++i)
            in.get();
        in.seekg(c.offset, c.direction);
        if (c.position < 0) {
            EXPECT_TRUE(in.fail());
            in.clear();
        } else {
            EXPECT_EQ(in.tellg(), c.position);
        }
        EXPECT_EQ(in.get(), c.next);
    }
}

TEST(MemoryStream, SeeksToAnAbsolutePosition) {
    iSTRINGstream in{STRING("0123456789")};
    in.get();
    in.seekg(std::streampos(6));
    EXPECT_EQ(in.tellg(), 6);
    EXPECT_EQ(in.get(), '6');
    in.seekg(std::streampos(11));
    EXPECT_TRUE(in.fail());
    in.clear();
    EXPECT_EQ(in.get(), '7');
}

// Writes reach the text in groups of 16 characters. Of 20 written, 16 are appended at once and the
// last 4 when the stream is destroyed.
TEST(MemoryStream, WritesReachTheTextInGroupsAndAllAtTheEnd) {
    STRING text("start:");
    {
        BasicOMemoryStream<STRING, char> out(text);
        out << "abcdefghijklmnopqrst";
        EXPECT_EQ(text, "start:abcdefghijklmnop");
    }
    EXPECT_EQ(text, "start:abcdefghijklmnopqrst");
}

TEST(MemoryStream, FlushAppendsEverythingWritten) {
    STRING text;
    BasicOMemoryStream<STRING, char> out(text);
    out << "x=" << 42;
    // flush pushes out a partial group, so nothing waits for destruction.
    out.flush();
    EXPECT_EQ(text, "x=42");
}

// A single byte written to a UTF-8 text is expected to be converted into UTF-8 rather than
// appended raw, so the text keeps its set.
TEST(MemoryStream, WritingAppendsThroughTheTextsCharacterSet) {
    STRING text = encodeUTF8(STRING("ä"_ansi));
    {
        BasicOMemoryStream<STRING, char> out(text);
        out << '\xFC';
    }
    EXPECT_EQ(text.getCharSet(), CHARSET_UTF8);
    EXPECT_STREQ(text.c_str(), "äü");
}
