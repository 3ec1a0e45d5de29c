#pragma once
// The schema library: a database described as table descriptions in the
// catalog's own records, read from the schema file or from a live database,
// written back as XML, compared, and turned into SQL scripts.

#include "core/arrays.h"
#include "core/errors.h"
#include "core/sorted.h"
#include "core/stringarrays.h"
#include "core/strings.h"
#include "platform/db/descriptors.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

namespace vesk::db {
class Database;
class DataSet;
class Field;
} // namespace vesk::db

namespace vesk::xml {
class Any;
class Element;
} // namespace vesk::xml

namespace vesk::vcl {

// A name or key list that the records or the generated SQL cannot take:
// the text, then the offending name.
class SchemaError : public LibraryException {
public:
    SchemaError(const char* text, const STRING& subject) : LibraryException(text) { addErrorText(subject); }
};

// Driver kinds for SQL generation.
enum DriverKind : int {
    STANDARD_DRIVER = 0,
    ORACLE_DRIVER = 1,
    INTERBASE_DRIVER = 2,
    OTHER_SQL_DRIVER = 3,
};

// "STANDARD" 0, "ORACLE" 1, "INTERBASE" 2, anything else 3, compared without case.
int getDriverKind(const STRING& driverName);

// The text after the last "\" (or "/"), cut before its last ".".
STRING tableBaseName(const STRING& path);
STRING boolToString(bool flag);

// A letter or "_", then letters, digits and "_": the only names put into generated SQL.
bool isPlainIdentifier(const STRING& name);
// The name itself; SchemaError "Invalid identifier" for any other.
const STRING& checkedIdentifier(const STRING& name);

// Copies name into a fixed record member; SchemaError "Name too long" when it does not fit.
template <size_t N> void setName(char (&member)[N], const STRING& name) {
    if (name.strlen() >= N) throw SchemaError("Name too long", name);
    std::memcpy(member, name.c_str(), name.strlen() + 1);
}

class TableSchema {
public:
    // The marks of the reference walk.
    bool inProgress = false;
    bool done = false;
    STRING name;
    // The catalog's driver type of the table; empty for a table of the schema file.
    STRING driverType;
    PODarray<FLDDesc> fields;
    PODarray<IDXDesc> indexes;
    PODarray<VCHKDesc> validityChecks;
    PODarray<RINTDesc> references;

    // The look-ups compare names without case and give the first match or null.
    const FLDDesc* findField(const STRING& fieldName) const;
    const IDXDesc* findPrimaryIndex() const;
    const IDXDesc* findIndex(const STRING& indexName) const;
    const VCHKDesc* findValidity(const STRING& fieldName) const;
    const RINTDesc* findReference(const STRING& referenceName) const;
    // The base names of the linked tables of the links of one type, in link order.
    void getReferencedTables(int linkType, ArrayOfStrings& list) const;
    // The name under which the table is opened, created and dropped.
    STRING getPhysicalName() const;
    // The name of the field with a 1-based number; empty when there is none.
    STRING fieldName(unsigned number) const;

    // Fills the arrays from a TABLE element; SchemaError or a number-format error on bad content.
    void readTableFromXml(const xml::Element& table);
    std::unique_ptr<xml::Any> tableToXml() const;

    // The difference lines of this (actual) table against the expected one.
    STRING compareTable(const TableSchema& expected) const;

    // Fills the description from the catalog of an open database.
    void readFromDatabase(db::Database& connection, const STRING& tableName, const STRING& tableDriverType);
};

struct TableNameOrder {
    using Key = STRING;
    static int compare(const TableSchema& table, const STRING& key) { return table.name.compareCI(key); }
};

// Table descriptions sorted by name without case.
class TableMap : public SortedArray<TableSchema, TableNameOrder> {
public:
    // The table of that name; an empty one with the name is inserted in order when absent.
    TableSchema& operator[](const STRING& tableName);
    TableSchema* find(const STRING& tableName);
    const TableSchema* find(const STRING& tableName) const;
    TableSchema& elementAt(unsigned index) { return SortedArray::operator[](index); }
    const TableSchema& elementAt(unsigned index) const { return SortedArray::operator[](index); }
};

// The three texts that open one alias. No password is ever stored.
struct DBconnector {
    STRING alias;
    STRING userName;
    STRING password;

    // Opens the connection (made by the caller, not yet open) on the alias as
    // database alias + "theDatabase"; the engine's errors reach the caller.
    // Only create makes a missing database of the standard driver.
    db::Database& connect(db::Database& connection, bool exclusive, bool create = false) const;
};

// Writes the connection's parameters but the password, one a line, then the
// engine's description of its alias ("Name: ", "Descr: ", "Physical: ", "Type: ").
void writeDatabaseDescription(const db::Database& connection, std::ostream& log);

// Progress of a copy: the log stream, the table being copied and the counts.
class ProgressLoger {
public:
    explicit ProgressLoger(std::ostream& log) : stream(log) {}
    virtual ~ProgressLoger() = default;
    virtual void show() = 0;

    std::ostream& stream;
    STRING currentText;
    int tableRecords = 0;
    int totalRecords = 0;
};

class DatabaseSchema {
public:
    DatabaseSchema();
    DatabaseSchema(const DatabaseSchema&) = delete;
    DatabaseSchema& operator=(const DatabaseSchema&) = delete;
    // Closes and deletes an owned connection.
    virtual ~DatabaseSchema();

    // The connection the schema works on; null at first.
    db::Database* database() const { return current; }
    bool ownsDatabase() const { return owned != nullptr; }
    // Makes an open connection the schema's own; an earlier owned one is closed and deleted.
    void adoptDatabase(std::unique_ptr<db::Database> connection);

