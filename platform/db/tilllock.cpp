/*
 * Claims or queries the till lock by merging the alias's connection parameters with the caller's
 * and passing them to the engine named by the alias's driver; a refused claim becomes a
 * TillLockError carrying the alias's title.
 */
#include "platform/db/tilllock.h"

#include "platform/db/aliases.h"
#include "platform/db/driver.h"

namespace vesk::db {
namespace {

ParamList allParams(const STRING& alias, const ParamList& params) {
    ParamList all = aliases::params(alias);
    // A caller's value replaces the alias's value of the same name.
    for (const auto& e : params.all())
        all.setValue(e.name, e.value);
    return all;
}

} // namespace

TillLock::TillLock(const STRING& alias, const ParamList& params) {
    claim = engineOf(aliases::driverName(alias)).claim(allParams(alias, params));
    if (!claim) {
        TillLockError error("A till already runs on the database");
        error.addErrorText(aliases::title(alias));
        throw error;
    }
}

TillLock::~TillLock() = default;

bool tillLockHeld(const STRING& alias, const ParamList& params) {
    return engineOf(aliases::driverName(alias)).claimed(allParams(alias, params));
}

} // namespace vesk::db
