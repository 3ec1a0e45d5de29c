/*
 * Checks RowWindow, which keeps a run of rows from a RowSource around the current row and asks the
 * source for pages to step, seek, count, locate and place posted or deleted rows. FakeSource
 * answers every page request from a std::set of integer keys. It counts requests, rows returned
 * and the size of the last skipping read, so tests can bound how much the window reads. FakeFilter
 * can hide keys that its modulus does not divide. Window attaches a RowWindow to a FakeSource in
 * its constructor; tests edit source.keys directly and then call refresh or a placement method.
 */
#include "platform/db/rowwindow.h"

#include "platform/db/rowsource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using namespace vesk;
using namespace vesk::db;

namespace {

Row rowOf(int key) {
    Row r;
    r.values = {Value(key)};
    return r;
}

int keyOf(const Row* row) {
    // A missing row reads as -1, which the expectations use where no row is left.
    return row ? static_cast<int>(row->values.at(0).integer()) : -1;
}

// Rows of one integer key column in ascending order, held in memory; it counts
// how it is read.
class FakeSource : public RowSource {
public:
    // The keys go into a set, so they are sorted and duplicates collapse.
    explicit FakeSource(std::vector<int> keys, bool sequential = false)
        : keys(keys.begin(), keys.end()), oneAfterAnother(sequential) {
        columnList.push_back({"KEY", ftInteger, 0});
    }

    std::set<int> keys;
    // reads counts every request, counts and matching included; rowsRead totals the rows handed
    // back.
    int reads = 0;
    int rowsRead = 0;
    // The last skipping read: how many rows it left out.
    int64_t lastSkip = -1;

    bool sequential() const override { return oneAfterAnother; }
    std::vector<Row> first(int n) override { return from(keys.begin(), n); }
    // after starts strictly past the row's key, while atOrAfter starts at it or the next key, so a
    // seek between two keys lands on the next one.
    std::vector<Row> after(const Row& row, int n) override { return from(keys.upper_bound(key(row)), n); }
    std::vector<Row> atOrAfter(const Row& row, int n) override { return from(keys.lower_bound(key(row)), n); }
    // Up to n rows ending just below the row's key, in ascending order.
    std::vector<Row> before(const Row& row, int n) override { return upTo(keys.lower_bound(key(row)), n); }
    std::vector<Row> last(int n) override { return upTo(keys.end(), n); }
    // Starts after the row going forward, or before it going backward, or at an end when the row
    // is null. It then passes over skip keys and reads n rows. Going forward from key 5 over keys
    // 0 to 9 with skip 3, it starts at 6, passes 6, 7 and 8, and returns from 9.
    std::vector<Row> skipping(const Row* row, bool backwards, int64_t skip, int n) override {
        lastSkip = skip;
        if (backwards) {
            auto end = row ? keys.lower_bound(key(*row)) : keys.end();
            // The walk stops at the set's ends, so a skip that is too long gives a short or empty
            // page.
            for (int64_t i = 0; i < skip && end != keys.begin(); ++i)
                --end;
            return upTo(end, n);
        }
        auto start = row ? keys.upper_bound(key(*row)) : keys.begin();
        for (int64_t i = 0; i < skip && start != keys.end(); ++i)
            ++start;
        return from(start, n);
    }
    int64_t count() override {
        ++reads;
        return static_cast<int64_t>(keys.size());
    }
    int64_t countBefore(const Row& row) override {
        ++reads;
        // The number of keys below the row's key, which is its position.
        return std::distance(keys.begin(), keys.lower_bound(key(row)));
    }
    std::optional<int> compareOrder(const Row& a, const Row& b) const override {
        return key(a) < key(b) ? -1 : key(b) < key(a) ? 1 : 0;
    }
    bool shows(const Row&) override { return true; }
    bool judgedBy(const std::vector<bool>&) const override { return false; }
    // Answers a locate on the single key column: that key as one row, or nothing. It also gives
    // nothing when n is not positive or afterRow is already at or past the wanted key.
    std::vector<Row> matching(const std::vector<int>&, const std::vector<Value>& values, int n,
                              const Row* afterRow) override {
        ++reads;
        const int wanted = static_cast<int>(values.at(0).integer());
        if (n <= 0 || !keys.count(wanted) || (afterRow && key(*afterRow) >= wanted)) return {};
        return {rowOf(wanted)};
    }
    bool sameRecord(const Row& a, const Row& b) const override { return key(a) == key(b); }
    bool canModify() const override { return true; }
    void insert(Row& row, const std::vector<bool>&) override { keys.insert(key(row)); }
    // Removing the old key before adding the new one moves a row whose key changed to its new
    // place in order.
    void update(const Row& old, Row& row, const std::vector<bool>&) override {
        keys.erase(key(old));
        keys.insert(key(row));
    }
    void remove(const Row& row) override { keys.erase(key(row)); }
    void setFilter(const SqlPredicate&) override {}

private:
    static int key(const Row& row) { return static_cast<int>(row.values[0].integer()); }

