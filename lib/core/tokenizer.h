#pragma once
// Small text tools: a STRING that splits itself into tokens, word and
// command-line splitters, cookie-value encoding, and two routines on C text.

#include "core/stringarrays.h"
#include "core/strings.h"

namespace vesk {

// A STRING with a read position. The delimiter set is kept as a pointer, so it
// must outlive the tokenizing, and the text must not change while it runs.
class T_STRING : public STRING {
public:
    T_STRING() = default;
    T_STRING(const STRING& text) : STRING(text) {}
    T_STRING(const char* text) : STRING(text) {}

    T_STRING& operator=(const STRING& text);
    T_STRING& operator=(const char* text);

    // Tokens are trimmed of white space at both ends unless keepBlanks is set.
    T_STRING getFirstToken(const char* delimiters, bool keepBlanks = false);
    T_STRING getNextToken(bool keepBlanks = false);
    bool hasNextToken() const { return position && *position; }

private:
    T_STRING tokenFrom(const char* start, bool keepBlanks);

    // The delimiter that ended the last token, or the terminating NUL; null when not tokenizing.
    const char* position = nullptr;
    const char* delimiterSet = nullptr;
};

// Flags of splitWords: what protects the blanks inside it.
enum SplitWordsFlag : unsigned {
    splitDoubleQuotes = 0x01,
    splitSecondQuotes = 0x02, // a double quote too; only counts without splitDoubleQuotes
    splitBraces = 0x04,
    splitBrackets = 0x08,
    splitParentheses = 0x10,
};

// Cuts text into words at blanks that no quote or bracket of the flags protects.
// Quotes and brackets stay in the words.
void splitWords(ArrayOfStrings& words, const char* text, unsigned flags);

// Cuts a command line at white space outside double quotes; the quotes are dropped.
void splitCommandLine(ArrayOfStrings& words, const char* text);

// Percent-encodes control bytes, blank, '%', '+' and every byte of 0x80 or above.
STRING urlEncode(const char* text);

// Cuts buffer in place at ' ', ',' and ';' up to the end or a line feed; returns the field count.
int splitInPlace(char* buffer, char** fields, int maxFields);

// Index of name in a list of NUL-terminated entries ended by an empty one, or -1.
int findInStringList(const char* name, const char* list);

} // namespace vesk
