#include "platform/db/dataset.h"

#include "platform/db/errors.h"
#include "platform/db/rowsource.h"
#include "platform/db/session.h"

#include <algorithm>

namespace vesk::db {

namespace {

constexpr int pageSize = 64;
constexpr int maxWindow = 256;
constexpr size_t maxRun = 8192;
constexpr int scanWindow = 256;
// Rows this close to the run are read into it rather than into a page of their own.
constexpr int nearRows = 256;

} // namespace

// Puts the data set into a temporary state on one row (calculating, filtering).
class DataSet::TempState {
public:
    TempState(DataSet& ds, DataSetState state, Row* row) : ds(ds), state(ds.state_), row(ds.tempRow) {
        ds.state_ = state;
        ds.tempRow = row;
    }
    TempState(const TempState&) = delete;
    TempState& operator=(const TempState&) = delete;
    ~TempState() {
        ds.state_ = state;
        ds.tempRow = row;
    }

private:
    DataSet& ds;
    DataSetState state;
    Row* row;
};

int RowSource::columnIndex(const STRING& name) const {
    if (name.isEmpty()) return -1;
    for (size_t i = 0; i < columnList.size(); ++i)
        if (columnList[i].name.compareCI(name) == 0) return static_cast<int>(i);
    return -1;
}

DataLink::~DataLink() {
    setDataSet(nullptr);
}

void DataLink::setDataSet(DataSet* dataSet) {
    if (linked == dataSet) return;
    if (linked) linked->removeLink(this);
    if (dataSet) dataSet->addLink(this);
}

DataSet::DataSet(Session& session) : owner(&session) {}

DataSet::~DataSet() {
    for (DataLink* link : links)
        link->linked = nullptr;
    closeCursor();
}

void DataSet::addLink(DataLink* link) {
    if (link->linked) link->linked->removeLink(link);
    links.push_back(link);
    link->linked = this;
}

void DataSet::removeLink(DataLink* link) {
    links.erase(std::remove(links.begin(), links.end(), link), links.end());
    if (link->linked == this) link->linked = nullptr;
}

void DataSet::notify(const std::function<void(DataLink&)>& event, bool detailsToo) {
    if (links.empty()) return;
    std::vector<DataLink*> targets = links;
    for (DataLink* link : targets) {
        if (std::find(links.begin(), links.end(), link) == links.end()) continue;
        bool detail = link->isDetailLink();
        if (detail ? !detailsToo : disableCount > 0) continue;
        event(*link);
    }
}

void DataSet::disableControls() {
    ++disableCount;
}

void DataSet::enableControls() {
    if (disableCount == 0 || --disableCount > 0) return;
    notify(
        [](DataLink& l) {
            l.activeChanged();
            l.editingChanged();
            l.dataSetChanged();
        },
        false);
}

void DataSet::setDatabaseName(const STRING& databaseName) {
    checkInactive();
    dbName = databaseName;
}

[[noreturn]] void DataSet::fail(const STRING& message) const {
    throw DatabaseError(componentName.isEmpty() ? message : componentName + ": " + message);
}

void DataSet::checkActive() const {
    if (!active()) fail("Cannot perform this operation on a closed dataset");
}

void DataSet::checkInactive() const {
    if (active()) fail("Cannot perform this operation on an open dataset");
}

void DataSet::checkCanModify() const {
    if (!canModify()) fail("Cannot modify a read-only dataset");
}

void DataSet::checkBiDirectional() const {
    if (unidirectional()) fail("Operation not allowed on a unidirectional dataset");
}

// Fields

Field& DataSet::addPersistent(std::unique_ptr<Field> field) {
    checkInactive();
    if (findField(field->fieldName())) fail("Duplicate field name '" + field->fieldName() + "'");
    fieldList.push_back(std::move(field));
    return *fieldList.back();
}

Field& DataSet::addField(const STRING& name, FieldType type, int size) {
    return addPersistent(std::make_unique<Field>(*this, name, type, size, fkData));
}

Field& DataSet::addCalcField(const STRING& name, FieldType type, int size) {
    return addPersistent(std::make_unique<Field>(*this, name, type, size, fkCalculated));
}

Field& DataSet::addLookupField(const STRING& name, FieldType type, int size, const STRING& keyFields,
                               DataSet& lookupDataSet, const STRING& lookupKeyFields,
                               const STRING& lookupResultField) {
    Field& f = addPersistent(std::make_unique<Field>(*this, name, type, size, fkLookup));
    f.setLookup(keyFields, lookupDataSet, lookupKeyFields, lookupResultField);
    return f;
}

Field* DataSet::findField(const STRING& name) const {
    for (const auto& f : fieldList)
        if (f->fieldName().compareCI(name) == 0) return f.get();
    return nullptr;
}

Field& DataSet::fieldByName(const STRING& name) const {
    Field* f = findField(name);
    if (!f) fail("Field '" + name + "' not found");
    return *f;
}

std::vector<Field*> DataSet::fieldsByNames(const STRING& names) const {
    std::vector<Field*> result;
    STRING rest = names;
    while (!rest.isEmpty()) {
        int at = rest.searchChar(';');
        STRING one = at < 0 ? rest : rest.leftString(at);
        rest = at < 0 ? STRING() : rest.rightString(static_cast<int>(rest.strlen()) - at - 1);
        one.stripBlanks();
        if (!one.isEmpty()) result.push_back(&fieldByName(one));
    }
    return result;
}

void DataSet::bindFields() {
    const std::vector<ColumnInfo>& columns = rows->columns();
    bool anyData = std::any_of(fieldList.begin(), fieldList.end(),
                               [](const auto& f) { return f->fieldKind() == fkData; });
    defaultCount = 0;
    if (!anyData) {
        std::vector<std::unique_ptr<Field>> made;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].name.isEmpty()) continue;
            made.push_back(
                std::make_unique<Field>(*this, columns[i].name, columns[i].type, columns[i].size, fkData));
        }
        defaultCount = static_cast<int>(made.size());
        fieldList.insert(fieldList.begin(), std::make_move_iterator(made.begin()),
                         std::make_move_iterator(made.end()));
    }
    computedCount = 0;
    for (auto& f : fieldList) {
        if (f->fieldKind() != fkData) {
            f->slot = computedCount++;
            continue;
        }
        f->slot = rows->columnIndex(f->fieldName());
        if (f->slot < 0) fail("Field '" + f->fieldName() + "' not found");
    }
}

