#pragma once
// Test support for the till's rules and windows: delivery rows read back as
// short texts, and the message of a refused action.

#include "apps/kasse/till/Apperror.h"
#include "platform/db/query.h"

#include <functional>
#include <string>

// Delivery lines in id order: "delivery:article×pieces", an inventory delivery marked "I".
inline std::string deliveryLines(const char* database) {
    vesk::db::Query query;
    query.setDatabaseName(database);
    query.setSQL("select l.ID, l.INVENTUR, la.ARTIKEL, la.MENGE from LIEFERUNG l "
                 "join LIEFERUNG_ARTIKEL la on la.LIEFERUNG = l.ID order by la.ID");
    std::string text;
    for (query.open(); !query.eof(); query.next()) {
        if (!text.empty()) text += " ";
        text += std::to_string(query.field(0).asInteger()) + (query.field(1).asBoolean() ? "I" : "") + ":" +
                std::to_string(query.field(2).asInteger()) + "x" + std::to_string(query.field(3).asInteger());
    }
    return text;
}

// The day of the delivery as the database holds it.
inline double deliveryDate(const char* database, int delivery) {
    vesk::db::Query query;
    query.setDatabaseName(database);
    query.setSQL("select DATUM from LIEFERUNG where ID = :id");
    query.paramByName("id").setAsInteger(delivery);
    query.open();
    return query.field(0).asDateTime();
}

// The message of the till's error the action raises, "" when it raises none.
inline std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ApplicationError& error) {
        return error.what();
    }
    return "";
}
