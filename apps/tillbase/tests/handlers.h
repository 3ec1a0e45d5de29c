/*
 * Runs the conversion dialog's handlers against real databases on each engine of engines::All.
 * SetUp registers RIVOD, RIVOD_BACKUP and RIVOD_OLD on the fixture's engine, tests build the
 * tables they need through the AdminTool helpers, and showForm opens a fresh form over these
 * aliases. Tests then click buttons or call the click handlers and copyDatabase directly. They
 * judge the result by the memo text, by the message boxes the recorder saw, and by dumps or single
 * values read back. A confirmation only goes ahead after messages.answer(Yes), as NoMeansNoCopy
 * and the first Empty click show.
 */
#pragma once
// The dialog's handlers end to end on each engine.

#include "core/charset.h"
#include "core/files.h"

#include <memory>

// Typed fixture: each test below runs once per engine type, and OnEngine<E> supplies the engine,
// the alias helpers and the config and login that the form takes.
template <typename E> class Handlers : public OnEngine<E> {
protected:
    void SetUp() override {
        OnEngine<E>::SetUp();
        // A fatal failure in the base SetUp, such as a missing PostgreSQL cluster, leaves the
        // aliases unregistered, and gtest then skips the test body.
        if (this->HasFatalFailure()) return;
        // The aliases start without a schema, which is why a fresh form offers Create for RIVOD
        // and RIVOD_BACKUP until a test creates tills.
        for (const char* alias : {"RIVOD", "RIVOD_BACKUP", "RIVOD_OLD"})
            this->addAlias(alias, this->engine);
    }

    // Builds the form on the fixture's config and login with the tillbase folder under the program
    // folder, and shows it; the caller owns the form. The empty default command line carries no
    // upgrade word.
    std::unique_ptr<TTillbaseConvertForm> showForm(const char* commandLine = "") {
        auto form = std::make_unique<TTillbaseConvertForm>(
            this->config, this->login, nullptr, (this->programFolder + "/tillbase").c_str(), commandLine);
        form->show();
        return form;
    }

    // Folds A-Z to upper case one character at a time. Applied to both sides of a comparison, it
    // makes the comparison ignore case in ASCII letters only.
    static std::string asciiUpperText(std::string text) {
        for (char& c : text)
            c = vesk::asciiUpper(c);
        return text;
    }

    // The "Copy table" lines of a copy log, in lower case.
    static std::string tableLines(const std::string& log) {
        std::string lines;
        size_t at = 0;
        while ((at = log.find("Copy table ", at)) != std::string::npos) {
            size_t end = log.find('\n', at);
            for (size_t i = at; i <= end; ++i)
                lines += vesk::asciiLower(log[i]);
            at = end;
        }
        return lines;
    }

    // Returns the dbVersion entry's int_value as text, for example "6" for a till created by the
    // form.
    static std::string version(const char* alias) {
        return AdminTool::value(alias, "SELECT int_value FROM config WHERE entry_name = 'dbVersion'");
    }

    // Records each message box the form shows, with its text, and replies with the answer a test
    // sets; tests set it again before each click that needs Yes.
    ui::MessageRecorder messages;
};
TYPED_TEST_SUITE(Handlers, engines::All, engines::Names);

// Create on empty aliases turns the button into a disabled Finish, shows no message box and brings
// both databases to version 6. A second form then disables Create, enables Check, and the check
// reports no errors for either.
TYPED_TEST(Handlers, CreateMakesSchemasThatCheckWithoutErrors) {
    auto form = this->showForm();
    EXPECT_TRUE(form->ButtonCreate->isEnabled());
    EXPECT_FALSE(form->ButtonCheck->isEnabled());
    EXPECT_TRUE(this->memo(*form).starts_with(
        "Click on \"Create\" to create the schema on RIVOD and RIVOD_BACKUP databases.\n\nUse "))
        << this->memo(*form);
    form->ButtonCreate->click();
    EXPECT_EQ(form->ButtonCreate->text(), "Finish");
    EXPECT_FALSE(form->ButtonCreate->isEnabled());
    EXPECT_TRUE(this->messages.messages().empty());
    EXPECT_EQ(this->version("RIVOD"), "6");
    EXPECT_EQ(this->version("RIVOD_BACKUP"), "6");

    auto again = this->showForm();
    EXPECT_FALSE(again->ButtonCreate->isEnabled());
    ASSERT_TRUE(again->ButtonCheck->isEnabled());
    again->ButtonCheck->click();
    EXPECT_EQ(this->memo(*again), "RIVOD:\nNo errors\n\nRIVOD_BACKUP:\nNo errors");
}

