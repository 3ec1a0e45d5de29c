#include "css/reader.h"

#include <cstring>

namespace vesk::css {

namespace {

// The "C" classes: bytes of 0x80 and above are neither letters nor white space.
bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool endsLine(char c) {
    return c == 0 || c == '\r' || c == '\n';
}
bool endsValue(char c) {
    return endsLine(c) || c == '!' || c == ';' || c == '}';
}
bool isPunctuationToken(char c) {
    return std::strchr(",.#<>{}[]():+@'=", c) != nullptr;
}

STRING readWord(std::istream& in, STRING word) {
    for (;;) {
        char c = readChar(in);
        if (!isLetterOrDigit(c) && c != '-' && c != '_') {
            if (!endsLine(c)) in.unget();
            return word;
        }
        word += c;
    }
}

// Everything to the end of the line, unless the run so far opens or closes a comment.
STRING readRun(std::istream& in, STRING run) {
    for (;;) {
        char c = readChar(in);
        if (endsLine(c)) return run;
        run += c;
        if (run.strlen() == 2 && (run == "/*" || run == "*/" || run == "//")) return run;
    }
}

STRING readTokenText(std::istream& in) {
    char c = skipBlanks(in);
    if (c == 0) return STRING();
    STRING token(c, 1);
    if (isPunctuationToken(c)) return token;
    if (isLetterOrDigit(c)) return readWord(in, token);
    return readRun(in, token);
}

// One value, trimmed, and the character that ended it (the first one, when that is all of it).
STRING readValueText(std::istream& in, char& end) {
    char c = skipBlanks(in);
    end = c;
    if (c == 0) return STRING();
    STRING text(c, 1);
    if (isLetterOrDigit(c) || c == '#')
        while (!endsValue(end = readChar(in)))
            text += end;
    return text.stripBlanks();
}

} // namespace

char readChar(std::istream& in) {
    std::istream::int_type c = in.get();
    return c == std::istream::traits_type::eof() ? 0 : static_cast<char>(c);
}

char skipBlanks(std::istream& in) {
    char c;
    do
        c = readChar(in);
    while (c != 0 && isBlank(c));
    return c;
}

void skipComment(std::istream& in) {
    char previous = 0;
    for (char c; (c = readChar(in)) != 0; previous = c)
        if (previous == '*' && c == '/') return;
}

STRING readToken(std::istream& in, bool lowerCase) {
    STRING token = readTokenText(in);
    while (token == "/*") {
        skipComment(in);
        token = readTokenText(in);
    }
    if (lowerCase) token.toLower();
    return token;
}

// The words after a "!" only decide the flag; a chain of further "!" is read and dropped.
Value readValue(std::istream& in) {
    char end;
    Value value(readValueText(in, end));
    if (end == '!') {
        value.isImportant = readValueText(in, end).compareCI("important") == 0;
        while (end == '!')
            readValueText(in, end);
    }
    return value;
}

} // namespace vesk::css
