// SQL generated from table descriptions, and the script files of an alias.

#include "core/numbers.h"
#include "dbtools/schema/schema.h"
#include "dbtools/schema/tempfile.h"
#include "dbtools/schema/transaction.h"
#include "platform/db/query.h"
#include "platform/db/session.h"

namespace vesk::vcl {
namespace {

// Maps a field's type to a column type. Oracle gets NUMBER, DATE and CLOB in place of the INTEGER,
// FLOAT, TIMESTAMP and BLOB types. The size comes from iUnits1, so a ZSTRING of 40 gives
// VARCHAR(40) and a BLOB of 10 gives BLOB(10,1), or plain CLOB on Oracle. Both integer widths give
// the same column type. Any other type raises LibraryException.
STRING columnType(const FLDDesc& field, int driverKind) {
    bool oracle = driverKind == ORACLE_DRIVER;
    switch (field.iFldType) {
    case fldZSTRING:
        return "VARCHAR(" + decimal(field.iUnits1) + ")";
    case fldBLOB:
        return oracle ? STRING("CLOB") : "BLOB(" + decimal(field.iUnits1) + ",1)";
    case fldINT16:
    case fldINT32:
        return oracle ? "NUMBER(10,0)" : "INTEGER";
    case fldFLOAT:
        return oracle ? "NUMBER" : "FLOAT";
    case fldTIMESTAMP:
        return oracle ? "DATE" : "TIMESTAMP";
    default:
        throw LibraryException("unkown type");
    }
}

// Field numbers are 1-based positions. A number whose name comes back empty raises SchemaError
// naming table.number, so a bad key number in an index or reference stops the statement before it
// is built.
STRING sqlFieldName(const TableSchema& table, unsigned number) {
    STRING name = table.fieldName(number);
    if (name.isEmpty()) throw SchemaError("Bad field number", table.name + "." + decimal(number));
    return checkedIdentifier(name);
}

// The names of count key fields joined by ",".
STRING fieldList(const TableSchema& table, const uint16_t* numbers, unsigned count, const char* owner) {
    // The limit is checked before any name is read. A count of 0 gives an empty list. For ARTIKEL
    // and numbers {2,3}, the list is "NAME,GRUPPE".
    if (count > maxKeyFields) throw SchemaError("Too many key fields", owner);
    STRING list;
    for (unsigned i = 0; i < count; ++i) {
        if (i > 0) list += ",";
        list += sqlFieldName(table, numbers[i]);
    }
    return list;
}

// position is 1-based, and the field is read at position - 1. NOT NULL comes from a required
// validity check on this position. A primary key of exactly one field is declared inline here,
// while longer keys become a table constraint in primaryKeyConstraint. ARTIKEL field 1, with a
// required check and primary {1}, gives "ID INTEGER NOT NULL PRIMARY KEY".
STRING columnDefinition(const TableSchema& table, unsigned position, int driverKind, const IDXDesc* primary) {
    const FLDDesc& field = table.fields[position - 1];
    STRING sql = checkedIdentifier(field.szName) + " " + columnType(field, driverKind);
    for (const VCHKDesc& check : table.validityChecks)
        if (check.bRequired && check.iFldNum == position) sql += " NOT NULL";
    if (primary && primary->iFldsInKey == 1 && primary->aiKeyFld[0] == position) sql += " PRIMARY KEY";
    return sql;
}

STRING primaryKeyConstraint(const TableSchema& table, const STRING& physical, const IDXDesc& primary) {
    // An unnamed primary index takes the physical name plus "pk", so ORDERS gives ORDERSpk. The
    // leading comma is there because the text is appended after the column list.
    STRING name = primary.szName[0] ? checkedIdentifier(primary.szName) : physical + "pk";
    return ", CONSTRAINT " + name + " PRIMARY KEY (" +
           fieldList(table, primary.aiKeyFld, primary.iFldsInKey, primary.szName) + ")";
}

STRING foreignKeyConstraint(const TableSchema& table, const RINTDesc& link, const DatabaseSchema& schema) {
    // The referenced table is looked up in this schema under the base name of szTblName, and an
    // unknown table raises SchemaError. Both lists use iFldCount: this table's numbers are
    // resolved against this table, and aiOthTabFld against the referenced one.
    STRING master = checkedIdentifier(tableBaseName(link.szTblName));
    const TableSchema* other = schema.tables.find(master);
    if (!other) throw SchemaError("Unknown table", master);
    return ", CONSTRAINT " + checkedIdentifier(link.szRintName) + " FOREIGN KEY (" +
           fieldList(table, link.aiThisTabFld, link.iFldCount, link.szRintName) + ") REFERENCES " + master +
           "(" + fieldList(*other, link.aiOthTabFld, link.iFldCount, link.szRintName) + ")";
}

// An index named like a field of its table would clash with it in the catalog, so it gets a name of its own.
STRING createIndexStatement(const TableSchema& table, const STRING& physical, const IDXDesc& index) {
    STRING name = checkedIdentifier(index.szName);
    // For ARTIKEL with an index GRUPPE, the index is created as ARTIKEL_GRUPPE_IDX.
    // addMissingIndexes looks for that same name, so the two must stay in step.
    if (table.findField(name)) name = physical + "_" + name + "_IDX";
    return STRING("CREATE ") + (index.bUnique ? "UNIQUE " : "") + "INDEX " + name + " ON " + physical + " (" +
           fieldList(table, index.aiKeyFld, index.iFldsInKey, index.szName) + ")";
}

STRING physicalName(const TableSchema& table) {
    // The result of checkedIdentifier on the logical name is not used; the returned text is the
    // physical name.
    checkedIdentifier(table.name);
    return table.getPhysicalName();
}

// Each statement followed by a line holding "/", every line ended by CR LF.
void writeScript(const STRING& fileName, const ArrayOfStrings& statements) {
    // Two statements A and B give "A\r\n/\r\nB\r\n/\r\n". The whole text replaces any earlier file
    // of that name in the temporary folder.
    STRING bytes;
    for (const STRING& statement : statements)
        bytes += statement + "\r\n/\r\n";
    writeTemporaryFile(fileName, bytes);
}

void executeStatements(db::Database& connection, const ArrayOfStrings& statements) {
    // One query, bound to the connection's session and database name, is reused. Statements run in
    // array order, and the first one that raises stops the rest.
    db::Query query(connection.session());
    query.setDatabaseName(connection.databaseName());
    for (const STRING& statement : statements) {
        query.setSQL(statement);
        query.execSQL();
    }
}

// One statement at a time, all in one transaction; a failure rolls back and is raised again.
void runStatements(db::Database& connection, const ArrayOfStrings& statements) {
    TransactionScope transaction(connection);
    executeStatements(connection, statements);
    transaction.commit();
}

} // namespace

// Every piece is built before anything is appended, so a SchemaError from a field, key or
// reference leaves statements unchanged. CREATE TABLE is appended before its CREATE INDEX
// statements, because the indexes need the table.
void createTableSql(const TableSchema& table, int driverKind, const DatabaseSchema& schema,
                    ArrayOfStrings& statements) {
    STRING physical = physicalName(table);
    const IDXDesc* primary = table.findPrimaryIndex();
    STRING sql = "CREATE TABLE " + physical + " (";
    for (unsigned position = 1; position <= table.fields.size(); ++position) {
        if (position > 1) sql += ",";
        sql += columnDefinition(table, position, driverKind, primary);
    }
    // A key of more than one field becomes a table constraint; one field was handled inline, and
    // zero fields gives no key.
    if (primary && primary->iFldsInKey > 1) sql += primaryKeyConstraint(table, physical, *primary);
    // Only references of type rintDEPENDENT become foreign keys; the other types add nothing.
    for (const RINTDesc& link : table.references)
        if (link.eType == rintDEPENDENT) sql += foreignKeyConstraint(table, link, schema);
    ArrayOfStrings indexStatements;
    for (const IDXDesc& index : table.indexes)
        if (!index.bPrimary) indexStatements.append(createIndexStatement(table, physical, index));
    statements.append(sql + ")");
    for (const STRING& statement : indexStatements)
        statements.append(statement);
}

void DatabaseSchema::creationStatements(int driverKind, ArrayOfStrings& statements) {
    walkTables(rintDEPENDENT,
               [&](TableSchema& table) { createTableSql(table, driverKind, *this, statements); });
    // A dbVersion of 0 or below writes no CONFIG row. Otherwise the row follows all the table
    // statements.
    if (dbVersion > 0)
        statements.append("INSERT INTO CONFIG ( ENTRY_NAME, INT_VALUE ) VALUES ('dbVersion', " +
                          decimal(dbVersion) + ")");
}

// This object holds the live schema and expected holds the described one. Only tables present in
// both are looked at. A non-primary index with a name is created when its name is absent, and
// unnamed ones are skipped.
int DatabaseSchema::addMissingIndexes(const DatabaseSchema& expected) {
    ArrayOfStrings statements;
    for (const TableSchema& table : expected.tables) {
        const TableSchema* found = tables.find(table.name);
        if (!found) continue;
        const STRING physical = physicalName(table);
        for (const IDXDesc& index : table.indexes) {
            if (index.bPrimary || !index.szName[0] || found->findIndex(index.szName)) continue;
            // An index named like a live field counts as present when the live table has it under
            // the physical_name_IDX form that createIndexStatement gives it.
            if (found->findField(index.szName) && found->findIndex(physical + "_" + index.szName + "_IDX"))
                continue;
            statements.append(createIndexStatement(table, physical, index));
        }
    }
    // With nothing missing, the method returns 0 without needing a database.
    if (statements.size() == 0) return 0;
    if (!current) throw SchemaError("No database", "");
    {
        // The schema is read again inside the transaction. The commit happens only when that live
        // schema then matches expected with no report lines, and the count of created indexes is
        // returned. Otherwise the scope ends uncommitted.
        TransactionScope transaction(*current);
        executeStatements(*current, statements);
        readSchemaFromDatabase(*current);
        if (compareSchema(expected).isEmpty()) {
            transaction.commit();
            return static_cast<int>(statements.size());
        }
    }
    // Read again after the scope, so this object describes the database as it stands once the
    // scope has ended.
    readSchemaFromDatabase(*current);
    return 0;
}

// The script alias.sql is written first, so it is there even when the connection or a statement
// fails. The old database is released, and the new connection is moved into this object by
// adoptDatabase. The reference is taken before the move, and the statements then run in one
// transaction.
void DatabaseSchema::createDatabase(const DBconnector& connector, int driverKind) {
    ArrayOfStrings statements;
    creationStatements(driverKind, statements);
    writeScript(connector.alias + ".sql", statements);
    releaseDatabase();
    auto connection = std::make_unique<db::Database>();
    connector.connect(*connection, false, true);
    db::Database& opened = *connection;
    adoptDatabase(std::move(connection));
    runStatements(opened, statements);
}

// Only the script alias_drop.sql is written; nothing is executed, and the driver kind is not used.
void DatabaseSchema::dropTables(const DBconnector& connector, int) {
    ArrayOfStrings statements;
    walkTables(rintMASTER,
               [&](TableSchema& table) { statements.append("DROP TABLE " + physicalName(table)); });
    writeScript(connector.alias + "_drop.sql", statements);
}

// Each table gets five statements. For user SHOP and table ARTIKEL, these are "CREATE OR REPLACE
// PUBLIC SYNONYM ARTIKEL FOR SHOP.ARTIKEL" and then four grants to PUBLIC on SHOP.ARTIKEL. They
// are only written to alias_synonym.sql.
void DatabaseSchema::createSynonyms(const DBconnector& connector, int) {
    ArrayOfStrings statements;
    const STRING& user = connector.userName;
    for (const TableSchema& table : tables) {
        STRING physical = physicalName(table);
        STRING owned = user + "." + physical;
        statements.append("CREATE OR REPLACE PUBLIC SYNONYM " + physical + " FOR " + owned);
        for (const char* right : {"SELECT", "INSERT", "UPDATE", "DELETE"})
            statements.append(STRING("GRANT ") + right + " ON " + owned + " TO PUBLIC");
    }
    writeScript(connector.alias + "_synonym.sql", statements);
}

} // namespace vesk::vcl