TYPED_TEST(Handlers, CreateReportsAFailingStatement) {
    // An existing VERKAUF table makes a statement fail on RIVOD_BACKUP only. The memo names just
    // that database, RIVOD is still created, and the table made here keeps its zero rows.
    AdminTool::Connection("RIVOD_BACKUP").run("CREATE TABLE VERKAUF (X INTEGER)");
    auto form = this->showForm();
    form->ButtonCreateClick();
    EXPECT_NE(this->memo(*form).find("Creating the schema on RIVOD_BACKUP failed: "), std::string::npos)
        << this->memo(*form);
    EXPECT_EQ(this->memo(*form).find("Creating the schema on RIVOD failed"), std::string::npos);
    EXPECT_EQ(this->version("RIVOD"), "6");
    EXPECT_EQ(AdminTool::value("RIVOD_BACKUP", "SELECT count(*) FROM VERKAUF"), "0");
}

TYPED_TEST(Handlers, CheckShowsTheDifferences) {
    this->createTill("RIVOD");
    AdminTool::Connection("RIVOD").run("DROP TABLE BUCHUNG");
    auto form = this->showForm();
    form->ButtonCheckClick();
    EXPECT_EQ(this->memo(*form), "RIVOD:\nMissing table BUCHUNG\n");
}

TYPED_TEST(Handlers, BackupAndRestoreCarryEveryRow) {
    this->createTill("RIVOD");
    this->fillTill("RIVOD");
    this->createTill("RIVOD_BACKUP");
    const std::string original = this->dump("RIVOD");
    auto form = this->showForm();
    ASSERT_TRUE(form->BackupButton->isEnabled());
    this->messages.answer(ui::MessageResult::Yes);
    form->BackupButtonClick();
    ASSERT_EQ(this->messages.messages().size(), 1u);
    EXPECT_EQ(this->messages.messages()[0].text, "Do you really want to overwrite your backup database?");
    EXPECT_EQ(form->BackupButton->text(), "Finish");
    EXPECT_TRUE(form->BackupButton->isEnabled());
    EXPECT_EQ(this->dump("RIVOD_BACKUP"), original);
    const std::string log = this->memo(*form);
    // "Copying tables" with its newline is 15 characters and "Source" with its newline is 7, so
    // the log's first 22 characters are exactly these two lines.
    EXPECT_EQ(log.substr(0, 22), "Copying tables\nSource\n");
    EXPECT_NE(log.find("\nDestination\n"), std::string::npos);
    // One line per table, by name, with its row count; the counts 3+2+1+5+2+2+3+3+3 add up to the
    // 24 of the closing line.
    EXPECT_EQ(this->tableLines(log),
              "copy table artikel 3 record(s)\ncopy table artikel_code 2 record(s)\n"
              "copy table buchung 1 record(s)\ncopy table config 5 record(s)\n"
              "copy table lieferung 2 record(s)\ncopy table lieferung_artikel 2 record(s)\n"
              "copy table mitarbeiter 3 record(s)\ncopy table verkauf 3 record(s)\n"
              "copy table verkauf_artikel 3 record(s)\n");
    EXPECT_TRUE(log.ends_with("\n24 records copied\n")) << log;

    // A deleted, a changed and an added row: restore must undo all three, so it replaces the main
    // database's rows rather than merging into them.
    AdminTool::Connection("RIVOD").run("DELETE FROM VERKAUF_ARTIKEL WHERE ID = 1");
    AdminTool::Connection("RIVOD").run("UPDATE ARTIKEL SET VERKAUFSPREIS = 9 WHERE ID = 1");
    AdminTool::Connection("RIVOD").run("INSERT INTO BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) "
                                       "VALUES (9, '2024-01-01 00:00:00', 1, 2, 1)");
    this->messages.answer(ui::MessageResult::Yes);
    form->RestoreButtonClick();
    EXPECT_EQ(this->messages.messages().back().text, "Do you really want to overwrite your main database?");
    EXPECT_EQ(this->dump("RIVOD"), original);
}

