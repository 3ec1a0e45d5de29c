// Schemas and the database engine: opening an alias, reading the catalog, and
// describing a connection for the copy log.

#include "dbtools/schema/schema.h"
#include "dbtools/schema/tempfile.h"
#include "platform/db/catalog.h"
#include "platform/db/errors.h"
#include "platform/db/session.h"
#include "xml/element.h"
#include "xml/markup.h"

#include <ostream>
#include <vector>

namespace vesk::vcl {
namespace {

// Replaces the array's contents with the records, in their order.
template <typename T> void fill(PODarray<T>& array, const std::vector<T>& records) {
    array.clear();
    for (const T& record : records)
        array.append(record);
}

// Leaves the schema as read in the temporary folder as <alias>.xml, for comparison with the schema
// file.
void writeLiveSchema(const DatabaseSchema& schema, const STRING& alias) {
    std::unique_ptr<xml::Any> root = schema.schemaToXml();
    writeTemporaryFile(alias + ".xml", xml::makeXmlDocument(*root, STRING(), STRING()));
}

} // namespace

db::Database& DBconnector::connect(db::Database& connection, bool exclusive, bool create) const {
    connection.setAliasName(alias);
    // A user name or password is set only when non-empty, and the login prompt is turned off only
    // when a password is given.
    connection.setDatabaseName(alias + "theDatabase");
    if (!userName.isEmpty()) connection.params().setValue("USER NAME", userName);
    if (!password.isEmpty()) {
        connection.params().setValue("PASSWORD", password);
        connection.setLoginPrompt(false);
    }
    connection.setExclusive(exclusive);
    if (create)
        connection.create();
    else
        connection.open();
    return connection;
}

void writeDatabaseDescription(const db::Database& connection, std::ostream& log) {
    // The password parameter is left out whatever its case.
    for (const db::ParamList::Entry& entry : connection.params().all())
        if (entry.name.compareCI("PASSWORD") != 0) log << entry.name << "=" << entry.value << "\n";
    db::DatabaseDesc description;
    try {
        description = connection.session().getDatabaseDesc(connection.aliasName());
    } catch (const db::DatabaseError&) {
        // The alias description is optional: on a DatabaseError the log keeps only the parameters.
        return;
    }
    log << "Name: " << description.name << "\n";
    log << "Descr: " << description.description << "\n";
    log << "Physical: " << description.physicalPath << "\n";
    log << "Type: " << description.databaseType << "\n";
}

void TableSchema::readFromDatabase(db::Database& connection, const STRING& tableName,
                                   const STRING& tableDriverType) {
    name = tableName;
    driverType = tableDriverType;
    db::Catalog catalog(connection);
    // Each array is replaced in full from the catalog, so earlier contents never remain.
    fill(fields, catalog.fields(tableName));
    fill(indexes, catalog.indexes(tableName));
    fill(validityChecks, catalog.validityChecks(tableName));
    fill(references, catalog.references(tableName));
}

DatabaseSchema::DatabaseSchema() = default;

DatabaseSchema::~DatabaseSchema() {
    releaseDatabase();
}

void DatabaseSchema::releaseDatabase() {
    // An owned connection is closed before deletion; a borrowed one is only forgotten by clearing
    // current.
    if (owned) owned->close();
    owned.reset();
    current = nullptr;
}

void DatabaseSchema::adoptDatabase(std::unique_ptr<db::Database> connection) {
    // Adopting the connection already owned does nothing; otherwise releaseDatabase would close
    // and delete the connection being adopted.
    if (connection.get() == owned.get()) return;
    releaseDatabase();
    owned = std::move(connection);
    current = owned.get();
}

void DatabaseSchema::readSchemaFromDatabase(db::Database& connection) {
    if (&connection != current) {
        // Another connection becomes current without being owned, and any owned one is closed
        // first.
        releaseDatabase();
        current = &connection;
    }
    tables.clear();
    db::Catalog catalog(connection);
    STRING driverType = catalog.driverType();
    for (const STRING& tableName : catalog.tableNames()) {
        // Catalog names containing '.' are skipped and never enter tables.
        if (tableName.searchChar('.') >= 0) continue;
        TableSchema table;
        table.readFromDatabase(connection, tableName, driverType);
        tables[tableName] = table;
    }
}

STRING checkDatabase(DatabaseSchema& actual, const DatabaseSchema& expected, const DBconnector& connector) {
    auto connection = std::make_unique<db::Database>();
    connector.connect(*connection, false);
    // The reference is taken before the move, which leaves connection null.
    db::Database& opened = *connection;
    // Adopting before reading makes actual own and later close the connection, even if reading or
    // comparing throws.
    actual.adoptDatabase(std::move(connection));
    actual.readSchemaFromDatabase(opened);
    STRING differences = actual.compareSchema(expected);
    // A match writes no file; only differences leave the XML of the live schema.
    if (differences.isEmpty()) return "No errors";
    writeLiveSchema(actual, connector.alias);
    return differences;
}

} // namespace vesk::vcl
