/*
 * Fills a Styles record from declaration text and expands shorthand properties into their
 * longhands. readStyles takes a name token, a ":" token and a value from the css reader, finds the
 * name in propertyTable, stores the value in that row's member and, for shorthand rows, calls
 * expandShorthand. Expansion cuts the stored value into words, writes each longhand from the word
 * that wordFor picks, and then expands those longhands in turn, so border reaches all twelve side
 * members. A later declaration always replaces an earlier one, whatever its !important flag.
 */
#include "css/styles.h"

#include "core/memstream.h"
#include "core/stringarrays.h"
#include "core/tokenizer.h"
#include "css/reader.h"

namespace vesk::css {

using enum Member;

// Rows are searched in order, so where a name appears twice, as padding-bottom does, only the
// first row (index 42) is ever found. The shorthand column decides whether readStyles calls
// expandShorthand; the PropertyTable test checks that it agrees with the expansions list.
const std::array<PropertyRow, 55> propertyTable = {{
    {"background", background, true, false, nullptr},
    {"background-color", backgroundColor, false, true, "transparent"},
    {"background-image", backgroundImage, false, false, "none"},
    {"border", border, true, false, nullptr},
    {"border-color", borderColor, true, false, nullptr},
    {"border-bottom", borderBottom, true, false, nullptr},
    {"border-bottom-color", borderBottomColor, false, false, nullptr},
    {"border-bottom-style", borderBottomStyle, false, false, "none"},
    {"border-bottom-width", borderBottomWidth, false, false, nullptr},
    {"border-left", borderLeft, true, false, nullptr},
    {"border-left-color", borderLeftColor, false, false, nullptr},
    {"border-left-style", borderLeftStyle, false, false, "none"},
    {"border-left-width", borderLeftWidth, false, false, nullptr},
    {"border-top", borderTop, true, false, nullptr},
    {"border-top-color", borderTopColor, false, false, nullptr},
    {"border-top-style", borderTopStyle, false, false, "none"},
    {"border-top-width", borderTopWidth, false, false, nullptr},
    {"border-right", borderRight, true, false, nullptr},
    {"border-right-color", borderRightColor, false, false, nullptr},
    {"border-right-style", borderRightStyle, false, false, "none"},
    {"border-right-width", borderRightWidth, false, false, nullptr},
    {"border-style", borderStyle, true, false, nullptr},
    {"border-width", borderWidth, true, false, nullptr},
    {"bottom", bottom, false, false, nullptr},
    {"color", color, false, true, nullptr},
    {"display", display, false, false, "inline"},
    {"float", cssFloat, false, false, "none"},
    {"font-family", fontFamily, false, true, nullptr},
    {"font-size", fontSize, false, true, nullptr},
    {"font-style", fontStyle, false, true, nullptr},
    {"font-weight", fontWeight, false, true, nullptr},
    {"height", height, false, false, nullptr},
    {"left", left, false, false, nullptr},
    {"letter-spacing", letterSpacing, false, true, nullptr},
    {"line-height", lineHeight, false, true, nullptr},
    {"list-style-type", listStyleType, false, true, nullptr},
    {"margin", margin, true, false, nullptr},
    {"margin-left", marginLeft, false, false, nullptr},
    {"margin-right", marginRight, false, false, nullptr},
    {"margin-top", marginTop, false, false, nullptr},
    {"margin-bottom", marginBottom, false, false, nullptr},
    {"padding", padding, true, false, nullptr},
    {"padding-bottom", paddingBottom, false, false, nullptr},
    {"padding-left", paddingLeft, false, false, nullptr},
    {"padding-right", paddingRight, false, false, nullptr},
    {"padding-top", paddingTop, false, false, nullptr},
    {"padding-bottom", paddingBottom, false, false, nullptr},
    {"position", position, false, false, "static"},
    {"right", right, false, false, nullptr},
    {"text-align", textAlign, false, true, "left"},
    {"text-decoration", textDecoration, false, false, nullptr},
    {"text-indent", textIndent, false, true, nullptr},
    {"top", top, false, false, nullptr},
    {"white-space", whiteSpace, false, false, "normal"},
    {"width", width, false, false, nullptr},
}};

namespace {

enum class Placement {
    sides,      // top, right, bottom, left by the number of words
    positional, // word k to longhand k
};

// count is how many slots of longhands are used; the loops stop at count, so background's two
// unused slots are never read.
struct Expansion {
    Member shorthand;
    Placement placement;
    unsigned count;
    std::array<Member, 4> longhands;
};

// A longhand that is itself a shorthand (border's width, style and colour) is expanded after it.
constexpr Expansion expansions[] = {
    {background, Placement::positional, 2, {backgroundColor, backgroundImage}},
    {margin, Placement::sides, 4, {marginTop, marginRight, marginBottom, marginLeft}},
    {padding, Placement::sides, 4, {paddingTop, paddingRight, paddingBottom, paddingLeft}},
    {borderColor,
     Placement::sides,
     4,
     {borderTopColor, borderRightColor, borderBottomColor, borderLeftColor}},
    {borderStyle,
     Placement::sides,
     4,
     {borderTopStyle, borderRightStyle, borderBottomStyle, borderLeftStyle}},
    {borderWidth,
     Placement::sides,
     4,
     {borderTopWidth, borderRightWidth, borderBottomWidth, borderLeftWidth}},
    {border, Placement::positional, 3, {borderWidth, borderStyle, borderColor}},
    {borderLeft, Placement::positional, 3, {borderLeftWidth, borderLeftStyle, borderLeftColor}},
    {borderRight, Placement::positional, 3, {borderRightWidth, borderRightStyle, borderRightColor}},
    {borderTop, Placement::positional, 3, {borderTopWidth, borderTopStyle, borderTopColor}},
    {borderBottom, Placement::positional, 3, {borderBottomWidth, borderBottomStyle, borderBottomColor}},
};

// Linear search that returns null for any member without an entry, which makes expandShorthand do
// nothing for longhands.
const Expansion* findExpansion(Member member) {
    for (const Expansion& expansion : expansions)
        if (expansion.shorthand == member) return &expansion;
    return nullptr;
}

// The word that each side takes, by the number of words; 0 and more than 3 take one each.
constexpr unsigned sideWords[4][4] = {{0, 1, 2, 3}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}};

// Positional expansions map longhand i to word i. Side expansions look up sideWords by word count,
// and 0 or 4 and more words use the identity row. For example, margin "1px 2px 3px" has 3 words
// and uses row {0,1,2,1}, so top gets 1px, right 2px, bottom 3px and left 2px. An index past the
// last word leaves that longhand empty in expandShorthand.
unsigned wordFor(const Expansion& expansion, unsigned longhand, unsigned wordCount) {
    if (expansion.placement == Placement::positional) return longhand;
    return sideWords[wordCount < 4 ? wordCount : 0][longhand];
}

} // namespace

