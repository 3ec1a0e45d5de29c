/*
 * Finds an alias's TYPE among the two drivers without regard to case; engineOf raises
 * DatabaseError when none matches.
 */
#include "platform/db/driver.h"

#include "platform/db/errors.h"

namespace vesk::db {

const Engine* findEngine(const STRING& type) {
    for (const Engine* engine : {&sqliteEngine, &postgresEngine})
        if (type.compareCI(engine->name) == 0) return engine;
    return nullptr;
}

const Engine& engineOf(const STRING& type) {
    if (const Engine* engine = findEngine(type)) return *engine;
    throw DatabaseError("Unknown driver: " + type);
}

} // namespace vesk::db
