/*
 * Tracks the Database objects of a Session and opens their connections through a named alias, its
 * driver's Engine and merged connection parameters. Each Database registers with its session on
 * construction and leaves on destruction; the session owns only those that openDatabase creates.
 * Login details come from the database's own handler, a remembered login, or a process-wide
 * handler tried once when the engine demands a password. Close, reopen, commit and rollback pass
 * on to the registered data sets as well as the connection.
 */
#include "platform/db/session.h"

#include "platform/db/dataset.h"
#include "platform/db/driver.h"
#include "platform/db/errors.h"

#include <algorithm>
#include <utility>

namespace vesk::db {

Session::Session(const STRING& name) : name(name) {}

Session::~Session() {
    // Owned databases go first and erase themselves from databases; the rest lose their owner, so
    // their destructors leave this session alone.
    temporary.clear();
    for (Database* d : databases)
        d->owner = nullptr;
}

Session& Session::defaultSession() {
    static Session session("Default");
    return session;
}

void Session::close() {
    // Loops over a copy, so changes to the list during a close cannot disturb the loop.
    std::vector<Database*> all = databases;
    for (Database* d : all)
        d->close();
    opened = false;
}

void Session::reopen() {
    std::vector<Database*> all = databases;
    opened = true;
    // Only databases still connected are reopened.
    for (Database* d : all)
        if (d->connected()) d->reopen();
}

void Session::addAlias(const STRING& alias, const STRING& driver, const ArrayOfStrings& params) {
    ParamList list;
    list.addLines(params);
    aliases::add(alias, driver, list);
}

void Session::modifyAlias(const STRING& alias, const ArrayOfStrings& params) {
    aliases::modify(alias, params);
}

Database* Session::findDatabase(const STRING& databaseName) const {
    // Names compare case-insensitively and the first match wins.
    for (Database* d : databases)
        if (d->databaseName().compareCI(databaseName) == 0) return d;
    return nullptr;
}

Database& Session::openDatabase(const STRING& databaseName) {
    opened = true;
    Database* d = findDatabase(databaseName);
    if (!d) {
        // An unknown name must name an alias; the session then creates and owns a database named
        // after it.
        if (databaseName.isEmpty() || !aliases::exists(databaseName))
            throw DatabaseError("Unknown database: " + databaseName);
        temporary.push_back(std::make_unique<Database>(*this));
        d = temporary.back().get();
        d->setDatabaseName(databaseName);
        d->setAliasName(databaseName);
    }
    d->open();
    return *d;
}

Database::Database(Session& session) : owner(&session) {
    owner->databases.push_back(this);
}

Database::~Database() {
    close();
    // A database outliving its session has a null owner and skips this.
    if (owner) std::erase(owner->databases, this);
}

void Database::setDatabaseName(const STRING& databaseName) {
    if (connected()) throw DatabaseError("Cannot perform this operation on an open database");
    name = databaseName;
}

void Database::setAliasName(const STRING& aliasName) {
    if (connected()) throw DatabaseError("Cannot perform this operation on an open database");
    // A different alias drops the login remembered for the old one.
    if (alias.compareCI(aliasName) != 0) defaultLogin = ParamList();
    alias = aliasName;
}

void Database::connectLike(const Database& other) {
    if (connected()) throw DatabaseError("Cannot perform this operation on an open database");
    // The name and the exclusive flag are not copied.
    alias = other.alias;
    parameters = other.parameters;
    defaultLogin = other.defaultLogin;
    prompt = other.prompt;
    readOnlyOpen = other.readOnlyOpen;
}

namespace {

// Process-wide handlers live in function statics; the setters swap in a new one and return the
// old.
Database::LoginHandler& defaultLoginHandler() {
    static Database::LoginHandler handler;
    return handler;
}

Database::RestoredNotice& restoredNotice() {
    static Database::RestoredNotice handler;
    return handler;
}

void takeLogin(ParamList& to, const ParamList& login) {
    to.setValue("USER NAME", login.value("USER NAME"));
    to.setValue("PASSWORD", login.value("PASSWORD"));
}

} // namespace

Database::LoginHandler Database::setDefaultLogin(LoginHandler handler) {
    return std::exchange(defaultLoginHandler(), std::move(handler));
}

Database::RestoredNotice Database::setRestoredNotice(RestoredNotice handler) {
    return std::exchange(restoredNotice(), std::move(handler));
}

void Database::setExclusive(bool on) {
    if (connected()) throw DatabaseError("Cannot perform this operation on an open database");
    exclusiveOpen = on;
}

void Database::setReadOnly(bool on) {
    if (connected()) throw DatabaseError("Cannot perform this operation on an open database");
    readOnlyOpen = on;
}

STRING Database::driverName() const {
    return alias.isEmpty() ? STRING() : aliases::driverName(alias);
}

ParamList Database::connectionParams(const Engine& engine) {
    // The database's own parameters override the alias's.
    ParamList all = aliases::params(alias);
    for (const auto& e : parameters.all())
        all.setValue(e.name, e.value);
    // With prompting on, an engine that asks for a login uses this database's onLogin, seeded with
    // the user name. Failing that, a login remembered from an earlier prompt is used.
    if (engine.asksLogin && prompt && onLogin) {
        ParamList login;
        login.setValue("USER NAME", all.value("USER NAME"));
        onLogin(*this, login);
        takeLogin(all, login);
    } else if (prompt && !defaultLogin.all().empty()) {
        takeLogin(all, defaultLogin);
    }
    return all;
}

void Database::connect(const Engine& engine, ParamList& params, MissingFile missing) {
    const OpenLock lock = exclusiveOpen ? OpenLock::exclusive : OpenLock::shared;
    const Access access = readOnlyOpen ? Access::readOnly : Access::readWrite;
    try {
        link = engine.open(params, lock, missing, access);
    } catch (const PasswordNeeded&) {
        const LoginHandler& ask = defaultLoginHandler();
        // A password demand is retried once through the process-wide handler, and only with
        // prompting on and no per-database handler. A login that opens is remembered for later
        // connects.
        if (!prompt || onLogin || !ask) throw;
        ParamList login;
        login.setValue("USER NAME", params.value("USER NAME"));
        ask(*this, login);
        takeLogin(params, login);
        link = engine.open(params, lock, missing, access);
        defaultLogin = login;
    }
}

void Database::open() {
    openConnection(MissingFile::refuse);
}

void Database::create() {
    openConnection(MissingFile::create);
}

void Database::openConnection(MissingFile missing) {
    if (connected()) return;
    if (alias.isEmpty()) throw DatabaseError("Unknown database: " + name);
    const Engine& engine = engineOf(aliases::driverName(alias));
    ParamList all = connectionParams(engine);
    // The session counts as opened even if the connect below fails.
    if (owner) owner->opened = true;
    try {
        connect(engine, all, missing);
    } catch (LockError& e) {
        e.addErrorText(aliases::title(alias));
        throw;
    }
    // The notice is looked up at each restore, so a later setRestoredNotice also reaches links
    // already open.
    link->onRestored = [this] {
        if (restoredNotice()) restoredNotice()(*this);
    };
}

void Database::close() {
    std::vector<DataSet*> open = dataSets;
    for (DataSet* ds : open)
        ds->close();
    link.reset();
}

void Database::reopen() {
    std::vector<DataSet*> open;
    // Only data sets active before the close are opened again, after the database itself.
    for (DataSet* ds : dataSets)
        if (ds->active()) open.push_back(ds);
    close();
    this->open();
    for (DataSet* ds : open)
        ds->open();
}

Connection& Database::connection() const {
    if (!link) throw DatabaseError("Database " + name + " is not open");
    return *link;
}

void Database::startTransaction() {
    connection().startTransaction();
}

void Database::commit() {
    // Held records are written before the commit, so they become part of it.
    for (DataSet* ds : dataSets)
        ds->writeHeldRecords();
    connection().commit();
}

void Database::rollback() {
    for (DataSet* ds : dataSets)
        ds->dropHeldRecords();
    connection().rollback();
    // A null writer marks every data set as written by others.
    changedBy(nullptr);
}

void Database::changedBy(const DataSet* writer) {
    for (DataSet* ds : dataSets)
        if (ds != writer) ds->othersWrote = true;
}

bool Database::inTransaction() const {
    return link && link->inTransaction();
}

void Database::registerDataSet(DataSet* dataSet) {
    if (std::find(dataSets.begin(), dataSets.end(), dataSet) == dataSets.end()) dataSets.push_back(dataSet);
}

void Database::unregisterDataSet(DataSet* dataSet) {
    std::erase(dataSets, dataSet);
}

} // namespace vesk::db