TYPED_TEST(Handlers, NoMeansNoCopy) {
    this->createTill("RIVOD");
    this->fillTill("RIVOD");
    this->createTill("RIVOD_BACKUP");
    auto form = this->showForm();
    // No answer is set, so both confirmations are declined: two message boxes appear, nothing is
    // copied into the backup's ARTIKEL, and the button keeps its Backup caption.
    form->BackupButtonClick();
    form->RestoreButtonClick();
    EXPECT_EQ(this->messages.messages().size(), 2u);
    EXPECT_EQ(AdminTool::value("RIVOD_BACKUP", "SELECT count(*) FROM ARTIKEL"), "0");
    EXPECT_EQ(form->BackupButton->text(), "Backup");
}

TYPED_TEST(Handlers, ADestinationThatFailsTheCheckIsNotTouched) {
    this->createTill("RIVOD");
    this->fillTill("RIVOD");
    this->createTill("RIVOD_BACKUP");
    this->fillTill("RIVOD_BACKUP");
    // A dropped index and an added column make RIVOD_BACKUP differ from the schema file.
    AdminTool::Connection("RIVOD_BACKUP").run("DROP INDEX MA_CODE_IDX");
    AdminTool::Connection("RIVOD_BACKUP").run("ALTER TABLE BUCHUNG ADD COLUMN NOTIZ VARCHAR(20)");
    const std::string before = this->dump("RIVOD_BACKUP");
    auto form = this->showForm();
    const std::string hints = this->memo(*form);
    this->messages.answer(ui::MessageResult::Yes);
    try {
        // The destination is checked before anything is written, so the exception leaves its rows,
        // the memo's hint text and the button's caption as they were.
        form->BackupButtonClick();
        FAIL() << "copied into a database that differs from the schema file";
    } catch (const LibraryException& e) {
        // Names fold as in the code: A-Z only, whatever the locale (a Turkish one has a dotless i).
        EXPECT_EQ(this->asciiUpperText(e.what()),
                  this->asciiUpperText("Database check failed for RIVOD_BACKUP:\nField count differ: "
                                       "BUCHUNG\nIndex count differ: MITARBEITER\n"
                                       "Index missing: MITARBEITER.MA_CODE_IDX\n"));
    }
    EXPECT_EQ(this->dump("RIVOD_BACKUP"), before);
    EXPECT_EQ(this->memo(*form), hints);
    EXPECT_EQ(form->BackupButton->text(), "Backup");
}

// A backup database made before the sales were indexed by article gets the index.
TYPED_TEST(Handlers, ADestinationWithoutAnIndexOfTheSchemaFileGetsIt) {
    this->createTill("RIVOD");
    this->fillTill("RIVOD");
    this->createTill("RIVOD_BACKUP");
    AdminTool::Connection("RIVOD_BACKUP").run("DROP INDEX VERKAUF_ARTIKEL_ARTIKEL_IDX");
    auto form = this->showForm();
    // Called without a confirmation; unlike the differences above, a missing index is not refused,
    // and the copy fills the table and adds the index, so the later check reports no errors.
    form->copyDatabase(form->mainConnector, form->backupConnector);
    EXPECT_EQ(AdminTool::value("RIVOD_BACKUP", "SELECT count(*) FROM VERKAUF_ARTIKEL"), "3");
    vcl::DatabaseSchema expected, actual;
    expected.readSchemaFile(vesk::fromSystemName(VESK_SHIPPED_SCHEMA));
    EXPECT_STREQ(vcl::checkDatabase(actual, expected, form->backupConnector).c_str(), "No errors");
}

