#pragma once
// One till per database. A till claims its database at start-up and holds the
// claim while it runs; a second till is refused. The claim is a lock of its
// own beside the shared and exclusive opens: every other program (the report
// viewer, the administration tool, the installer) opens the database as
// before, and may ask whether a till holds it. The claim ends with its holder,
// also when the process is killed: on the standard driver it is a file lock
// ("database.sqlite.till" in the PATH folder), on PostgreSQL an advisory lock
// of a connection of its own.

#include "platform/db/errors.h"
#include "platform/db/params.h"

#include "core/strings.h"

#include <memory>

namespace vesk::db {

class TillClaim;

// A till holds the claim on the database already; the message names the alias
// and its database.
class TillLockError : public LockError {
public:
    using LockError::LockError;
};

class TillLock {
public:
    // Claims the database of the alias. The parameters add to or replace the
    // alias's (a login on PostgreSQL). Raises TillLockError when a till holds
    // the claim, and the engine's error when the database cannot be reached.
    explicit TillLock(const STRING& alias, const ParamList& params = {});
    TillLock(const TillLock&) = delete;
    TillLock& operator=(const TillLock&) = delete;
    ~TillLock();

private:
    std::unique_ptr<TillClaim> claim;
};

// Whether a till holds the claim on the database of the alias now (the
// parameters as for TillLock). Reads and changes nothing of the database.
bool tillLockHeld(const STRING& alias, const ParamList& params = {});

} // namespace vesk::db
