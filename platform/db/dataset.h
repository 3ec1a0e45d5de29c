#pragma once
// The data-set model that tables and queries share: states, navigation,
// editing with the events in the VCL's order, fields, filters, links to
// controls and detail data sets, and a row buffer that grids read by row number
// without moving the cursor.
//
// Order of events:
//   open:   beforeOpen, afterOpen, afterScroll (unless empty)
//   close:  beforeClose, afterClose
//   scroll: beforeScroll, afterScroll (first, last, next, prior, moveBy, key search)
//   edit:   beforeEdit, afterEdit (on an empty data set edit inserts)
//   insert: beforeInsert, beforeScroll, onNewRecord, afterInsert, afterScroll
//   post:   beforePost, afterPost
//   cancel: beforeCancel, (beforeScroll), afterCancel, (afterScroll) - scroll events when inserting
//   delete: beforeDelete, beforeScroll, afterDelete, afterScroll
//   refresh: beforeRefresh, afterRefresh
// An exception in a before-event ends the operation and leaves the record as it was.
// Moving, inserting or refreshing while a record is edited first posts it when it
// was modified, else cancels it.

#include "platform/db/field.h"
#include "platform/db/row.h"
#include "platform/db/rowwindow.h"
#include "platform/db/types.h"

#include "core/strings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::db {

class Database;
class DataSet;
class RowSource;
class Session;

// Observer of a data set: controls and detail data sets. Every callback runs
// on the data set's thread, after the data set has changed.
class DataLink {
public:
    DataLink() = default;
    DataLink(const DataLink&) = delete;
    DataLink& operator=(const DataLink&) = delete;
    virtual ~DataLink();

    // Attaches to a data set (null: detaches).
    void setDataSet(DataSet* dataSet);
    DataSet* dataSet() const { return linked; }

    // Opened or closed.
    virtual void activeChanged() {}
    // Rows, their order or their number changed: read everything again.
    virtual void dataSetChanged() {}
    // The current record moved to another row.
    virtual void dataSetScrolled() {}
    // A value of the active record changed; field is null when several did.
    virtual void recordChanged(Field* field) { (void)field; }
    // The state changed (browse, edit, insert, ...).
    virtual void editingChanged() {}
    // Before a post: controls write their pending input into the fields.
    virtual void updateData() {}
    // The data set is about to leave the current record.
    virtual void checkBrowseMode() {}
    // Whether leaving the current record would post or drop an edit behind the link.
    virtual bool holdsEdit() const { return false; }
    // Detail links are told even while controls are disabled.
    virtual bool isDetailLink() const { return false; }

private:
    friend class DataSet;
    DataSet* linked = nullptr;
};

class DataSet {
public:
    using Event = std::function<void(DataSet&)>;

    explicit DataSet(Session& session);
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;
    virtual ~DataSet();

    // A name for messages ("TableArtikel: Field 'X' not found").
    const STRING& name() const { return componentName; }
    void setName(const STRING& text) { componentName = text; }

    Session& session() const { return *owner; }
    // The database is found by name in the session when the data set opens; an
    // alias name opens a database that the session keeps.
    const STRING& databaseName() const { return dbName; }
    void setDatabaseName(const STRING& databaseName);
    // The database while the data set is open, else null.
    Database* database() const { return db; }

    Event beforeOpen, afterOpen, beforeClose, afterClose;
    Event beforeInsert, afterInsert, beforeEdit, afterEdit;
    Event beforePost, afterPost, beforeCancel, afterCancel;
    Event beforeDelete, afterDelete, beforeScroll, afterScroll;
    Event beforeRefresh, afterRefresh;
    // A delete failed after beforeDelete had run; the error goes on afterwards.
    Event onDeleteError;
    Event onNewRecord;
    // Sets the calculated fields of the record being calculated.
    Event onCalcFields;
    // Decides whether the record being filtered is shown (Filtered on).
    std::function<void(DataSet&, bool& accept)> onFilterRecord;

