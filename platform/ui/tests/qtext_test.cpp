/*
 * Tests the conversions between the library's STRING, which carries a charset tag, and QString.
 * Text in any tagged charset becomes the same QString. A QString becomes Windows-1252 when all its
 * characters fit there and UTF-8 otherwise, and it comes back unchanged.
 */
#include "platform/ui/qtext.h"

#include "core/charset.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::ui;

TEST(QText, LibraryTextBecomesQStringByItsTag) {
    struct Case {
        STRING text;
        const char16_t* expected;
    };
    // The same German text in the ANSI, UTF-8 and OEM charsets all give one QString, so the
    // conversion goes by the tag, not by guessing from the bytes.
    const std::vector<Case> cases = {
        {STRING(), u""},
        {STRING("Kasse"), u"Kasse"},
        {STRING("Grüße 5 €"_ansi), u"Grüße 5 €"},
        {encodeUTF8(STRING("Grüße"_ansi)), u"Grüße"},
        {convertCharset(STRING("Grüße"_ansi), CHARSET_OEM), u"Grüße"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toQString(c.text), QString::fromUtf16(c.expected)) << c.text.c_str();
}

TEST(QText, QStringBecomesWindows1252WhenItFitsElseUtf8) {
    struct Case {
        const char16_t* text;
        const char* bytes;
        int charset;
    };
    // An Omega has no place in Windows-1252, so the whole text, ü included, falls back to UTF-8
    // bytes.
    const std::vector<Case> cases = {
        {u"Grüße €", "Grüße €"_ansi, CHARSET_WINDOWS_1252},
        {u"Ωmega ü", "\xCE\xA9mega \xC3\xBC", CHARSET_UTF8},
    };
    for (const Case& c : cases) {
        const STRING text = fromQString(QString::fromUtf16(c.text));
        EXPECT_STREQ(text.c_str(), c.bytes);
        EXPECT_EQ(text.getCharSet(), c.charset);
        EXPECT_EQ(toQString(text), QString::fromUtf16(c.text));
    }
}
