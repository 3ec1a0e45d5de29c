#pragma once
// Ean: the EAN-8 and EAN-13 barcodes of the till's articles and member cards:
// check digit, validity, completion, and the bars with their digits drawn
// through a QPainter, so that the screen, a printer and a picture share one
// drawing. Codes are texts of digits.

#include "core/strings.h"

#include <string>

class QPainter;

// The standard EAN check digit of the digits: weights 3 and 1, the last digit weighing 3.
char eanCheckDigit(const vesk::STRING& digits);
// Exactly 8 (13) digits whose last is the check digit of the others.
bool isValidEAN8(const vesk::STRING& text);
bool isValidEAN13(const vesk::STRING& text);
// Pads the code with '0' to 7 (12) characters and appends its check digit; a
// longer code only gets its check digit, and is then no valid EAN.
void completeEAN8(vesk::STRING& code);
void completeEAN13(vesk::STRING& code);

// The modules of a valid code from its first guard to its last, '1' dark and
// '0' light (67 for EAN-8, 95 for EAN-13); empty for a code that is not valid.
std::string ean8Modules(const vesk::STRING& code);
std::string ean13Modules(const vesk::STRING& code);

// The bars with the digits below them, into the rectangle, in the painter's
// font; nothing at all for a code that is not valid. The painter is left as it was.
void drawEAN8(QPainter& canvas, const vesk::STRING& code, int left, int top, int width, int height);
void drawEAN13(QPainter& canvas, const vesk::STRING& code, int left, int top, int width, int height);

// The till's own codes: "2666" and the article id in 8 digits, "2" and the
// account id in 6 digits, each completed; an id too long for its code gives
// a code that is not valid.
vesk::STRING articleEAN13(int articleId);
vesk::STRING memberEAN8(int accountId);
