/*
 * Checks the EAN helpers: the article and member codes they build, EAN-8 and EAN-13 validity, the
 * check digit, the module strings and the drawn bars. The helpers in the anonymous namespace
 * rebuild the expected modules from the standard's tables, apart from the code under test. An
 * invalid code must give empty modules, and the drawing test uses that to tell when nothing may be
 * painted.
 */
#include "apps/kasse/Ean.h"

#include "platform/ui/tests/guitest.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>

using namespace vesk;

namespace {

// The standard's L patterns; R is L inverted, G is R reversed.
const char* const lPatterns[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                   "0110001", "0101111", "0111011", "0110111", "0001011"};
// Patterns of digits 2 to 7 of an EAN-13 for each first digit.
const char* const parities[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                  "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};

// Any set but 'L' or 'R' gives G. For '1', L is 0011001, R flips each module to 1100110, and G
// reverses R to 0110011.
std::string pattern(char set, char digit) {
    std::string modules = lPatterns[digit - '0'];
    if (set == 'L') return modules;
    for (char& module : modules)
        module = module == '0' ? '1' : '0';
    return set == 'R' ? modules : std::string(modules.rbegin(), modules.rend());
}

// Guard 101, then digits 2 to 7 in the L/G mix that the first digit selects (the first digit has
// no bars of its own), centre 01010, digits 8 to 13 in R, and guard 101: 3 + 42 + 5 + 42 + 3 = 95.
std::string expectedEAN13(const std::string& code) {
    std::string modules = "101";
    for (int i = 1; i <= 6; ++i)
        modules += pattern(parities[code[0] - '0'][i - 1], code[static_cast<size_t>(i)]);
    modules += "01010";
    for (int i = 7; i <= 12; ++i)
        modules += pattern('R', code[static_cast<size_t>(i)]);
    return modules + "101";
}

// Callers pass twelve digits and then require the completed code to be a valid EAN-13.
STRING completed13(std::string digits) {
    STRING code(digits.c_str());
    completeEAN13(code);
    return code;
}

} // namespace

TEST(Ean, CodesOfArticlesAndAccounts) {
    // articleEAN13 gives 2666, the number in eight digits and a check digit, so 123456789 makes 14
    // characters and is valid as neither kind; 2666000000014 differs from the first row only by a
    // wrong check digit.
    const struct {
        STRING code;
        const char* expected;
        bool ean8;
        bool ean13;
    } cases[] = {
        {articleEAN13(1), "2666000000013", false, true},
        {articleEAN13(123), "2666000001232", false, true},
        {articleEAN13(12345678), "2666123456780", false, true},
        {articleEAN13(123456789), "26661234567899", false, false},
        {memberEAN8(42), "20000424", true, false},
        {memberEAN8(123456), "21234569", true, false},
        {memberEAN8(1234567), "212345678", false, false},
        {"2666000000014", "2666000000014", false, false},
        {"4006381333931", "4006381333931", false, true},
        {"96385074", "96385074", true, false},
        {"96385075", "96385075", false, false},
        {"2666a00000013", "2666a00000013", false, false},
        {"", "", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.code.c_str(), c.expected);
        EXPECT_EQ(isValidEAN8(c.code), c.ean8) << c.expected;
        EXPECT_EQ(isValidEAN13(c.code), c.ean13) << c.expected;
        EXPECT_EQ(ean8Modules(c.code).empty(), !c.ean8) << c.expected;
        EXPECT_EQ(ean13Modules(c.code).empty(), !c.ean13) << c.expected;
    }
    // Weights 3, 1, 3, … from the right: for 9638507 that is 21 + 0 + 15 + 8 + 9 + 6 + 27 = 86,
    // and 10 − 6 gives 4.
    EXPECT_EQ(eanCheckDigit("400638133393"), '1');
    EXPECT_EQ(eanCheckDigit("9638507"), '4');
    // Padded to seven digits; only the leading 2 counts, weighted 3, which gives 6 and check digit
    // 4.
    STRING padded("2");
    completeEAN8(padded);
    EXPECT_STREQ(padded.c_str(), "20000004");
}

TEST(Ean, ModulesFollowTheStandardTables) {
    for (char first = '0'; first <= '9'; ++first) {
        const STRING code = completed13(std::string(1, first) + "12345678901");
        ASSERT_TRUE(isValidEAN13(code));
        const std::string modules = ean13Modules(code);
        ASSERT_EQ(modules.size(), 95u);
        EXPECT_EQ(modules, expectedEAN13(code.c_str())) << code.c_str();
    }
    // EAN-8 has no parity mix: 3 + 28 + 5 + 28 + 3 = 67 modules.
    std::string expected = "101";
    for (char digit : std::string("9638"))
        expected += pattern('L', digit);
    expected += "01010";
    for (char digit : std::string("5074"))
        expected += pattern('R', digit);
    expected += "101";
    EXPECT_EQ(ean8Modules("96385074"), expected);
    EXPECT_EQ(expected.size(), 67u);
}

// Above the digits each module is one column of bars, dark for '1'; an
// invalid code leaves the picture as it was; the painter is given back unchanged.
TEST(Ean, DrawsTheModulesAndNothingForAnInvalidCode) {
    // A QFont and a QPainter on an image need the application object.
    testApplication();
    struct Case {
        STRING code;
        bool thirteen;
    };
    for (const Case& c : {Case{"4006381333931", true}, Case{"96385074", false}, Case{"4006381333932", true},
                          Case{"9638507", false}}) {
        QImage picture(400, 120, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QPainter canvas(&picture);
        const QFont font("Liberation Sans", 10);
        canvas.setFont(font);
        canvas.setPen(Qt::red);
        const int cx = canvas.fontMetrics().horizontalAdvance('W');
        if (c.thirteen)
            drawEAN13(canvas, c.code, 10, 5, 390, 100);
        else
            drawEAN8(canvas, c.code, 10, 5, 390, 100);
        EXPECT_EQ(canvas.pen().color(), QColor(Qt::red));
        EXPECT_EQ(canvas.font(), font);
        canvas.end();
        const std::string modules = c.thirteen ? ean13Modules(c.code) : ean8Modules(c.code);
        if (modules.empty()) {
            QImage untouched(400, 120, QImage::Format_RGB32);
            untouched.fill(Qt::green);
            EXPECT_EQ(picture, untouched) << c.code.c_str();
            continue;
        }
        const int left = c.thirteen ? 10 + cx : 10;
        // The expected module width is whole pixels: with a 'W' of 8 pixels an EAN-13 gets (390 −
        // 8) / 95 = 4 and an EAN-8 gets 390 / 67 = 5.
        const int m = c.thirteen ? (390 - cx) / 95 : 390 / 67;
        for (size_t i = 0; i < modules.size(); ++i) {
            const QColor seen = picture.pixelColor(left + static_cast<int>(i) * m + m / 2, 10);
            EXPECT_EQ(seen, modules[i] == '1' ? QColor(Qt::black) : QColor(Qt::white))
                << c.code.c_str() << " " << i;
        }
        // Just past the last module the row stays green, so no bar or space is drawn beyond the
        // code.
        EXPECT_EQ(picture.pixelColor(left + static_cast<int>(modules.size()) * m + 1, 10), QColor(Qt::green));
    }
}
