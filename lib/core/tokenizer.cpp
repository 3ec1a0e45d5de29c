/*
 * Implements the string splitters. T_STRING walks its own text with a saved position and delimiter
 * set, cutting at any delimiter character and returning each piece as a new T_STRING; assigning
 * new text resets the walk. splitWords and splitCommandLine refill an array of words. splitInPlace
 * cuts a writable buffer with NULs and records where each field starts, while urlEncode and
 * findInStringList work on C strings.
 */
#include "core/tokenizer.h"

#include <cstring>

namespace vesk {

T_STRING& T_STRING::operator=(const STRING& text) {
    STRING::operator=(text);
    // Clearing the position ends any walk over the old text, which the position pointed into.
    position = nullptr;
    delimiterSet = nullptr;
    return *this;
}

T_STRING& T_STRING::operator=(const char* text) {
    assign(text);
    position = nullptr;
    delimiterSet = nullptr;
    return *this;
}

T_STRING T_STRING::getFirstToken(const char* delimiters, bool keepBlanks) {
    // The delimiters are kept for the later getNextToken calls. Empty text leaves no position, so
    // no token is pending.
    delimiterSet = delimiters;
    if (isEmpty()) {
        position = nullptr;
        return T_STRING();
    }
    return tokenFrom(c_str(), keepBlanks);
}

T_STRING T_STRING::getNextToken(bool keepBlanks) {
    if (!hasNextToken()) {
        position = nullptr;
        return T_STRING();
    }
    // position rests on the delimiter that ended the last token, so the next token starts one past
    // it.
    return tokenFrom(position + 1, keepBlanks);
}

T_STRING T_STRING::tokenFrom(const char* start, bool keepBlanks) {
    const char* end = std::strpbrk(start, delimiterSet);
    // With no delimiter left, position goes to the terminating NUL, so the last token runs to the
    // end of the text.
    position = end ? end : start + std::strlen(start);
    T_STRING token;
    token.assign(start, static_cast<int>(position - start));
    if (!keepBlanks) token.stripBlanks();
    return token;
}

namespace {

// The open pairs of splitWords; a blank inside any of them belongs to the word.
class WordGuard {
public:
    explicit WordGuard(unsigned flags) : flags(flags) {}

    void see(char c) {
        // Quotes and bracket depths are tracked independently, so a bracket inside quotes still
        // changes its depth.
        if (c == '"' && (flags & (splitDoubleQuotes | splitSecondQuotes))) quoted = !quoted;
        if (flags & splitBraces) count(c, '{', '}', braces);
        if (flags & splitBrackets) count(c, '[', ']', brackets);
        if (flags & splitParentheses) count(c, '(', ')', parentheses);
    }
    // Depths have no lower bound: a stray closing bracket protects like an opening one.
    bool protects() const { return quoted || braces != 0 || brackets != 0 || parentheses != 0; }

private:
    static void count(char c, char open, char close, int& depth) {
        if (c == open) ++depth;
        if (c == close) --depth;
    }

    unsigned flags;
    bool quoted = false;
    int braces = 0;
    int brackets = 0;
    int parentheses = 0;
};

void appendWord(ArrayOfStrings& words, const char* start, const char* end) {
    // Empty words, from runs of blanks or from a blank at either end of the text, are dropped.
    if (start == end) return;
    STRING word;
    word.assign(start, static_cast<int>(end - start));
    words.append(word);
}

bool isCommandLineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\xA0';
}

} // namespace

void splitWords(ArrayOfStrings& words, const char* text, unsigned flags) {
    words.clear();
    if (!text) return;
    WordGuard guard(flags);
    const char* start = text;
    const char* p = text;
    for (; *p; ++p) {
        // Only a blank separates words. A protected blank goes to see instead, which ignores it,
        // so the blank stays in the word.
        if (*p == ' ' && !guard.protects()) {
            appendWord(words, start, p);
            start = p + 1;
        } else {
            guard.see(*p);
        }
    }
    appendWord(words, start, p);
}

void splitCommandLine(ArrayOfStrings& words, const char* text) {
    words.clear();
    if (!text) return;
    STRING word;
    bool quoted = false;
    for (const char* p = text; *p; ++p) {
        if (*p == '"') {
            // The quote character itself is never added, so it both groups and vanishes.
            quoted = !quoted;
        } else if (!quoted && isCommandLineSpace(*p)) {
            if (!word.isEmpty()) words.append(word);
            word = STRING();
        } else {
            word += *p;
        }
    }
    if (!word.isEmpty()) words.append(word);
}

STRING urlEncode(const char* text) {
    static const char hexDigits[] = "0123456789ABCDEF";
    STRING result;
    if (!text) return result;
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Example: "+" is 0x2B, so c >> 4 gives 2 and c & 0x0F gives 11, and it is written as %2B.
        if (c <= 0x20 || c == '%' || c == '+' || c >= 0x80) {
            result += '%';
            result += hexDigits[c >> 4];
            result += hexDigits[c & 0x0F];
        } else {
            result += *p;
        }
    }
    return result;
}

int splitInPlace(char* buffer, char** fields, int maxFields) {
    if (!buffer || !*buffer || maxFields <= 0) return 0;
    int found = 0;
    fields[found++] = buffer;
    // Stops at a newline, so the newline and everything after it stay in the last field.
    // Separators past maxFields are still overwritten with NUL but are not recorded.
    for (char* p = buffer; *p && *p != '\n'; ++p) {
        if (*p != ' ' && *p != ',' && *p != ';') continue;
        *p = '\0';
        if (found < maxFields) fields[found++] = p + 1;
    }
    return found;
}

int findInStringList(const char* name, const char* list) {
    if (!name || !*name || !list) return -1;
    int index = 0;
    // Each step jumps past an entry and its NUL, and an empty entry ends the list.
    for (const char* entry = list; *entry; entry += std::strlen(entry) + 1, ++index)
        if (std::strcmp(entry, name) == 0) return index;
    return -1;
}

} // namespace vesk