TYPED_TEST(Handlers, ASourceWithoutATableIsRefused) {
    this->createTill("RIVOD");
    this->fillTill("RIVOD");
    this->createTill("RIVOD_BACKUP");
    AdminTool::Connection("RIVOD_BACKUP").run("DROP TABLE BUCHUNG");
    const std::string before = this->dump("RIVOD");
    auto form = this->showForm();
    try {
        // The source is checked as well: restoring from a backup without BUCHUNG throws, names
        // RIVOD_BACKUP, and leaves RIVOD as it was dumped before.
        form->copyDatabase(form->backupConnector, form->mainConnector);
        FAIL() << "restored from a backup without a table";
    } catch (const LibraryException& e) {
        EXPECT_EQ(std::string(e.what()), "Database check failed for RIVOD_BACKUP:\nMissing table BUCHUNG\n");
    }
    EXPECT_EQ(this->dump("RIVOD"), before);
}

// Fails at the second sale line it posts.
class FailingSchema : public TillbaseSchema {
public:
    using TillbaseSchema::TillbaseSchema;
    // Keeps the base behaviour and counts only VERKAUF_ARTIKEL posts, matched case-insensitively:
    // the first post passes and the second throws.
    void beforePost(db::DataSet& destination, const STRING& tableName) override {
        TillbaseSchema::beforePost(destination, tableName);
        if (tableName.compareCI("VERKAUF_ARTIKEL") == 0 && ++lines == 2) throw LibraryException("injected");
    }
    // Raised only for VERKAUF_ARTIKEL, since the && stops other table names before the increment.
    int lines = 0;
};

class FailingForm : public TTillbaseConvertForm {
public:
    using TTillbaseConvertForm::TTillbaseConvertForm;
    // Hands the form the failing schema built on its copyContext, so copyDatabase posts through
    // FailingSchema.
    std::unique_ptr<vcl::DatabaseSchema> createSchema() const override {
        return std::make_unique<FailingSchema>(copyContext);
    }
};

TYPED_TEST(Handlers, AFailureInTheMiddleRollsTheCopyBack) {
    this->createTill("RIVOD");
    this->fillTill("RIVOD");
    this->createTill("RIVOD_BACKUP");
    this->fillTill("RIVOD_BACKUP");
    // Changes on both sides make the two databases differ, so any partial copy would show in the
    // backup's dump.
    AdminTool::Connection("RIVOD").run("UPDATE ARTIKEL SET BEZEICHNUNG = 'neu'");
    AdminTool::Connection("RIVOD_BACKUP")
        .run("UPDATE config SET int_value = 6 WHERE entry_name = 'serverPort'");
    const std::string before = this->dump("RIVOD_BACKUP");
    FailingForm form(this->config, this->login, nullptr, (this->programFolder + "/tillbase").c_str());
    form.show();
    // The throw at the second VERKAUF_ARTIKEL row must undo every earlier row and table of the
    // copy: the backup's dump matches before, and its version stays 6.
    EXPECT_THROW(form.copyDatabase(form.mainConnector, form.backupConnector), LibraryException);
    EXPECT_EQ(this->dump("RIVOD_BACKUP"), before);
    EXPECT_EQ(this->version("RIVOD_BACKUP"), "6");
}

