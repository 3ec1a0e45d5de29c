/*
 * Checks that an element's layout answers (isInline, isBlock, isVisible) come from its style
 * attribute, parsed once into a cached css::Styles. The tests also check that the cache outlives
 * later changes to the attribute, that clone carries the cache and copyTo carries the attribute,
 * and that HTML generation breaks lines by those answers. Elements are built through the local
 * styled helper.
 */
#include "css/styles.h"
#include "xml/element.h"
#include "xml/markup.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vesk;
using namespace vesk::xml;
using css::Member;

namespace {

// A null style sets no style attribute at all, which the cases tell apart from an empty one.
std::unique_ptr<Any> styled(const char* tag, const char* style) {
    auto node = std::make_unique<Any>(tag);
    if (style) node->setStringAttribute("style", style);
    return node;
}

} // namespace

TEST(StyleCache, LayoutAnswersFollowDisplay) {
    struct Case {
        const char* style; // null: no style attribute
        bool isInline;
        bool isBlock;
        bool isVisible;
    };
    // The property name matches without regard to case and spaces around the colon are skipped,
    // but the value matches only as written: "display:Inline" and "display:NONE" fall back to the
    // default visible block. display:none hides the element yet still counts as block.
    const std::vector<Case> cases = {
        {nullptr, false, true, true},          {"", false, true, true},
        {"color:red", false, true, true},      {"display:none", false, true, false},
        {"display:inline", true, false, true}, {"display : inline", true, false, true},
        {"DISPLAY:inline", true, false, true}, {"display:Inline", false, true, true},
        {"display:NONE", false, true, true},   {"display:block", false, true, true},
    };
    for (const Case& c : cases) {
        auto node = styled("p", c.style);
        const char* label = c.style ? c.style : "(no style)";
        EXPECT_EQ(node->isInline(), c.isInline) << label;
        EXPECT_EQ(node->isBlock(), c.isBlock) << label;
        EXPECT_EQ(node->isVisible(), c.isVisible) << label;
    }
}

TEST(StyleCache, IsBuiltOnce) {
    Any node("p");
    node.setStringAttribute("style", "display:inline; margin:1px 2px");
    EXPECT_EQ(node.getStyleText(), "display:inline; margin:1px 2px");
    const css::Styles& styles = node.getStyles();
    EXPECT_EQ(styles[Member::marginRight], "2px");
    // The styles were built by the getStyles call above, so a new attribute leaves the same object
    // and its inline, visible answers.
    node.setStringAttribute("style", "display:none");
    EXPECT_EQ(&node.getStyles(), &styles);
    EXPECT_TRUE(node.isInline());
    EXPECT_TRUE(node.isVisible());
}

TEST(StyleCache, CloneCopiesTheCache) {
    auto source = styled("p", "display:inline; margin:1px !important");
    // Builds the cache before the attribute changes, so the copy shows that clone carries the
    // cache, including importance and shorthand flags, rather than the attribute.
    source->getStyles();
    source->setStringAttribute("style", "display:none");
    std::unique_ptr<Element> copy = source->clone();
    const css::Styles& styles = static_cast<Any&>(*copy).getStyles();
    EXPECT_TRUE(copy->isInline());
    EXPECT_EQ(styles[Member::margin], "1px");
    EXPECT_TRUE(styles[Member::margin].isImportant);
    EXPECT_TRUE(styles[Member::marginTop].fromShorthand);

    // Without a cache of its own the source leaves the target to read its attribute.
    auto plain = styled("p", "display:none");
    auto target = styled("p", "display:inline");
    EXPECT_TRUE(target->isInline());
    plain->copyTo(*target);
    EXPECT_FALSE(target->isInline());
    EXPECT_FALSE(target->isVisible());
}

// Two inline neighbours share a line in HTML; a block neighbour gets one of its own.
TEST(StyleCache, InlineElementsShareALine) {
    Any root("div");
    std::unique_ptr<Element> child = styled("b", "display:inline");
    root.addObject(child);
    child = styled("i", "display:inline");
    root.addObject(child);
    child = styled("p", nullptr);
    root.addObject(child);
    EXPECT_EQ(root.generate(HTML_ENTITY_MODE),
              "<div><b style=\"display:inline\" /><i style=\"display:inline\" />\n<p /></div>");
}