// The comparison ignores case, so names match whether or not readStyles lower-cased them.
const PropertyRow* findProperty(const STRING& name) {
    for (const PropertyRow& row : propertyTable)
        if (name.compareCI(row.name) == 0) return &row;
    return nullptr;
}

// Each pass consumes one declaration. On "color red; font-size:10px" the name is "color" and the
// next token "red" is not ":", so the pass ends. The next name token is the run ";
// font-size:10px", which is also not followed by ":", and the empty name after it stops the loop
// with nothing stored.
void Styles::readStyles(std::istream& in, bool lowerCase) {
    for (;;) {
        STRING name = readToken(in, lowerCase);
        if (name.isEmpty() || name == "}") return;
        if (readToken(in, lowerCase) != ":") continue;
        // The value is read before the lookup, so the value of an unknown property is still
        // consumed and is not taken as the next name.
        Value value = readValue(in);
        const PropertyRow* row = findProperty(name);
        if (!row) continue;
        (*this)[row->member] = value;
        // Expansion runs after the store because it splits the text just written. Assigning a
        // whole Value also resets isImportant and fromShorthand to those of the new declaration.
        if (row->shorthand) expandShorthand(row->member);
    }
}

void Styles::readStyles(const STRING& text, bool lowerCase) {
    iSTRINGstream in(text);
    readStyles(in, lowerCase);
}

// Each listed longhand is replaced as a whole Value: its text becomes the chosen word or empty,
// isImportant is cleared and fromShorthand is set. The shorthand keeps its own text and flags.
// Quotes, brackets and parentheses protect blanks inside words, but braces do not. All longhands
// are written before any is expanded, so border writes borderWidth, borderStyle and borderColor,
// and then each of these spreads to its four sides.
void Styles::expandShorthand(Member member) {
    const Expansion* expansion = findExpansion(member);
    if (!expansion) return;
    ArrayOfStrings words;
    splitWords(words, (*this)[member].c_str(),
               splitDoubleQuotes | splitSecondQuotes | splitBrackets | splitParentheses);
    for (unsigned i = 0; i < expansion->count; ++i) {
        unsigned k = wordFor(*expansion, i, words.size());
        Value& longhand = (*this)[expansion->longhands[i]];
        longhand = Value(k < words.size() ? words[k] : STRING());
        longhand.fromShorthand = true;
    }
    for (unsigned i = 0; i < expansion->count; ++i)
        expandShorthand(expansion->longhands[i]);
}

} // namespace vesk::css
