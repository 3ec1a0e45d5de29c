#pragma once
// The CSS style record of an element: 54 property values kept as text, filled
// from declarations ("name: value; ..."), shorthands expanded into their longhands.

#include "core/strings.h"

#include <array>
#include <iosfwd>

namespace vesk::css {

// One property value: its text and how it was declared.
class Value : public STRING {
public:
    Value() = default;
    Value(const STRING& text) : STRING(text) {}

    // The declaration ended in "!important".
    bool isImportant = false;
    // Written by the expansion of a shorthand.
    bool fromShorthand = false;
};

// The members of Styles, in record order.
enum class Member : unsigned char {
    background,
    backgroundColor,
    backgroundImage,
    display,
    cssFloat,
    position,
    left,
    right,
    top,
    bottom,
    width,
    height,
    margin,
    marginLeft,
    marginRight,
    marginTop,
    marginBottom,
    padding,
    paddingLeft,
    paddingRight,
    paddingTop,
    paddingBottom,
    border,
    borderColor,
    borderStyle,
    borderWidth,
    borderLeft,
    borderRight,
    borderTop,
    borderBottom,
    borderLeftColor,
    borderRightColor,
    borderTopColor,
    borderBottomColor,
    borderLeftStyle,
    borderRightStyle,
    borderTopStyle,
    borderBottomStyle,
    borderLeftWidth,
    borderRightWidth,
    borderTopWidth,
    borderBottomWidth,
    color,
    fontFamily,
    fontSize,
    fontWeight,
    fontStyle,
    textDecoration,
    letterSpacing,
    lineHeight,
    textAlign,
    textIndent,
    whiteSpace,
    listStyleType,
};

inline constexpr unsigned MEMBER_COUNT = 54;

// A row of the property table.
struct PropertyRow {
    const char* name; // lower case
    Member member;
    bool shorthand;
    bool inherited;
    const char* initialValue; // null where the table holds none
};

extern const std::array<PropertyRow, 55> propertyTable;

// The first row whose name equals name without regard to case; null when none.
const PropertyRow* findProperty(const STRING& name);

class Styles {
public:
    Value& operator[](Member member) { return values[static_cast<unsigned>(member)]; }
    const Value& operator[](Member member) const { return values[static_cast<unsigned>(member)]; }

    // Reads declarations up to the end of the input or a "}". Malformed CSS never
    // raises: unknown properties are skipped, declarations without ":" abandoned.
    void readStyles(std::istream& in, bool lowerCase);
    void readStyles(const STRING& text, bool lowerCase);

    // Writes the longhands of a shorthand member from its words; other members are left alone.
    void expandShorthand(Member member);

private:
    std::array<Value, MEMBER_COUNT> values;
};

} // namespace vesk::css
