#pragma once
// The rows a data set holds of its source: a run of consecutive rows in the
// source's order with the current row in it, read in growing windows next to
// its ends, and pages of rows that grids read by row number apart from the
// run. A keyset source is read by key next to the run's end rows; a
// sequential one from its first row on.

#include "platform/db/row.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vesk::db {

class RowSource;

// What a record filter in code makes of the rows a window reads.
class RowFilter {
public:
    virtual ~RowFilter() = default;
    // Whether the filter can leave rows out.
    virtual bool inCode() const = 0;
    virtual bool accept(Row& row) = 0;
};

class RowWindow {
public:
    explicit RowWindow(RowFilter& filter) : filter(filter) {}
    RowWindow(const RowWindow&) = delete;
    RowWindow& operator=(const RowWindow&) = delete;

    // A newly opened source (null: none), of which nothing is read yet. A
    // unidirectional window keeps no row before the current one.
    void attach(RowSource* source, bool unidirectional);
    // Forgets every row read: the next read starts again.
    void reset();

    bool empty() const { return run.empty(); }
    // The current row; null when there is none.
    Row* current();
    const Row* current() const;
    // Whether the current row is the first row (or there is none).
    bool atFirstRow() const { return runAtStart && cursor <= 0; }

    void toFirst();
    void toLast();
    // False at the end (the start): the current row stays.
    bool stepForward();
    bool stepBackward();
    // Moves to the row, or to the first shown row after it, else to the last.
    void seek(const Row& row);
    // The first of the rows a search found that the filter shows, reading on
    // after them when readOn; empty when there is none.
    std::optional<Row> firstShown(std::vector<Row> found, bool readOn);
    // Makes a row found by a search the current one, of unknown number.
    void showFound(Row row);
    // Moves to the first row whose columns equal the values; false when none.
    bool locate(const std::vector<int>& columns, const std::vector<Value>& values);
    // The same row without moving; it stays valid until the window next reads.
    const Row* find(const std::vector<int>& columns, const std::vector<Value>& values);

    // The number of rows shown.
    int64_t count();
    // The number of the current row from 0; -1 when there is none.
    int64_t position();
    // A row by its number without moving the current one; null beyond the end.
    Row* rowAt(int64_t index);

    // A posted row takes its place: in a keyset source by its key (assigned:
    // the columns the post wrote), in a sequential one at the current row or,
    // appending, at the end; it becomes the current row. Returns whether it
    // took a new place.
    bool placePosted(Row posted, bool inserting, bool appending, const std::vector<bool>& assigned);
    // The row after the deleted current one becomes current, else the one before.
    void placeAfterDelete(const Row& victim);
    // Rows were written apart from the run: the count and the pages are read again.
    void forgetCount();
    // Reads the rows again and stays on the current one (a sequential source: its number).
    void refresh();

private:
    struct Batch {
        std::vector<Row> rows;
        bool end = false;
    };

    Batch readBatch(const Row* from, int count, bool backwards);
    void installRun(Batch batch);
    int growWindow();
    void extendForward(int count);
    void extendBackward(int count);
    void dropPassedRows();
    void placeByKey(Row posted, bool inserting, const std::vector<bool>& assigned);
    void trimRun();
    std::optional<size_t> placeInRun(const Row& row) const;
    const Row* findMatch(const std::vector<int>& columns, const std::vector<Value>& values, int& runIndex);
    void forgetPositions();
    void forgetPages();
    void scanVisible(const std::function<bool(Row&)>& visit);
    int64_t absoluteStart();
    Row* pageRow(int64_t index);
    std::vector<Row> scanPage(int64_t& from);
    std::vector<Row> readPage(int64_t& from);

    RowFilter& filter;
    RowSource* rows = nullptr;
    bool oneWay = false;

    std::deque<Row> run;
    bool runAtStart = false;
    bool runAtEnd = false;
    int64_t runStart = -1; // absolute number of run[0], -1 while unknown
    int cursor = -1;       // index into run, -1 when empty
    int window = 1;
    int64_t countCache = -1;
    // Rows the grid read apart from the run, by the number of their first row.
    std::map<int64_t, std::vector<Row>> pages;
    // A sequential source's rows in the run by the text of their key columns.
    std::map<std::vector<int>, std::unordered_map<std::string, int>> lookupIndex;
    std::vector<Row> matchBuffer;
};

} // namespace vesk::db