    // Persistent fields, defined while the data set is closed. Without any data
    // field, every column of the result becomes a field when it opens.
    Field& addField(const STRING& name, FieldType type, int size = 0);
    Field& addCalcField(const STRING& name, FieldType type, int size = 0);
    Field& addLookupField(const STRING& name, FieldType type, int size, const STRING& keyFields,
                          DataSet& lookupDataSet, const STRING& lookupKeyFields,
                          const STRING& lookupResultField);

    int fieldCount() const { return static_cast<int>(fieldList.size()); }
    Field& field(int index) const { return *fieldList.at(static_cast<size_t>(index)); }
    // Raises DatabaseError "Field 'X' not found".
    Field& fieldByName(const STRING& name) const;
    Field* findField(const STRING& name) const;
    // The fields of a ";"-separated list of names.
    std::vector<Field*> fieldsByNames(const STRING& names) const;

    void open();
    void close();
    void setActive(bool on) { on ? open() : close(); }
    bool active() const { return state_ != dsInactive; }
    DataSetState state() const { return state_; }

    void first();
    void last();
    void next() { moveBy(1); }
    void prior() { moveBy(-1); }
    // Returns the number of records moved.
    int moveBy(int distance);
    bool eof() const { return atEnd; }
    bool bof() const { return atStart; }
    bool isEmpty() const;
    int recordCount();
    // 1-based number of the current record; -1 while inserting, 0 when empty.
    int recNo();

    void edit();
    void insert();
    void append();
    void post();
    void cancel();
    void deleteRecord();
    void refresh();
    void checkBrowseMode();
    // Asks the links to write pending input into the fields.
    void updateRecord();
    bool modified() const { return changed; }
    virtual bool canModify() const = 0;
    // A data set that only appends (the destination of a copy) reads nothing
    // back: after it posts a new record, the cursor stays where it was. Its new
    // records are written in batches: when a batch is full, before the data set
    // runs any other statement, when it closes and before its database commits.
    // A rollback of the database, or deleting the open data set, drops them.
    bool appendOnly() const { return appendsOnly; }
    void setAppendOnly(bool on);

    // Moves to the first record (in the data set's order) whose fields (";"-separated)
    // equal the values; true when found, otherwise the cursor stays.
    bool locate(const STRING& fieldNames, const std::vector<Value>& values);
    // The result field of the first record whose key fields equal the values,
    // calculated fields included, without moving the cursor; NULL when none.
    Value lookup(const STRING& keyFields, const std::vector<Value>& values, const STRING& resultField);

    // Filter text: comparisons "FIELD op literal" (=, <>, <, >, <=, >=) joined
    // by AND, OR, NOT and parentheses; the literal is bound as a value of the
    // field's type. Both it and onFilterRecord apply while Filtered is on.
    const STRING& filter() const { return filterText; }
    void setFilter(const STRING& text);
    bool filtered() const { return filterOn; }
    void setFiltered(bool on);

    // While controls are disabled, links other than detail data sets hear
    // nothing; enabling tells them that everything changed.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return disableCount > 0; }

    // The row buffer for grids: rows 0 .. rowCount() - 1 in the data set's order
    // (a record being inserted included), read without moving the cursor.
    int rowCount();
    // The row of the current record; -1 when there is none.
    int activeRow();
    Value rowValue(int row, const Field& field);
    // The same value where it is kept, valid until the data set next changes
    // or reads rows; null past the rows.
    const Value* rowValueAt(int row, const Field& field);

    // For the links.
    void addLink(DataLink* link);
    void removeLink(DataLink* link);

    // The value of a field in the active record (used by Field).
    Value readField(const Field& field);
    void writeField(Field& field, const Value& value);

    // Another data set or statement on the same database wrote since this one
    // last read its rows: its buffered rows may be out of date until a refresh.
    bool outdated() const { return othersWrote; }
    // Whether this data set or one of its details edits or inserts a record,
    // which a refresh or a move would post or drop.
    bool editsPending() const;

    // Whether rows can only be read once, forward.
    virtual bool unidirectional() const { return false; }