void DataSet::unbindFields() {
    fieldList.erase(fieldList.begin(), fieldList.begin() + defaultCount);
    defaultCount = 0;
}

// Opening and closing

Database& DataSet::openDatabase() {
    if (!db) {
        Database& found = owner->openDatabase(dbName);
        found.registerDataSet(this);
        db = &found;
    }
    return *db;
}

void DataSet::open() {
    if (active()) return;
    if (beforeOpen) beforeOpen(*this);
    try {
        rows = openSource();
        bindFields();
        applyFilter();
        sourceReady();
        state_ = dsBrowse;
        othersWrote = false;
        loadFirst();
        atStart = true;
        atEnd = run.empty();
    } catch (...) {
        closeCursor();
        throw;
    }
    notify([](DataLink& l) { l.activeChanged(); });
    if (afterOpen) afterOpen(*this);
    if (!isEmpty() && afterScroll) afterScroll(*this);
}

void DataSet::closeCursor() {
    state_ = dsInactive;
    editRow = Row();
    clearBuffers();
    run.clear();
    cursor = -1;
    rows.reset();
    unbindFields();
    cursorClosed();
    if (db) db->unregisterDataSet(this);
    db = nullptr;
}

void DataSet::wrote() {
    if (db) db->changedBy(this);
}

void DataSet::close() {
    if (!active()) return;
    if (beforeClose) beforeClose(*this);
    try {
        writeHeldRecords();
    } catch (...) {
        closeCursor();
        throw;
    }
    closeCursor();
    notify([](DataLink& l) { l.activeChanged(); });
    if (afterClose) afterClose(*this);
}

void DataSet::writeHeldRecords() {
    if (rows) rows->writeHeld();
}

void DataSet::dropHeldRecords() {
    if (rows) rows->dropHeld();
}

void DataSet::setAppendOnly(bool on) {
    if (!on) writeHeldRecords();
    appendsOnly = on;
}

void DataSet::setState(DataSetState newState) {
    if (state_ == newState) return;
    state_ = newState;
    notify([](DataLink& l) { l.editingChanged(); });
}

// Filters

void DataSet::applyFilter() {
    bool on = filterOn && !filterText.isEmpty();
    rows->setFilter(on ? compileFilter(filterText, *this, db->connection()) : SqlPredicate());
}

bool DataSet::accept(Row& row) {
    if (!filterOn || !onFilterRecord) return true;
    TempState temp(*this, dsFilter, &row);
    bool ok = true;
    onFilterRecord(*this, ok);
    return ok;
}

bool DataSet::filtersInCode() const {
    return filterOn && onFilterRecord;
}

void DataSet::setFilter(const STRING& text) {
    filterText = text;
    if (active() && filterOn) refilter();
}

void DataSet::setFiltered(bool on) {
    if (filterOn == on) return;
    filterOn = on;
    if (active()) refilter();
}

void DataSet::refilter() {
    checkBrowseMode();
    applyFilter();
    restart();
}

void DataSet::resetSource() {
    checkBrowseMode();
    const Row* current = currentRow();
    Row keep = current ? *current : Row();
    rows = openSource();
    applyFilter();
    sourceReady();
    othersWrote = false;
    run.clear();
    runAtStart = runAtEnd = false;
    clearBuffers();
    if (current)
        positionAt(keep);
    else
        loadFirst();
    dataChanged();
}

void DataSet::restart() {
    othersWrote = false;
    run.clear();
    runAtStart = runAtEnd = rowsStarted = false;
    clearBuffers();
    scrollToFirst();
}

