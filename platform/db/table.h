#pragma once
// A table by name, ordered by a named index or the primary key, optionally
// the detail of a master data set (restricted to the master's key, the link
// fields set on insert), with key search on the index fields.

#include "platform/db/dataset.h"
#include "platform/db/session.h"

#include <memory>
#include <vector>

namespace vesk::db {

class Table : public DataSet {
public:
    explicit Table(Session& session = Session::defaultSession());
    ~Table() override;

    // "X.DB" (any case) names the table X.
    const STRING& tableName() const { return table; }
    void setTableName(const STRING& name);
    // The index that gives the order; empty for the primary key. Switching it
    // while open keeps the current record.
    const STRING& indexName() const { return index; }
    void setIndexName(const STRING& name);
    int indexFieldCount() const;
    Field& indexField(int position) const;

    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool on);
    bool canModify() const override;

    // The detail restricts itself to the rows whose first index fields equal
    // the master's fields (";"-separated) and follows the master's record.
    DataSet* masterSource() const { return master; }
    void setMasterSource(DataSet* masterDataSet);
    const STRING& masterFields() const { return masterFieldNames; }
    void setMasterFields(const STRING& names);

    // Key search on the index fields: setKey, assign the fields, then gotoKey
    // (an exact match) or gotoNearest (the first record not less than the key;
    // NULL comes first). Fewer values than index fields search by the leading ones.
    void setKey();
    bool gotoKey();
    void gotoNearest();
    bool findKey(const std::vector<Value>& values);
    void findNearest(const std::vector<Value>& values);

    // Deletes every row of the table (within the master's range for a detail).
    void emptyTable();
    // Makes the posted changes durable.
    void flushBuffers();

protected:
    std::unique_ptr<RowSource> openSource() override;
    void sourceReady() override;
    void initNewRecord() override;
    void cursorClosed() override;

private:
    class MasterLink;
    class Source;
    friend class MasterLink;

    void masterChanged();
    bool isMasterField(const Field& field) const;
    std::vector<Value> masterValues() const;
    std::vector<Value> convertedRange() const;
    void setKeyValues(const std::vector<Value>& values);
    std::vector<Value> keyValues();
    void checkKeyMode();

    STRING table;
    STRING index;
    bool readOnly_ = false;
    DataSet* master = nullptr;
    STRING masterFieldNames;
    std::unique_ptr<MasterLink> masterLink;
    Source* keyset = nullptr; // the open source
    std::vector<int> indexColumns;
    std::vector<STRING> columnNames;
};

} // namespace vesk::db
