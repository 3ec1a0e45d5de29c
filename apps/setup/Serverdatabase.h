#pragma once
// The databases of the server behind an alias of a server driver, as a whole:
// whether one exists, renaming one, creating one. Works through the server's
// maintenance database "postgres" with the alias's host, port and login, since
// a database cannot be renamed while a session is on it.

#include "platform/db/session.h"

#include "core/strings.h"

#include <vector>

class ServerDatabases {
public:
    // Connects; the engine's error when the server cannot be reached.
    explicit ServerDatabases(const vesk::STRING& alias);

    bool exists(const vesk::STRING& name);
    // Fails (the engine's error) while a session is on the database, or when the new name is taken.
    void rename(const vesk::STRING& name, const vesk::STRING& newName);
    // An empty database with the server's defaults, owned by the alias's user.
    void create(const vesk::STRING& name);
    // The databases whose names begin with prefix (taken as it stands, no pattern).
    std::vector<vesk::STRING> namesBeginning(const vesk::STRING& prefix);
    // Fails (the engine's error) while a session is on the database.
    void drop(const vesk::STRING& name);

private:
    void run(const std::string& sql);

    vesk::db::Database maintenance;
};

// A name for SQL: in double quotes, inner ones doubled. Raises SetupError for
// one the server would cut (more than 63 bytes), which then names another database.
std::string quotedDatabaseName(const vesk::STRING& name);