    TableMap tables;
    int dbVersion = -1;

    // The copy hooks. Open, accept and close run on the source schema for the
    // source table; open, copy, before-post and close on the destination schema.
    // A new table of that name on the schema's connection, open.
    virtual std::unique_ptr<db::DataSet> openTable(const STRING& tableName);
    // Inserts a record holding the source's values in the fields of the same
    // name, by the source field's type; raises "Unknown Type" for a type it cannot move.
    virtual void copyRecord(db::DataSet& source, db::DataSet& destination, const STRING& tableName);
    virtual void closeTable(std::unique_ptr<db::DataSet> set, const STRING& tableName);
    // Copies the accepted records of the source schema's table into this schema's
    // table of that name, in one transaction; returns their number. The logger may be null.
    virtual int copyTable(DatabaseSchema& sourceSchema, const STRING& tableName, ProgressLoger* logger);
    virtual void spareHook() {}
    virtual bool acceptRecord(db::DataSet& source, const STRING& tableName);
    virtual void beforePost(db::DataSet& destination, const STRING& tableName);
    // Whether a copy from this (source) schema fills the table of that name
    // although the source has none; the base fills only what the source holds.
    virtual bool buildsTable(const STRING& tableName) const;
    // Whether the hooks of both sides, this (destination) schema's and the
    // source's, leave every row of a copy from the source as it is; then a copy
    // between two databases of the same schema may move their pages instead of
    // their rows. The base cannot know what a derived schema's hooks do: false.
    virtual bool copiesRowsUnchanged(const DatabaseSchema& sourceSchema) const;

    // Empties this schema's tables and fills them with the source's, masters
    // first, all in one transaction: on an error nothing has changed. Tables
    // the source lacks stay empty. Returns the number of records copied; the
    // logger may be null. Where the engine gains by it, the secondary indexes
    // are dropped first and made again before the commit. When the rows go
    // unchanged (copiesRowsUnchanged) between two databases of the same schema
    // that the engine can copy by pages, the pages are copied and each table
    // logged with its count as a copy of its rows would.
    int copyTables(DatabaseSchema& sourceSchema, ProgressLoger* logger);
    // "Missing table " lines for this schema's tables that a copy from the
    // source could not fill; empty when it can fill them all.
    STRING missingSourceTables(const DatabaseSchema& sourceSchema) const;
    // Deletes the rows of every table, dependents before their masters, in one transaction.
    void emptyTables();
    void emptyTable(const TableSchema& table);

    void clearMarks();
    // Visits every table once, in depth-first order over the links of one type:
    // dependent (1) puts masters first, master (0) puts dependents first. A table
    // in progress is skipped, which cuts cycles; a linked table the schema lacks
    // is passed over.
    void walkTables(int linkType, const std::function<void(TableSchema&)>& work);

    // Reads the schema file; on any error the schema stays as it was.
    void readSchemaFile(const STRING& path);
    std::unique_ptr<xml::Any> schemaToXml() const;

    // The difference lines of this (actual) schema against the expected one; empty when it matches.
    STRING compareSchema(const DatabaseSchema& expected) const;

    // Replaces the tables with those of the connection's catalog; dbVersion stays.
    // Another connection than the current one becomes current, not owned.
    void readSchemaFromDatabase(db::Database& connection);

    // Writes <alias>.sql to the temporary folder, then runs it in one transaction
    // on a new shared connection that the schema keeps. A failing statement rolls
    // the transaction back and reaches the caller.
    void createDatabase(const DBconnector& connector, int driverKind);
    // Writes <alias>_drop.sql to the temporary folder: DROP TABLE, dependents first.
    void dropTables(const DBconnector& connector, int driverKind);
    // Writes <alias>_synonym.sql to the temporary folder: a public synonym and grants per table.
    void createSynonyms(const DBconnector& connector, int driverKind);
    // The creation statements of all tables, masters first, and the version row.
    void creationStatements(int driverKind, ArrayOfStrings& statements);
    // Creates on the current connection the secondary indexes of the expected
    // schema that this (actual) schema's tables lack by name, in one transaction
    // that is kept only when the database then matches the expected schema, and
    // reads the schema again; returns the number created. A database made before
    // an index was added to the schema file gets it so; any other difference
    // leaves the database as it was.
    int addMissingIndexes(const DatabaseSchema& expected);

private:
    void releaseDatabase();
    // The copy by pages where it can be made; false when it cannot.
    bool copyPages(DatabaseSchema& sourceSchema, ProgressLoger* logger, int& total);
    // The destination field of each source field of the two data sets, found
    // once per pair; copyTable forgets the pair it copied.
    const std::vector<std::pair<const db::Field*, db::Field*>>& copiedFields(const db::DataSet& source,
                                                                             db::DataSet& destination);

    db::Database* current = nullptr;
    std::unique_ptr<db::Database> owned;
    struct CopiedFields {
        const db::DataSet* source = nullptr;
        const db::DataSet* destination = nullptr;
        std::vector<std::pair<const db::Field*, db::Field*>> pairs;
    } copied;
};

// Checks one alias: this reads actual from a new shared connection that it
// keeps, and compares it with expected. Gives "No errors", or the difference
// lines, and then leaves actual as read in the temporary folder as <alias>.xml.
STRING checkDatabase(DatabaseSchema& actual, const DatabaseSchema& expected, const DBconnector& connector);

// Appends the CREATE TABLE statement of one table and a CREATE INDEX per secondary index.
void createTableSql(const TableSchema& table, int driverKind, const DatabaseSchema& schema,
                    ArrayOfStrings& statements);

} // namespace vesk::vcl
