/*
 * Implements DataSet, a cursor over a RowSource read through a window that holds the current
 * position. State decides which row field reads and writes use: the window's current row, the edit
 * buffer, the key row, or a temporary row. Fields are bound to slots on open: data fields to
 * column indexes, calculated and lookup fields to positions in Row::computed. Each change is
 * announced to the attached DataLinks, and the before/after event callbacks bracket opening,
 * scrolling, editing, posting and deleting.
 */
#include "platform/db/dataset.h"

#include "platform/db/errors.h"
#include "platform/db/rowsource.h"
#include "platform/db/session.h"

#include <algorithm>

namespace vesk::db {

// Puts the data set into a temporary state on one row (calculating, filtering).
class DataSet::TempState {
public:
    // Saves the current state and temporary row and installs new ones; the destructor restores
    // them even when the handler throws, so nested uses unwind in order.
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
    // An empty name never matches, so unnamed columns cannot be bound.
    if (name.isEmpty()) return -1;
    for (size_t i = 0; i < columnList.size(); ++i)
        if (columnList[i].name.compareCI(name) == 0) return static_cast<int>(i);
    return -1;
}

DataLink::~DataLink() {
    setDataSet(nullptr);
}

// Detaches from the old data set first; nullptr only detaches.
void DataLink::setDataSet(DataSet* dataSet) {
    if (linked == dataSet) return;
    if (linked) linked->removeLink(this);
    if (dataSet) dataSet->addLink(this);
}

DataSet::DataSet(Session& session) : owner(&session) {}

DataSet::~DataSet() {
    // Clears each link's back pointer so links outliving the data set do not call into it; no
    // events are sent while it is destroyed.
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

void DataSet::notifyLinks(const std::function<void(DataLink&)>& event, bool detailsToo) {
    // Iterates a copy so handlers may unlink; links removed during the loop are skipped. Detail
    // links get the event only when detailsToo; other links are skipped while controls are
    // disabled.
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
    // Calls nest: two disables need two enables, and an enable at zero is ignored. When the count
    // reaches zero, the links are told everything may have changed.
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
    // Prefixes the component name when one is set, so "Field 'X' not found" becomes "Orders: Field
    // 'X' not found".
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
    // Fields can be added only while the data set is closed; names are compared
    // case-insensitively.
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

// "A; B;;C" gives A, B, C: blanks and empty parts are dropped, and an unknown name raises.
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
    // Default fields are made only when no persistent data field exists. They go in front of the
    // persistent ones, and their count lets unbindFields remove exactly them.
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
    // Example: a calculated field X and columns A, B give the list A, B, X with slots 0, 1 and 0;
    // X's slot indexes Row::computed.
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
    // Relies on default fields being first in the list.
    fieldList.erase(fieldList.begin(), fieldList.begin() + defaultCount);
    defaultCount = 0;
}

// Opening and closing

Database& DataSet::openDatabase() {
    // Opened once and cached; registration is undone in closeCursor.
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
    // Any failure in these steps closes the cursor again and rethrows, so afterOpen is never fired
    // for a half-open set.
    try {
        rows = openSource();
        window.attach(rows.get(), unidirectional());
        bindFields();
        applyFilter();
        sourceReady();
        state_ = dsBrowse;
        othersWrote = false;
        window.toFirst();
        atStart = true;
        atEnd = window.empty();
    } catch (...) {
        closeCursor();
        throw;
    }
    notify([](DataLink& l) { l.activeChanged(); });
    if (afterOpen) afterOpen(*this);
    // afterScroll follows only when there is a row to show.
    if (!isEmpty() && afterScroll) afterScroll(*this);
}

void DataSet::closeCursor() {
    // The window is detached before the source is reset because it points into the source. This
    // runs on error paths and in the destructor, so it sends no events.
    state_ = dsInactive;
    editRow = Row();
    window.attach(nullptr, false);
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
        // If held records cannot be written, the cursor is still closed and the error propagates
        // without afterClose.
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
    // Turning append-only off first writes the records held back so far.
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
    // With filtering off or an empty text, an empty predicate is set.
    rows->setFilter(on ? compileFilter(filterText, *this, db->connection()) : SqlPredicate());
}

bool DataSet::accept(Row& row) {
    // The handler reads fields through the TempState row; ok starts true, so a handler that does
    // nothing accepts the row.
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
    // The row is copied because the source the pointer refers to is replaced below; the copy is
    // used to find the same row again.
    std::optional<Row> keep = current ? std::optional<Row>(*current) : std::nullopt;
    rows = openSource();
    window.attach(rows.get(), unidirectional());
    applyFilter();
    sourceReady();
    othersWrote = false;
    if (keep)
        window.seek(*keep);
    else
        window.toFirst();
    dataChanged();
}

void DataSet::restart() {
    othersWrote = false;
    window.reset();
    scrollToFirst();
}

// Moves to the first row with the scroll events around it.
void DataSet::scrollToFirst() {
    if (beforeScroll) beforeScroll(*this);
    window.toFirst();
    atStart = true;
    atEnd = window.empty();
    dataChanged();
    if (afterScroll) afterScroll(*this);
}

// Navigation

void DataSet::first() {
    checkActive();
    // A unidirectional set may call first() only while it is still on its first row.
    if (unidirectional() && !window.atFirstRow()) checkBiDirectional();
    checkBrowseMode();
    scrollToFirst();
}

void DataSet::last() {
    checkActive();
    checkBiDirectional();
    checkBrowseMode();
    if (beforeScroll) beforeScroll(*this);
    window.toLast();
    atEnd = true;
    atStart = window.empty();
    dataChanged();
    if (afterScroll) afterScroll(*this);
}

int DataSet::moveBy(int distance) {
    checkActive();
    if (distance < 0) checkBiDirectional();
    checkBrowseMode();
    int moved = 0;
    if (beforeScroll) beforeScroll(*this);
    // beforeScroll fires even when no move is possible, but afterScroll fires only when a move was
    // attempted. Example: on the first of three rows, moveBy(5) moves 2 and sets atEnd.
    if ((distance > 0 && !atEnd) || (distance < 0 && !atStart)) {
        atStart = atEnd = false;
        for (; distance > 0; --distance, ++moved)
            if (!window.stepForward()) {
                atEnd = true;
                break;
            }
        for (; distance < 0; ++distance, ++moved)
            if (!window.stepBackward()) {
                atStart = true;
                break;
            }
        notify([](DataLink& l) { l.dataSetScrolled(); });
        if (afterScroll) afterScroll(*this);
    }
    return moved;
}

bool DataSet::isEmpty() const {
    // An insert in progress makes the set count as non-empty.
    return state_ != dsInsert && window.empty();
}

int DataSet::recordCount() {
    checkActive();
    checkBiDirectional();
    return static_cast<int>(window.count());
}

int DataSet::recNo() {
    checkActive();
    // 1-based; -1 while inserting, because the new row has no position yet.
    if (state_ == dsInsert) return -1;
    return static_cast<int>(window.position() + 1);
}

// Grids

int DataSet::insertRowNumber() {
    // An appended row sits after the last one; otherwise it sits at the current position, clamped
    // to 0.
    if (appending) return recordCount();
    return static_cast<int>(std::max<int64_t>(window.position(), 0));
}

int DataSet::rowCount() {
    if (!active()) return 0;
    if (unidirectional()) return window.empty() ? 0 : 1;
    return recordCount() + (state_ == dsInsert ? 1 : 0);
}

int DataSet::activeRow() {
    if (!active()) return -1;
    if (state_ == dsInsert) return insertRowNumber();
    if (window.empty()) return -1;
    if (unidirectional()) return 0;
    return static_cast<int>(window.position());
}

Row* DataSet::gridRow(int row) {
    if (!active() || row < 0) return nullptr;
    if (unidirectional()) return row == 0 ? window.current() : nullptr;
    // The inserted row takes its grid row and shifts the rows after it. Example: inserting at 2,
    // grid row 2 is the edit buffer and grid row 3 is window row 2.
    if (state_ == dsInsert) {
        int at = insertRowNumber();
        if (row == at) return &editRow;
        if (row > at) --row;
    } else if (state_ == dsEdit && row == activeRow()) {
        return &editRow;
    }
    return window.rowAt(row);
}

Value DataSet::rowValue(int row, const Field& field) {
    const Value* value = rowValueAt(row, field);
    return value ? *value : Value();
}

const Value* DataSet::rowValueAt(int row, const Field& field) {
    Row* r = gridRow(row);
    return r ? &valueIn(*r, field) : nullptr;
}

const Value& DataSet::valueIn(Row& row, const Field& field) {
    if (field.fieldKind() == fkData) return row.values[static_cast<size_t>(field.slot)];
    // Calculated values are filled the first time any of them is read.
    if (!row.calculated) computeRow(row);
    return row.computed[static_cast<size_t>(field.slot)];
}

// Calculated and lookup fields

void DataSet::computeRow(Row& row) {
    row.computed.assign(static_cast<size_t>(computedCount), Value());
    // The row is marked calculated before the handlers run, so field reads inside them do not
    // recompute.
    row.calculated = true;
    if (computedCount == 0) return;
    TempState temp(*this, dsCalcFields, &row);
    for (auto& f : fieldList) {
        if (f->fieldKind() != fkLookup || !f->lookupDataSet()) continue;
        std::vector<Value> keys;
        bool anyNull = false;
        // Key values are read through Field::value, which sees the row being calculated via
        // TempState.
        for (Field* k : fieldsByNames(f->keyFields())) {
            keys.push_back(k->value());
            anyNull = anyNull || keys.back().isNull();
        }
        // A null key or a closed lookup set leaves the result null; onCalcFields runs after all
        // lookups and may overwrite them.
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
        return window.current();
    default:
        return nullptr;
    }
}

Value DataSet::readField(const Field& field) {
    Row* r = activeRecord();
    if (!r) return Value();
    if (field.fieldKind() == fkData) return r->values[static_cast<size_t>(field.slot)];
    // In set-key mode only data fields have values.
    if (state_ == dsSetKey) return Value();
    if (!r->calculated && state_ != dsCalcFields) computeRow(*r);
    // Guards against rows whose computed values were never filled, for example the key row.
    if (r->computed.size() <= static_cast<size_t>(field.slot)) return Value();
    return r->computed[static_cast<size_t>(field.slot)];
}

void DataSet::writeField(Field& field, const Value& value) {
    checkActive();
    Value v = field.convert(value);
    // During calculation only calculated and lookup fields may be written.
    if (state_ == dsCalcFields) {
        if (field.fieldKind() == fkData) fail("Field '" + field.displayLabel() + "' cannot be modified");
        tempRow->computed[static_cast<size_t>(field.slot)] = v;
        return;
    }
    // In set-key mode only data fields may be written; assigned slots are tracked in keyAssigned.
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
    // Changing a data field invalidates the calculated values of the edit row.
    editRow.calculated = false;
    changed = true;
    notify([&](DataLink& l) { l.recordChanged(&field); });
}

// Sends no events and leaves changed unset, so only values written through writeField count as a
// change.
void DataSet::setNewRecordValue(const Field& field, const Value& value) {
    editRow.values[static_cast<size_t>(field.slot)] = field.convert(value);
    assigned[static_cast<size_t>(field.slot)] = true;
}

// Editing

void DataSet::checkBrowseMode() {
    checkActive();
    // Links push pending control edits first; then an edit with changes is posted, and one without
    // changes (including an untouched insert) is cancelled.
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

bool DataSet::editsPending() const {
    if (state_ == dsEdit || state_ == dsInsert) return true;
    // Also true while a link holds an unsaved control edit.
    return std::any_of(links.begin(), links.end(), [](const DataLink* link) { return link->holdsEdit(); });
}

void DataSet::updateRecord() {
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
        fail("Dataset not in edit or insert mode");
    notify([](DataLink& l) { l.updateData(); });
}

void DataSet::edit() {
    if (state_ == dsEdit || state_ == dsInsert) return;
    checkActive();
    // Editing an empty data set starts an insert instead.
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
    if (atEnd_ && !window.empty()) window.toLast();
    appending = atEnd_;
    // The last record's buffer is reused: a copy inserts one record after another.
    editRow.values.assign(rows->columns().size(), Value());
    editRow.computed.clear();
    editRow.calculated = false;
    editRow.place = -1;
    assigned.assign(editRow.values.size(), false);
    setState(dsInsert);
    // If initialisation or onNewRecord throws, the set returns to browse mode before rethrowing.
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
    // A link may post or cancel during this notification, so the state is checked again
    // afterwards.
    notify([](DataLink& l) { l.checkBrowseMode(); });
    if (state_ != dsEdit && state_ != dsInsert) return;
    if (beforePost) beforePost(*this);
    checkRequiredFields();
    bool inserting = state_ == dsInsert;
    // In append-only mode the row goes to the source without being placed in the window; the
    // cached count is dropped.
    if (inserting && appendsOnly) {
        rows->append(editRow, assigned);
        window.forgetCount();
    } else {
        Row posted = editRow;
        if (inserting)
            rows->insert(posted, assigned);
        else
            rows->update(*currentRow(), posted, assigned);
        posted.calculated = false;
        if (window.placePosted(std::move(posted), inserting, appending, assigned)) atStart = atEnd = false;
    }
    // Tells the database that this set wrote, so other sets can learn about the change.
    wrote();
    editRow.values.clear();
    editRow.computed.clear();
    setState(dsBrowse);
    dataChanged();
    if (afterPost) afterPost(*this);
}

void DataSet::cancel() {
    if (state_ == dsSetKey) {
        leaveSetKey();
        return;
    }
    if (state_ != dsEdit && state_ != dsInsert) return;
    notify([](DataLink& l) { l.checkBrowseMode(); });
    // Checked again because a link may have ended the edit during the notification.
    if (state_ != dsEdit && state_ != dsInsert) return;
    if (beforeCancel) beforeCancel(*this);
    bool scroll = state_ == dsInsert;
    if (scroll && beforeScroll) beforeScroll(*this);
    editRow = Row();
    changed = false;
    setState(dsBrowse);
    atStart = atEnd = window.empty();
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
    // Copied before removal; the window uses the copy to choose the row shown next.
    Row victim = *currentRow();
    try {
        if (beforeScroll) beforeScroll(*this);
        rows->remove(victim);
    } catch (...) {
        // onDeleteError runs and the error still propagates; nothing after the removal happens.
        if (onDeleteError) onDeleteError(*this);
        throw;
    }
    wrote();
    editRow = Row();
    window.placeAfterDelete(victim);
    setState(dsBrowse);
    atStart = atEnd = window.empty();
    dataChanged();
    if (afterDelete) afterDelete(*this);
    if (afterScroll) afterScroll(*this);
}

void DataSet::refresh() {
    checkActive();
    if (beforeRefresh) beforeRefresh(*this);
    checkBrowseMode();
    window.refresh();
    othersWrote = false;
    dataChanged();
    if (afterRefresh) afterRefresh(*this);
}

// Search

std::vector<int> DataSet::columnsOf(const std::vector<Field*>& fields) const {
    std::vector<int> columns;
    for (Field* f : fields) {
        // Only data fields have column slots to search on.
        if (f->fieldKind() != fkData) fail("Field '" + f->fieldName() + "' is not a data field");
        columns.push_back(f->slot);
    }
    return columns;
}

std::vector<Value> DataSet::convertedValues(const std::vector<Field*>& fields,
                                            const std::vector<Value>& values) const {
    std::vector<Value> converted;
    for (size_t i = 0; i < fields.size(); ++i)
        converted.push_back(fields[i]->convert(i < values.size() ? values[i] : Value()));
    return converted;
}

// Builds a comparable string from the values; whole-number floats are keyed as integers, so 3 and
// 3.0 match. Each value ends with the byte 0x1f: null, 3.0 and "ab" give "N", "I3", "Tab", each
// followed by 0x1f.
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
    std::vector<Value> converted = convertedValues(fields, values);
    if (beforeScroll) beforeScroll(*this);
    // When nothing is found, the position is kept and afterScroll is not fired, although
    // beforeScroll was.
    if (!window.locate(columnsOf(fields), converted)) return false;
    atStart = atEnd = false;
    dataChanged();
    if (afterScroll) afterScroll(*this);
    return true;
}

Value DataSet::lookup(const STRING& keyFields, const std::vector<Value>& values, const STRING& resultField) {
    checkActive();
    std::vector<Field*> fields = fieldsByNames(keyFields);
    std::vector<Value> converted = convertedValues(fields, values);
    Field& result = fieldByName(resultField);
    // Searches without moving the cursor; the row is copied so computing its values leaves the
    // window's row unchanged.
    const Row* found = window.find(columnsOf(fields), converted);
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
    // The key row has one value per source column, and all start unassigned.
    keyRow.values.assign(rows->columns().size(), Value());
    keyAssigned.assign(keyRow.values.size(), false);
    setState(dsSetKey);
}

void DataSet::leaveSetKey() {
    if (state_ == dsSetKey) setState(dsBrowse);
}

bool DataSet::gotoFound(std::vector<Row> found, bool exact) {
    if (beforeScroll) beforeScroll(*this);
    std::optional<Row> shown = window.firstShown(std::move(found), !exact);
    // An inexact search with no row shown moves to the last row; the result tells whether any row
    // is there.
    if (!shown && exact) return false;
    if (!shown) {
        window.toLast();
        atEnd = true;
        atStart = window.empty();
    } else {
        window.showFound(std::move(*shown));
        atStart = atEnd = false;
    }
    dataChanged();
    if (afterScroll) afterScroll(*this);
    return !window.empty();
}

} // namespace vesk::db
