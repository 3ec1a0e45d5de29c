/*
 * Checks the SQL that KeysetSql builds for paging a table by its key columns. select covers first,
 * last and far reads, and keyParts gives the conditions for after, before, at or after, and equal
 * to a key; count, storedWithin and removeAll are checked as well. setRange and setFilter add
 * conditions that each of these statements then carries. NULL is handled per column: a nullable
 * column has its NULLs first and gets IS NULL tests, while a column marked not NULL never does.
 * Placeholders take the values in params in the order they appear.
 */
#include "platform/db/keysetsql.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::db;

namespace {

// The second and third members both get the name, or the name followed by COLLATE and the
// collation, which the statements use to compare and to order. The fourth adds DESC for the
// backward order, and the last marks the column as never NULL.
KeyColumn column(const std::string& name, bool notNull, const std::string& collation = "") {
    const std::string compare = collation.empty() ? name : name + " COLLATE " + collation;
    return {name, compare, compare, compare + " DESC", notNull};
}

// Sales by day (which may be NULL), then by their number.
KeysetSql salesByDay() {
    // DAY may be NULL and ID may not, so this one key exercises both ways of handling NULL.
    return KeysetSql("SALES", "DAY, ID, TOTAL", {column("DAY", false), column("ID", true)});
}

// The single key column is never NULL, so no IS NULL condition should appear.
KeysetSql salesById() {
    return KeysetSql("SALES", "DAY, ID, TOTAL", {column("ID", true)});
}

// Names compared in a fixed collation whose name the engine wants quoted.
KeysetSql peopleByName() {
    // The collation is passed with its quotes so that it lands in the SQL exactly as written.
    return KeysetSql("PEOPLE", "NAME, ID", {column("NAME", false, "\"C\""), column("ID", true)});
}

// A filter is made of its SQL, the value bound to its placeholder, and the column it reads.
SqlPredicate totalOver(int amount) {
    return {"TOTAL > ?", {Value(amount)}, {"TOTAL"}};
}

// select and count yield one statement while keyParts yields a list, so this lets every case
// return a vector.
std::vector<BoundSql> one(const BoundSql& statement) {
    return {statement};
}

// build is called inside the loop under SCOPED_TRACE, so a failure names the case it comes from.
struct Case {
    const char* what;
    std::function<std::vector<BoundSql>()> build;
    std::vector<BoundSql> expected;
};

} // namespace

TEST(KeysetSql, BuildsTheStatementsOfEachMove) {
    const KeysetSql byDay = salesByDay();
    const std::vector<Value> key = {Value(5), Value(7)};
    // For the key (5, 7), the leading DAY >= 5 gives the index one range to seek. The OR then
    // narrows it to DAY > 5, or DAY = 5 with ID > 7, and the four placeholders take 5, 5, 5 and 7
    // in that order.
    const std::string afterKey = "DAY >= ? AND (DAY > ? OR (DAY = ? AND ID > ?))";
    const Case cases[] = {
        {"first",
         [&] { return one(byDay.select({}, false, 1, 0)); },
         {{"SELECT DAY, ID, TOTAL FROM SALES ORDER BY DAY, ID LIMIT 1", {}}}},
        {"last",
         [&] { return one(byDay.select({}, true, 1, 0)); },
         {{"SELECT DAY, ID, TOTAL FROM SALES ORDER BY DAY DESC, ID DESC LIMIT 1", {}}}},
        {"next: one range the index seeks in",
         [&] { return byDay.keyParts(key, KeyCompare::after); },
         {{afterKey, {5, 5, 5, 7}}}},
        {"prior: the smaller keys, then the NULL days, which come first",
         [&] { return byDay.keyParts(key, KeyCompare::before); },
         {{"DAY <= ? AND (DAY < ? OR (DAY = ? AND ID < ?))", {5, 5, 5, 7}}, {"DAY IS NULL", {}}}},
        {"seek: the key itself and after",
         [&] { return byDay.keyParts(key, KeyCompare::atOrAfter); },
         {{"DAY >= ? AND (DAY > ? OR (DAY = ? AND (ID > ? OR ID = ?)))", {5, 5, 5, 7, 7}}}},
        {"seek by the leading column",
         [&] { return byDay.keyParts({Value(5)}, KeyCompare::atOrAfter); },
         {{"DAY >= ?", {5}}}},
        {"next after the leading column alone",
         [&] { return byDay.keyParts({Value(5)}, KeyCompare::after); },
         {{"DAY > ?", {5}}}},
        {"exact key",
         [&] { return byDay.keyParts(key, KeyCompare::equal); },
         {{"(DAY = ? AND ID = ?)", {5, 7}}}},
        {"next after a NULL day: the rest of the NULL days, then every day",
         [&] {
             // Value() is NULL. Because NULL days come first, moving on from one takes two parts:
             // the later NULL rows by ID, then every non-NULL day.
             return byDay.keyParts({Value(), Value(7)}, KeyCompare::after);
         },
         {{"(DAY IS NULL AND ID > ?)", {7}}, {"DAY IS NOT NULL", {}}}},
        {"prior to a NULL day: only NULL days",
         [&] {
             // Going back from a NULL day leaves only NULL days with a smaller ID, so there is no
             // second part.
             return byDay.keyParts({Value(), Value(7)}, KeyCompare::before);
         },
         {{"(DAY IS NULL AND ID < ?)", {7}}}},
        {"a column kept from NULL is never asked for NULL",
         [&] { return salesById().keyParts({Value(7)}, KeyCompare::before); },
         {{"ID < ?", {7}}}},
        {"far read: skips rows beyond an end row of the run",
         [&] { return one(byDay.select(byDay.beyond(key, true), true, 64, 100)); },
         {{"SELECT DAY, ID, TOTAL FROM SALES WHERE (DAY <= ? AND (DAY < ? OR (DAY = ? AND ID < ?)) OR DAY IS "
           "NULL) ORDER BY DAY DESC, ID DESC LIMIT 64 OFFSET 100",
           {5, 5, 5, 7}}}},
        {"count", [&] { return one(byDay.count({})); }, {{"SELECT count(*) FROM SALES", {}}}},
        {"count before a key",
         [&] { return one(byDay.count(byDay.keyParts(key, KeyCompare::before)[0])); },
         {{"SELECT count(*) FROM SALES WHERE DAY <= ? AND (DAY < ? OR (DAY = ? AND ID < ?))", {5, 5, 5, 7}}}},
        {"nothing to read", [&] { return one(byDay.select({}, false, 0, 0)); }, {BoundSql::none()}},
    };
    // The sizes are asserted before indexing, so a case that builds too few statements stops there
    // instead of reading past the expected ones.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BoundSql> built = c.build();
        ASSERT_EQ(built.size(), c.expected.size());
        for (size_t i = 0; i < built.size(); ++i) {
            EXPECT_EQ(built[i].sql, c.expected[i].sql);
            EXPECT_TRUE(built[i].params == c.expected[i].params);
        }
    }
}

