/*
 * Keeps a run of consecutive source rows around the current one, with a cursor into it, and serves
 * moves, counts, numbered reads and searches from it. The RowSource is read only when the run runs
 * out. Every read goes through readBatch, which applies the record filter and reports whether the
 * source ran dry; runAtStart and runAtEnd record that, and runStart holds the run's row number
 * once known. Rows wanted by number outside the run go into pages, and a sequential source's
 * searches go into lookupIndex; both are cleared when rows in the run change.
 */
#include "platform/db/rowwindow.h"

#include "platform/db/rowsource.h"

#include <algorithm>

namespace vesk::db {

namespace {

// Rows per page read for rowAt outside the run; scanPage aligns pages to multiples of it.
constexpr int pageSize = 64;
// Cap for growWindow, whose windows go 1, 4, 16, 64 and then 256.
constexpr int maxWindow = 256;
// A keyset run longer than this loses rows from the end away from the cursor.
constexpr size_t maxRun = 8192;
// Rows asked of the source per read when scanning the whole filtered set or walking search
// results.
constexpr int scanWindow = 256;
// Rows this close to the run are read into it rather than into a page of their own.
constexpr int nearRows = 256;

} // namespace

// Switching sources drops every row, page and cached count of the previous one.
void RowWindow::attach(RowSource* source, bool unidirectional) {
    rows = source;
    oneWay = unidirectional;
    reset();
}

void RowWindow::reset() {
    run.clear();
    runAtStart = runAtEnd = false;
    cursor = -1;
    // Back to single-row reads, so the first steps after a reset stay small.
    window = 1;
    matchBuffer.clear();
    forgetCount();
}

Row* RowWindow::current() {
    return cursor >= 0 && cursor < static_cast<int>(run.size()) ? &run[static_cast<size_t>(cursor)] : nullptr;
}

const Row* RowWindow::current() const {
    return cursor >= 0 && cursor < static_cast<int>(run.size()) ? &run[static_cast<size_t>(cursor)] : nullptr;
}

// Up to count shown rows next to from (from the first or last row without
// one), in order; a record filter in code may need several reads.
RowWindow::Batch RowWindow::readBatch(const Row* from, int count, bool backwards) {
    Batch batch;
    Row anchor;
    bool anchored = from != nullptr;
    if (anchored) anchor = *from;
    // Without a filter in code one read is enough. With one, reads go on past the last row read,
    // kept or not, until count rows are kept or the source runs short.
    for (;;) {
        std::vector<Row> got = backwards ? (anchored ? rows->before(anchor, count) : rows->last(count))
                                         : (anchored ? rows->after(anchor, count) : rows->first(count));
        // A short read means the source has no more rows this way; batch.end reports it even when
        // some rows came back.
        bool short_ = static_cast<int>(got.size()) < count;
        // The next read anchors on the farthest row read, even a rejected one, so no row is read
        // twice.
        if (!got.empty()) anchor = backwards ? got.front() : got.back();
        anchored = true;
        std::vector<Row> kept;
        for (Row& r : got)
            if (filter.accept(r)) kept.push_back(std::move(r));
        // Each backward read is in source order and goes in front as a block, so the batch stays
        // in source order.
        batch.rows.insert(backwards ? batch.rows.begin() : batch.rows.end(),
                          std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
        if (short_) {
            batch.end = true;
            return batch;
        }
        if (static_cast<int>(batch.rows.size()) >= count || !filter.inCode()) return batch;
    }
}

void RowWindow::toFirst() {
    window = 1;
    // Only a two-way window on a sequential source whose run still starts at row 0 reuses the run.
    // Otherwise the run becomes the first shown row alone.
    if (rows->sequential() && runAtStart && !run.empty() && !oneWay) {
        cursor = 0;
        return;
    }
    Batch b = readBatch(nullptr, 1, false);
    run.assign(std::make_move_iterator(b.rows.begin()), std::make_move_iterator(b.rows.end()));
    runAtStart = true;
    runAtEnd = b.end;
    runStart = 0;
    cursor = run.empty() ? -1 : 0;
}

void RowWindow::installRun(Batch b) {
    // A row found away from the start has no known number (runStart -1) until absoluteStart works
    // it out.
    window = 1;
    run.assign(std::make_move_iterator(b.rows.begin()), std::make_move_iterator(b.rows.end()));
    runAtEnd = b.end;
    runAtStart = false;
    runStart = -1;
    cursor = run.empty() ? -1 : 0;
}

void RowWindow::toLast() {
    window = 1;
    // For a sequential source the run is read forward to the end in windows of maxWindow.
    if (rows->sequential()) {
        while (!runAtEnd)
            extendForward(maxWindow);
        cursor = static_cast<int>(run.size()) - 1;
        return;
    }
    if (runAtEnd && !run.empty()) {
        cursor = static_cast<int>(run.size()) - 1;
        return;
    }
    // Otherwise the run becomes the last shown row alone; it counts as touching the start only if
    // the backward read ran out.
    Batch b = readBatch(nullptr, 1, true);
    run.assign(std::make_move_iterator(b.rows.begin()), std::make_move_iterator(b.rows.end()));
    runAtEnd = true;
    runAtStart = b.end;
    runStart = runAtStart ? 0 : -1;
    // An empty data set leaves the cursor at -1.
    cursor = static_cast<int>(run.size()) - 1;
}

int RowWindow::growWindow() {
    window = std::min(window * 4, maxWindow);
    return window;
}

void RowWindow::extendForward(int count) {
    if (runAtEnd) return;
    Batch b = readBatch(run.empty() ? nullptr : &run.back(), count, false);
    for (Row& r : b.rows)
        run.push_back(std::move(r));
    runAtEnd = b.end;
    // Past maxRun rows a keyset run drops its oldest rows, but only when the cursor lies beyond
    // them, so the current row stays: 8200 rows with cursor 8000 drop 8, leaving cursor 7992.
    // Sequential runs are not trimmed because rowAt uses their indices as row numbers.
    if (run.size() > maxRun && !rows->sequential() && cursor > static_cast<int>(run.size() - maxRun)) {
        size_t drop = run.size() - maxRun;
        run.erase(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(drop));
        cursor -= static_cast<int>(drop);
        if (runStart >= 0) runStart += static_cast<int64_t>(drop);
        runAtStart = false;
    }
}

void RowWindow::extendBackward(int count) {
    if (runAtStart || run.empty()) return;
    Batch b = readBatch(&run.front(), count, true);
    for (auto it = b.rows.rbegin(); it != b.rows.rend(); ++it)
        run.push_front(std::move(*it));
    int added = static_cast<int>(b.rows.size());
    // The cursor and runStart shift by the rows added, so they still name the same rows.
    cursor += added;
    if (runStart >= 0) runStart -= added;
    runAtStart = b.end;
    if (runAtStart) runStart = 0;
    // Too long a run loses its far end instead, and only when the cursor lies before maxRun, which
    // keeps the current row.
    if (run.size() > maxRun && cursor < static_cast<int>(maxRun)) {
        run.erase(run.begin() + static_cast<std::ptrdiff_t>(maxRun), run.end());
        runAtEnd = false;
    }
}

bool RowWindow::stepForward() {
    if (cursor + 1 >= static_cast<int>(run.size())) {
        if (runAtEnd || run.empty()) return false;
        // A one-way window drops the rows already passed before reading more.
        if (oneWay) dropPassedRows();
        // Each read past the end grows the window, so steady stepping reads 1, 4, 16, 64 and then
        // 256 rows at a time.
        extendForward(growWindow());
        // The read may bring nothing shown; the current row then stays.
        if (cursor + 1 >= static_cast<int>(run.size())) return false;
    }
    ++cursor;
    return true;
}

void RowWindow::dropPassedRows() {
    if (cursor <= 0) return;
    run.erase(run.begin(), run.begin() + cursor);
    // runStart moves by the rows dropped, so the current row keeps its number.
    if (runStart >= 0) runStart += cursor;
    cursor = 0;
    runAtStart = false;
}

bool RowWindow::stepBackward() {
    if (cursor <= 0) {
        if (runAtStart || run.empty()) return false;
        extendBackward(growWindow());
        if (cursor <= 0) return false;
    }
    --cursor;
    return true;
}

void RowWindow::seek(const Row& row) {
    // The run is about to be replaced, so pages and its number are forgotten, but not the count.
    forgetPositions();
    std::vector<Row> got = rows->atOrAfter(row, 1);
    Batch b;
    // Walks one row at a time from the row or its successor until the filter shows one or the
    // source ends.
    for (;;) {
        bool short_ = got.empty();
        if (!got.empty() && filter.accept(got.front())) {
            b.rows.push_back(std::move(got.front()));
            break;
        }
        if (short_) break;
        got = rows->after(got.front(), 1);
    }
    if (b.rows.empty()) {
        toLast();
        return;
    }
    installRun(std::move(b));
}

std::optional<Row> RowWindow::firstShown(std::vector<Row> found, bool readOn) {
    while (!found.empty() && !filter.accept(found.front())) {
        // Rejected rows leave the front. Once the last one is rejected, readOn fetches the next
        // scanWindow rows after it; otherwise the result is empty.
        if (found.size() > 1) {
            found.erase(found.begin());
        } else {
            Row last = found.front();
            found = readOn ? rows->after(last, scanWindow) : std::vector<Row>();
        }
    }
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

void RowWindow::showFound(Row row) {
    Batch b;
    b.rows.push_back(std::move(row));
    installRun(std::move(b));
}

void RowWindow::forgetCount() {
    countCache = -1;
    forgetPositions();
}

void RowWindow::forgetPositions() {
    forgetPages();
    // Only a run known to begin at the first row keeps its number (0); any other run's number is
    // worked out again.
    runStart = runAtStart ? 0 : -1;
}

// The grid's pages and look-ups after a change of the rows in the run.
void RowWindow::forgetPages() {
    pages.clear();
    lookupIndex.clear();
}

void RowWindow::refresh() {
    if (rows->sequential()) {
        // A sequential source is read again from its first row and stepped back to the old index,
        // stopping early if fewer rows remain.
        int at = std::max(cursor, 0);
        run.clear();
        forgetCount();
        toFirst();
        while (cursor < at && stepForward()) {
        }
    } else if (const Row* row = current()) {
        // A keyset source rereads, then seeks a copy of the current row, landing on the next shown
        // row if that row is gone.
        Row keep = *row;
        forgetCount();
        rows->reread();
        seek(keep);
    } else {
        forgetCount();
        rows->reread();
        toFirst();
    }
}

// Counting and reading by number

int64_t RowWindow::count() {
    if (rows->sequential()) {
        while (!runAtEnd)
            extendForward(maxWindow);
        return static_cast<int64_t>(run.size());
    }
    // A run spanning both ends holds every shown row, so its length is the count.
    if (runAtStart && runAtEnd) countCache = static_cast<int64_t>(run.size());
    if (countCache < 0) {
        // With a filter in code only a full scan counts the shown rows; otherwise the source
        // counts them.
        if (filter.inCode()) {
            int64_t n = 0;
            scanVisible([&](Row&) {
                ++n;
                return true;
            });
            countCache = n;
        } else {
            countCache = rows->count();
        }
    }
    return countCache;
}

int64_t RowWindow::position() {
    return cursor < 0 ? -1 : absoluteStart() + cursor;
}

void RowWindow::scanVisible(const std::function<bool(Row&)>& visit) {
    // Reads the whole source from its first row in windows of scanWindow and passes each shown row
    // to visit. A false from visit, or a short read, ends the scan.
    Row anchor;
    bool anchored = false;
    for (;;) {
        std::vector<Row> got = anchored ? rows->after(anchor, scanWindow) : rows->first(scanWindow);
        for (Row& r : got)
            if (filter.accept(r) && !visit(r)) return;
        if (static_cast<int>(got.size()) < scanWindow) return;
        anchor = got.back();
        anchored = true;
    }
}

int64_t RowWindow::absoluteStart() {
    if (runStart >= 0) return runStart;
    if (runAtStart) return runStart = 0;
    // A run at the end starts count() minus its length rows in: 1000 shown rows and 40 in the run
    // give 960.
    if (runAtEnd) return runStart = count() - static_cast<int64_t>(run.size());
    // Without a filter in code the source counts the rows before the front row. With one, shown
    // rows are counted by a scan up to the front row's record. Either result is cached in
    // runStart.
    if (!filter.inCode()) return runStart = rows->countBefore(run.front());
    int64_t n = 0;
    const Row& front = run.front();
    scanVisible([&](Row& r) {
        if (rows->sameRecord(r, front)) return false;
        ++n;
        return true;
    });
    return runStart = n;
}

Row* RowWindow::rowAt(int64_t index) {
    if (index < 0) return nullptr;
    if (rows->sequential()) {
        // A one-way window keeps no earlier rows, so only the current row's number is answered.
        if (oneWay) return index == absoluteStart() + cursor ? current() : nullptr;
        // Other sequential windows read forward until the index falls in the run, whose indices
        // are row numbers here.
        while (index >= static_cast<int64_t>(run.size()) && !runAtEnd)
            extendForward(maxWindow);
        return index < static_cast<int64_t>(run.size()) ? &run[static_cast<size_t>(index)] : nullptr;
    }
    if (index >= count() || run.empty()) return nullptr;
    int64_t start = absoluteStart();
    int64_t end = start + static_cast<int64_t>(run.size());
    // Rows next to the run join it: read after or before its end rows by key.
    const bool roomy = run.size() < maxRun;
    // An index such as 200, with the run at 100 to 149 (end 150), calls extendForward(50 + 64 =
    // 114), reaching it and a page beyond in one read.
    if (roomy && !runAtEnd && index >= end && index < end + nearRows)
        extendForward(static_cast<int>(index - end) + pageSize);
    if (roomy && !runAtStart && index < start && index >= start - nearRows)
        extendBackward(static_cast<int>(start - index) + pageSize);
    // Extending can move the run's start, by trimming or prepending, so the bounds are worked out
    // again.
    start = absoluteStart();
    end = start + static_cast<int64_t>(run.size());
    if (index >= start && index < end) return &run[static_cast<size_t>(index - start)];
    return pageRow(index);
}

Row* RowWindow::pageRow(int64_t index) {
    // The last page starting at or before the index serves it if the index falls within that
    // page's rows.
    auto it = pages.upper_bound(index);
    if (it != pages.begin()) {
        --it;
        if (index - it->first < static_cast<int64_t>(it->second.size()))
            return &it->second[static_cast<size_t>(index - it->first)];
    }
    // The page readers move from to the page's first row number, which becomes the new page's key.
    int64_t from = index;
    std::vector<Row> got = filter.inCode() ? scanPage(from) : readPage(from);
    // Null when the page came back short of the index.
    if (index - from >= static_cast<int64_t>(got.size())) return nullptr;
    it = pages.insert_or_assign(from, std::move(got)).first;
    return &it->second[static_cast<size_t>(index - from)];
}

// The page of rows from the first: a record filter in code sees every row before it.
std::vector<Row> RowWindow::scanPage(int64_t& from) {
    // Pages align to pageSize: index 130 gives a page starting at shown row 128, holding up to 64
    // rows.
    from = from / pageSize * pageSize;
    std::vector<Row> got;
    int64_t n = 0;
    scanVisible([&](Row& r) {
        if (n++ >= from) got.push_back(r);
        return static_cast<int>(got.size()) < pageSize;
    });
    return got;
}

// A page around the row, apart from the run, read from the row with a known
// place nearest to it: an end row of the run or of the data set.
std::vector<Row> RowWindow::readPage(int64_t& from) {
    const int64_t index = from, total = count(), start = absoluteStart();
    const int64_t end = start + static_cast<int64_t>(run.size());
    // Up to 64 rows centred on the index, clipped to the data set and kept clear of the run.
    from = std::max<int64_t>(0, index - pageSize / 2);
    int64_t to = std::min(total, from + pageSize);
    if (index < start)
        to = std::min(to, start);
    else
        from = std::max(from, end);
    const int n = static_cast<int>(to - from);
    const Row* anchor = nullptr;
    bool backwards = false;
    int64_t skip = from;
    // closer keeps the starting point with the fewest rows to skip: the first row (the default,
    // skipping from), the last row, or the run's front or back when the page lies beyond it. On a
    // tie the earlier choice stays.
    auto closer = [&](const Row* row, bool back, int64_t rowsBetween) {
        if (rowsBetween >= skip) return;
        anchor = row;
        backwards = back;
        skip = rowsBetween;
    };
    // With 10000 rows, run 100..149 and index 9000, the page is 8968..9031. The skips are 8968
    // from the first row, 968 from the last and 8818 after the run, so the read goes backwards
    // from the end, skipping 968.
    closer(nullptr, true, total - to);
    if (to <= start) closer(&run.front(), true, start - to);
    if (from >= end) closer(&run.back(), false, from - end);
    return rows->skipping(anchor, backwards, skip, n);
}

// Placing written rows

bool RowWindow::placePosted(Row posted, bool inserting, bool appending, const std::vector<bool>& assigned) {
    if (!rows->sequential()) {
        placeByKey(std::move(posted), inserting, assigned);
        return true;
    }
    // Inserted or replaced rows shift run indices, so the lookups built from them go.
    lookupIndex.clear();
    if (!inserting) {
        // An edit replaces the current row and keeps its place, hence false.
        run[static_cast<size_t>(cursor)] = std::move(posted);
        return false;
    }
    // An insert goes before the current row, or at the end when appending or when there is none,
    // and becomes current.
    size_t at = appending || cursor < 0 ? run.size() : static_cast<size_t>(cursor);
    run.insert(run.begin() + static_cast<std::ptrdiff_t>(at), std::move(posted));
    cursor = static_cast<int>(at);
    return true;
}

// The posted row takes its place in the run by its key, and the count follows;
// only when its place lies beyond the run is it read at that place.
void RowWindow::placeByKey(Row posted, bool inserting, const std::vector<bool>& assigned) {
    forgetPages();
    // An edited row first leaves its old place and the count; it goes back below only if still
    // shown.
    if (!inserting) {
        run.erase(run.begin() + cursor);
        if (countCache > 0) --countCache;
    }
    // An edit of columns that neither the range nor the filter reads keeps the row among them.
    const bool shown =
        (inserting || rows->judgedBy(assigned) ? rows->shows(posted) : true) && filter.accept(posted);
    if (shown && countCache >= 0) ++countCache;
    std::optional<size_t> at = placeInRun(posted);
    // A place beyond the run, or an order that cannot be told, sends seek to read the row at its
    // place or the next shown one.
    if (!at) {
        seek(posted);
        return;
    }
    if (shown) run.insert(run.begin() + static_cast<std::ptrdiff_t>(*at), std::move(posted));
    // A row no longer shown leaves the cursor on the row that followed its place, or on the last;
    // an empty run gives -1.
    cursor = std::min(static_cast<int>(*at), static_cast<int>(run.size()) - 1);
    trimRun();
}

// Rows posted one after another, as a till's sales are, would make the run
// hold every one of them for as long as the data set is open: past a bound,
// the rows farthest before the current one go, to be read again when wanted.
void RowWindow::trimRun() {
    constexpr int longestRun = 4096;
    // A run of 5000 with cursor 3000 drops 952 rows, leaving the cursor at 2048 in 4048 rows.
    if (static_cast<int>(run.size()) <= longestRun || cursor < longestRun / 2) return;
    const int dropped = cursor - longestRun / 2;
    run.erase(run.begin(), run.begin() + dropped);
    if (runStart >= 0) runStart += dropped;
    cursor -= dropped;
    runAtStart = false;
}

// Where the row goes in the run; empty when that lies beyond it or the order
// cannot be told here.
std::optional<size_t> RowWindow::placeInRun(const Row& row) const {
    // Binary search for the first run row not ordered before the given one. Any pair without an
    // order ends the search empty.
    size_t low = 0, high = run.size();
    while (low < high) {
        size_t middle = (low + high) / 2;
        std::optional<int> c = rows->compareOrder(run[middle], row);
        if (!c) return std::nullopt;
        if (*c < 0)
            low = middle + 1;
        else
            high = middle;
    }
    // Landing before the first row or past the last means the place may lie outside the run,
    // unless that end is the data set's.
    if ((low == 0 && !runAtStart) || (low == run.size() && !runAtEnd)) return std::nullopt;
    return low;
}

void RowWindow::placeAfterDelete(const Row& victim) {
    if (!rows->sequential()) {
        forgetPages();
        run.erase(run.begin() + cursor);
        if (countCache > 0) --countCache;
        // An emptied run that did not hold every row is found again by seeking the deleted row's
        // key, which lands on the next shown row or the last.
        if (run.empty() && !(runAtStart && runAtEnd)) {
            seek(victim);
            return;
        }
        // The next row slid into the cursor's index. If the cursor fell off the end, a page is
        // read forward, and without more rows the cursor moves to the new last row.
        if (cursor >= static_cast<int>(run.size())) extendForward(pageSize);
        cursor = std::min(cursor, static_cast<int>(run.size()) - 1);
        return;
    }
    // Indices past the deleted row shift, so the lookups go.
    lookupIndex.clear();
    run.erase(run.begin() + cursor);
    if (cursor >= static_cast<int>(run.size())) {
        extendForward(1);
        if (cursor >= static_cast<int>(run.size())) cursor = static_cast<int>(run.size()) - 1;
    }
}

// Search

bool RowWindow::locate(const std::vector<int>& columns, const std::vector<Value>& values) {
    int runIndex = -1;
    const Row* found = findMatch(columns, values, runIndex);
    if (!found) return false;
    // A match inside the run just moves the cursor; one found by search becomes a one-row run of
    // unknown number.
    if (runIndex >= 0)
        cursor = runIndex;
    else
        showFound(*found);
    return true;
}

const Row* RowWindow::find(const std::vector<int>& columns, const std::vector<Value>& values) {
    int runIndex = -1;
    return findMatch(columns, values, runIndex);
}

const Row* RowWindow::findMatch(const std::vector<int>& columns, const std::vector<Value>& values,
                                int& runIndex) {
    runIndex = -1;
    if (rows->sequential()) {
        // A sequential source is searched by reading it all and indexing the run by the text of
        // the key columns. The index is built once per column list until lookupIndex is cleared.
        while (!runAtEnd)
            extendForward(maxWindow);
        auto& index = lookupIndex[columns];
        // Built from the last row down, so for equal keys the earliest row's index wins.
        if (index.empty())
            for (size_t i = run.size(); i-- > 0;)
                index[DataSet::keyOf(run[i], columns)] = static_cast<int>(i);
        // A probe with only the searched columns set yields a key comparable to the run's; absent
        // values stay empty.
        Row probe;
        probe.values.assign(rows->columns().size(), Value());
        for (size_t i = 0; i < columns.size(); ++i)
            probe.values[static_cast<size_t>(columns[i])] = i < values.size() ? values[i] : Value();
        auto it = index.find(DataSet::keyOf(probe, columns));
        if (it == index.end()) return nullptr;
        runIndex = it->second;
        return &run[static_cast<size_t>(runIndex)];
    }
    matchBuffer.clear();
    // A keyset source is asked for matches. One row suffices without a filter in code; with one,
    // windows of scanWindow are walked after each last row until a shown match.
    std::vector<Row> got = rows->matching(columns, values, filter.inCode() ? scanWindow : 1, nullptr);
    for (;;) {
        for (Row& r : got)
            if (filter.accept(r)) {
                // The match is kept in matchBuffer so the pointer outlives got, until the next
                // search clears it.
                matchBuffer.push_back(std::move(r));
                return &matchBuffer.back();
            }
        if (!filter.inCode() || static_cast<int>(got.size()) < scanWindow) return nullptr;
        Row anchor = got.back();
        got = rows->matching(columns, values, scanWindow, &anchor);
    }
}

} // namespace vesk::db
