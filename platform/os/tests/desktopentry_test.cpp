/*
 * Tests Exec-line quoting and the .desktop file writer. desktopExecLine is compared with exact
 * expected lines, and writeDesktopEntry with the whole text it writes into a temporary folder.
 */
#include "platform/os/desktopentry.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

using namespace vesk;

using DesktopEntry = TempFolder;

// Plain words stay bare. A space, "$", a quote or a backslash brings double quotes, with a
// backslash before each '"', '\' and '$'. A '%' is doubled without quoting, and an empty argument
// becomes "".
TEST(DesktopExec, WordsAreQuotedOnlyWhereNeeded) {
    const struct {
        const char* program;
        std::vector<STRING> arguments;
        const char* exec;
    } cases[] = {
        {"/opt/a/kasse", {}, "/opt/a/kasse"},
        {"/opt/Mein Verein/kasse", {"UPGRADE"}, "\"/opt/Mein Verein/kasse\" UPGRADE"},
        {"/opt/a/tool", {"50%", "$HOME", "a\"b\\c", ""}, "/opt/a/tool 50%% \"\\$HOME\" \"a\\\"b\\\\c\" \"\""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(os::desktopExecLine(c.program, c.arguments).c_str(), c.exec) << c.exec;
}

// An empty working folder, icon or categories leaves out its key, and a Path with a space is
// written unquoted. Writing into a missing folder returns false instead of raising.
TEST_F(DesktopEntry, FileHoldsTheEntryWithEscapedValues) {
    os::DesktopEntry entry{"Kasse", "/opt/Ver ein/kasse", {}, "/opt/Ver ein/", "", ""};
    ASSERT_TRUE(os::writeDesktopEntry(path("Kasse.desktop").c_str(), entry));
    EXPECT_EQ(*read("Kasse.desktop"), "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Kasse\n"
                                      "Exec=\"/opt/Ver ein/kasse\"\nPath=/opt/Ver ein/\nTerminal=false\n");
    // The Exec line's own backslashes are escaped once more as a value.
    entry.arguments = {"a\\b"};
    ASSERT_TRUE(os::writeDesktopEntry(path("Kasse.desktop").c_str(), entry));
    // The single backslash of a\b becomes two in the Exec line and four in the file.
    EXPECT_NE(read("Kasse.desktop")->find("Exec=\"/opt/Ver ein/kasse\" \"a\\\\\\\\b\"\n"), std::string::npos);
    EXPECT_FALSE(os::writeDesktopEntry(path("missing/Kasse.desktop").c_str(), entry));

    // Icon and categories file the entry in the desktop's menus.
    entry = {"Kasse", "/opt/a/kasse", {}, "", "/opt/a/icons/kasse.svg", "Office;Finance;"};
    ASSERT_TRUE(os::writeDesktopEntry(path("Kasse.desktop").c_str(), entry));
    EXPECT_EQ(*read("Kasse.desktop"),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Kasse\nExec=/opt/a/kasse\n"
              "Icon=/opt/a/icons/kasse.svg\nCategories=Office;Finance;\nTerminal=false\n");
}
