/*
 * Exercises the articles window on its own. It covers code look-ups, prices and pack units,
 * locating rows, deleting with stock, posting a new article before its code, and re-reading sums
 * when the window is activated as an MDI child. The fixture seeds three articles and their codes,
 * one of them 14 digits long, then builds and activates the form. Activation shows the articles in
 * name order with the code table open; locateArticle switches to ID order and closes the code
 * table until the next activation.
 */
#include "apps/kasse/Artikelfrm.h"
#include "apps/kasse/tests/tillforms.h"
#include "apps/kasse/till/Apperror.h"
#include "platform/ui/mdi.h"

#include <functional>
#include <string>
#include <vector>

using namespace vesk;

namespace {

class ArticlesWindow : public TillFormTest {
public:
    void SetUp() override {
        TillFormTest::SetUp();
        sql("insert into ARTIKEL (ID, BEZEICHNUNG, BESTAND, EINHEIT, VERKAUFSPREIS, PARTYPREIS) values "
            "(1, 'Pils', 10, 24, 2.5, 2), (2, 'Cola', 5, NULL, 1.5, 0), (3, 'Apfelsaft', 0, 0, 1, NULL)");
        sql("insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (1, '4001', 1), (2, '4002', 2), "
            "(3, '99999999999999', 3)");
        form = std::make_unique<TArtikelForm>(rules->articles, rules->deliveries, forms);
        form->FormActivate();
    }
    void TearDown() override {
        form.reset();
        TillFormTest::TearDown();
    }

    db::Table& articles() { return form->TableArtikel; }
    std::string name() { return articles().fieldByName("BEZEICHNUNG").asString().c_str(); }

    std::unique_ptr<TArtikelForm> form;
};

} // namespace

TEST_F(ArticlesWindow, ServesCodesPricesAndPackUnits) {
    const struct {
        const char* code;
        int article;
    } codes[] = {{"4001", 1}, {"4002", 2}, {"99999999999999", 3}, {"400", -1}, {"", -1}};
    for (const auto& c : codes)
        EXPECT_EQ(form->findArticleByCode(c.code), c.article) << c.code;

    // Cola has party price 0 and Apfelsaft NULL, and both answer with their sale price (1.5 and
    // 1); a pack unit that is NULL or 0 reads as 1; the unknown article 99 gives price 0 and pack
    // unit 1.
    const struct {
        int article;
        bool party;
        double price;
        int packUnit;
    } articles[] = {
        {1, false, 2.5, 24}, {1, true, 2, 24},  {2, false, 1.5, 1}, {2, true, 1.5, 1},
        {3, true, 1, 1},     {99, false, 0, 1}, {99, true, 0, 1},
    };
    for (const auto& a : articles) {
        EXPECT_DOUBLE_EQ(form->getArticlePrice(a.article, a.party), a.price) << a.article << a.party;
        EXPECT_EQ(form->getPackUnit(a.article), a.packUnit) << a.article;
    }
}

TEST_F(ArticlesWindow, LocatingSwitchesToIdOrderUntilTheWindowIsActivated) {
    // Activation shows name order, so the first row is Apfelsaft rather than Pils, the first by
    // ID.
    EXPECT_EQ(name(), "Apfelsaft");
    EXPECT_TRUE(form->locateArticle(2));
    EXPECT_EQ(name(), "Cola");
    // An empty index name means ID order, so first() lands on Pils (ID 1); the code table stays
    // closed until the window is activated again.
    EXPECT_TRUE(articles().indexName().isEmpty());
    EXPECT_FALSE(form->TableArtikelCode.active());
    articles().first();
    EXPECT_EQ(name(), "Pils");
    EXPECT_FALSE(form->locateArticle(99));

    form->FormActivate();
    EXPECT_EQ(articles().indexName(), STRING("ARTIKEL_NAME_IDX"));
    EXPECT_EQ(name(), "Apfelsaft");
    EXPECT_TRUE(form->TableArtikelCode.active());
    EXPECT_EQ(form->TableArtikelCode.fieldByName("CODE").asString(), STRING("99999999999999"));
}

// Another window asks for prices while the user types in the articles window:
// what is typed stays, and the answers are the stored figures.
TEST_F(ArticlesWindow, LookUpsLeaveAPendingEditAlone) {
    struct PendingEdit {
        const char* name;
        std::function<void(TArtikelForm&)> start;
        db::DataSet* (*table)(TArtikelForm&);
        const char* field;
        const char* typed;
    };
    const auto articlesTable = [](TArtikelForm& f) -> db::DataSet* { return &f.TableArtikel; };
    const auto codesTable = [](TArtikelForm& f) -> db::DataSet* { return &f.TableArtikelCode; };
    const std::vector<PendingEdit> edits = {
        {"price changed", [](TArtikelForm& f) { f.TableArtikel.edit(); }, articlesTable, "VERKAUFSPREIS",
         "9.99"},
        {"new article", [](TArtikelForm& f) { f.TableArtikel.insert(); }, articlesTable, "BEZEICHNUNG",
         "Radler"},
        {"new code", [](TArtikelForm& f) { f.TableArtikelCode.insert(); }, codesTable, "CODE", "4711"},
    };
    for (const PendingEdit& e : edits) {
        SCOPED_TRACE(e.name);
        // Each round starts from an activated window, so the look-ups meet the name index and an
        // open code table.
        form->FormActivate();
        e.start(*form);
        db::DataSet& table = *e.table(*form);
        const db::DataSetState state = table.state();
        table.fieldByName(e.field).setAsString(e.typed);

        // Each answer is the stored figure, untouched by the value typed into the pending row.
        EXPECT_EQ(form->findArticleByCode("4001"), 1);
        EXPECT_DOUBLE_EQ(form->getArticlePrice(1, false), 2.5);
        EXPECT_DOUBLE_EQ(form->getArticlePrice(1, true), 2);
        EXPECT_EQ(form->getPackUnit(1), 24);
        EXPECT_DOUBLE_EQ(form->getArticlePrice(2, false), 1.5);
        // Locating is refused while an edit is pending, even though article 2 exists, and the
        // activation after it keeps the edit.
        EXPECT_FALSE(form->locateArticle(2));
        form->FormActivate();

        EXPECT_EQ(table.state(), state);
        EXPECT_EQ(table.fieldByName(e.field).asString(), STRING(e.typed));
        EXPECT_EQ(articles().indexName(), STRING("ARTIKEL_NAME_IDX"));
        // Cancelling drops the typed row, so after all three rounds both tables still hold their
        // three seeded rows.
        table.cancel();
    }
    EXPECT_EQ(value("select count(*) from ARTIKEL"), "3");
    EXPECT_EQ(value("select count(*) from ARTIKEL_CODE"), "3");
}

