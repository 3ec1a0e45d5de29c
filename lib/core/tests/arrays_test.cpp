/*
 * Checks the growable arrays: how capacity is chosen for a request, how indexing past the count
 * extends a writable array while a const read raises IndexError, and how resize, insert, remove,
 * clear and copy behave. It also covers the byte-appending, string-search and fixed-size variants.
 * Each test builds its own arrays, so no state is shared between tests.
 */
#include "core/arrays.h"
#include "core/errors.h"
#include "core/stringarrays.h"

#include <gtest/gtest.h>

using namespace vesk;

TEST(ArrayGrowth, CapacityFollowsTheGrowthRule) {
    struct Case {
        size_t request;
        unsigned capacity;
    };
    // The expected capacities match the larger of two values: the request rounded up to a multiple
    // of 32, and the request plus an eighth. For example, 100 gives 128 (against 112), while 1000
    // gives 1125 (against 1024).
    const Case cases[] = {{1, 32}, {33, 64}, {65, 96}, {100, 128}, {256, 288}, {1000, 1125}, {10000, 11250}};
    for (const Case& c : cases) {
        PODarray<int> a;
        a.resize(c.request, false);
        EXPECT_EQ(a.capacity(), c.capacity) << "request " << c.request;
    }
}

TEST(ArrayGrowth, WritingPastTheEndExtendsTheArray) {
    Array<STRING> strings;
    // Writing index 10 sets the count to 11 and fills the slots below with empty strings; the char
    // array below fills them with zero bytes instead.
    strings[10] = "x";
    EXPECT_EQ(strings.size(), 11u);
    EXPECT_EQ(strings.capacity(), 32u);
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_TRUE(strings[i].isEmpty());

    PODarray<char> bytes;
    bytes[10] = 'x';
    EXPECT_EQ(bytes.size(), 11u);
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_EQ(bytes[i], 0);

    // Index 32 needs 33 slots, one more than the first block of 32, so the capacity moves to 64.
    bytes[32] = 'y';
    EXPECT_EQ(bytes.capacity(), 64u);
    bytes[3] = 'z';
    EXPECT_EQ(bytes.size(), 33u) << "writing below the count keeps the count";
}

TEST(ArrayGrowth, ResizeRules) {
    PODarray<int> a;
    a[40] = 1;
    ASSERT_EQ(a.capacity(), 64u);
    const int* block = a.data();
    // A non-exact resize whose rounded size equals the current capacity keeps the block, so the
    // data pointer must not move; the exact resize after it shrinks both capacity and count to the
    // request.
    a.resize(33, false);
    EXPECT_EQ(a.data(), block) << "33 rounds to 64: nothing changes";
    a.resize(5, true);
    EXPECT_EQ(a.capacity(), 5u);
    EXPECT_EQ(a.size(), 5u) << "an exact resize below the count cuts the array";
}

TEST(ArrayAccess, ConstReadBeyondCountRaises) {
    Array<STRING> a;
    a[0] = "a";
    const Array<STRING>& view = a;
    EXPECT_EQ(view[0], STRING("a"));
    EXPECT_THROW(view[1], IndexError);
    try {
        (void)view[5];
    } catch (const IndexError& e) {
        EXPECT_STREQ(e.what(), "Array Index Range Error");
    }
    // A write at the largest unsigned index cannot be met by growing, so even the non-const
    // operator raises.
    EXPECT_THROW(a[~0u], IndexError);
}

TEST(ArrayAccess, OverflowingRequestRaisesAllocError) {
    PODarray<double> a;
    // 2^40 doubles are 2^43 bytes; after the failed request the array is still empty and has no
    // block.
    EXPECT_THROW(a.resize(size_t(1) << 40, true), AllocError);
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_EQ(a.data(), nullptr);
}

TEST(ArrayEdit, InsertAndRemove) {
    Array<STRING> a;
    a.append("a");
    a.append("c");
    a.insertElement("b", 1);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[1], STRING("b"));
    EXPECT_EQ(a[2], STRING("c"));

    a.removeElementAt(0);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0], STRING("b"));
    // A removal at an index at or beyond the count is ignored.
    a.removeElementAt(7);
    EXPECT_EQ(a.size(), 2u);
}

TEST(ArrayEdit, RemovedLastSlotIsReusedAndReleased) {
    PODarray<int> a;
    a.append(1);
    a.append(2);
    a.removeElementAt(1);
    EXPECT_EQ(a.capacity(), 32u);
    a.append(3);
    EXPECT_EQ(a[1], 3);

    Array<STRING> strings;
    STRING shared("shared text");
    strings.append(shared);
    strings.removeElementAt(0);
    // The capacity survives the removal, so data() still reaches the vacated slot, and the string
    // there has been reset.
    EXPECT_EQ(strings.data()[0].c_str()[0], '\0') << "the freed slot no longer holds the text";
}

TEST(ArrayEdit, ClearAndCopy) {
    Array<STRING> a;
    a[2] = "z";
    Array<STRING> b = a;
    a.clear();
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.capacity(), 0u);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[2], STRING("z"));
}

TEST(ArrayOfData, AddElements) {
    ArrayOfData data;
    data.addElements("", 0);
    EXPECT_EQ(data.size(), 0u);
    EXPECT_EQ(data.data(), nullptr);
    data.addElements("abc", 3);
    data.addElements("de", 2);
    ASSERT_EQ(data.size(), 5u);
    EXPECT_EQ(std::string(data.data(), 5), "abcde");
}

TEST(ArrayOfStrings, FindElementFindsTheLastEqual) {
    ArrayOfStrings list;
    EXPECT_EQ(list.findElement("a"), -1);
    list.append("a");
    list.append("b");
    list.append("a");
    EXPECT_EQ(list.findElement("a"), 2);
    EXPECT_EQ(list.findElement("b"), 1);
    EXPECT_EQ(list.findElement("A"), -1);
}

TEST(FixedHeapArray, FixedSize) {
    FixedHeapArray<STRING> fixed(3);
    fixed[2] = "x";
    EXPECT_EQ(fixed.size(), 3u);
    EXPECT_THROW(fixed[3], IndexError);
}
