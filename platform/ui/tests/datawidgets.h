/*
 * A gtest fixture that, for each test, writes an alias config naming a temporary folder, creates
 * an embedded database there, and fills a GRUPPE table and an ARTIKEL table. The groups table is
 * opened at once. The articles table gets explicit fields with labels, a hidden group key and a
 * lookup of the group name. It is left closed, so each test can attach its widgets before opening
 * it. TearDown releases the objects in the reverse order of their creation.
 */
#pragma once
// Test fixture of the data-aware widgets: an embedded database in a temporary
// folder with a table of articles and a table of groups.

#include "platform/db/query.h"
#include "platform/db/session.h"
#include "platform/db/table.h"
#include "platform/ui/tests/guitest.h"
#include "testsupport/db/backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

class DataWidgets : public ::testing::Test {
protected:
    void SetUp() override {
        testApplication();
        // The folder comes from the alias object, so the config's PATH names the folder that
        // object made.
        aliases.emplace("vesk-ui");
        folder = aliases->folder;
        aliases->writeConfig("[UITEST]\nTYPE=STANDARD\nPATH=" + folder + "\n");
        database = std::make_unique<vesk::db::Database>();
        database->setDatabaseName("uidb");
        database->setAliasName("UITEST");
        database->create();
        // A price of 1234.5 calls for a thousands separator, and rows 2 and 4 are inactive, so
        // both forms of the boolean appear.
        for (const char* sql : {
                 "create table GRUPPE (ID integer primary key, NAME varchar(20))",
                 "create table ARTIKEL (ID integer primary key, BEZEICHNUNG varchar(32), PREIS currency, "
                 "GRUPPE integer, AKTIV boolean)",
                 "insert into GRUPPE values (1, 'Bier'), (2, 'Saft')",
                 "insert into ARTIKEL values (1, 'Pils', 2.5, 1, 1), (2, 'Weizen', 3, 1, 0), "
                 "(3, 'Apfelsaft', 1234.5, 2, 1), (4, 'Alt', 2.8, 1, 0), (5, 'Kirschsaft', 1.5, 2, 1)",
             })
            exec(sql);

        groups = std::make_unique<vesk::db::Table>();
        groups->setDatabaseName("uidb");
        groups->setTableName("GRUPPE");
        groups->open();
        articles = std::make_unique<vesk::db::Table>();
        articles->setDatabaseName("uidb");
        articles->setTableName("ARTIKEL");
        articles->addField("ID", vesk::db::ftInteger);
        articles->addField("BEZEICHNUNG", vesk::db::ftString, 32).setDisplayLabel("Bezeichnung");
        articles->addField("PREIS", vesk::db::ftCurrency).setDisplayLabel("VK");
        // The key is hidden and is shown through the lookup field that follows it.
        articles->addField("GRUPPE", vesk::db::ftInteger).setVisible(false);
        articles->addField("AKTIV", vesk::db::ftBoolean);
        // GRUPPE_NAME reads NAME from the groups row whose ID matches this record's GRUPPE, which
        // is why groups must be open first.
        articles->addLookupField("GRUPPE_NAME", vesk::db::ftString, 20, "GRUPPE", *groups, "ID", "NAME")
            .setDisplayLabel("Gruppe");
    }

    void TearDown() override {
        // articles goes first, since its lookup refers to groups; both tables go before the
        // database and the folder.
        articles.reset();
        groups.reset();
        database.reset();
        aliases.reset();
    }

    void exec(const char* sql) {
        vesk::db::Query query;
        query.setDatabaseName("uidb");
        query.setSQL(sql);
        query.execSQL();
    }

    std::optional<AliasFolder> aliases;
    std::string folder;
    std::unique_ptr<vesk::db::Database> database;
    std::unique_ptr<vesk::db::Table> groups;
    std::unique_ptr<vesk::db::Table> articles;
};
