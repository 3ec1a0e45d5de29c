/*
 * Checks that deleting an article through the articles window's grid removes its rows in
 * ARTIKEL_CODE, reports those codes through onCodesDeleted, and leaves the till connection outside
 * any transaction, whether the delete succeeds or is refused. SetUp seeds three articles with
 * stock 10, 0 and NULL and four codes, two of them on article 2. It then builds the till rules and
 * the window and activates it. Each test locates a row by ID, calls deleteRecord and counts what
 * is left with codesOf.
 */
#pragma once
// Deleting an article in the articles window, on one engine: include a backend
// header of the database layer's tests (Backend, alias TESTDB) before this one.

#include "apps/kasse/Artikelfrm.h"
#include "apps/kasse/Tillforms.h"
#include "apps/kasse/tests/tillschema.h"
#include "apps/kasse/till/Till.h"
#include "apps/kasse/till/Tilldb.h"
#include "platform/db/errors.h"
#include "platform/ui/tests/guitest.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace vesk;

class ArticleDelete : public Backend {
protected:
    void SetUp() override {
        Backend::SetUp();
        // A fatal failure in the backend's setup leaves no database to seed, so the rest is
        // skipped.
        if (HasFatalFailure()) return;
        testApplication();
        openTillTables(till, aliases.path("tmp"));
        exec("testdb",
             "insert into ARTIKEL (ID, BEZEICHNUNG, BESTAND) values (1, 'Pils', 10), (2, 'Cola', 0), "
             "(3, 'Wasser', NULL)");
        exec("testdb", "insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (1, '4001', 1), (2, '4002', 2), "
                       "(3, '4012', 2), (4, '4003', 3)");
        rules = std::make_unique<till::Till>(till);
        form = std::make_unique<TArtikelForm>(rules->articles, rules->deliveries, alone);
        // Collects each reported code as a plain string; the test sorts them, so the order of the
        // report is not checked.
        form->onCodesDeleted = [this](const std::vector<STRING>& codes) {
            for (const STRING& code : codes)
                told.emplace_back(code.c_str());
        };
        form->FormActivate();
    }
    void TearDown() override {
        form.reset();
        unsetenv("TEMP");
        till.close();
        Backend::TearDown();
    }

    // An ASSERT here returns only from this helper, so a failed locate still lets the calling test
    // go on to its own checks.
    void deleteArticle(int id) {
        ASSERT_TRUE(form->TableArtikel.locate("ID", {id}));
        form->TableArtikel.deleteRecord();
    }
    std::string codesOf(int id) {
        return scalar("testdb",
                      ("select count(*) from ARTIKEL_CODE where ARTIKEL = " + std::to_string(id)).c_str());
    }

    db::Database till;
    std::unique_ptr<till::Till> rules;
    // Stays default-constructed; the window gets it as its set of forms.
    const TillForms alone;
    std::unique_ptr<TArtikelForm> form;
    std::vector<std::string> told;
};

TEST_F(ArticleDelete, TheArticlesCodesGoWithItAndFindNothingAnyMore) {
    deleteArticle(2);
    EXPECT_EQ(scalar("testdb", "select count(*) from ARTIKEL where ID = 2"), "0");
    EXPECT_EQ(codesOf(2), "0");
    EXPECT_EQ(codesOf(1), "1");
    EXPECT_FALSE(till.inTransaction());
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::string>{"4002", "4012"}));
    // The look-up that scanning and the order check share.
    exec("testdb", "insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (5, '4099', 99)");
    const struct {
        const char* code;
        int article;
    } codes[] = {{"4001", 1}, {"4002", -1}, {"4012", -1}, {"4003", 3}, {"4099", -1}};
    for (const auto& c : codes)
        EXPECT_EQ(form->findArticleByCode(c.code), c.article) << c.code;
}

// The article went away under the window: the delete fails and takes no code.
TEST_F(ArticleDelete, AFailedDeleteKeepsTheCodes) {
    ASSERT_TRUE(form->TableArtikel.locate("ID", {3}));
    // Removing the row behind the window's back makes its deleteRecord fail with a DatabaseError.
    exec("testdb", "delete from ARTIKEL where ID = 3");
    EXPECT_THROW(form->TableArtikel.deleteRecord(), db::DatabaseError);
    EXPECT_EQ(codesOf(3), "1");
    EXPECT_FALSE(till.inTransaction());
    EXPECT_TRUE(told.empty());
    // The next delete is a transaction of its own again.
    deleteArticle(2);
    EXPECT_EQ(codesOf(2), "0");
    EXPECT_FALSE(till.inTransaction());
}

TEST_F(ArticleDelete, AnArticleWithStockKeepsItsCodes) {
    EXPECT_THROW(deleteArticle(1), LibraryException);
    EXPECT_EQ(codesOf(1), "1");
    EXPECT_FALSE(till.inTransaction());
}
