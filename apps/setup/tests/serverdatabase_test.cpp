/*
 * Checks that quotedDatabaseName wraps a name in double quotes and doubles each quote inside it,
 * and that it throws SetupError for an empty name or a 64-character name.
 */
#include "apps/setup/Serverdatabase.h"

#include "apps/setup/Setupdescription.h"

#include <gtest/gtest.h>

#include <string>

TEST(ServerDatabaseName, IsQuotedWholeAndRefusedWhereTheServerWouldCutIt) {
    // 63 characters is the longest name accepted; one more is refused.
    const std::string longest(63, 'a');
    const struct {
        std::string name;
        std::string quoted; // empty: refused
    } cases[] = {
        {"clubtill", "\"clubtill\""},
        {"ClubTill", "\"ClubTill\""},
        {"x\"; DROP DATABASE y; --", "\"x\"\"; DROP DATABASE y; --\""},
        {longest, "\"" + longest + "\""},
        {longest + "a", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        if (c.quoted.empty())
            EXPECT_THROW(quotedDatabaseName(c.name.c_str()), SetupError) << c.name;
        else
            EXPECT_EQ(quotedDatabaseName(c.name.c_str()), c.quoted) << c.name;
    }
}