    // Up to n rows in ascending order from the iterator on; each call counts as one read.
    std::vector<Row> from(std::set<int>::iterator it, int n) {
        ++reads;
        std::vector<Row> rows;
        for (; it != keys.end() && static_cast<int>(rows.size()) < n; ++it)
            rows.push_back(rowOf(*it));
        rowsRead += static_cast<int>(rows.size());
        return rows;
    }

    std::vector<Row> upTo(std::set<int>::iterator end, int n) {
        ++reads;
        std::vector<Row> rows;
        // Walks back from end and inserts at the front, so the result stays ascending; upTo(end,
        // 3) over keys 0 to 9 gives 7, 8, 9.
        while (end != keys.begin() && static_cast<int>(rows.size()) < n)
            rows.insert(rows.begin(), rowOf(*--end));
        rowsRead += static_cast<int>(rows.size());
        return rows;
    }

    bool oneAfterAnother;
};

// Shows every row, or with a modulus only the keys it divides.
class FakeFilter : public RowFilter {
public:
    int modulus = 0;
    bool inCode() const override { return modulus > 0; }
    // With modulus 0 every row shows and inCode is false; with modulus 3 only 0, 3, 6 and so on
    // show.
    bool accept(Row& row) override { return modulus == 0 || row.values[0].integer() % modulus == 0; }
};

// n keys 0, step, 2 * step and so on; keysTo(1000, 10) gives 0 to 9990.
std::vector<int> keysTo(int n, int step = 1) {
    std::vector<int> keys;
    for (int i = 0; i < n; ++i)
        keys.push_back(i * step);
    return keys;
}

struct Window {
    explicit Window(std::vector<int> keys, bool sequential = false, bool unidirectional = false)
        : source(std::move(keys), sequential) {
        rows.attach(&source, unidirectional);
    }
    FakeSource source;
    FakeFilter filter;
    // Declared after source and filter, so both exist when the RowWindow is built and attached.
    RowWindow rows{filter};

    // Records the current row before each step, so the first and last rows are both included; an
    // empty window gives an empty list.
    std::vector<int> forwardFromFirst() {
        std::vector<int> seen;
        rows.toFirst();
        if (rows.empty()) return seen;
        do
            seen.push_back(keyOf(rows.current()));
        while (rows.stepForward());
        return seen;
    }

    std::vector<int> backwardFromLast() {
        std::vector<int> seen;
        rows.toLast();
        if (rows.empty()) return seen;
        do
            seen.push_back(keyOf(rows.current()));
        while (rows.stepBackward());
        return seen;
    }
};

std::vector<int> reversedKeys(std::vector<int> keys) {
    std::reverse(keys.begin(), keys.end());
    return keys;
}

} // namespace

TEST(RowWindow, StepsThroughEveryRowInGrowingReads) {
    for (int size : {0, 1, 2, 300, 10000}) {
        SCOPED_TRACE(size);
        Window w(keysTo(size));
        EXPECT_EQ(w.forwardFromFirst(), keysTo(size));
        // The window grows to its largest: far fewer reads than rows.
        EXPECT_LE(w.source.reads, 5 + size / 256);
        EXPECT_EQ(w.backwardFromLast(), reversedKeys(keysTo(size)));
        // After the backward pass the window sits on the first row at position 0, or at -1 when
        // empty.
        EXPECT_EQ(w.rows.position(), size == 0 ? -1 : 0);
    }
}