TYPED_TEST(Handlers, UpgradeMergesTheArticlesOfOldDatabases) {
    this->createTill("RIVOD");
    this->fillTill("RIVOD");
    this->createOldTill("RIVOD_OLD");
    {
        AdminTool::Connection old("RIVOD_OLD");
        // Two Cola rows with ids 7 and 3 and different codes, and a Bier without a code. A sale
        // line and a delivery line point at 3, and one sale line points at 99, which matches no
        // article.
        old.run("INSERT INTO ARTIKEL (ID, BEZEICHNUNG, CODE, VERKAUFSPREIS) VALUES (7, 'Cola', '111', 1.2)");
        old.run("INSERT INTO ARTIKEL (ID, BEZEICHNUNG, CODE, VERKAUFSPREIS) VALUES (3, 'Cola', '222', 1.3)");
        old.run("INSERT INTO ARTIKEL (ID, BEZEICHNUNG, CODE, VERKAUFSPREIS) VALUES (5, 'Bier', NULL, 1.5)");
        old.run("INSERT INTO VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER) VALUES "
                "(1, '2003-05-01 20:00:00', 2.6, 1), (2, '2003-05-02 20:00:00', 0, 1)");
        old.run(
            "INSERT INTO VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) VALUES (1, 1, 3, 1), (2, 1, 7, 1), "
            "(3, 2, 5, 1), (4, 1, 99, 1)");
        old.run("INSERT INTO LIEFERUNG (ID, DATUM, INVENTUR) VALUES (1, '2003-04-30 08:00:00', 0)");
        old.run("INSERT INTO LIEFERUNG_ARTIKEL (ID, LIEFERUNG, ARTIKEL, MENGE) VALUES (1, 1, 3, 24)");
    }
    auto form = this->showForm();
    ASSERT_TRUE(form->UpgradeButton->isEnabled());
    this->messages.answer(ui::MessageResult::Yes);
    form->UpgradeButtonClick();
    EXPECT_EQ(form->UpgradeButton->text(), "Finish");
    EXPECT_FALSE(form->UpgradeButton->isEnabled());
    // After the upgrade the Cola rows are one article 7 with price 1.2, and both codes sit in
    // ARTIKEL_CODE pointing at 7. Lines that pointed at 3 now point at 7, while the one at 99
    // stays. RIVOD's own filled rows are gone, since VERKAUF holds only the two old sales.
    EXPECT_EQ(AdminTool::Connection("RIVOD").rows("ARTIKEL", "ID"),
              "ARTIKEL|5|Bier|NULL|NULL|NULL|NULL|1.5|NULL|NULL\nARTIKEL|7|Cola|NULL|NULL|NULL|NULL|1.2|NULL|"
              "NULL\n");
    EXPECT_EQ(AdminTool::Connection("RIVOD").rows("ARTIKEL_CODE", "ID"),
              "ARTIKEL_CODE|1|222|7\nARTIKEL_CODE|3|111|7\n");
    EXPECT_EQ(AdminTool::Connection("RIVOD").rows("VERKAUF_ARTIKEL", "ID"),
              "VERKAUF_ARTIKEL|1|1|7|1\nVERKAUF_ARTIKEL|2|1|7|1\nVERKAUF_ARTIKEL|3|2|5|1\n"
              "VERKAUF_ARTIKEL|4|1|99|1\n");
    EXPECT_EQ(AdminTool::value("RIVOD", "SELECT count(*) FROM VERKAUF"), "2");
    EXPECT_EQ(AdminTool::Connection("RIVOD").rows("LIEFERUNG_ARTIKEL", "ID"), "LIEFERUNG_ARTIKEL|1|1|7|24\n");
    EXPECT_EQ(AdminTool::value("RIVOD", "SELECT count(*) FROM MITARBEITER"), "0");
    EXPECT_EQ(this->version("RIVOD"), "6");
}

