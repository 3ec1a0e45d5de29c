#pragma once
// Style rules of a document: selectors and the styles they give. A document
// carries a list of them; nothing fills it yet.

#include "core/arrays.h"
#include "core/stringarrays.h"
#include "css/styles.h"

namespace vesk::css {

// One simple selector of a chain and how it joins the one before it.
struct SelectorPart {
    int combinator = 0;
    STRING element;
    STRING id;
    STRING className;
    ArrayOfStrings attributes;
    ArrayOfStrings pseudoClasses;
};

struct Selector {
    int specificity = 0;
    Array<SelectorPart> parts;
};

struct Rule {
    CI_STRING text;
    Array<Selector> selectors;
    Styles styles;
};

class Rules : public Array<Rule> {};

} // namespace vesk::css
