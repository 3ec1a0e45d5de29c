/*
 * Defines HTML element classes whose rules come from a constant ElementModel: the tag, the inline
 * and simple-tag flags, whether text children are accepted, and NUL-separated lists of child tags
 * and attribute names. HtmlBase answers tag, child and attribute queries from its model, walking
 * each list entry by entry up to the empty entry. On output, getAttributes turns presentation
 * attributes into an added style attribute, and so do the bold, italic, underline and size fields
 * of HTML_TEXT. WithPCData turns text into PCData children, with a LINE_BREAK at each line feed
 * when asked.
 */
#include "html/elements.h"

#include "core/numbers.h"
#include "core/tokenizer.h"
#include "xml/markup.h"

#include <algorithm>
#include <string>

namespace vesk::html {

namespace {

// Lists of NUL-ended names; the terminating NUL of the literal ends the list.
#define VESK_INLINE_TAGS                                                                                     \
    "A\0ABBR\0ACRONYM\0APPLET\0B\0BASEFONT\0BDO\0BIG\0BLINK\0BR\0BUTTON\0CITE\0CODE\0DEL\0DFN\0EM\0"         \
    "FONT\0I\0IMG\0INS\0INPUT\0IFRAME\0KBD\0LABEL\0MAP\0OBJECT\0Q\0SAMP\0SCRIPT\0SELECT\0SMALL\0SPAN\0"      \
    "STRONG\0SUB\0SUP\0TEXTAREA\0TT\0U\0VAR\0"
// Appended to the end of each attribute list, so every element accepts these names.
#define VESK_COMMON_ATTRIBUTES                                                                               \
    "id\0title\0style\0class\0dir\0lang\0onclick\0ondblclick\0onmousedown\0onmouseup\0onmouseover\0"         \
    "onmousemove\0onmouseout\0onkeypress\0onkeydown\0onkeyup\0"

constexpr char inlineTags[] = VESK_INLINE_TAGS;
constexpr char blockTags[] = VESK_INLINE_TAGS
    "ADDRESS\0BLOCKQUOTE\0CENTER\0DEL\0DIR\0DIV\0DL\0FIELDSET\0FORM\0H1\0H2\0H3\0H4\0H5\0H6\0HR\0INS\0"
    "ISINDEX\0MENU\0NOFRAMES\0NOSCRIPT\0OL\0P\0PRE\0TABLE\0UL\0";
constexpr char htmlTags[] = "HEAD\0BODY\0FRAMESET\0";
constexpr char headTags[] = "BASE\0ISINDEX\0LINK\0META\0OBJECT\0SCRIPT\0STYLE\0TITLE\0";
constexpr char noTags[] = "";

constexpr char commonAttributes[] = VESK_COMMON_ATTRIBUTES;
constexpr char bodyAttributes[] =
    "alink\0background\0bgcolor\0link\0onload\0onunload\0text\0vlink\0" VESK_COMMON_ATTRIBUTES;
constexpr char lineBreakAttributes[] = "clear\0" VESK_COMMON_ATTRIBUTES;

#undef VESK_INLINE_TAGS
#undef VESK_COMMON_ATTRIBUTES

// tag, inline, simple tag, holds text, children, attributes
constexpr ElementModel htmlModel{"HTML", false, false, false, htmlTags, commonAttributes};
constexpr ElementModel headModel{"HEAD", false, false, false, headTags, commonAttributes};
constexpr ElementModel titleModel{"TITLE", false, false, true, noTags, commonAttributes};
constexpr ElementModel bodyModel{"BODY", false, false, true, blockTags, bodyAttributes};
constexpr ElementModel textModel{"SPAN", true, false, true, inlineTags, commonAttributes};
// BR is a simple tag, so isValidChild rejects every child. Besides the common attributes it
// accepts clear.
constexpr ElementModel lineBreakModel{"BR", true, true, false, noTags, lineBreakAttributes};

// Steps past the name and its NUL to the next entry; the empty entry after the last name ends a
// list.
const char* nextName(const char* name) {
    return name + std::char_traits<char>::length(name) + 1;
}

void appendNames(ArrayOfStrings& list, const char* names) {
    for (const char* name = names; *name; name = nextName(name))
        list.append(STRING(name));
}

// Presentation attributes and the style text each becomes, in writing order.
struct LegacyAttribute {
    const char* name;
    const char* style;
};
// The style rules are written in this order, so bgcolor and width give the background-color rule
// before the width rule.
constexpr LegacyAttribute legacyAttributes[] = {
    {"bgcolor", "background-color:"}, {"valign", " vertical-align:"},
    {"align", "  text-align:"},       {"width", "  width:"},
    {"height", "  height:"},
};

// Percent for each size after it is clamped to 0 through 7. Size 5 gives font-size:150%; and size
// 9 is clamped to 7, giving 300%.
constexpr int fontSizePercent[] = {0, 66, 90, 100, 112, 150, 200, 300};

// An empty style adds nothing, so elements without rules keep their attributes unchanged.
// Otherwise a blank and a style attribute formatted by xml::formatAttribute for mode are appended.
void appendStyle(STRING& attributes, const STRING& style, int mode) {
    if (style.isEmpty()) return;
    attributes += ' ';
    attributes += xml::formatAttribute("style", style, mode);
}

// Bytes cut from a text, keeping its character-set tag.
class TextPiece : public STRING {
public:
    // Copies the bytes, and keeps the charset of the source text only when it is CHARSET_OEM or
    // above.
    TextPiece(const std::string& bytes, int charset) {
        assign(bytes.c_str());
        if (charset >= CHARSET_OEM) buffer->charset = charset;
    }
};

void addChild(xml::Element& parent, std::unique_ptr<xml::Element> child) {
    parent.addObject(child);
}

} // namespace

// HtmlBase

STRING HtmlBase::getTag() const {
    return model.tag;
}
bool HtmlBase::isInline() const {
    return model.isInline;
}
bool HtmlBase::isBlock() const {
    return false;
}
bool HtmlBase::isSimpleTag() const {
    return model.isSimpleTag;
}

void HtmlBase::getValidAttributes(ArrayOfStrings& list) const {
    appendNames(list, model.attributes);
}

// An existing style attribute wins: the legacy attributes are then left as written and not
// converted. Otherwise each non-empty legacy attribute adds its rule ending in ";", and all the
// rules go out as one extra style attribute after the base attributes.
STRING HtmlBase::getAttributes(int mode) const {
    STRING attributes = XmlContainer::getAttributes(mode);
    if (!getAttribute("style").isEmpty()) return attributes;
    STRING style;
    for (const LegacyAttribute& legacy : legacyAttributes) {
        STRING value = getAttribute(legacy.name);
        if (!value.isEmpty()) style += legacy.style + value + ";";
    }
    appendStyle(attributes, style, mode);
    return attributes;
}

void HtmlBase::getValidChildren(ArrayOfStrings& list) const {
    appendNames(list, model.childTags);
}

// The checks run in order. A simple tag takes no child at all. An empty tag, which means text, is
// accepted only where the model holds text. Comments and tags with a prefix are always accepted.
// Any other tag is upper-cased and looked up in childTags.
bool HtmlBase::isValidChild(const xml::Element& child) const {
    if (model.isSimpleTag) return false;
    STRING tag = child.getTag();
    if (model.holdsText && tag.isEmpty()) return true;
    if (dynamic_cast<const xml::Comment*>(&child) || !xml::extractPrefix(tag).isEmpty()) return true;
    return findInStringList(tag.toUpper().c_str(), model.childTags) >= 0;
}

const char* HtmlBase::getChildTagList() const {
    return model.childTags;
}

bool HtmlBase::isValidAttribute(const STRING& name) const {
    // Namespace declarations pass for every element; other names are matched against the model's
    // list without regard to case.
    if (name == "xmlns" || name.beginsWith("xmlns:")) return true;
    for (const char* allowed = model.attributes; *allowed; allowed = nextName(allowed))
        if (name.compareCI(allowed) == 0) return true;
    return false;
}

// WithPCData

void WithPCData::addText(const STRING& text, bool splitLines) {
    // Without splitting, the whole text, line feeds included, becomes one PCData child.
    if (!splitLines) return addChild(*this, std::make_unique<xml::PCData>(text));
    std::string line;
    for (const char* p = text.c_str(); *p; ++p) {
        // CR is dropped and each LF ends a piece, so "a", CR, LF, "b", LF gives PCData a, a
        // LINE_BREAK, PCData b and a LINE_BREAK. An empty line still adds an empty PCData before
        // its break.
        if (*p == '\r') continue;
        if (*p != '\n') {
            line += *p;
            continue;
        }
        addChild(*this, std::make_unique<xml::PCData>(TextPiece(line, text.getCharSet())));
        addChild(*this, std::make_unique<LINE_BREAK>());
        line.clear();
    }
    // Only a non-empty last piece is added, so text that ends in a line feed ends with a
    // LINE_BREAK.
    if (!line.empty()) addChild(*this, std::make_unique<xml::PCData>(TextPiece(line, text.getCharSet())));
}

// The elements

HTML::HTML(const STRING& title) : HtmlBase(htmlModel) {
    // Without a title no HEAD is created; otherwise a HEAD holding one TITLE is added.
    if (title.isEmpty()) return;
    std::unique_ptr<xml::Element> head = std::make_unique<HEAD>();
    addChild(*head, std::make_unique<TITLE>(title));
    addChild(*this, std::move(head));
}

// Returns the first BODY child or appends a new one, so repeated calls return the same BODY.
BODY* HTML::getBody() {
    for (unsigned i = 0; i < getNumObjects(); ++i)
        if (auto* body = dynamic_cast<BODY*>(getElement(i))) return body;
    std::unique_ptr<xml::Element> body = std::make_unique<BODY>();
    return dynamic_cast<BODY*>(addObject(body));
}

std::unique_ptr<xml::Element> HTML::createObject() const {
    return std::make_unique<HTML>();
}

HEAD::HEAD() : HtmlBase(headModel) {}
std::unique_ptr<xml::Element> HEAD::createObject() const {
    return std::make_unique<HEAD>();
}

TITLE::TITLE() : WithPCData(titleModel) {}
TITLE::TITLE(const STRING& text) : WithPCData(titleModel) {
    addText(text, false);
}
std::unique_ptr<xml::Element> TITLE::createObject() const {
    return std::make_unique<TITLE>();
}

BODY::BODY() : WithPCData(bodyModel) {}
std::unique_ptr<xml::Element> BODY::createObject() const {
    return std::make_unique<BODY>();
}

HTML_TEXT::HTML_TEXT() : WithPCData(textModel) {}
HTML_TEXT::HTML_TEXT(const STRING& text) : WithPCData(textModel) {
    addText(text, true);
}

STRING HTML_TEXT::getTag() const {
    // The tag is SPAN only when there are HTML-mode attributes; otherwise it is empty.
    return getAttributes(xml::HTML_MODE).isEmpty() ? STRING() : STRING("SPAN");
}

// The formatting rules are appended as a style attribute after whatever HtmlBase::getAttributes
// returned.
STRING HTML_TEXT::getAttributes(int mode) const {
    STRING attributes = HtmlBase::getAttributes(mode);
    STRING style;
    if (italic) style += "font-style:italic;";
    if (underline) style += "text-decoration:underline;";
    if (bold) style += "font-weight:bold;";
    // Size 0 adds no rule; any other size is clamped to 0 through 7 before the table lookup.
    if (size != 0) style += "font-size:" + decimal(fontSizePercent[std::clamp(size, 0, 7)]) + "%;";
    appendStyle(attributes, style, mode);
    return attributes;
}

std::unique_ptr<xml::Element> HTML_TEXT::createObject() const {
    // The copy starts without text; only the formatting fields carry over.
    auto copy = std::make_unique<HTML_TEXT>();
    copy->bold = bold;
    copy->underline = underline;
    copy->italic = italic;
    copy->size = size;
    return copy;
}

LINE_BREAK::LINE_BREAK() : HtmlBase(lineBreakModel) {}
std::unique_ptr<xml::Element> LINE_BREAK::createObject() const {
    return std::make_unique<LINE_BREAK>();
}

} // namespace vesk::html