TEST(RowWindow, PositionsAreCountedFromTheFirstRowAfterASeek) {
    Window w(keysTo(1000, 10)); // 0, 10, ... 9990
    const struct {
        int seek, lands, position;
    } cases[] = {
        {0, 0, 0},          // the first row
        {500, 500, 50},     // a row of the source
        {505, 510, 51},     // between two rows: the next one
        {9990, 9990, 999},  // the last row
        {99999, 9990, 999}, // past the last: the last
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seek);
        // Positions count rows of 0, 10, ..., so 510 is at position 51, and a seek past 9990 stays
        // on 9990 at 999.
        w.rows.seek(rowOf(c.seek));
        EXPECT_EQ(keyOf(w.rows.current()), c.lands);
        EXPECT_EQ(w.rows.position(), c.position);
        ASSERT_TRUE(w.rows.stepBackward() || c.position == 0);
        ASSERT_TRUE(w.rows.stepForward() || c.position == 999);
        // Stepping back and forward returns to the same position, except on the first row, where
        // the step back fails and the step forward reaches position 1.
        EXPECT_EQ(w.rows.position(), c.position == 0 ? 1 : c.position);
    }
}

TEST(RowWindow, FarRowsAreReadInPagesWithoutMovingTheCurrentRow) {
    Window w(keysTo(10000));
    // The run holds only the rows around 5000; rowAt on far indices must not move the current row.
    w.rows.seek(rowOf(5000));
    // index, rows the read may skip at most (it starts at the nearest known row)
    const struct {
        int64_t index;
        int64_t maxSkip;
    } cases[] = {
        {9990, 10},              // from the last row, backwards
        {10, 0},                 // from the first row
        {7000, 2000},            // from the run's end row
        {4000, 1000}, {5100, 0}, // next to the run: it joins the run
        {9999, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        w.source.lastSkip = -1;
        EXPECT_EQ(keyOf(w.rows.rowAt(c.index)), c.index);
        // lastSkip bounds how far the read began from a row the window already knew; it stays -1
        // when no skipping read was needed.
        EXPECT_LE(w.source.lastSkip, c.maxSkip);
        EXPECT_EQ(keyOf(w.rows.current()), 5000);
    }
    // Rows of a page already read cost no read.
    const int reads = w.source.reads;
    for (int64_t index : {9990, 9991, 9999, 7000, 7001, 10, 11})
        EXPECT_EQ(keyOf(w.rows.rowAt(index)), index);
    EXPECT_EQ(w.source.reads, reads);
    EXPECT_EQ(w.rows.rowAt(10000), nullptr);
    EXPECT_EQ(w.rows.rowAt(-1), nullptr);
}

TEST(RowWindow, RefreshAfterDeletesStaysOnTheCurrentRowOrTheNextOne) {
    const struct {
        const char* what;
        std::vector<int> deleted;
        int current, expected;
        int64_t count;
        int last;
    } cases[] = {
        {"rows before the current one", {1, 2, 3}, 50, 50, 97, 99},
        {"the current row", {50}, 50, 51, 99, 99},
        {"the current row and the next ones", {50, 51, 52}, 50, 53, 97, 99},
        {"the last rows with the current one", {97, 98, 99}, 98, 96, 97, 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Window w(keysTo(100));
        w.rows.seek(rowOf(c.current));
        // The count and the first page are read before the deletes, so refresh must drop both.
        EXPECT_EQ(w.rows.count(), 100);
        EXPECT_EQ(keyOf(w.rows.rowAt(0)), 0);
        // Deleting 97, 98 and 99 while on 98 leaves no next row, so the window lands on 96 with a
        // count of 97.
        for (int key : c.deleted)
            w.source.keys.erase(key);
        w.rows.refresh();
        EXPECT_EQ(keyOf(w.rows.current()), c.expected);
        EXPECT_EQ(w.rows.count(), c.count);
        // The recomputed position must agree with rowAt.
        EXPECT_EQ(keyOf(w.rows.rowAt(w.rows.position())), c.expected);
        EXPECT_EQ(keyOf(w.rows.rowAt(c.count - 1)), c.last);
        EXPECT_EQ(w.rows.rowAt(c.count), nullptr);
    }
}

TEST(RowWindow, DeletingTheCurrentRowMovesToTheNextOneElseTheOneBefore) {
    // The current row is reached by stepping from the first (the run holds the
    // rows around it) or by a seek (it is alone in the run).
    const struct {
        int size, current;
        bool stepped;
        int expected;
    } cases[] = {
        {10, 4, true, 5}, {10, 9, true, 8},  {10, 4, false, 5},   {10, 9, false, 8},
        {1, 0, true, -1}, {1, 0, false, -1}, {1000, 0, false, 1}, {1000, 300, true, 301},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.current << " " << c.stepped);
        Window w(keysTo(c.size));
        if (c.stepped) {
            w.rows.toFirst();
            for (int i = 0; i < c.current; ++i)
                ASSERT_TRUE(w.rows.stepForward());
        } else {
            w.rows.seek(rowOf(c.current));
        }
        EXPECT_EQ(w.rows.count(), c.size);
        // A copy, because the row is handed to placeAfterDelete after the source has already lost
        // it.
        Row victim = *w.rows.current();
        w.source.remove(victim);
        w.rows.placeAfterDelete(victim);
        EXPECT_EQ(keyOf(w.rows.current()), c.expected);
        EXPECT_EQ(w.rows.count(), c.size - 1);
        EXPECT_EQ(w.rows.empty(), c.size == 1);
        if (!w.rows.empty()) {
            // Moving to the next row keeps the same index, and moving back lowers it by one;
            // deleting 9 of 10 leaves 8 at position 8.
            EXPECT_EQ(w.rows.position(), c.expected == c.current + 1 ? c.current : c.current - 1);
        }
    }
}

TEST(RowWindow, APostedRowTakesItsPlaceByKey) {
    Window w(keysTo(100, 2)); // even keys 0 .. 198
    w.rows.toFirst();
    EXPECT_EQ(w.rows.count(), 100);
    Row inserted = rowOf(7);
    w.source.insert(inserted, {true});
    // Key 7 among the even keys follows 0, 2, 4 and 6, so it is at position 4 and the count grows
    // to 101.
    EXPECT_TRUE(w.rows.placePosted(inserted, true, false, {true}));
    EXPECT_EQ(keyOf(w.rows.current()), 7);
    EXPECT_EQ(w.rows.position(), 4);
    EXPECT_EQ(w.rows.count(), 101);
    ASSERT_TRUE(w.rows.stepForward());
    EXPECT_EQ(keyOf(w.rows.current()), 8);

    Row old = *w.rows.current();
    Row moved = rowOf(151);
    // Key 8 becomes 151. The keys below 151 are the 76 even ones from 0 to 150, less 8, plus 7, so
    // 76 again. Row 5 is now 10: 0, 2, 4, 6, 7, 10.
    w.source.update(old, moved, {true});
    w.rows.placePosted(moved, false, false, {true});
    EXPECT_EQ(keyOf(w.rows.current()), 151);
    EXPECT_EQ(w.rows.position(), 76);
    EXPECT_EQ(w.rows.count(), 101);
    EXPECT_EQ(keyOf(w.rows.rowAt(5)), 10);
}

// A data set open for days takes its rows one after another: the run keeps
// only those near the current row, and the rest are read again when wanted.
TEST(RowWindow, RowsPostedOneAfterAnotherAreNotAllKept) {
    constexpr int posted = 10000;
    Window w({});
    w.rows.toFirst();
    for (int key = 0; key < posted; ++key) {
        Row inserted = rowOf(key);
        w.source.insert(inserted, {true});
        w.rows.placePosted(inserted, true, true, {true});
        // Edited once more after its insert, as a sale is when it is completed.
        w.rows.placePosted(rowOf(key), false, false, {false});
    }
    EXPECT_EQ(keyOf(w.rows.current()), posted - 1);
    EXPECT_EQ(w.rows.position(), posted - 1);
    EXPECT_EQ(w.rows.count(), posted);
    const int readsBefore = w.source.reads;
    std::vector<int> backwards;
    do
        backwards.push_back(keyOf(w.rows.current()));
    while (w.rows.stepBackward());
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, keysTo(posted));
    EXPECT_EQ(w.rows.position(), 0);
    // Stepping back over all 10000 rows needs new reads, so the posted rows were not all held in
    // the run.
    EXPECT_GT(w.source.reads, readsBefore);
}

