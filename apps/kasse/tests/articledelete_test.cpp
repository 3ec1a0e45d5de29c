// Deleting an article in the articles window, on each engine.

#include "apps/kasse/Artikelfrm.h"
#include "apps/kasse/Tillforms.h"
#include "apps/kasse/tests/tillschema.h"
#include "apps/kasse/till/Till.h"
#include "apps/kasse/till/Tilldb.h"
#include "platform/db/errors.h"
#include "platform/ui/tests/guitest.h"
#include "testsupport/db/engines.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace vesk;

// Typed fixture: TillTablesTest<Engine> opens the till tables on one engine, and SetUp seeds three
// articles with stock 10, 0 and NULL and four codes, two of them on article 2, then builds the
// till rules and the window and activates it.
template <typename Engine> class ArticleDelete : public TillTablesTest<Engine> {
protected:
    void SetUp() override {
        TillTablesTest<Engine>::SetUp();
        // A fatal failure in the engine's setup leaves no tables to seed, so the rest is skipped;
        // members of the dependent base need this-> to be found.
        if (this->HasFatalFailure()) return;
        exec("testdb",
             "insert into ARTIKEL (ID, BEZEICHNUNG, BESTAND) values (1, 'Pils', 10), (2, 'Cola', 0), "
             "(3, 'Wasser', NULL)");
        exec("testdb", "insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (1, '4001', 1), (2, '4002', 2), "
                       "(3, '4012', 2), (4, '4003', 3)");
        rules = std::make_unique<till::Till>(till);
        form = std::make_unique<TArtikelForm>(rules->articles, rules->deliveries, alone);
        // Records every code the window reports as deleted; the tests compare them only after
        // sorting.
        form->onCodesDeleted = [this](const std::vector<STRING>& codes) {
            for (const STRING& code : codes)
                told.emplace_back(code.c_str());
        };
        form->FormActivate();
    }
    void TearDown() override {
        form.reset();
        TillTablesTest<Engine>::TearDown();
    }

    // The ASSERT returns only from this helper when the row is not found; the calling test still
    // goes on.
    void deleteArticle(int id) {
        ASSERT_TRUE(form->TableArtikel.locate("ID", {id}));
        form->TableArtikel.deleteRecord();
    }
    std::string codesOf(int id) {
        return scalar("testdb",
                      ("select count(*) from ARTIKEL_CODE where ARTIKEL = " + std::to_string(id)).c_str());
    }

    using TillTablesTest<Engine>::till;
    std::unique_ptr<till::Till> rules;
    const TillForms alone;
    std::unique_ptr<TArtikelForm> form;
    std::vector<std::string> told;
};
// Runs every test below once for each engine in engines::All, each run named by engines::Names.
TYPED_TEST_SUITE(ArticleDelete, engines::All, engines::Names);

TYPED_TEST(ArticleDelete, TheArticlesCodesGoWithItAndFindNothingAnyMore) {
    this->deleteArticle(2);
    EXPECT_EQ(scalar("testdb", "select count(*) from ARTIKEL where ID = 2"), "0");
    EXPECT_EQ(this->codesOf(2), "0");
    EXPECT_EQ(this->codesOf(1), "1");
    // False here shows the delete left no transaction open on the till connection.
    EXPECT_FALSE(this->till.inTransaction());
    std::sort(this->told.begin(), this->told.end());
    EXPECT_EQ(this->told, (std::vector<std::string>{"4002", "4012"}));
    // The look-up that scanning and the order check share.
    exec("testdb", "insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (5, '4099', 99)");
    const struct {
        const char* code;
        int article;
    } codes[] = {{"4001", 1}, {"4002", -1}, {"4012", -1}, {"4003", 3}, {"4099", -1}};
    for (const auto& c : codes)
        EXPECT_EQ(this->form->findArticleByCode(c.code), c.article) << c.code;
}

// The article went away under the window: the delete fails and takes no code.
TYPED_TEST(ArticleDelete, AFailedDeleteKeepsTheCodes) {
    ASSERT_TRUE(this->form->TableArtikel.locate("ID", {3}));
    // Deleting the row behind the window's back makes its deleteRecord fail with a DatabaseError
    // and remove no code.
    exec("testdb", "delete from ARTIKEL where ID = 3");
    EXPECT_THROW(this->form->TableArtikel.deleteRecord(), db::DatabaseError);
    EXPECT_EQ(this->codesOf(3), "1");
    EXPECT_FALSE(this->till.inTransaction());
    EXPECT_TRUE(this->told.empty());
    // The next delete is a transaction of its own again.
    this->deleteArticle(2);
    EXPECT_EQ(this->codesOf(2), "0");
    EXPECT_FALSE(this->till.inTransaction());
}

TYPED_TEST(ArticleDelete, AnArticleWithStockKeepsItsCodes) {
    // Article 1 still holds 10 in stock, so the delete is refused with a LibraryException.
    EXPECT_THROW(this->deleteArticle(1), LibraryException);
    EXPECT_EQ(this->codesOf(1), "1");
    EXPECT_FALSE(this->till.inTransaction());
}
