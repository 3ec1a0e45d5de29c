/*
 * Builds and draws EAN-8 and EAN-13 barcodes from a text of digits. A code first passes isValid,
 * which recomputes eanCheckDigit over all but its last digit. Only a valid code reaches
 * ean8Modules or ean13Modules, which join the guards and the seven-module digit patterns into a
 * string of '0' and '1'. The draw functions paint that string one rectangle per module, then blank
 * the lower part of the digit fields and write the digits there.
 */
#include "apps/kasse/Ean.h"

#include <QFontMetrics>
#include <QPainter>

#include <cstring>

using namespace vesk;

namespace {

// The L, G and R patterns of each digit, and the parity of the six digits
// after the first of an EAN-13 for each first digit ('U': L pattern, 'G': G pattern).
struct DigitPatterns {
    const char* l;
    const char* g;
    const char* r;
    const char* parity;
};

const DigitPatterns patterns[10] = {
    {"0001101", "0100111", "1110010", "UUUUUU"}, {"0011001", "0110011", "1100110", "UUGUGG"},
    {"0010011", "0011011", "1101100", "UUGGUG"}, {"0111101", "0100001", "1000010", "UUGGGU"},
    {"0100011", "0011101", "1011100", "UGUUGG"}, {"0110001", "0111001", "1001110", "UGGUUG"},
    {"0101111", "0000101", "1010000", "UGGGUU"}, {"0111011", "0010001", "1000100", "UGUGUG"},
    {"0110111", "0001001", "1001000", "UGUGGU"}, {"0001011", "0010111", "1110100", "UGGUGU"},
};

const char* const sideGuard = "101";
const char* const centreGuard = "01010";

const DigitPatterns& of(char digit) {
    return patterns[digit - '0'];
}

// The length is tested first, so that the check-digit comparison below reads inside the text.
bool isValid(const STRING& text, unsigned length) {
    if (text.strlen() != length) return false;
    for (const char* p = text.c_str(); *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return eanCheckDigit(STRING(std::string(text.c_str(), length - 1).c_str())) == text.c_str()[length - 1];
}

// For example, "123" with length 7 becomes "1230000", whose weighted sum 1*3+2+3*3 = 14 gives
// check digit 6 and so "12300006".
void complete(STRING& code, unsigned length) {
    while (code.strlen() < length)
        code += '0';
    code += eanCheckDigit(code);
}

// For example, prefix "2666", id 42 and 8 digits give "00000042", then "266600000042", and the
// completion appends the thirteenth digit.
STRING ownCode(const char* prefix, int id, unsigned digits, void (*completion)(STRING&)) {
    std::string number = std::to_string(id);
    if (number.size() < digits) number.insert(0, digits - number.size(), '0');
    STRING code((prefix + number).c_str());
    completion(code);
    return code;
}

// Saves the painter's state and gives it back, whichever way the drawing ends.
class SavedState {
public:
    // The destructor restores the painter, so the pen set by the draw functions is undone even
    // when drawing throws.
    explicit SavedState(QPainter& canvas) : canvas(canvas) { canvas.save(); }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;
    ~SavedState() { canvas.restore(); }

private:
    QPainter& canvas;
};

void drawModules(QPainter& canvas, const std::string& modules, int left, int top, int moduleWidth,
                 int height) {
    for (size_t i = 0; i < modules.size(); ++i)
        canvas.fillRect(left + static_cast<int>(i) * moduleWidth, top, moduleWidth, height,
                        modules[i] == '1' ? Qt::black : Qt::white);
}

void whiteBox(QPainter& canvas, int left, int top, int right, int bottom) {
    canvas.fillRect(left, top, right - left, bottom - top, Qt::white);
}

// Digits first to last of the code, one every seven modules, their tops at y.
void drawDigits(QPainter& canvas, const STRING& code, int first, int last, int x, int y, int moduleWidth) {
    // Text is placed by its baseline, so the ascent turns the given top into the baseline; each
    // digit starts at the left edge of its seven-module field.
    const int ascent = canvas.fontMetrics().ascent();
    for (int i = first; i <= last; ++i)
        canvas.drawText(x + 7 * moduleWidth * (i - first), y + ascent, QString(QChar(code.c_str()[i])));
}

} // namespace

// Weights count from the right: the last digit weighs 3, the one before it 1, and so on. For
// "1234567": 1*3+2+3*3+4+5*3+6+7*3 = 60, and the outer % 10 turns 10-0 into '0'.
char eanCheckDigit(const STRING& digits) {
    const char* text = digits.c_str();
    const size_t count = std::strlen(text);
    int sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += (text[i] - '0') * ((count - i) % 2 == 1 ? 3 : 1);
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

bool isValidEAN8(const STRING& text) {
    return isValid(text, 8);
}

bool isValidEAN13(const STRING& text) {
    return isValid(text, 13);
}

void completeEAN8(STRING& code) {
    complete(code, 7);
}

void completeEAN13(STRING& code) {
    complete(code, 12);
}

std::string ean8Modules(const STRING& code) {
    if (!isValidEAN8(code)) return {};
    const char* digits = code.c_str();
    std::string modules = sideGuard;
    for (int i = 0; i < 4; ++i)
        modules += of(digits[i]).l;
    modules += centreGuard;
    for (int i = 4; i < 8; ++i)
        modules += of(digits[i]).r;
    return modules + sideGuard;
}

// The first digit gets no bars of its own: its parity only chooses L or G for digits two to seven.
// That gives 3 + 6*7 + 5 + 6*7 + 3 = 95 modules.
std::string ean13Modules(const STRING& code) {
    if (!isValidEAN13(code)) return {};
    const char* digits = code.c_str();
    const char* parity = of(digits[0]).parity;
    std::string modules = sideGuard;
    for (int i = 1; i < 7; ++i)
        modules += parity[i - 1] == 'U' ? of(digits[i]).l : of(digits[i]).g;
    modules += centreGuard;
    for (int i = 7; i < 13; ++i)
        modules += of(digits[i]).r;
    return modules + sideGuard;
}

void drawEAN8(QPainter& canvas, const STRING& code, int left, int top, int width, int height) {
    const std::string modules = ean8Modules(code);
    if (modules.empty()) return;
    SavedState saved(canvas);
    // Integer division: width 200 gives m = 2 and bars 134 pixels wide, leaving the rest of the
    // rectangle untouched; a width under 67 gives m = 0 and no bars.
    const int m = width / 67;
    drawModules(canvas, modules, left, top, m, height);
    canvas.setPen(Qt::black);
    const int h = canvas.fontMetrics().height();
    const int y = top + height - h;
    // The boxes span modules 3 to 31 and 36 to 64, the digit fields between the guards. They cut
    // one font height off those bars while the guards keep their full height.
    whiteBox(canvas, left + 3 * m, y, left + 31 * m, top + height);
    drawDigits(canvas, code, 0, 3, left + 3 * m, y, m);
    whiteBox(canvas, left + 36 * m, y, left + 64 * m, top + height);
    drawDigits(canvas, code, 4, 7, left + 36 * m, y, m);
}

void drawEAN13(QPainter& canvas, const STRING& code, int left, int top, int width, int height) {
    const std::string modules = ean13Modules(code);
    if (modules.empty()) return;
    SavedState saved(canvas);
    const QFontMetrics metrics = canvas.fontMetrics();
    const int cx = metrics.horizontalAdvance('W'), cy = metrics.height();
    // cx, the width of a 'W', is kept left of the bars for the first digit. For example, width 210
    // with cx 10 gives m = 2.
    const int m = (width - cx) / 95;
    drawModules(canvas, modules, left + cx, top, m, height);
    canvas.setPen(Qt::black);
    const int y = top + height - cy;
    whiteBox(canvas, left, top, left + cx, top + height);
    drawDigits(canvas, code, 0, 0, left, y, m);
    // x1 skips the side guard; x2 adds the six digits' 42 modules and the centre guard's 5.
    const int x1 = left + cx + 3 * m;
    whiteBox(canvas, x1, y, x1 + 42 * m, top + height);
    drawDigits(canvas, code, 1, 6, x1, y, m);
    const int x2 = x1 + 47 * m;
    whiteBox(canvas, x2, y, x2 + 42 * m, top + height);
    drawDigits(canvas, code, 7, 12, x2, y, m);
}

STRING articleEAN13(int articleId) {
    return ownCode("2666", articleId, 8, completeEAN13);
}

STRING memberEAN8(int accountId) {
    return ownCode("2", accountId, 6, completeEAN8);
}
