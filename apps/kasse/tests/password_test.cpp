/*
 * Tests password hashing and matching. Hashes are argon2id strings, freshly salted on every call.
 * passwordMatches accepts either such a hash or a value stored in the clear.
 */
#include "apps/kasse/Password.h"

#include "core/charset.h"

#include <gtest/gtest.h>

using namespace vesk;

TEST(Password, TheHashIsSaltedAndKeepsNothingOfThePassword) {
    const STRING first = hashPassword("Geheim-1");
    const STRING second = hashPassword("Geheim-1");
    EXPECT_TRUE(isPasswordHash(first));
    EXPECT_TRUE(first.beginsWith("$argon2id$"));
    // Hashing the same password twice gives different strings, because each hash gets its own
    // salt; both must still match the password below.
    EXPECT_STRNE(first.c_str(), second.c_str());
    EXPECT_EQ(std::string(first.c_str()).find("Geheim"), std::string::npos);
    EXPECT_TRUE(passwordMatches("Geheim-1", first));
    EXPECT_TRUE(passwordMatches("Geheim-1", second));
}

// Against a hash, the password matches whether given in the till's charset or as its UTF-8
// encoding, but case and a trailing space count. Against a value that is not a hash, only the
// exact same text matches, so an empty candidate matches an empty stored value.
TEST(Password, MatchesAgainstHashesAndClearValues) {
    const STRING hashed = hashPassword("Kätzchen"_ansi);
    const struct {
        STRING candidate;
        STRING stored;
        bool matches;
    } cases[] = {
        {"Kätzchen"_ansi, hashed, true},
        {encodeUTF8("Kätzchen"_ansi), hashed, true},
        {"kätzchen"_ansi, hashed, false},
        {"Kätzchen "_ansi, hashed, false},
        {"", hashed, false},
        {"alt", "alt", true},
        {"alt", "Alt", false},
        {"al", "alt", false},
        {"", "", true},
        {"x", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(passwordMatches(c.candidate, c.stored), c.matches)
            << c.candidate.c_str() << " / " << c.stored.c_str();
    EXPECT_FALSE(isPasswordHash("alt"));
    EXPECT_FALSE(isPasswordHash(""));
}
