#pragma once
// Config: the settings store. Settings live in the table config, one row per
// entry name, as text (string_value) or integer (int_value). The module works
// on a database component that it is bound to; nothing opens before a call.
// No Qt here: the till's rules read and write their entries through it.

#include "platform/db/query.h"
#include "platform/db/session.h"

#include "core/strings.h"

#include <optional>

// The entry in which the administration tool's upgrade names the old
// database it copied from; the installer reads it to know the upgrade is done.
inline constexpr const char* upgradedFromEntry = "upgradedFrom";

class TConfigDataModule {
public:
    TConfigDataModule();
    TConfigDataModule(const TConfigDataModule&) = delete;
    TConfigDataModule& operator=(const TConfigDataModule&) = delete;

    // Binds the seven statements to the database's name; null leaves them as they are.
    void setDatabase(vesk::db::Database* database);

    // The entry's text; the default when it has no row or the read fails. A
    // row whose text is NULL gives the empty text.
    vesk::STRING getString(const vesk::STRING& name, const vesk::STRING& defaultValue);
    // The entry's text as getString reads it, none when it has no row; errors
    // reach the caller, for whom a failed read is not a missing entry.
    std::optional<vesk::STRING> readString(const vesk::STRING& name);
    // The entry's integer, NULL as 0; the default when it has no row or the read fails.
    int getInt(const vesk::STRING& name, int defaultValue);
    // Updates the entry's row, or inserts one; errors reach the caller.
    void setString(const vesk::STRING& name, const vesk::STRING& value);
    void setInt(const vesk::STRING& name, int value);
    // Deletes the entry's row, if it has one; errors reach the caller.
    void deleteEntry(const vesk::STRING& name);
    // Empties every table of the open database in one transaction and keeps
    // its "dbVersion" (-1 when it had none). Only the administration tool has it.
    void emptyDatabase(vesk::db::Database& connection);

    // The "dbVersion" entry of the database behind the alias, -1 when it has
    // none. The store works on that database only for the call; an error in
    // opening it reaches the caller.
    int readDbVersion(const vesk::STRING& alias);

    vesk::db::Query deleteSQL;
    vesk::db::Query selectStringSQL;
    vesk::db::Query selectIntSQL;
    vesk::db::Query updateStringSQL;
    vesk::db::Query insertStringSQL;
    vesk::db::Query updateIntSQL;
    vesk::db::Query insertIntSQL;

private:
    vesk::db::Database* database = nullptr;
};