// Free sales: water given away (lines, total 0) and sales begun and left
// (no lines). Only the empty ones go; every stock and balance stays.
TYPED_TEST(Handlers, UpgradeKeepsEveryStockAndBalance) {
    this->createTill("RIVOD");
    this->createOldTill("RIVOD_OLD");
    {
        AdminTool::Connection old("RIVOD_OLD");
        old.run(
            "INSERT INTO ARTIKEL (ID, BEZEICHNUNG, CODE, BESTAND, VERKAUFSPREIS) VALUES "
            "(1, 'Leitungswasser', '1', -8719, 0), (2, 'Pils', '2', 48, 1.5), (3, 'Cola', NULL, NULL, 1.2)");
        old.run("INSERT INTO MITARBEITER (ID, CODE, NAME, KONTOSTAND) VALUES "
                "(1, '', 'Kasse', 10), (2, '20000011', 'Anna', -2.5), (3, '1', 'Inventur', NULL)");
        old.run("INSERT INTO VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER) VALUES "
                "(1, '2003-05-01 20:00:00', 3, 1), (2, '2003-05-01 20:05:00', 0, 1), "
                "(3, '2003-05-01 20:10:00', 0, 2), (4, '2003-05-02 21:00:00', 2.7, 2), "
                "(5, '2003-05-02 21:30:00', 0, 1), (6, '2003-05-03 22:00:00', 0, 2)");
        old.run(
            "INSERT INTO VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) VALUES (1, 1, 2, 2), (2, 2, 1, 3), "
            "(3, 4, 2, 1), (4, 4, 3, 1), (5, 5, 1, 1), (6, 5, 3, 0), (7, 6, 1, 2)");
        old.run("INSERT INTO LIEFERUNG (ID, DATUM, INVENTUR) VALUES (1, '2003-04-30 08:00:00', 0)");
        old.run("INSERT INTO LIEFERUNG_ARTIKEL (ID, LIEFERUNG, ARTIKEL, MENGE) VALUES (1, 1, 2, 24)");
        old.run("INSERT INTO BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) VALUES "
                "(1, '2003-05-04 10:00:00', 2, 1, 5.2)");
    }
    // For ids 1 to 3 this computes two figures, with NULL counting as 0. The stock is BESTAND
    // minus sold MENGE plus delivered MENGE. The balance, in hundredths, is KONTOSTAND minus
    // SOLL_KONTO amounts plus HABEN_KONTO amounts plus sale totals.
    const auto figures = [](const char* alias) {
        std::string text;
        for (int id = 1; id <= 3; ++id) {
            const std::string at = std::to_string(id);
            text += AdminTool::value(
                        alias, "SELECT coalesce(BESTAND, 0)"
                               " - coalesce((SELECT sum(MENGE) FROM VERKAUF_ARTIKEL WHERE ARTIKEL = " +
                                   at +
                                   "), 0)"
                                   " + coalesce((SELECT sum(MENGE) FROM LIEFERUNG_ARTIKEL WHERE ARTIKEL = " +
                                   at + "), 0) FROM ARTIKEL WHERE ID = " + at) +
                    " ";
            text += AdminTool::value(
                        alias, "SELECT round(100 * (coalesce(KONTOSTAND, 0)"
                               " - coalesce((SELECT sum(BETRAG) FROM BUCHUNG WHERE SOLL_KONTO = " +
                                   at +
                                   "), 0)"
                                   " + coalesce((SELECT sum(BETRAG) FROM BUCHUNG WHERE HABEN_KONTO = " +
                                   at +
                                   "), 0)"
                                   " + coalesce((SELECT sum(GESAMTPREIS) FROM VERKAUF WHERE MITARBEITER = " +
                                   at + "), 0))) FROM MITARBEITER WHERE ID = " + at) +
                    "\n";
        }
        return text;
    };
    const std::string before = figures("RIVOD_OLD");
    auto form = this->showForm();
    this->messages.answer(ui::MessageResult::Yes);
    form->UpgradeButtonClick();
    EXPECT_EQ(figures("RIVOD"), before);
    // Article 1: BESTAND -8719, less the MENGE 3, 1 and 2 of its three sale lines and with no
    // delivery, gives -8725.
    EXPECT_EQ(before.substr(0, before.find(' ')), "-8725");
    // All seven lines stay; of the six sales only 3, with total 0 and no lines, is dropped,
    // leaving five.
    EXPECT_EQ(AdminTool::value("RIVOD", "SELECT count(*) FROM VERKAUF_ARTIKEL"), "7");
    EXPECT_EQ(AdminTool::value("RIVOD", "SELECT count(*) FROM VERKAUF"), "5");
    EXPECT_EQ(AdminTool::value("RIVOD", "SELECT count(*) FROM VERKAUF WHERE ID = 3"), "0");
}

TYPED_TEST(Handlers, UpgradeOfACurrentSourceCopiesItUnchanged) {
    this->createTill("RIVOD");
    this->createTill("RIVOD_OLD");
    this->fillTill("RIVOD_OLD");
    const std::string old = this->dump("RIVOD_OLD");
    // Both databases have the current schema, so Upgrade is offered only because of the UPGRADE
    // word.
    auto form = this->showForm("UPGRADE");
    ASSERT_TRUE(form->UpgradeButton->isEnabled());
    this->messages.answer(ui::MessageResult::Yes);
    form->UpgradeButtonClick();
    // Besides the rows, the main database names the old one it was upgraded from.
    std::string upgraded = this->dump("RIVOD");
    // The one extra config row holds RIVOD_OLD's physical path; cutting it out must leave exactly
    // the old database's dump.
    const std::string marker = std::string("config|upgradedFrom|") +
                               db::aliases::describe("RIVOD_OLD").physicalPath.c_str() + "|NULL\n";
    const size_t at = upgraded.find(marker);
    ASSERT_NE(at, std::string::npos) << upgraded;
    EXPECT_EQ(upgraded.erase(at, marker.size()), old);
}