// Moves to the first row with the scroll events around it.
void DataSet::scrollToFirst() {
    if (beforeScroll) beforeScroll(*this);
    loadFirst();
    atStart = true;
    atEnd = run.empty();
    dataChanged();
    if (afterScroll) afterScroll(*this);
}

// Reading rows

DataSet::Batch DataSet::forward(const Row* after, int count) {
    return readBatch(after, count, false);
}

DataSet::Batch DataSet::backward(const Row* before, int count) {
    return readBatch(before, count, true);
}

// Up to count accepted rows next to from (from the first or last row without
// one), in index order; a record filter in code may need several reads.
DataSet::Batch DataSet::readBatch(const Row* from, int count, bool backwards) {
    Batch batch;
    Row anchor;
    bool anchored = from != nullptr;
    if (anchored) anchor = *from;
    for (;;) {
        std::vector<Row> got = backwards ? (anchored ? rows->before(anchor, count) : rows->last(count))
                                         : (anchored ? rows->after(anchor, count) : rows->first(count));
        bool short_ = static_cast<int>(got.size()) < count;
        if (!got.empty()) anchor = backwards ? got.front() : got.back();
        anchored = true;
        std::vector<Row> kept;
        for (Row& r : got)
            if (accept(r)) kept.push_back(std::move(r));
        batch.rows.insert(backwards ? batch.rows.begin() : batch.rows.end(),
                          std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
        if (short_) {
            batch.end = true;
            return batch;
        }
        if (static_cast<int>(batch.rows.size()) >= count || !filtersInCode()) return batch;
    }
}

void DataSet::loadFirst() {
    window = 1;
    if (rows->sequential() && runAtStart && !run.empty() && !unidirectional() && rowsStarted) {
        cursor = 0;
        return;
    }
    Batch b = forward(nullptr, 1);
    rowsStarted = true;
    run.assign(std::make_move_iterator(b.rows.begin()), std::make_move_iterator(b.rows.end()));
    runAtStart = true;
    runAtEnd = b.end;
    runStart = 0;
    cursor = run.empty() ? -1 : 0;
}

void DataSet::installRun(Batch b, bool knownStart) {
    window = 1;
    run.assign(std::make_move_iterator(b.rows.begin()), std::make_move_iterator(b.rows.end()));
    runAtEnd = b.end;
    runAtStart = knownStart;
    runStart = knownStart ? 0 : -1;
    cursor = run.empty() ? -1 : 0;
}

void DataSet::loadLast() {
    window = 1;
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
    Batch b = backward(nullptr, 1);
    run.assign(std::make_move_iterator(b.rows.begin()), std::make_move_iterator(b.rows.end()));
    runAtEnd = true;
    runAtStart = b.end;
    runStart = runAtStart ? 0 : -1;
    cursor = static_cast<int>(run.size()) - 1;
}

int DataSet::growWindow() {
    window = std::min(window * 4, maxWindow);
    return window;
}

void DataSet::extendForward(int count) {
    if (runAtEnd) return;
    Batch b = forward(run.empty() ? nullptr : &run.back(), count);
    for (Row& r : b.rows)
        run.push_back(std::move(r));
    runAtEnd = b.end;
    if (run.size() > maxRun && !rows->sequential() && cursor > static_cast<int>(run.size() - maxRun)) {
        size_t drop = run.size() - maxRun;
        run.erase(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(drop));
        cursor -= static_cast<int>(drop);
        if (runStart >= 0) runStart += static_cast<int64_t>(drop);
        runAtStart = false;
    }
}

void DataSet::extendBackward(int count) {
    if (runAtStart || run.empty()) return;
    Batch b = backward(&run.front(), count);
    for (auto it = b.rows.rbegin(); it != b.rows.rend(); ++it)
        run.push_front(std::move(*it));
    int added = static_cast<int>(b.rows.size());
    cursor += added;
    if (runStart >= 0) runStart -= added;
    runAtStart = b.end;
    if (runAtStart) runStart = 0;
    if (run.size() > maxRun && cursor < static_cast<int>(maxRun)) {
        run.erase(run.begin() + static_cast<std::ptrdiff_t>(maxRun), run.end());
        runAtEnd = false;
    }
}

bool DataSet::stepForward() {
    if (cursor + 1 >= static_cast<int>(run.size())) {
        if (runAtEnd || run.empty()) return false;
        if (unidirectional()) dropPassedRows();
        extendForward(growWindow());
        if (cursor + 1 >= static_cast<int>(run.size())) return false;
    }
    ++cursor;
    return true;
}

// A unidirectional data set keeps no row before the current one.
void DataSet::dropPassedRows() {
    if (cursor <= 0) return;
    run.erase(run.begin(), run.begin() + cursor);
    if (runStart >= 0) runStart += cursor;
    cursor = 0;
    runAtStart = false;
}

bool DataSet::stepBackward() {
    if (cursor <= 0) {
        if (runAtStart || run.empty()) return false;
        extendBackward(growWindow());
        if (cursor <= 0) return false;
    }
    --cursor;
    return true;
}

void DataSet::positionAt(const Row& row) {
    forgetPositions();
    std::vector<Row> got = rows->atOrAfter(row, 1);
    Batch b;
    for (;;) {
        bool short_ = got.empty();
        if (!got.empty() && accept(got.front())) {
            b.rows.push_back(std::move(got.front()));
            break;
        }
        if (short_) break;
        got = rows->after(got.front(), 1);
    }
    if (b.rows.empty()) {
        loadLast();
        return;
    }
    installRun(std::move(b), false);
}

const Row* DataSet::currentRow() const {
    return cursor >= 0 && cursor < static_cast<int>(run.size()) ? &run[static_cast<size_t>(cursor)] : nullptr;
}

void DataSet::clearBuffers() {
    countCache = -1;
    forgetPositions();
}

void DataSet::forgetPositions() {
    forgetPages();
    runStart = runAtStart ? 0 : -1;
}

// The grid's pages and look-ups after a change of the rows in the run.
void DataSet::forgetPages() {
    pages.clear();
    lookupIndex.clear();
}

// Navigation

void DataSet::first() {
    checkActive();
    if (unidirectional() && (!runAtStart || cursor > 0)) checkBiDirectional();
    checkBrowseMode();
    scrollToFirst();
}

void DataSet::last() {
    checkActive();
    checkBiDirectional();
    checkBrowseMode();
    if (beforeScroll) beforeScroll(*this);
    loadLast();
    atEnd = true;
    atStart = run.empty();
    dataChanged();
    if (afterScroll) afterScroll(*this);
}

int DataSet::moveBy(int distance) {
    checkActive();
    if (distance < 0) checkBiDirectional();
    checkBrowseMode();
    int moved = 0;
    if (beforeScroll) beforeScroll(*this);
    if ((distance > 0 && !atEnd) || (distance < 0 && !atStart)) {
        atStart = atEnd = false;
        for (; distance > 0; --distance, ++moved)
            if (!stepForward()) {
                atEnd = true;
                break;
            }
        for (; distance < 0; ++distance, ++moved)
            if (!stepBackward()) {
                atStart = true;
                break;
            }
        notify([](DataLink& l) { l.dataSetScrolled(); });
        if (afterScroll) afterScroll(*this);
    }
    return moved;
}

bool DataSet::isEmpty() const {
    return state_ != dsInsert && run.empty();
}

int DataSet::recordCount() {
    checkActive();
    checkBiDirectional();
    if (rows->sequential()) {
        while (!runAtEnd)
            extendForward(maxWindow);
        return static_cast<int>(run.size());
    }
    if (runAtStart && runAtEnd) countCache = static_cast<int64_t>(run.size());
    if (countCache < 0) {
        if (filtersInCode()) {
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
    return static_cast<int>(countCache);
}

int DataSet::recNo() {
    checkActive();
    if (state_ == dsInsert) return -1;
    if (cursor < 0) return 0;
    return static_cast<int>(absoluteStart() + cursor + 1);
}

void DataSet::scanVisible(const std::function<bool(Row&)>& visit) {
    Row anchor;
    bool anchored = false;
    for (;;) {
        std::vector<Row> got = anchored ? rows->after(anchor, scanWindow) : rows->first(scanWindow);
        for (Row& r : got)
            if (accept(r) && !visit(r)) return;
        if (static_cast<int>(got.size()) < scanWindow) return;
        anchor = got.back();
        anchored = true;
    }
}

int64_t DataSet::absoluteStart() {
    if (runStart >= 0) return runStart;
    if (runAtStart) return runStart = 0;
    if (runAtEnd) return runStart = recordCount() - static_cast<int64_t>(run.size());
    if (!filtersInCode()) return runStart = rows->countBefore(run.front());
    int64_t n = 0;
    const Row& front = run.front();
    scanVisible([&](Row& r) {
        if (rows->sameRecord(r, front)) return false;
        ++n;
        return true;
    });
    return runStart = n;
}

const Row* DataSet::rowAt(int64_t index) {
    if (index < 0) return nullptr;
    if (rows->sequential()) {
        if (unidirectional()) return index == absoluteStart() + cursor ? currentRow() : nullptr;
        while (index >= static_cast<int64_t>(run.size()) && !runAtEnd)
            extendForward(maxWindow);
        return index < static_cast<int64_t>(run.size()) ? &run[static_cast<size_t>(index)] : nullptr;
    }
    if (index >= recordCount() || run.empty()) return nullptr;
    int64_t start = absoluteStart();
    int64_t end = start + static_cast<int64_t>(run.size());
    // Rows next to the run join it: read after or before its end rows by key.
    const bool roomy = run.size() < maxRun;
    if (roomy && !runAtEnd && index >= end && index < end + nearRows)
        extendForward(static_cast<int>(index - end) + pageSize);
    if (roomy && !runAtStart && index < start && index >= start - nearRows)
        extendBackward(static_cast<int>(start - index) + pageSize);
    start = absoluteStart();
    end = start + static_cast<int64_t>(run.size());
    if (index >= start && index < end) return &run[static_cast<size_t>(index - start)];
    return pageRow(index);
}

const Row* DataSet::pageRow(int64_t index) {
    auto it = pages.upper_bound(index);
    if (it != pages.begin()) {
        --it;
        if (index - it->first < static_cast<int64_t>(it->second.size()))
            return &it->second[static_cast<size_t>(index - it->first)];
    }
    int64_t from = index;
    std::vector<Row> got = filtersInCode() ? scanPage(from) : readPage(from);
    if (index - from >= static_cast<int64_t>(got.size())) return nullptr;
    it = pages.insert_or_assign(from, std::move(got)).first;
    return &it->second[static_cast<size_t>(index - from)];
}

// The page of rows from the first: a record filter in code sees every row before it.
std::vector<Row> DataSet::scanPage(int64_t& from) {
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
std::vector<Row> DataSet::readPage(int64_t& from) {
    const int64_t index = from, count = recordCount(), start = absoluteStart();
    const int64_t end = start + static_cast<int64_t>(run.size());
    from = std::max<int64_t>(0, index - pageSize / 2);
    int64_t to = std::min(count, from + pageSize);
    if (index < start)
        to = std::min(to, start);
    else
        from = std::max(from, end);
    const int n = static_cast<int>(to - from);
    const Row* anchor = nullptr;
    bool backwards = false;
    int64_t skip = from;
    auto closer = [&](const Row* row, bool back, int64_t rowsBetween) {
        if (rowsBetween >= skip) return;
        anchor = row;
        backwards = back;
        skip = rowsBetween;
    };
    closer(nullptr, true, count - to);
    if (to <= start) closer(&run.front(), true, start - to);
    if (from >= end) closer(&run.back(), false, from - end);
    return rows->skipping(anchor, backwards, skip, n);
}

// Grids

int DataSet::insertRowNumber() {
    if (appending) return recordCount();
    return cursor < 0 ? 0 : static_cast<int>(absoluteStart() + cursor);
}

int DataSet::rowCount() {
    if (!active()) return 0;
    if (unidirectional()) return cursor < 0 ? 0 : 1;
    return recordCount() + (state_ == dsInsert ? 1 : 0);
}

int DataSet::activeRow() {
    if (!active()) return -1;
    if (state_ == dsInsert) return insertRowNumber();
    if (cursor < 0) return -1;
    if (unidirectional()) return 0;
    return static_cast<int>(absoluteStart() + cursor);
}

Row* DataSet::gridRow(int row) {
    if (!active() || row < 0) return nullptr;
    if (unidirectional()) return row == 0 && cursor >= 0 ? &run[static_cast<size_t>(cursor)] : nullptr;
    if (state_ == dsInsert) {
        int at = insertRowNumber();
        if (row == at) return &editRow;
        if (row > at) --row;
    } else if (state_ == dsEdit && row == activeRow()) {
        return &editRow;
    }
    return const_cast<Row*>(rowAt(row));
}

Value DataSet::rowValue(int row, const Field& field) {
    Row* r = gridRow(row);
    if (!r) return Value();
    return valueIn(*r, field);
}

Value DataSet::valueIn(Row& row, const Field& field) {
    if (field.fieldKind() == fkData) return row.values[static_cast<size_t>(field.slot)];
    if (!row.calculated) computeRow(row);
    return row.computed[static_cast<size_t>(field.slot)];
}

// Calculated and lookup fields

void DataSet::computeRow(Row& row) {
    row.computed.assign(static_cast<size_t>(computedCount), Value());
    row.calculated = true;
    if (computedCount == 0) return;
    TempState temp(*this, dsCalcFields, &row);
    for (auto& f : fieldList) {
        if (f->fieldKind() != fkLookup || !f->lookupDataSet()) continue;
        std::vector<Value> keys;
        bool anyNull = false;
        for (Field* k : fieldsByNames(f->keyFields())) {
            keys.push_back(k->value());
            anyNull = anyNull || keys.back().isNull();
        }
        if (!anyNull && f->lookupDataSet()->active())
            row.computed[static_cast<size_t>(f->slot)] =
                f->convert(f->lookupDataSet()->lookup(f->lookupKeyFields(), keys, f->lookupResultField()));
    }
    if (onCalcFields) onCalcFields(*this);
}

Row* DataSet::activeRecord() {
    switch (state_) {
    case dsCalcFields:
    case dsFilter:
        return tempRow;
    case dsEdit:
    case dsInsert:
        return &editRow;
    case dsSetKey:
        return &keyRow;
    case dsBrowse:
        return cursor >= 0 ? &run[static_cast<size_t>(cursor)] : nullptr;
    default:
        return nullptr;
    }
}

Value DataSet::readField(const Field& field) {
    Row* r = activeRecord();
    if (!r) return Value();
    if (field.fieldKind() == fkData) return r->values[static_cast<size_t>(field.slot)];
    if (state_ == dsSetKey) return Value();
    if (!r->calculated && state_ != dsCalcFields) computeRow(*r);
    if (r->computed.size() <= static_cast<size_t>(field.slot)) return Value();
    return r->computed[static_cast<size_t>(field.slot)];
}

void DataSet::writeField(Field& field, const Value& value) {
    checkActive();
    Value v = field.convert(value);
    if (state_ == dsCalcFields) {
        if (field.fieldKind() == fkData) fail("Field '" + field.displayLabel() + "' cannot be modified");
        tempRow->computed[static_cast<size_t>(field.slot)] = v;
        return;
    }
    if (state_ == dsSetKey) {
        if (field.fieldKind() != fkData) fail("Field '" + field.displayLabel() + "' cannot be modified");
        keyRow.values[static_cast<size_t>(field.slot)] = v;
        keyAssigned[static_cast<size_t>(field.slot)] = true;
        return;
    }
    if (state_ != dsEdit && state_ != dsInsert) fail("Dataset not in edit or insert mode");
    if (field.fieldKind() != fkData || field.readOnly())
        fail("Field '" + field.displayLabel() + "' cannot be modified");
    editRow.values[static_cast<size_t>(field.slot)] = v;
    assigned[static_cast<size_t>(field.slot)] = true;
    editRow.calculated = false;
    changed = true;
    notify([&](DataLink& l) { l.recordChanged(&field); });
}

void DataSet::setNewRecordValue(const Field& field, const Value& value) {
    editRow.values[static_cast<size_t>(field.slot)] = field.convert(value);
    assigned[static_cast<size_t>(field.slot)] = true;
}

// Editing

void DataSet::checkBrowseMode() {
    checkActive();
    notify([](DataLink& l) { l.checkBrowseMode(); });
    switch (state_) {
    case dsEdit:
    case dsInsert:
        updateRecord();
        if (changed)
            post();
        else
            cancel();
        break;
    case dsSetKey:
        leaveSetKey();
        break;
    default:
        break;
    }
}

void DataSet::updateRecord() {
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
        fail("Dataset not in edit or insert mode");
    notify([](DataLink& l) { l.updateData(); });
}

void DataSet::edit() {
    if (state_ == dsEdit || state_ == dsInsert) return;
    checkActive();
    if (isEmpty()) {
        insert();
        return;
    }
    checkBrowseMode();
    checkCanModify();
    if (beforeEdit) beforeEdit(*this);
    editRow = *currentRow();
    editRow.calculated = false;
    assigned.assign(editRow.values.size(), false);
    changed = false;
    setState(dsEdit);
    notify([](DataLink& l) { l.recordChanged(nullptr); });
    if (afterEdit) afterEdit(*this);
}

void DataSet::insert() {
    beginInsert(false);
}

void DataSet::append() {
    beginInsert(true);
}

void DataSet::beginInsert(bool atEnd_) {
    checkActive();
    checkBrowseMode();
    checkCanModify();
    if (beforeInsert) beforeInsert(*this);
    if (beforeScroll) beforeScroll(*this);
    if (atEnd_ && !run.empty()) loadLast();
    appending = atEnd_;
    editRow = Row();
    editRow.values.assign(rows->columns().size(), Value());
    assigned.assign(editRow.values.size(), false);
    setState(dsInsert);
    try {
        initNewRecord();
        if (onNewRecord) onNewRecord(*this);
    } catch (...) {
        setState(dsBrowse);
        dataChanged();
        throw;
    }
    changed = false;
    dataChanged();
    if (afterInsert) afterInsert(*this);
    if (afterScroll) afterScroll(*this);
}

void DataSet::checkRequiredFields() {
    for (const auto& f : fieldList)
        if (f->fieldKind() == fkData && f->required() && !f->readOnly() &&
            editRow.values[static_cast<size_t>(f->slot)].isNull()) {
            const STRING message = "Field '" + f->displayLabel() + "' must have a value";
            throw FieldRequired(componentName.isEmpty() ? message : componentName + ": " + message,
                                f->displayLabel());
        }
}

void DataSet::post() {
    updateRecord();
    if (state_ == dsSetKey) {
        leaveSetKey();
        return;
    }
    notify([](DataLink& l) { l.checkBrowseMode(); });
    if (state_ != dsEdit && state_ != dsInsert) return;
    if (beforePost) beforePost(*this);
    checkRequiredFields();
    bool inserting = state_ == dsInsert;
    if (inserting && appendsOnly) {
        rows->append(editRow, assigned);
        clearBuffers();
    } else {
        Row posted = editRow;
        if (inserting)
            rows->insert(posted, assigned);
        else
            rows->update(*currentRow(), posted, assigned);
        posted.calculated = false;
        placePosted(std::move(posted), inserting);
    }
    wrote();
    editRow = Row();
    setState(dsBrowse);
    dataChanged();
    if (afterPost) afterPost(*this);
}

void DataSet::placePosted(Row posted, bool inserting) {
    if (!rows->sequential()) {
        placeByKey(std::move(posted), inserting);
        atStart = atEnd = false;
        return;
    }
    lookupIndex.clear();
    if (!inserting) {
        run[static_cast<size_t>(cursor)] = std::move(posted);
        return;
    }
    size_t at = appending || cursor < 0 ? run.size() : static_cast<size_t>(cursor);
    run.insert(run.begin() + static_cast<std::ptrdiff_t>(at), std::move(posted));
    cursor = static_cast<int>(at);
    atStart = atEnd = false;
}

// The posted row takes its place in the run by its key, and the count follows;
// only when its place lies beyond the run is it read at that place.
void DataSet::placeByKey(Row posted, bool inserting) {
    forgetPages();
    if (!inserting) {
        run.erase(run.begin() + cursor);
        if (countCache > 0) --countCache;
    }
    // An edit of columns that neither the range nor the filter reads keeps the row among them.
    const bool shown = (inserting || rows->judgedBy(assigned) ? rows->shows(posted) : true) && accept(posted);
    if (shown && countCache >= 0) ++countCache;
    std::optional<size_t> at = placeInRun(posted);
    if (!at) {
        positionAt(posted);
        return;
    }
    if (shown) run.insert(run.begin() + static_cast<std::ptrdiff_t>(*at), std::move(posted));
    cursor = std::min(static_cast<int>(*at), static_cast<int>(run.size()) - 1);
}

// Where the row goes in the run; empty when that lies beyond it or the order
// cannot be told here.
std::optional<size_t> DataSet::placeInRun(const Row& row) const {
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
    if ((low == 0 && !runAtStart) || (low == run.size() && !runAtEnd)) return std::nullopt;
    return low;
}

void DataSet::cancel() {
    if (state_ == dsSetKey) {
        leaveSetKey();
        return;
    }
    if (state_ != dsEdit && state_ != dsInsert) return;
    notify([](DataLink& l) { l.checkBrowseMode(); });
    if (state_ != dsEdit && state_ != dsInsert) return;
    if (beforeCancel) beforeCancel(*this);
    bool scroll = state_ == dsInsert;
    if (scroll && beforeScroll) beforeScroll(*this);
    editRow = Row();
    changed = false;
    setState(dsBrowse);
    atStart = atEnd = run.empty();
    dataChanged();
    if (afterCancel) afterCancel(*this);
    if (scroll && afterScroll) afterScroll(*this);
}

void DataSet::deleteRecord() {
    checkActive();
    if (state_ == dsInsert || state_ == dsSetKey) {
        cancel();
        return;
    }
    if (isEmpty()) fail("Cannot perform this operation on an empty dataset");
    checkCanModify();
    notify([](DataLink& l) { l.checkBrowseMode(); });
    if (beforeDelete) beforeDelete(*this);
    Row victim = *currentRow();
    try {
        if (beforeScroll) beforeScroll(*this);
        rows->remove(victim);
    } catch (...) {
        if (onDeleteError) onDeleteError(*this);
        throw;
    }
    wrote();
    editRow = Row();
    placeAfterDelete(victim);
    setState(dsBrowse);
    atStart = atEnd = run.empty();
    dataChanged();
    if (afterDelete) afterDelete(*this);
    if (afterScroll) afterScroll(*this);
}

void DataSet::placeAfterDelete(const Row& victim) {
    if (!rows->sequential()) {
        forgetPages();
        run.erase(run.begin() + cursor);
        if (countCache > 0) --countCache;
        if (run.empty() && !(runAtStart && runAtEnd)) {
            positionAt(victim);
            return;
        }
        if (cursor >= static_cast<int>(run.size())) extendForward(pageSize);
        cursor = std::min(cursor, static_cast<int>(run.size()) - 1);
        return;
    }
    lookupIndex.clear();
    run.erase(run.begin() + cursor);
    if (cursor >= static_cast<int>(run.size())) {
        extendForward(1);
        if (cursor >= static_cast<int>(run.size())) cursor = static_cast<int>(run.size()) - 1;
    }
}

void DataSet::refresh() {
    checkActive();
    if (beforeRefresh) beforeRefresh(*this);
    checkBrowseMode();
    othersWrote = false;
    if (rows->sequential()) {
        int at = std::max(cursor, 0);
        run.clear();
        rowsStarted = false;
        clearBuffers();
        loadFirst();
        while (cursor < at && stepForward()) {
        }
    } else if (const Row* current = currentRow()) {
        Row keep = *current;
        clearBuffers();
        rows->reread();
        positionAt(keep);
    } else {
        clearBuffers();
        rows->reread();
        loadFirst();
    }
    dataChanged();
    if (afterRefresh) afterRefresh(*this);
}

// Search

std::vector<int> DataSet::columnsOf(const std::vector<Field*>& fields) const {
    std::vector<int> columns;
    for (Field* f : fields) {
        if (f->fieldKind() != fkData) fail("Field '" + f->fieldName() + "' is not a data field");
        columns.push_back(f->slot);
    }
    return columns;
}

const Row* DataSet::findMatch(const std::vector<int>& columns, const std::vector<Value>& values,
                              int& runIndex) {
    runIndex = -1;
    if (rows->sequential()) {
        while (!runAtEnd)
            extendForward(maxWindow);
        auto& index = lookupIndex[columns];
        if (index.empty())
            for (size_t i = run.size(); i-- > 0;)
                index[keyOf(run[i], columns)] = static_cast<int>(i);
        Row probe;
        probe.values.assign(rows->columns().size(), Value());
        for (size_t i = 0; i < columns.size(); ++i)
            probe.values[static_cast<size_t>(columns[i])] = i < values.size() ? values[i] : Value();
        auto it = index.find(keyOf(probe, columns));
        if (it == index.end()) return nullptr;
        runIndex = it->second;
        return &run[static_cast<size_t>(runIndex)];
    }
    matchBuffer.clear();
    std::vector<Row> got = rows->matching(columns, values, filtersInCode() ? scanWindow : 1, nullptr);
    for (;;) {
        for (Row& r : got)
            if (accept(r)) {
                matchBuffer.push_back(std::move(r));
                return &matchBuffer.back();
            }
        if (!filtersInCode() || static_cast<int>(got.size()) < scanWindow) return nullptr;
        Row anchor = got.back();
        got = rows->matching(columns, values, scanWindow, &anchor);
    }
}

std::string DataSet::keyOf(const Row& row, const std::vector<int>& columns) {
    std::string key;
    for (int c : columns) {
        const Value& v = row.values[static_cast<size_t>(c)];
        if (v.isNull())
            key += 'N';
        else if (v.isInteger())
            key += 'I' + std::to_string(v.integer());
        else if (v.isFloat() && v.real() == static_cast<double>(static_cast<int64_t>(v.real())))
            key += 'I' + std::to_string(static_cast<int64_t>(v.real()));
        else if (v.isFloat() || v.isDateTime())
            key += (v.isFloat() ? 'F' : 'D') + machineText(v.isFloat() ? v.real() : v.dayCount());
        else if (v.isText())
            key += 'T' + std::string(v.text().c_str());
        else
            key += 'B' + v.bytes();
        key += '\x1f';
    }
    return key;
}

bool DataSet::locate(const STRING& fieldNames, const std::vector<Value>& values) {
    checkActive();
    checkBrowseMode();
    std::vector<Field*> fields = fieldsByNames(fieldNames);
    std::vector<Value> converted;
    for (size_t i = 0; i < fields.size(); ++i)
        converted.push_back(fields[i]->convert(i < values.size() ? values[i] : Value()));
    if (beforeScroll) beforeScroll(*this);
    int runIndex = -1;
    const Row* found = findMatch(columnsOf(fields), converted, runIndex);
    if (!found) return false;
    if (runIndex >= 0) {
        cursor = runIndex;
    } else {
        Batch b;
        b.rows.push_back(*found);
        installRun(std::move(b), false);
    }
    atStart = atEnd = false;
    dataChanged();
    if (afterScroll) afterScroll(*this);
    return true;
}

Value DataSet::lookup(const STRING& keyFields, const std::vector<Value>& values, const STRING& resultField) {
    checkActive();
    std::vector<Field*> fields = fieldsByNames(keyFields);
    std::vector<Value> converted;
    for (size_t i = 0; i < fields.size(); ++i)
        converted.push_back(fields[i]->convert(i < values.size() ? values[i] : Value()));
    Field& result = fieldByName(resultField);
    int runIndex = -1;
    const Row* found = findMatch(columnsOf(fields), converted, runIndex);
    if (!found) return Value();
    Row row = *found;
    if (result.fieldKind() == fkData) return row.values[static_cast<size_t>(result.slot)];
    computeRow(row);
    return row.computed[static_cast<size_t>(result.slot)];
}

// Key search support for tables

void DataSet::enterSetKey() {
    checkActive();
    checkBrowseMode();
    keyRow = Row();
    keyRow.values.assign(rows->columns().size(), Value());
    keyAssigned.assign(keyRow.values.size(), false);
    setState(dsSetKey);
}

void DataSet::leaveSetKey() {
    if (state_ == dsSetKey) setState(dsBrowse);
}

bool DataSet::gotoFound(std::vector<Row> found, bool exact) {
    if (beforeScroll) beforeScroll(*this);
    while (!found.empty() && !accept(found.front())) {
        if (found.size() > 1) {
            found.erase(found.begin());
        } else {
            Row last = found.front();
            found = exact ? std::vector<Row>() : rows->after(last, scanWindow);
        }
    }
    if (found.size() > 1) found.resize(1);
    if (found.empty() && exact) return false;
    if (found.empty()) {
        loadLast();
        atEnd = true;
        atStart = run.empty();
    } else {
        Batch b;
        b.rows = std::move(found);
        installRun(std::move(b), false);
        atStart = atEnd = false;
    }
    dataChanged();
    if (afterScroll) afterScroll(*this);
    return !run.empty();
}

} // namespace vesk::db
