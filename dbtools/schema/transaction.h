#pragma once
// A transaction that a piece of work begins when none is running yet: the
// work commits its own, and leaving by an error rolls it back. Inside a
// transaction begun further out, the scope does nothing, so several steps can
// form one transaction.

#include "platform/db/session.h"

namespace vesk::vcl {

class TransactionScope {
public:
    explicit TransactionScope(db::Database& connection)
        : database(connection), begun(connection.isSQLBased() && !connection.inTransaction()) {
        if (begun) database.startTransaction();
    }
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;
    ~TransactionScope() {
        if (!begun || !database.inTransaction()) return;
        try {
            database.rollback();
        } catch (...) {
            // The error that brought us here is the one to report.
        }
    }

    void commit() {
        if (begun) database.commit();
        begun = false;
    }

private:
    db::Database& database;
    bool begun;
};

} // namespace vesk::vcl
