/*
 * Stores named settings in the config table, as texts in string_value or numbers in int_value,
 * both keyed by entry_name. Each kind of statement is its own prepared query, built in the
 * constructor and bound to a database by setDatabase, which must run before any read or write.
 * Writes try an update first and insert only when no row was changed. getString and getInt give a
 * default when the entry is missing or when the library reports an error. readDbVersion binds the
 * queries to an alias's own database for a single read.
 */
#include "apps/common/Config.h"

#include "core/errors.h"
#include "platform/db/field.h"

using namespace vesk;

namespace {

// Each string is added as its own line of the query's SQL.
void setLines(db::Query& query, std::initializer_list<const char*> lines) {
    for (const char* line : lines)
        query.addSQL(line);
}

} // namespace

TConfigDataModule::TConfigDataModule() {
    // The update and select statements name their key :theName, while the insert statements use
    // :entry_name, so the set functions fill each with its own parameter name.
    setLines(deleteSQL, {"delete from config where entry_name = :theName"});
    setLines(selectStringSQL, {"select string_value from config where entry_name = :theName"});
    setLines(selectIntSQL, {"select int_value from config where entry_name = :theName"});
    setLines(updateStringSQL,
             {"update config", "set string_value = :theString", "where entry_name = :theName"});
    setLines(insertStringSQL, {"insert into config", "( entry_name, string_value )", "values",
                               "( :entry_name, :string_value )"});
    setLines(updateIntSQL, {"update config", "set int_value = :theInteger", "where entry_name = :theName"});
    setLines(insertIntSQL,
             {"insert into config", "( entry_name, int_value)", "values", "( :entry_name, :int_value )"});
}

void TConfigDataModule::setDatabase(db::Database* component) {
    database = component;
    // A null database leaves the queries bound to the database name they had.
    if (!database) return;
    for (db::Query* query : {&deleteSQL, &selectStringSQL, &selectIntSQL, &updateStringSQL, &insertStringSQL,
                             &updateIntSQL, &insertIntSQL})
        query->setDatabaseName(database->databaseName());
}

STRING TConfigDataModule::getString(const STRING& name, const STRING& defaultValue) {
    try {
        // A missing entry and a LibraryException both give defaultValue, while any other exception
        // still propagates.
        return readString(name).value_or(defaultValue);
    } catch (const LibraryException&) {
        return defaultValue;
    }
}

std::optional<STRING> TConfigDataModule::readString(const STRING& name) {
    try {
        selectStringSQL.paramByName("theName").setAsString(name);
        selectStringSQL.open();
        std::optional<STRING> text;
        // Only the first row is read. Having no row gives an empty optional, which is not the same
        // as an entry with empty text.
        if (!selectStringSQL.eof()) text = selectStringSQL.field(0).asString();
        selectStringSQL.close();
        return text;
    } catch (...) {
        // The query is closed before the exception is passed on, so the next call can open it
        // again.
        selectStringSQL.close();
        throw;
    }
}

int TConfigDataModule::getInt(const STRING& name, int defaultValue) {
    try {
        selectIntSQL.paramByName("theName").setAsString(name);
        selectIntSQL.open();
        // A missing entry gives defaultValue without reading a field.
        const int value = selectIntSQL.eof() ? defaultValue : selectIntSQL.field(0).asInteger();
        selectIntSQL.close();
        return value;
    } catch (const LibraryException&) {
        selectIntSQL.close();
        return defaultValue;
    }
}

void TConfigDataModule::setString(const STRING& name, const STRING& value) {
    updateStringSQL.paramByName("theString").setAsString(value);
    updateStringSQL.paramByName("theName").setAsString(name);
    // An update that changes at least one row means the entry exists. Otherwise a new row is
    // inserted with the name and value.
    if (updateStringSQL.execSQL() > 0) return;
    insertStringSQL.paramByName("entry_name").setAsString(name);
    insertStringSQL.paramByName("string_value").setAsString(value);
    insertStringSQL.execSQL();
}

void TConfigDataModule::setInt(const STRING& name, int value) {
    updateIntSQL.paramByName("theInteger").setAsInteger(value);
    updateIntSQL.paramByName("theName").setAsString(name);
    if (updateIntSQL.execSQL() > 0) return;
    insertIntSQL.paramByName("entry_name").setAsString(name);
    insertIntSQL.paramByName("int_value").setAsInteger(value);
    insertIntSQL.execSQL();
}

void TConfigDataModule::deleteEntry(const STRING& name) {
    deleteSQL.paramByName("theName").setAsString(name);
    deleteSQL.execSQL();
}

int TConfigDataModule::readDbVersion(const STRING& alias) {
    // A database object local to this call, named after the alias both as database and as alias.
    db::Database aliasDatabase;
    aliasDatabase.setDatabaseName(alias);
    aliasDatabase.setAliasName(alias);
    try {
        aliasDatabase.open();
        // Binds all seven queries to the alias's database for this one read.
        setDatabase(&aliasDatabase);
        // -1 when the alias's config has no dbVersion entry or when the read fails with a
        // LibraryException.
        const int version = getInt("dbVersion", -1);
        // database is cleared before aliasDatabase goes out of scope, so it never points at the
        // destroyed object.
        database = nullptr;
        aliasDatabase.close();
        return version;
    } catch (...) {
        // If open or the read throws, the pointer is cleared as well, and the exception goes to
        // the caller.
        database = nullptr;
        throw;
    }
}