TEST(RowWindow, TheFirstRowPostedToAnEmptySourceIsCounted) {
    Window w({});
    w.rows.toFirst();
    EXPECT_EQ(w.rows.count(), 0);
    Row inserted = rowOf(3);
    w.source.insert(inserted, {true});
    // The first row posted to an empty source makes the count 1 and is found at index 0.
    w.rows.placePosted(inserted, true, false, {true});
    EXPECT_EQ(keyOf(w.rows.current()), 3);
    EXPECT_EQ(w.rows.count(), 1);
    EXPECT_EQ(keyOf(w.rows.rowAt(0)), 3);
}

TEST(RowWindow, AFilterInCodeHidesRowsFromEveryRead) {
    Window w(keysTo(2000));
    // Modulus 3 shows the 667 keys 0, 3, ..., 1998. Row 500 is 1500, and a seek to 1000 lands on
    // 1002 at position 334.
    w.filter.modulus = 3;
    std::vector<int> shown;
    for (int k = 0; k < 2000; k += 3)
        shown.push_back(k);
    EXPECT_EQ(w.forwardFromFirst(), shown);
    EXPECT_EQ(w.backwardFromLast(), reversedKeys(shown));
    EXPECT_EQ(w.rows.count(), static_cast<int64_t>(shown.size()));
    EXPECT_EQ(keyOf(w.rows.rowAt(500)), 1500);
    w.rows.seek(rowOf(1000));
    EXPECT_EQ(keyOf(w.rows.current()), 1002);
    EXPECT_EQ(w.rows.position(), 334);
    EXPECT_TRUE(w.rows.locate({0}, {Value(1203)}));
    EXPECT_EQ(keyOf(w.rows.current()), 1203);
    // 1204 is hidden by the filter, so locate fails and the current row stays on 1203.
    EXPECT_FALSE(w.rows.locate({0}, {Value(1204)}));
    EXPECT_EQ(keyOf(w.rows.current()), 1203);
    // Neither 4 nor 5 shows; with true the search gives 6, and with false it gives nothing.
    std::optional<Row> found = w.rows.firstShown({rowOf(4), rowOf(5)}, true);
    ASSERT_TRUE(found);
    EXPECT_EQ(keyOf(&*found), 6);
    EXPECT_FALSE(w.rows.firstShown({rowOf(4), rowOf(5)}, false));
}