// The range fixes the leading column to 3 and the filter asks for TOTAL over 100. Every statement
// puts these two conditions, with their values 3 and 100, before its own.
TEST(KeysetSql, EveryStatementKeepsToTheRangeAndTheFilter) {
    KeysetSql byDay = salesByDay();
    byDay.setRange({Value(3)});
    byDay.setFilter(totalOver(100));
    const std::string within = "(DAY = ? AND (TOTAL > ?))";
    const Case cases[] = {
        {"first",
         [&] { return one(byDay.select({}, false, 1, 0)); },
         {{"SELECT DAY, ID, TOTAL FROM SALES WHERE " + within + " ORDER BY DAY, ID LIMIT 1", {3, 100}}}},
        {"next",
         [&] {
             // Only the first part of keyParts is taken, since the after move from a non-NULL key
             // has one part. The range and the key condition are joined in one parenthesised AND.
             return one(
                 byDay.select(byDay.keyParts({Value(3), Value(7)}, KeyCompare::after)[0], false, 8, 0));
         },
         {{"SELECT DAY, ID, TOTAL FROM SALES WHERE (" + within +
               " AND DAY >= ? AND (DAY > ? OR (DAY = ? AND ID > ?))) ORDER BY DAY, ID LIMIT 8",
           {3, 100, 3, 3, 3, 7}}}},
        {"count",
         [&] { return one(byDay.count({})); },
         {{"SELECT count(*) FROM SALES WHERE " + within, {3, 100}}}},
        {"a stored row",
         [&] {
             // In storedWithin the given condition comes first and the range and filter follow, so
             // its parameter 7 comes before 3 and 100.
             return one(byDay.storedWithin({"ID = ?", {7}}));
         },
         {{"SELECT 1 FROM SALES WHERE ID = ? AND " + within, {7, 3, 100}}}},
        {"empty the range",
         [&] { return one(byDay.removeAll()); },
         {{"DELETE FROM SALES WHERE " + within, {3, 100}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BoundSql> built = c.build();
        ASSERT_EQ(built.size(), c.expected.size());
        // Each of these cases builds one statement, so only the first is compared.
        EXPECT_EQ(built[0].sql, c.expected[0].sql);
        EXPECT_TRUE(built[0].params == c.expected[0].params);
    }
}

// A NULL range on a column that is never NULL matches no row, so select and count give statements
// for which never() is true. On the nullable DAY, the same range becomes an IS NULL test.
TEST(KeysetSql, ARangeOfNullOnAColumnKeptFromNullReadsNothing) {
    KeysetSql byId = salesById();
    byId.setRange({Value()});
    EXPECT_TRUE(byId.select({}, false, 10, 0).never());
    EXPECT_TRUE(byId.count({}).never());
    KeysetSql byDay = salesByDay();
    byDay.setRange({Value()});
    EXPECT_EQ(byDay.count({}).sql, "SELECT count(*) FROM SALES WHERE DAY IS NULL");
}

// Comparisons and ordering carry the collation, but NULL tests use the bare name; equalTo with a
// NULL value gives such a test too.
TEST(KeysetSql, CollatedNamesAreComparedInTheirTermsAndTestedForNullByName) {
    const KeysetSql byName = peopleByName();
    const std::vector<BoundSql> prior = byName.keyParts({Value("Abc"), Value(2)}, KeyCompare::before);
    ASSERT_EQ(prior.size(), 2u);
    EXPECT_EQ(prior[0].sql,
              "NAME COLLATE \"C\" <= ? AND (NAME COLLATE \"C\" < ? OR (NAME COLLATE \"C\" = ? AND "
              "ID < ?))");
    EXPECT_EQ(prior[1].sql, "NAME IS NULL");
    EXPECT_EQ(byName.select({}, true, 1, 0).sql,
              "SELECT NAME, ID FROM PEOPLE ORDER BY NAME COLLATE \"C\" DESC, ID DESC LIMIT 1");
    EXPECT_EQ(KeysetSql::equalTo(column("NAME", false, "\"C\""), Value()).sql, "NAME IS NULL");
}
