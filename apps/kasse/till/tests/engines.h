#pragma once
// Test support for the till's rules: each typed suite runs its cases on both
// engines of platform/db/tests/engines.h. The till's tables are made from the
// shipped schema on the alias TESTDB; "testdb" and the till's database are open
// on them.

#include "apps/common/tests/tillschema.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/datetime.h"
#include "platform/db/tests/engines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

template <typename Engine> class TillTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.create(aliases);
        if (HasFatalFailure()) return;
        aliases.writeConfig(engine.aliasSection("TESTDB", aliases));
        testdb = std::make_unique<vesk::db::Database>();
        testdb->setDatabaseName("testdb");
        testdb->setAliasName("TESTDB");
        Engine::openFirst(*testdb);
        createTillTables("TESTDB", aliases.path("tmp"));
        till.setDatabaseName(tillDatabaseName);
        till.setAliasName("TESTDB");
        till.open();
    }
    void TearDown() override {
        vesk::Clock::reset();
        unsetenv("TEMP");
        till.close();
        testdb.reset();
        engine.drop();
    }

    Engine engine;
    AliasFolder aliases;
    std::unique_ptr<vesk::db::Database> testdb;
    vesk::db::Database till;
};

// Every sale of the test database in id order: account, total, marks and lines.
inline std::string tillSales() {
    vesk::db::Query sale;
    sale.setDatabaseName("testdb");
    sale.setSQL("select v.ID, m.NAME, v.GESAMTPREIS, v.PARTYMODE, v.FERTIG from VERKAUF v "
                "join MITARBEITER m on m.ID = v.MITARBEITER order by v.ID");
    vesk::db::Query line;
    line.setDatabaseName("testdb");
    line.setSQL("select a.BEZEICHNUNG, va.MENGE from VERKAUF_ARTIKEL va join ARTIKEL a on a.ID = va.ARTIKEL "
                "where va.VERKAUF = :sale order by va.ID");
    std::string text;
    for (sale.open(); !sale.eof(); sale.next()) {
        if (!text.empty()) text += "; ";
        text += std::string(sale.field(1).asString().c_str()) + " " + sale.field(2).asString().c_str();
        if (sale.field(3).asBoolean()) text += " party";
        if (sale.field(4).asBoolean()) text += " done";
        text += ":";
        line.paramByName("sale").setAsInteger(sale.field(0).asInteger());
        for (line.open(); !line.eof(); line.next())
            text +=
                " " + std::string(line.field(0).asString().c_str()) + "x" + line.field(1).asString().c_str();
        line.close();
    }
    return text;
}
