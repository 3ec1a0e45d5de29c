#pragma once
// Test support for the till's rules and windows: sales put in and read back,
// delivery rows read back as short texts, and the message of a refused action.

#include "apps/kasse/till/Apperror.h"
#include "core/charset.h"
#include "platform/db/query.h"

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// A sale as the till books it; a mark left out stays NULL.
struct SaleRow {
    int id;
    double datum;
    double total;
    int account;
    std::optional<bool> party;
    std::optional<bool> done;
};

inline void insertSale(const char* database, const SaleRow& sale) {
    std::string columns = "ID, DATUM, GESAMTPREIS, MITARBEITER";
    std::string values = ":id, :datum, :total, :account";
    for (const auto& [column, mark] :
         {std::pair{", PARTYMODE", sale.party}, std::pair{", FERTIG", sale.done}})
        if (mark) {
            columns += column;
            values += *mark ? ", 1" : ", 0";
        }
    vesk::db::Query insert;
    insert.setDatabaseName(database);
    insert.setSQL(("insert into VERKAUF (" + columns + ") values (" + values + ")").c_str());
    insert.paramByName("id").setAsInteger(sale.id);
    insert.paramByName("datum").setAsDateTime(sale.datum);
    insert.paramByName("total").setAsFloat(sale.total);
    insert.paramByName("account").setAsInteger(sale.account);
    insert.execSQL();
}

// The sales after the one with the id given, in id order, each as account,
// total, marks and lines: "Kasse 1.5 party done: Pilsx1".
inline std::vector<std::string> saleTexts(const char* database, int after = std::numeric_limits<int>::min()) {
    const auto utf8 = [](const vesk::STRING& text) { return std::string(vesk::encodeUTF8(text).c_str()); };
    vesk::db::Query sale;
    sale.setDatabaseName(database);
    sale.setSQL("select v.ID, m.NAME, v.GESAMTPREIS, v.PARTYMODE, v.FERTIG from VERKAUF v "
                "join MITARBEITER m on m.ID = v.MITARBEITER where v.ID > :after order by v.ID");
    sale.paramByName("after").setAsInteger(after);
    vesk::db::Query line;
    line.setDatabaseName(database);
    line.setSQL("select a.BEZEICHNUNG, va.MENGE from VERKAUF_ARTIKEL va join ARTIKEL a on a.ID = va.ARTIKEL "
                "where va.VERKAUF = :sale order by va.ID");
    std::vector<std::string> sales;
    for (sale.open(); !sale.eof(); sale.next()) {
        std::string text = utf8(sale.field(1).asString()) + " " + utf8(sale.field(2).asString());
        if (sale.field(3).asBoolean()) text += " party";
        if (sale.field(4).asBoolean()) text += " done";
        text += ":";
        line.paramByName("sale").setAsInteger(sale.field(0).asInteger());
        for (line.open(); !line.eof(); line.next())
            text += " " + utf8(line.field(0).asString()) + "x" + utf8(line.field(1).asString());
        line.close();
        sales.push_back(text);
    }
    return sales;
}

// Every sale of the database as one text, "; " between them.
inline std::string salesText(const char* database) {
    std::string text;
    for (const std::string& sale : saleTexts(database))
        text += (text.empty() ? "" : "; ") + sale;
    return text;
}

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