TYPED_TEST(Handlers, AFailedUpgradeLeavesTheMainDatabase) {
    this->createTill("RIVOD");
    this->fillTill("RIVOD");
    this->createOldTill("RIVOD_OLD");
    AdminTool::Connection("RIVOD_OLD").run("ALTER TABLE ARTIKEL DROP COLUMN CODE");
    AdminTool::Connection("RIVOD_OLD").run("INSERT INTO ARTIKEL (ID, BEZEICHNUNG) VALUES (1, 'Cola')");
    const std::string before = this->dump("RIVOD");
    auto form = this->showForm();
    this->messages.answer(ui::MessageResult::Yes);
    EXPECT_THROW(form->UpgradeButtonClick(), LibraryException);
    // Even after the throw the button shows a disabled Finish, and RIVOD keeps all its rows.
    EXPECT_EQ(form->UpgradeButton->text(), "Finish");
    EXPECT_FALSE(form->UpgradeButton->isEnabled());
    EXPECT_EQ(this->dump("RIVOD"), before);
}

TYPED_TEST(Handlers, EmptyKeepsOnlyTheVersion) {
    this->createTill("RIVOD");
    this->fillTill("RIVOD");
    auto form = this->showForm();
    // Without an answer the first click only asks and deletes nothing, so ARTIKEL keeps its 3
    // rows.
    form->EmptyButtonClick();
    EXPECT_EQ(this->messages.messages().at(0).text, "Do you really want to empty your main database?");
    EXPECT_EQ(AdminTool::value("RIVOD", "SELECT count(*) FROM ARTIKEL"), "3");
    this->messages.answer(ui::MessageResult::Yes);
    form->EmptyButtonClick();
    EXPECT_EQ(form->EmptyButton->text(), "Finish");
    EXPECT_EQ(this->dump("RIVOD"), "config|dbVersion|NULL|6\n");

    // With no dbVersion entry left, Empty writes -1 as the version it keeps.
    AdminTool::Connection("RIVOD").run("DELETE FROM config");
    this->messages.answer(ui::MessageResult::Yes);
    form->EmptyButtonClick();
    EXPECT_EQ(this->dump("RIVOD"), "config|dbVersion|NULL|-1\n");
}

TYPED_TEST(Handlers, UnlockDeletesTheSessionAndLockEntries) {
    this->createTill("RIVOD");
    this->fillTill("RIVOD");
    auto form = this->showForm();
    // The button is disabled here, yet calling the handler directly, without a Yes set, deletes
    // the session and lock entries and keeps Organisation, dbVersion and serverPort.
    EXPECT_FALSE(form->SessionButton->isEnabled());
    form->SessionButtonClick();
    EXPECT_EQ(
        AdminTool::Connection("RIVOD").rows("config", "entry_name"),
        "config|Organisation|Nordstadt-Verein|NULL\nconfig|dbVersion|NULL|6\nconfig|serverPort|NULL|8080\n");
    EXPECT_EQ(form->SessionButton->text(), "Finish");
}

TYPED_TEST(Handlers, ACopyIntoADatabaseInUseIsRefused) {
    this->createTill("RIVOD");
    this->createTill("RIVOD_BACKUP");
    this->fillTill("RIVOD_BACKUP");
    auto form = this->showForm();
    {
        // While a TillLock on RIVOD is held, the restore throws TillLockError with this message.
        db::TillLock till("RIVOD");
        this->messages.answer(ui::MessageResult::Yes);
        try {
            form->RestoreButtonClick();
            FAIL() << "restored under a running till";
        } catch (const db::TillLockError& e) {
            EXPECT_EQ(std::string(e.what()), "A running till holds the database RIVOD; close the till first");
        }
    }
    // After the lock is released, another open connection to RIVOD makes restore throw
    // db::LockError. RIVOD's ARTIKEL was never filled, so a count of 0 shows nothing was copied.
    AdminTool::Connection other("RIVOD");
    this->messages.answer(ui::MessageResult::Yes);
    EXPECT_THROW(form->RestoreButtonClick(), db::LockError);
    EXPECT_EQ(other.scalar("SELECT count(*) FROM ARTIKEL"), "0");
}
