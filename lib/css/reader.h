#pragma once
// The steps of the declaration reader, on a stream of 8-bit characters. The end
// of the input reads as the character 0.

#include "core/strings.h"
#include "css/styles.h"

#include <istream>

namespace vesk::css {

char readChar(std::istream& in);
// The first character that is not white space (consumed), or 0 at the end.
char skipBlanks(std::istream& in);
// Drops everything up to and including the next "*/".
void skipComment(std::istream& in);
// A name, a single punctuation character, or a run of other characters to the
// end of the line; comments are skipped.
STRING readToken(std::istream& in, bool lowerCase);
// A value up to "!", ";", "}" or the end of the line, trimmed; a trailing
// "!important" sets its flag. A value that does not begin with a letter, a
// digit or "#" is that one character.
Value readValue(std::istream& in);

} // namespace vesk::css
