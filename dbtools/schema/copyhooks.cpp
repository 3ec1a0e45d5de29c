// The base behaviour of the copy hooks: tables opened by name, records moved
// field by field; and the copy of every table in reference order.

#include "core/numbers.h"
#include "dbtools/schema/schema.h"
#include "dbtools/schema/transaction.h"
#include "platform/db/driver.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "platform/db/table.h"

#include <ostream>
#include <string>
#include <vector>

namespace vesk::vcl {
namespace {

// Strings and memos are always copied through their text, even when null. Other types are copied
// only when not null, which leaves the newly inserted destination value untouched. Any other type
// throws.
void copyValue(const db::Field& from, db::Field& to) {
    switch (from.dataType()) {
    case db::ftString:
    case db::ftMemo:
        to.setAsString(from.asString());
        return;
    default:
        break;
    }
    bool copied = !from.isNull();
    switch (from.dataType()) {
    case db::ftSmallint:
    case db::ftInteger:
        if (copied) to.setAsInteger(from.asInteger());
        return;
    case db::ftBoolean:
        if (copied) to.setAsBoolean(from.asBoolean());
        return;
    case db::ftFloat:
    case db::ftCurrency:
        if (copied) to.setAsFloat(from.asFloat());
        return;
    case db::ftDate:
    case db::ftDateTime:
        if (copied) to.setAsDateTime(from.asDateTime());
        return;
    default:
        throw LibraryException("Unknown Type");
    }
}

// The logger is optional. The line is left open so that the record count can be added to it later.
void showTableStart(ProgressLoger* logger, const STRING& tableName) {
    if (!logger) return;
    logger->currentText = tableName;
    logger->tableRecords = 0;
    logger->show();
    logger->stream << "Copy table " << tableName;
}

// The destination sized for the whole copy while it runs.
class BulkWrite {
public:
    explicit BulkWrite(db::Database& database) : connection(database.connection()) {
        connection.setBulkWrite(true);
    }
    BulkWrite(const BulkWrite&) = delete;
    BulkWrite& operator=(const BulkWrite&) = delete;
    ~BulkWrite() { connection.setBulkWrite(false); }

private:
    db::Connection& connection;
};

} // namespace

std::unique_ptr<db::DataSet> DatabaseSchema::openTable(const STRING& tableName) {
    if (!current) throw LibraryException("The schema has no database");
    auto table = std::make_unique<db::Table>(current->session());
    table->setDatabaseName(current->databaseName());
    table->setTableName(tableName);
    table->open();
    return table;
}

// Fields are paired by name, and source fields that the destination lacks are skipped. The pairs
// are cached for as long as the same source and destination are passed.
const std::vector<std::pair<const db::Field*, db::Field*>>&
DatabaseSchema::copiedFields(const db::DataSet& source, db::DataSet& destination) {
    if (copied.source == &source && copied.destination == &destination) return copied.pairs;
    copied = {&source, &destination, {}};
    for (int i = 0; i < source.fieldCount(); ++i) {
        const db::Field& from = source.field(i);
        if (db::Field* to = destination.findField(from.fieldName())) copied.pairs.emplace_back(&from, to);
    }
    return copied.pairs;
}

// Adds a new record, fills it from the paired fields, lets beforePost change it, then posts it.
void DatabaseSchema::copyRecord(db::DataSet& source, db::DataSet& destination, const STRING& tableName) {
    destination.insert();
    for (const auto& [from, to] : copiedFields(source, destination))
        copyValue(*from, *to);
    beforePost(destination, tableName);
    destination.post();
}

void DatabaseSchema::closeTable(std::unique_ptr<db::DataSet> set, const STRING&) {
    set->close();
}

int DatabaseSchema::copyTable(DatabaseSchema& sourceSchema, const STRING& tableName, ProgressLoger* logger) {
    if (!current) throw LibraryException("The schema has no database");
    showTableStart(logger, tableName);
    // The cache is cleared before and after the copy, because a data set opened later could have
    // the address of one already closed.
    copied = {};
    TransactionScope transaction(*current);
    std::unique_ptr<db::DataSet> source = sourceSchema.openTable(tableName);
    std::unique_ptr<db::DataSet> destination = openTable(tableName);
    destination->setAppendOnly(true);
    int count = 0;
    // Reads from wherever openTable left the source. Only records that acceptRecord lets through
    // are counted and copied, and progress is shown every 1000 of them.
    for (; !source->eof(); source->next()) {
        if (!sourceSchema.acceptRecord(*source, tableName)) continue;
        ++count;
        if (logger) {
            ++logger->tableRecords;
            ++logger->totalRecords;
            if (count % 1000 == 0) logger->show();
        }
        copyRecord(*source, *destination, tableName);
    }
    copied = {};
    // Both tables are closed before the commit.
    closeTable(std::move(destination), tableName);
    sourceSchema.closeTable(std::move(source), tableName);
    transaction.commit();
    if (logger) logger->stream << " " << decimal(count) << " record(s)\n";
    return count;
}

// The destination's counts, which are the source's once its pages are in place.
bool DatabaseSchema::copyPages(DatabaseSchema& sourceSchema, ProgressLoger* logger, int& total) {
    db::Database* source = sourceSchema.database();
    // The page copy is used only when there is a source database, no transaction is open,
    // copiesRowsUnchanged agrees, and the schemas compare equal in both directions. The base
    // copiesRowsUnchanged returns false, so the base class never uses this path.
    if (!source || current->inTransaction() || !copiesRowsUnchanged(sourceSchema) ||
        !compareSchema(sourceSchema).isEmpty() || !sourceSchema.compareSchema(*this).isEmpty())
        return false;
    if (!current->connection().copyPagesFrom(source->connection())) return false;
    total = 0;
    db::Query count(current->session());
    count.setDatabaseName(current->databaseName());
    walkTables(rintDEPENDENT, [&](TableSchema& table) {
        const TableSchema* from = sourceSchema.tables.find(table.name);
        // Skips the same tables that copyTables skips: those missing from the source or without
        // fields.
        if (!from || from->fields.size() == 0) return;
        const STRING name = from->getPhysicalName();
        showTableStart(logger, name);
        count.setSQL("SELECT count(*) FROM " + checkedIdentifier(name));
        count.open();
        const int rows = static_cast<int>(count.field(0).asInteger());
        count.close();
        total += rows;
        if (!logger) return;
        logger->tableRecords = rows;
        logger->totalRecords += rows;
        logger->stream << " " << decimal(rows) << " record(s)\n";
    });
    return true;
}

int DatabaseSchema::copyTables(DatabaseSchema& sourceSchema, ProgressLoger* logger) {
    if (!current) throw LibraryException("The schema has no database");
    // Tries the page copy first and returns its row total when it succeeds.
    if (int total = 0; copyPages(sourceSchema, logger, total)) return total;
    // bulk is declared before transaction, so bulk writing stays on until the transaction scope
    // has ended.
    BulkWrite bulk(*current);
    TransactionScope transaction(*current);
    std::vector<STRING> names;
    for (const TableSchema& table : tables)
        names.push_back(table.getPhysicalName());
    // Index definitions are set aside before the tables are emptied and filled. Afterwards each
    // one is prepared and run inside the same transaction.
    const std::vector<std::string> indexes = current->connection().setIndexesAside(names);
    emptyTables();
    int total = 0;
    // Tables are visited in the order rintDEPENDENT gives, and copied by the source's physical
    // name.
    walkTables(rintDEPENDENT, [&](TableSchema& table) {
        const TableSchema* from = sourceSchema.tables.find(table.name);
        if (from && from->fields.size() > 0)
            total += copyTable(sourceSchema, from->getPhysicalName(), logger);
    });
    for (const std::string& index : indexes)
        current->connection().prepare(index)->execute({});
    transaction.commit();
    return total;
}

STRING DatabaseSchema::missingSourceTables(const DatabaseSchema& sourceSchema) const {
    STRING lines;
    for (const TableSchema& table : tables) {
        const TableSchema* from = sourceSchema.tables.find(table.name);
        // A table counts as missing unless the source has it with fields or the source builds it
        // itself.
        if ((!from || from->fields.size() == 0) && !sourceSchema.buildsTable(table.name))
            lines += "Missing table " + table.name + "\n";
    }
    return lines;
}

// Defaults for the hooks: no table is built, pages are never copied unchanged, every record is
// accepted and nothing is changed before posting.
bool DatabaseSchema::buildsTable(const STRING&) const {
    return false;
}

bool DatabaseSchema::copiesRowsUnchanged(const DatabaseSchema&) const {
    return false;
}

bool DatabaseSchema::acceptRecord(db::DataSet&, const STRING&) {
    return true;
}

void DatabaseSchema::beforePost(db::DataSet&, const STRING&) {}

} // namespace vesk::vcl