TEST(RowWindow, ASequentialSourceIsReadFromItsFirstRow) {
    Window w(keysTo(1000), true);
    w.rows.toFirst();
    EXPECT_EQ(keyOf(w.rows.rowAt(999)), 999);
    EXPECT_EQ(w.rows.count(), 1000);
    // lastSkip staying -1 shows a sequential source is never read with a skip; its rows come from
    // reading onward.
    EXPECT_EQ(w.source.lastSkip, -1);
    EXPECT_TRUE(w.rows.locate({0}, {Value(640)}));
    EXPECT_EQ(w.rows.position(), 640);
    w.rows.refresh();
    // Refresh keeps the position on a sequential source.
    EXPECT_EQ(w.rows.position(), 640);
    EXPECT_EQ(w.backwardFromLast(), reversedKeys(keysTo(1000)));
}

TEST(RowWindow, AUnidirectionalWindowKeepsNoRowBeforeTheCurrentOne) {
    // Sequential and unidirectional: after 600 steps forward, rows before the current one are
    // gone, so rowAt(0) and rowAt(599) give null.
    Window w(keysTo(1000), true, true);
    w.rows.toFirst();
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(w.rows.stepForward());
    EXPECT_EQ(keyOf(w.rows.current()), 600);
    EXPECT_FALSE(w.rows.atFirstRow());
    EXPECT_EQ(keyOf(w.rows.rowAt(600)), 600);
    EXPECT_EQ(w.rows.rowAt(0), nullptr);
    EXPECT_EQ(w.rows.rowAt(599), nullptr);
}