TEST_F(ArticlesWindow, AnArticleWithStockCannotBeDeleted) {
    sql("insert into MITARBEITER (ID, NAME) values (1, 'Kasse')");
    sql("insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER) values (1, '2024-05-01 20:00:00', 0, 1)");
    // All 5 of Cola's stock were sold, so the stock the window reads is 0.
    sql("insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (1, 1, 2, 5)");
    form->FormActivate();
    ASSERT_TRUE(articles().locate("ID", {2}));
    EXPECT_EQ(articles().fieldByName("SOLL_BESTAND").asInteger(), 0);
    // A delivery after the window read its sums: the stock is the one of the moment.
    sql("insert into LIEFERUNG (ID, DATUM) values (1, '2024-05-02')");
    sql("insert into LIEFERUNG_ARTIKEL (ID, LIEFERUNG, ARTIKEL, MENGE) values (1, 1, 2, 1)");
    // The delete checks the stock again: 5 - 5 sold + 1 delivered makes 1, so it is refused and
    // the row stays.
    try {
        articles().deleteRecord();
        ADD_FAILURE() << "deleted";
    } catch (const ApplicationError& error) {
        EXPECT_STREQ(error.what(), "Es gibt noch einen Warenbestand");
    }
    EXPECT_EQ(value("select count(*) from ARTIKEL where ID = 2"), "1");

    // Selling that one more brings the stock back to 0 and the delete goes through; Apfelsaft,
    // stock 0 with no movements, deletes too, leaving only Pils.
    sql("insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (2, 1, 2, 1)");
    articles().deleteRecord();
    EXPECT_EQ(value("select count(*) from ARTIKEL where ID = 2"), "0");
    ASSERT_TRUE(articles().locate("ID", {3}));
    articles().deleteRecord();
    EXPECT_EQ(value("select count(*) from ARTIKEL"), "1");
}

TEST_F(ArticlesWindow, ANewArticleIsPostedBeforeItGetsACode) {
    articles().insert();
    const int id = articles().fieldByName("ID").asInteger();
    EXPECT_EQ(id, 4);
    articles().fieldByName("BEZEICHNUNG").setAsString("Radler");
    // Starting a code posts the pending article first: the grid is back to browsing and Radler is
    // stored.
    form->TableArtikelCode.insert();
    EXPECT_EQ(articles().state(), db::dsBrowse);
    EXPECT_EQ(value("select BEZEICHNUNG from ARTIKEL where ID = 4"), "Radler");
    form->TableArtikelCode.fieldByName("CODE").setAsString("4004");
    form->TableArtikelCode.post();
    // The code row gets ID 4, next after the three seeded codes, and points at the new article 4.
    EXPECT_EQ(value("select ID || ' ' || ARTIKEL from ARTIKEL_CODE where CODE = '4004'"), "4 4");
    EXPECT_EQ(form->findArticleByCode("4004"), 4);
}

// In the main window the articles window is an MDI child: each activation
// reads the sums again and shows the articles in name order.
TEST_F(ArticlesWindow, ActivationReadsFreshSums) {
    ui::MdiArea area;
    area.show();
    auto* window = new TArtikelForm(rules->articles, rules->deliveries, forms);
    area.addChild(window);
    area.addChild(new QWidget);
    area.bringToFront(window);
    db::Table& shown = window->TableArtikel;
    // Bringing the window to the front activates it, so the table is open and in name order.
    ASSERT_TRUE(shown.active());
    EXPECT_EQ(shown.fieldByName("BEZEICHNUNG").asString(), STRING("Apfelsaft"));
    ASSERT_TRUE(window->locateArticle(1));
    EXPECT_EQ(shown.fieldByName("SOLL_BESTAND").asInteger(), 10);

    sql("insert into LIEFERUNG (ID, DATUM) values (1, '2024-05-02')");
    sql("insert into LIEFERUNG_ARTIKEL (ID, LIEFERUNG, ARTIKEL, MENGE) values (1, 1, 1, 6)");
    // Switching to the other child and back is a fresh activation that reads the sums again: 10 +
    // 6 delivered gives 16, again in name order.
    area.activateNextSubWindow();
    area.bringToFront(window);
    EXPECT_EQ(shown.indexName(), STRING("ARTIKEL_NAME_IDX"));
    ASSERT_TRUE(shown.locate("ID", {1}));
    EXPECT_EQ(shown.fieldByName("SOLL_BESTAND").asInteger(), 16);
}
