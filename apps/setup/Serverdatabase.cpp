/*
 * Issues database-level statements for one server through a session opened on the maintenance
 * database. Lookups bind names as parameters, while rename, create and drop must put the names
 * into the statement text, so quotedDatabaseName quotes them first.
 */
#include "apps/setup/Serverdatabase.h"

#include "apps/setup/Setupdescription.h"

#include "platform/db/driver.h"

using namespace vesk;

namespace {
// Counted in bytes by strlen, so a 64-byte name is refused even when it has fewer characters.
constexpr size_t longestName = 63;
}

std::string quotedDatabaseName(const STRING& name) {
    if (name.isEmpty() || name.strlen() > longestName) throw SetupError("Unusable database name: " + name);
    std::string quoted = "\"";
    // Each inner quote is doubled: a"b becomes "a""b".
    for (const char* c = name.c_str(); *c; ++c) {
        if (*c == '"') quoted += '"';
        quoted += *c;
    }
    return quoted + "\"";
}

// The session is opened once here; every method below works on it.
ServerDatabases::ServerDatabases(const STRING& alias) {
    maintenance.setDatabaseName(alias + "_SERVER");
    maintenance.setAliasName(alias);
    maintenance.params().setValue("DATABASE NAME", "postgres");
    maintenance.open();
}

bool ServerDatabases::exists(const STRING& name) {
    std::unique_ptr<db::Statement> query =
        maintenance.connection().prepare("SELECT 1 FROM pg_database WHERE datname = ?");
    query->execute({db::Value(name)});
    const bool found = query->next();
    query->close();
    return found;
}

void ServerDatabases::rename(const STRING& name, const STRING& newName) {
    run("ALTER DATABASE " + quotedDatabaseName(name) + " RENAME TO " + quotedDatabaseName(newName));
}

void ServerDatabases::create(const STRING& name) {
    run("CREATE DATABASE " + quotedDatabaseName(name));
}

// The prefix is bound twice and compared by left(), so characters such as % and _ count literally.
std::vector<STRING> ServerDatabases::namesBeginning(const STRING& prefix) {
    std::unique_ptr<db::Statement> query = maintenance.connection().prepare(
        "SELECT datname FROM pg_database WHERE left(datname, length(?)) = ?");
    query->execute({db::Value(prefix), db::Value(prefix)});
    std::vector<STRING> names;
    while (query->next())
        names.push_back(query->value(0, db::ftString).text());
    query->close();
    return names;
}

void ServerDatabases::drop(const STRING& name) {
    run("DROP DATABASE " + quotedDatabaseName(name));
}

// The statement is prepared with no parameters, since names in DDL cannot be bound.
void ServerDatabases::run(const std::string& sql) {
    std::unique_ptr<db::Statement> statement = maintenance.connection().prepare(sql);
    statement->execute({});
    statement->close();
}
