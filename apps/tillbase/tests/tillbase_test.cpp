#include "admin.h"

#include "apps/common/Statusfrm.h"

#include <QLabel>

#include <filesystem>
#include <sstream>
#include <vector>

#include "handlers.h"

// What only the embedded engine shows.
class HandlersOnSqlite : public Handlers<engines::Sqlite> {};

// The whole log of a backup between two embedded databases.
TEST_F(HandlersOnSqlite, TheCopyLogNamesBothSidesAndEveryTable) {
    createTill("RIVOD");
    fillTill("RIVOD");
    createTill("RIVOD_BACKUP");
    auto form = showForm();
    form->mainConnector.userName = "kassenwart";
    form->mainConnector.password = "geheim";
    form->copyDatabase(form->mainConnector, form->backupConnector);
    EXPECT_EQ(
        memo(*form),
        "Copying tables\nSource\nUSER NAME=kassenwart\nName: RIVOD\nDescr: Embedded SQLite database\n"
        "Physical: " +
            aliases.path("RIVOD") +
            "\nType: STANDARD\nDestination\nName: RIVOD_BACKUP\n"
            "Descr: Embedded SQLite database\nPhysical: " +
            aliases.path("RIVOD_BACKUP") +
            "\nType: STANDARD\nCopy table ARTIKEL 3 record(s)\nCopy table ARTIKEL_CODE 2 record(s)\n"
            "Copy table BUCHUNG 1 record(s)\nCopy table config 5 record(s)\nCopy table LIEFERUNG 2 "
            "record(s)\nCopy table LIEFERUNG_ARTIKEL 2 record(s)\nCopy table MITARBEITER 3 record(s)\n"
            "Copy table VERKAUF 3 record(s)\nCopy table VERKAUF_ARTIKEL 3 record(s)\n24 records copied\n");
}

// Between two databases of one version the pages move: the source's header mark comes along.
TEST_F(HandlersOnSqlite, ABackupOfOneVersionCopiesThePages) {
    createTill("RIVOD");
    fillTill("RIVOD");
    createTill("RIVOD_BACKUP");
    Connection("RIVOD").run("PRAGMA user_version = 7");
    auto form = showForm();
    form->copyDatabase(form->mainConnector, form->backupConnector);
    EXPECT_EQ(dump("RIVOD_BACKUP"), dump("RIVOD"));
    EXPECT_EQ(Connection("RIVOD_BACKUP").scalar("PRAGMA user_version"), "7");
    EXPECT_EQ(Connection("RIVOD_BACKUP").scalar("PRAGMA integrity_check"), "ok");
}

// Three old articles as they come ordered by name, the first of a name kept.
TEST_F(HandlersOnSqlite, OldArticlesOfOneNameBecomeTheFirstOfThem) {
    createTill("RIVOD");
    createOldTill("RIVOD_OLD");
    Connection("RIVOD_OLD")
        .run("INSERT INTO ARTIKEL (ID, BEZEICHNUNG, CODE) VALUES (7, 'Cola', '111'), "
             "(3, 'Cola', '222'), (5, 'Bier', NULL)");
    Connection("RIVOD_OLD")
        .run("INSERT INTO VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) VALUES (1, 1, 3, 2)");
    auto form = showForm();
    messages.answer(ui::MessageResult::Yes);
    form->UpgradeButtonClick();
    ASSERT_EQ(form->copyContext.artikelIdMap.size(), 3u);
    const std::pair<int, std::pair<int, const char*>> expected[] = {
        {3, {7, "222"}}, {5, {5, ""}}, {7, {7, "111"}}};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(form->copyContext.artikelIdMap.elementAt(i).key, expected[i].first);
        EXPECT_EQ(form->copyContext.artikelIdMap.elementAt(i).newId, expected[i].second.first);
        EXPECT_EQ(form->copyContext.artikelIdMap.elementAt(i).code, expected[i].second.second);
    }
    EXPECT_EQ(value("RIVOD", "SELECT group_concat(ID || BEZEICHNUNG) FROM ARTIKEL"), "5Bier,7Cola");
    EXPECT_EQ(Connection("RIVOD").rows("ARTIKEL_CODE", "ID"), "ARTIKEL_CODE|1|222|7\nARTIKEL_CODE|3|111|7\n");
    EXPECT_EQ(value("RIVOD", "SELECT ARTIKEL FROM VERKAUF_ARTIKEL"), "7");
    // A backup in the same run starts with an empty map and copies the codes as they are.
    createTill("RIVOD_BACKUP");
    form->copyDatabase(form->mainConnector, form->backupConnector);
    EXPECT_EQ(form->copyContext.artikelIdMap.size(), 0u);
    EXPECT_EQ(dump("RIVOD_BACKUP"), dump("RIVOD"));
}

// An old article without a name keeps its own ID rather than follow another;
// the till's schema requires a name, so the upgrade stops and changes nothing.
TEST_F(HandlersOnSqlite, AnOldArticleWithoutANameStopsTheUpgrade) {
    createTill("RIVOD");
    fillTill("RIVOD");
    createOldTill("RIVOD_OLD");
    Connection("RIVOD_OLD")
        .run("INSERT INTO ARTIKEL (ID, BEZEICHNUNG, CODE) VALUES (8, '', '333'), (4, 'Bier', '')");
    const std::string before = dump("RIVOD");
    auto form = showForm();
    EXPECT_THROW(form->copyDatabase(form->oldConnector, form->mainConnector), db::EngineError);
    ASSERT_GE(form->copyContext.artikelIdMap.size(), 1u);
    EXPECT_EQ(form->copyContext.artikelIdMap.elementAt(form->copyContext.artikelIdMap.size() - 1).key, 8);
    EXPECT_EQ(form->copyContext.artikelIdMap.elementAt(form->copyContext.artikelIdMap.size() - 1).newId, 8);
    EXPECT_EQ(dump("RIVOD"), before);
}

TEST(DBlogger, ShowsTheTableAndItsCountsOnItsOwnDialog) {
    testApplication();
    std::ostringstream log;
    {
        DBlogger logger(log);
        logger.currentText = "VERKAUF";
        logger.tableRecords = 1000;
        logger.totalRecords = 2500;
        logger.show();
        EXPECT_TRUE(logger.statusForm->isVisible());
        EXPECT_EQ(logger.statusForm->StatusLabel->text(), "Copy VERKAUF (1000 Total:2500)");
    }
    EXPECT_TRUE(log.str().empty());
}

// The dialog reads the aliases' folders without making a database in any of
// them; Create alone makes the main and backup databases.
TEST_F(HandlersOnSqlite, OnlyCreateMakesADatabaseFile) {
    const auto entries = [this](const char* alias) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(aliases.path(alias)))
            names.push_back(entry.path().filename().string());
        return names;
    };
    auto form = showForm();
    for (const char* alias : {"RIVOD", "RIVOD_BACKUP", "RIVOD_OLD"})
        EXPECT_EQ(entries(alias), std::vector<std::string>{}) << alias;
    EXPECT_TRUE(form->ButtonCreate->isEnabled());
    form->ButtonCreate->click();
    EXPECT_TRUE(messages.messages().empty());
    for (const char* alias : {"RIVOD", "RIVOD_BACKUP"})
        EXPECT_TRUE(std::filesystem::exists(aliases.path(alias) + "/database.sqlite")) << alias;
    EXPECT_EQ(entries("RIVOD_OLD"), std::vector<std::string>{});
}
