#pragma once
// Errors of the database layer: the data components' own errors (a field that
// does not exist, a required field left empty, a closed data set...) and the
// errors the engines report, with the engine's message.

#include "core/errors.h"

namespace vesk::db {

class DatabaseError : public LibraryException {
public:
    using LibraryException::LibraryException;
};

// An error the engine reported; the message is the engine's.
class EngineError : public DatabaseError {
public:
    EngineError(const STRING& message, const STRING& sqlState = STRING())
        : DatabaseError(message), state(sqlState) {}
    // The SQLSTATE of a PostgreSQL error; the result code's name for SQLite.
    const STRING& sqlState() const { return state; }

private:
    STRING state;
};

// An open that found no database where the alias points; nothing was made
// there. Only creating a database makes its file. The message names the folder.
class MissingDatabase : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// A refused open: another program holds a lock on the database that this open
// conflicts with. The message names the alias and its database.
class LockError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The server asks for a password and none was at hand (neither given nor in
// libpq's own sources); the message is the engine's.
class PasswordNeeded : public EngineError {
public:
    using EngineError::EngineError;
};

// The connection to the server was lost. The statement that found it gone
// reconnected once; what the loss cost is its kind. The engine's message is the reason.
class ConnectionLost : public EngineError {
public:
    enum Loss {
        // The server could not be reached again; the statement did not run.
        notRestored,
        // Restored, but the statement (a change) was cut off and not saved.
        changeNotSaved,
        // Restored; the transaction that was open is rolled back, none of its changes saved.
        transactionRolledBack,
    };
    ConnectionLost(Loss loss, const STRING& reason)
        : EngineError(text(loss), "08006"), what_(loss), why(reason) {
        addErrorText(reason);
    }
    Loss loss() const { return what_; }
    const STRING& reason() const { return why; }

private:
    static const char* text(Loss loss) {
        switch (loss) {
        case changeNotSaved:
            return "The connection to the database was lost and is restored; the change in progress was not "
                   "saved";
        case transactionRolledBack:
            return "The connection to the database was lost and is restored; the open transaction was rolled "
                   "back and none of its changes were saved";
        default:
            return "The connection to the database is lost and could not be restored";
        }
    }

    Loss what_;
    STRING why;
};

// A text that does not read as the value asked for (a number, a date); the message quotes it.
class ConvertError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// A post of a record whose required field is empty; the message names the data
// set and the field, label() is the field's display label.
class FieldRequired : public DatabaseError {
public:
    FieldRequired(const STRING& message, const STRING& label) : DatabaseError(message), title(label) {}
    const STRING& label() const { return title; }

private:
    STRING title;
};

} // namespace vesk::db
