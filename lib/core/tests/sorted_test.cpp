/*
 * Checks the sorted containers PairMap, Map and Set. operator[] inserts a missing key at its
 * sorted place with a zero value and returns the element in place. elementAt reads by position.
 * findInsertPos and findElement locate a key's place or its index. Iterating a map visits its
 * elements in key order.
 */
#include "core/errors.h"
#include "core/sorted.h"
#include "core/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vesk;

namespace {

// Collects each element's key in iteration order; the tests compare this with the sorted
// expectation.
template <typename M> std::vector<int> keysOf(const M& map) {
    std::vector<int> keys;
    for (const auto& element : map)
        keys.push_back(element.key);
    return keys;
}

} // namespace

TEST(PairMap, OperatorIndexInsertsMissingKeysInOrder) {
    struct Case {
        std::vector<int> asked;
        std::vector<int> keys;
    };
    // Duplicate keys collapse to one element, and any asking order ends up ascending, including
    // negative keys.
    const std::vector<Case> cases = {
        {{}, {}},
        {{5}, {5}},
        {{30, 10, 20}, {10, 20, 30}},
        {{3, 3, 1, 3, 1}, {1, 3}},
        {{-1, 0, -7, 2}, {-7, -1, 0, 2}},
        {{1, 2, 3, 4}, {1, 2, 3, 4}},
        {{4, 3, 2, 1}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        PairMap<int, int> map;
        for (int key : c.asked) {
            // operator[] returns the element itself, already holding the key that was asked for.
            KeyValuePair<int, int>& pair = map[key];
            EXPECT_EQ(pair.key, key);
        }
        EXPECT_EQ(keysOf(map), c.keys);
    }
}

TEST(PairMap, NewKeyInTheMiddleShiftsLargerKeysAndStartsAtZero) {
    PairMap<int, int> map;
    map[10].value = 100;
    map[30].value = 300;
    // The reference is used before any further insert, because inserting shifts elements and could
    // move it.
    KeyValuePair<int, int>& middle = map[20];
    EXPECT_EQ(middle.value, 0);
    middle.value = 200;
    EXPECT_EQ(map.elementAt(1).key, 20);
    EXPECT_EQ(map.elementAt(2).key, 30);
    EXPECT_EQ(map.elementAt(2).value, 300);

    // Asking for a present key inserts nothing, so the address and the size of 3 stay the same.
    KeyValuePair<int, int>* first = &map[20];
    EXPECT_EQ(&map[20], first) << "asking again returns the same pair";
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map[20].value, 200);
}

TEST(PairMap, PlainDataBooleanMap) {
    // With PODallocator, a new bool value also starts false.
    PairMap<int, bool, PODallocator> foreign;
    EXPECT_FALSE(foreign[7].value);
    foreign[7].value = true;
    // Forty even keys 0 to 78 plus 7 give 41 elements. Key 7 keeps its value through the shifts
    // and the growth.
    for (int id = 0; id < 40; ++id)
        foreign[id * 2];
    EXPECT_TRUE(foreign[7].value) << "the value survives shifting and growth";
    EXPECT_FALSE(foreign[6].value);
    EXPECT_EQ(foreign.size(), 41u);
}

TEST(SortedArray, FindInsertPosAndFindElement) {
    struct Case {
        int key;
        unsigned insertPos;
        int found;
    };
    // With keys 10, 20 and 30, findInsertPos gives the index of the first key not below the asked
    // one (15 gives 1, 35 gives 3). findElement gives the index of an equal key or -1.
    const std::vector<Case> cases = {
        {5, 0, -1}, {10, 0, 0}, {15, 1, -1}, {20, 1, 1}, {25, 2, -1}, {30, 2, 2}, {35, 3, -1},
    };
    PairMap<int, int> map;
    for (int key : {30, 10, 20})
        map[key];
    for (const Case& c : cases) {
        EXPECT_EQ(map.findInsertPos(c.key), c.insertPos) << "key " << c.key;
        EXPECT_EQ(map.findElement(c.key), c.found) << "key " << c.key;
    }

    // An empty map places any key at 0 and finds nothing.
    const PairMap<int, int> empty;
    EXPECT_EQ(empty.findInsertPos(1), 0u);
    EXPECT_EQ(empty.findElement(1), -1);
}

TEST(SortedArray, ManyKeysInScrambledOrder) {
    PairMap<int, int> map;
    // Since 37 and 200 share no factor, i*37 % 200 hits every key 0 to 199 once; for example i=1
    // stores key 37. Sorting then puts key k at index k, whose value times 37 leads back to k.
    for (int i = 0; i < 200; ++i)
        map[(i * 37) % 200].value = i;
    ASSERT_EQ(map.size(), 200u);
    for (int key = 0; key < 200; ++key) {
        ASSERT_EQ(map.findElement(key), key);
        EXPECT_EQ((map.elementAt(key).value * 37) % 200, key);
    }
    EXPECT_EQ(map.findElement(200), -1);
    EXPECT_EQ(map.findInsertPos(200), 200u);
}

// STRING keys order by byte value, so every upper-case name precedes every lower-case one, and "A"
// is not found for "a".
TEST(PairMap, TextKeysSortCaseSensitively) {
    PairMap<STRING, int> groups;
    for (const char* name : {"b", "PROGRAM", "a", "B", "Zeta"})
        groups[name].value += 1;
    groups["a"].value += 1;
    std::vector<std::string> names;
    for (const auto& element : groups)
        names.emplace_back(element.key.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"B", "PROGRAM", "Zeta", "a", "b"}));
    EXPECT_EQ(groups.findElement("A"), -1);
    // "a" was counted once in the loop and once more after it.
    EXPECT_EQ(groups[STRING("a")].value, 2);
}

TEST(Map, RecordCarryingItsOwnKey) {
    struct ArticleRecord {
        int key = 0;
        int keptId = 0;
        STRING code;
    };
    // Map stores the record itself and orders it by its own key member; operator[] sets that key
    // on a new record.
    Map<ArticleRecord> articles;
    articles[42].keptId = 7;
    articles[42].code = "4711";
    articles[3].keptId = 1;
    EXPECT_EQ(articles.size(), 2u);
    EXPECT_EQ(articles.elementAt(0).key, 3);
    EXPECT_EQ(articles.elementAt(1).keptId, 7);
    EXPECT_EQ(articles.elementAt(1).code, STRING("4711"));
}

TEST(Set, AddKeepsOneSharedElementPerValue) {
    Set<STRING> tags;
    // add returns the stored element, and an equal value returns that same element, so its text
    // pointer is unchanged.
    const STRING& first = tags.add(STRING("td"));
    const char* stored = first.c_str();
    tags.add(STRING("a"));
    tags.add(STRING("tr"));
    const STRING& again = tags.add(STRING("td"));
    EXPECT_EQ(again.c_str(), stored) << "an equal value yields the stored text";
    EXPECT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0], STRING("a"));
    EXPECT_EQ(tags[1], STRING("td"));
    EXPECT_EQ(tags[2], STRING("tr"));
    // Lookup is case-sensitive, so "TD" is absent.
    EXPECT_EQ(tags.findElement(STRING("TD")), -1);
}