    // The text that two rows share when those columns hold equal values (a
    // float equal to an integer as that integer).
    static std::string keyOf(const Row& row, const std::vector<int>& columns);

protected:
    // Opens the database and the source of rows; the fields are bound afterwards.
    virtual std::unique_ptr<RowSource> openSource() = 0;
    // Called once the source is open and the fields are bound, before rows are read.
    virtual void sourceReady() {}
    // Called when a new record is made, before onNewRecord (detail link fields).
    virtual void initNewRecord() {}
    // Called when the cursor has been closed.
    virtual void cursorClosed() {}

    void checkActive() const;
    void checkInactive() const;
    [[noreturn]] void fail(const STRING& message) const;
    RowSource& source() const { return *rows; }
    Database& openDatabase();
    // Rereads the rows from the first, with scroll events (a changed range).
    void restart();
    // Opens the source again (another order) and stays on the current record.
    void resetSource();
    // Tells the links; detail links also while controls are disabled.
    template <typename Event> void notify(const Event& event, bool detailsToo = true) {
        if (!links.empty()) notifyLinks(event, detailsToo);
    }
    void dataChanged() {
        notify([](DataLink& l) { l.dataSetChanged(); });
    }
    const Row* currentRow() const { return window.current(); }
    bool filtersInCode() const;
    // Sets a field of the new record without counting it as a change.
    void setNewRecordValue(const Field& field, const Value& value);

    // The search key of setKey.
    Row keyRow;
    std::vector<bool> keyAssigned;
    void enterSetKey();
    void leaveSetKey();
    // Positions on the first of the rows a key search found and sends the scroll
    // events; with none, an exact search leaves the cursor, a nearest one goes last.
    bool gotoFound(std::vector<Row> found, bool exact);

private:
    friend class Database;
    friend class Field;

    class TempState;
    // The record filter in code, as the row window asks it.
    class CodeFilter : public RowFilter {
    public:
        explicit CodeFilter(DataSet& dataSet) : ds(dataSet) {}
        bool inCode() const override { return ds.filtersInCode(); }
        bool accept(Row& row) override { return ds.accept(row); }

    private:
        DataSet& ds;
    };

    void notifyLinks(const std::function<void(DataLink&)>& event, bool detailsToo);
    Field& addPersistent(std::unique_ptr<Field> field);
    void bindFields();
    void unbindFields();
    void closeCursor();
    // After a write of this data set: the others on its database are outdated.
    void wrote();
    // The records an append-only data set holds back (for its database's commit and rollback).
    void writeHeldRecords();
    void dropHeldRecords();
    void setState(DataSetState newState);
    void applyFilter();
    void refilter();
    bool accept(Row& row);
    void checkCanModify() const;
    void checkBiDirectional() const;
    void checkRequiredFields();

    void scrollToFirst();
    int insertRowNumber();
    Row* gridRow(int row);
    const Value& valueIn(Row& row, const Field& field);
    void computeRow(Row& row);
    Row* activeRecord();
    void beginInsert(bool atEnd);
    std::vector<int> columnsOf(const std::vector<Field*>& fields) const;
    std::vector<Value> convertedValues(const std::vector<Field*>& fields,
                                       const std::vector<Value>& values) const;

    Session* owner;
    STRING componentName;
    STRING dbName;
    Database* db = nullptr;
    std::unique_ptr<RowSource> rows;
    std::vector<std::unique_ptr<Field>> fieldList;
    int defaultCount = 0;
    int computedCount = 0;
    DataSetState state_ = dsInactive;
    std::vector<DataLink*> links;
    int disableCount = 0;

    CodeFilter codeFilter{*this};
    RowWindow window{codeFilter};
    bool atStart = true;
    bool atEnd = true;

    // The record being edited or inserted.
    Row editRow;
    std::vector<bool> assigned;
    bool changed = false;
    bool appending = false;
    bool appendsOnly = false;
    // The record being calculated or filtered.
    Row* tempRow = nullptr;

    STRING filterText;
    bool filterOn = false;
    bool othersWrote = false;
};

} // namespace vesk::db
