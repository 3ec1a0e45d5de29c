#include "platform/db/tilllock.h"

#include "platform/db/aliases.h"
#include "platform/db/driver.h"

namespace vesk::db {
namespace {

bool standardDriver(const STRING& alias) {
    return aliases::driverName(alias).compareCI("STANDARD") == 0;
}

ParamList allParams(const STRING& alias, const ParamList& params) {
    ParamList all = aliases::params(alias);
    for (const auto& e : params.all())
        all.setValue(e.name, e.value);
    return all;
}

} // namespace

TillLock::TillLock(const STRING& alias, const ParamList& params) {
    const ParamList all = allParams(alias, params);
    claim = standardDriver(alias) ? claimSqliteTill(all) : claimPostgresTill(all);
    if (!claim) {
        TillLockError error("A till already runs on the database");
        error.addErrorText(aliases::title(alias));
        throw error;
    }
}

TillLock::~TillLock() = default;

bool tillLockHeld(const STRING& alias, const ParamList& params) {
    const ParamList all = allParams(alias, params);
    return standardDriver(alias) ? sqliteTillClaimed(all) : postgresTillClaimed(all);
}

} // namespace vesk::db
