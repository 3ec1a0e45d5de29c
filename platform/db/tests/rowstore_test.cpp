/*
 * Checks RowStore, which appends rows of Values and gives any row back by index as a vector. One
 * test stores nulls, integers at both 64-bit ends, floats with infinity, dates with and without
 * time, text in two character sets, long text and a blob. Each value must come back with the same
 * kind, the same value and the same character set. Other tests keep the order of 60000 rows, one
 * of them longer than a block, and make readAsFloat turn a column's integers to floating point.
 */
#include "platform/db/rowstore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::db;

namespace {

// The checks run in order, and whatever matches none of them counts as a blob.
std::string kindOf(const Value& v) {
    if (v.isNull()) return "null";
    if (v.isInteger()) return "integer";
    if (v.isFloat()) return "float";
    if (v.isDateOnly()) return "date";
    if (v.isDateTime()) return "datetime";
    if (v.isText()) return "text";
    return "blob";
}

} // namespace

TEST(RowStore, EveryKindOfValueReadsBackAsItWasKept) {
    STRING wide("\xC5\xBB"
                "ubr\xC3\xB3wka"); // beyond Windows-1252: kept as UTF-8
    std::vector<Value> values = {
        Value(),
        Value(int64_t(0)),
        Value(int64_t(-1)),
        Value(int64_t(63)),
        Value(int64_t(-64)),
        Value(int64_t(1) << 40),
        Value(std::numeric_limits<int64_t>::max()),
        Value(std::numeric_limits<int64_t>::min()),
        Value(-0.25),
        Value(std::numeric_limits<double>::infinity()),
        Value(DayCount{45641.75}),
        Value(DayCount{45641, true}),
        Value("Pils"),
        Value(STRING("Wei\xDF"
                     "bier")), // Windows-1252
        Value(textFromEngine(wide.c_str(), wide.strlen())),
        Value(STRING(std::string(300, 'x').c_str())),
        Value::blob(std::string("\0\x01\xFF", 3)),
    };
    RowStore store;
    // The second row holds the same values in reverse, so each value is also stored at another
    // column position.
    const std::vector<Value> reversed(values.rbegin(), values.rend());
    store.append(values);
    store.append(reversed);
    ASSERT_EQ(store.size(), 2);
    for (int64_t row : {0, 1}) {
        const std::vector<Value>& kept = row == 0 ? values : reversed;
        const std::vector<Value> back = store.values(row);
        ASSERT_EQ(back.size(), kept.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(kindOf(back[i]), kindOf(kept[i]));
            EXPECT_TRUE(back[i] == kept[i]);
            if (kept[i].isText()) {
                // Text is also compared by character set, beyond the == check.
                EXPECT_EQ(back[i].text().getCharSet(), kept[i].text().getCharSet());
            }
        }
    }
}

TEST(RowStore, RowsOverManyBlocksKeepTheirOrder) {
    RowStore store;
    // 3 << 20 is 3145728 characters.
    const std::string longText(3 << 20, 'y'); // longer than a block
    const int rows = 60000;
    for (int64_t i = 0; i < rows; ++i)
        store.append({Value(i), Value(i == rows / 2 ? STRING(longText.c_str()) : STRING("Pils"))});
    ASSERT_EQ(store.size(), rows);
    // The ends of the store and the rows around the long text at index 30000.
    for (int64_t i :
         {int64_t(0), int64_t(rows / 2 - 1), int64_t(rows / 2), int64_t(rows / 2 + 1), int64_t(rows - 1)}) {
        SCOPED_TRACE(i);
        const std::vector<Value> back = store.values(i);
        EXPECT_EQ(back[0].integer(), i);
        EXPECT_EQ(back[1].text().strlen(), i == rows / 2 ? longText.size() : 4u);
    }
}

TEST(RowStore, IntegersOfAFloatColumnReadAsFloatingPoint) {
    RowStore store;
    store.append({Value(int64_t(3)), Value(int64_t(3))});
    store.append({Value(2.5), Value()});
    // Only column 0 changes: row 0's 3 reads as 3.0, column 1 keeps its integer, and a null stays
    // null.
    store.readAsFloat(0);
    EXPECT_TRUE(store.values(0)[0].isFloat());
    EXPECT_EQ(store.values(0)[0].real(), 3.0);
    EXPECT_TRUE(store.values(0)[1].isInteger());
    EXPECT_EQ(store.values(1)[0].real(), 2.5);
    EXPECT_TRUE(store.values(1)[1].isNull());
    store.clear();
    EXPECT_EQ(store.size(), 0);
}
