#pragma once
// Sessions and databases. A session holds named databases and a private
// directory; a database opens an alias with login parameters, optionally
// exclusively, runs transactions, and closes (or closes and reopens) the data
// sets that are open on it.

#include "platform/db/aliases.h"
#include "platform/db/params.h"

#include "core/strings.h"

#include <functional>
#include <memory>
#include <vector>

namespace vesk::db {

class Connection;
class DataSet;
class Database;
struct Engine;
enum class MissingFile;

class Session {
public:
    explicit Session(const STRING& name);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // The session named "Default" that data sets and databases use unless told otherwise.
    static Session& defaultSession();

    const STRING& sessionName() const { return name; }
    bool active() const { return opened; }
    void open() { opened = true; }
    // Closes every database of the session, and so every data set on them.
    void close();
    // Closes and opens again every open database with the data sets open on it.
    void reopen();

    const STRING& privateDir() const { return privateDirectory; }
    void setPrivateDir(const STRING& path) { privateDirectory = path; }

    // The engine's aliases (see aliases.h).
    ArrayOfStrings getAliasNames() const { return aliases::names(); }
    bool isAlias(const STRING& alias) const { return aliases::exists(alias); }
    STRING getAliasDriverName(const STRING& alias) const { return aliases::driverName(alias); }
    ArrayOfStrings getAliasParams(const STRING& alias) const { return aliases::params(alias).lines(); }
    void addAlias(const STRING& alias, const STRING& driver, const ArrayOfStrings& params);
    void modifyAlias(const STRING& alias, const ArrayOfStrings& params);
    void deleteAlias(const STRING& alias) { aliases::remove(alias); }
    void saveConfigFile() { aliases::save(); }
    DatabaseDesc getDatabaseDesc(const STRING& alias) const { return aliases::describe(alias); }

    // The database of that name; null when the session has none.
    Database* findDatabase(const STRING& databaseName) const;
    // The database of that name, opened: a registered one, or else a database
    // that the session makes on the alias of that name and keeps.
    Database& openDatabase(const STRING& databaseName);

private:
    friend class Database;
    struct Engine;
    enum class MissingFile;

    STRING name;
    STRING privateDirectory;
    bool opened = true;
    std::vector<Database*> databases;
    std::vector<std::unique_ptr<Database>> temporary;
};

class Database {
public:
    // "USER NAME" and "PASSWORD", as a login fills them in.
    using LoginHandler = std::function<void(Database&, ParamList&)>;

    explicit Database(Session& session = Session::defaultSession());
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    Session& session() const { return *owner; }

    const STRING& databaseName() const { return name; }
    void setDatabaseName(const STRING& databaseName);
    const STRING& aliasName() const { return alias; }
    void setAliasName(const STRING& aliasName);

    // Parameters that add to or replace the alias's ("USER NAME", "PASSWORD", ...).
    ParamList& params() { return parameters; }
    const ParamList& params() const { return parameters; }

    // With the login prompt on, opening an alias whose driver needs a login
    // (POSTGRESQL) asks onLogin for "USER NAME" and "PASSWORD". Without
    // onLogin, libpq's own sources are tried first, and only when the server
    // still wants a password the default login handler (see below) is asked.
    // A login given so is kept in memory for reopening, never anywhere else.
    bool loginPrompt() const { return prompt; }
    void setLoginPrompt(bool on) { prompt = on; }
    LoginHandler onLogin;

    // The login of databases without onLogin (the GUI layer installs a dialog);
    // it may raise an error to cancel the open. Returns the previous one.
    static LoginHandler setDefaultLogin(LoginHandler handler);

    // Told when a statement found the connection lost and the driver restored it
    // at no cost: the statement ran, open data sets stay on their records (their
    // rows are held here, no cursor lives on the server). A loss that cost
    // something raises ConnectionLost instead. Returns the previous handler.
    using RestoredNotice = std::function<void(Database&)>;
    static RestoredNotice setRestoredNotice(RestoredNotice handler);

    bool exclusive() const { return exclusiveOpen; }
    void setExclusive(bool on);

    // A read-only database can only be read: a statement that would write is
    // refused by the engine and changes nothing (for programs that run SQL
    // written outside the program).
    bool readOnly() const { return readOnlyOpen; }
    void setReadOnly(bool on);

    // Takes other's alias, parameters, read-only setting and the login it was
    // given, so that this database opens a second connection to the same
    // database without asking again (a reader on another thread has one of its own).
    void connectLike(const Database& other);

    // Opens the database; a missing database of the standard driver raises
    // MissingDatabase and nothing is made.
    void open();
    // Opens the database for creating it: the standard driver makes its file
    // in the alias's folder when there is none. A server's database must exist.
    void create();
    // Closes every data set open on the database, then the connection.
    void close();
    // Closes and opens again, with every data set that was open on it.
    void reopen();
    bool connected() const { return link != nullptr; }

    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const;
    // Both drivers are SQL engines.
    bool isSQLBased() const { return true; }
    // The alias's driver name; empty while no alias is set.
    STRING driverName() const;

    // A data set or statement of this program wrote (null: none in particular):
    // every other data set open on the database is outdated.
    void changedBy(const DataSet* writer);

    // The open connection; raises DatabaseError when the database is closed.
    Connection& connection() const;

private:
    friend class DataSet;
    friend class Session;
    void registerDataSet(DataSet* dataSet);
    void unregisterDataSet(DataSet* dataSet);
    ParamList connectionParams(const Engine& engine);
    void openConnection(MissingFile missing);
    void connect(const Engine& engine, ParamList& params, MissingFile missing);

    Session* owner;
    STRING name;
    STRING alias;
    ParamList parameters;
    // "USER NAME" and "PASSWORD" of the default login, for reopening.
    ParamList defaultLogin;
    bool prompt = true;
    bool exclusiveOpen = false;
    bool readOnlyOpen = false;
    std::unique_ptr<Connection> link;
    std::vector<DataSet*> dataSets;
};

} // namespace vesk::db
