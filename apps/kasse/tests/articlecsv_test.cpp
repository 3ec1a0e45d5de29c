// The article export and import of the articles window.
#include "apps/kasse/Artikelfrm.h"
#include "apps/kasse/tests/tillforms.h"
#include "core/charset.h"
#include "platform/db/errors.h"
#include "platform/ui/filedialog.h"

#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

using namespace vesk;

namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ArticleFiles : public TillFormTest {
public:
    void SetUp() override {
        TillFormTest::SetUp();
        sql("insert into ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, BESTAND, EINHEIT, EINKAUFSPREIS, VERKAUFSPREIS, "
            "PARTYPREIS) values (1, 'Pils', 'Bier', 10, 24, 1.1, 2.5, 2), (2, 'Cola', NULL, 5, NULL, NULL, "
            "1.35, 0), "
            "(3, 'Apfelsaft \"naturtrüb\"', 'Saft', NULL, 0, 0.4, 1.1, NULL)"_ansi);
        form = std::make_unique<TArtikelForm>(rules->articles, rules->deliveries, forms);
        forms.articles = form.get();
        form->FormActivate();
    }
    void TearDown() override {
        forms.articles = nullptr;
        form.reset();
        TillFormTest::TearDown();
    }

    std::string file(const char* name) const { return temp() + "/" + name; }
    std::string write(const char* name, const std::string& text) const {
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }
    void importFile(const std::string& path) {
        dialogs.answer(path.c_str());
        form->importArticles();
    }
    // "sale price/party price" of each article in id order.
    std::string prices() {
        return value(
            "select group_concat(coalesce(VERKAUFSPREIS, 'N') || '/' || coalesce(PARTYPREIS, 'N'), ' ') "
            "from (select * from ARTIKEL order by ID)");
    }

    std::unique_ptr<TArtikelForm> form;
    ui::FileDialogRecorder dialogs;
};

} // namespace

TEST_F(ArticleFiles, TheExportReadsBackWithEverySalePrice) {
    form->locateArticle(2);
    const std::string path = file("artikel.csv");
    dialogs.answer(path.c_str());
    form->exportArticles();
    ASSERT_EQ(dialogs.dialogs().size(), 1u);
    const ui::FileDialogRecorder::Shown& shown = dialogs.dialogs()[0];
    EXPECT_EQ(shown.kind, ui::FileDialog::Kind::save);
    EXPECT_STREQ(shown.title.c_str(), "Artikel Export...");
    EXPECT_STREQ(shown.filter.c_str(), "CSV-Dateien (*.csv *.CSV)");
    EXPECT_STREQ(shown.defaultExt.c_str(), "CSV");
    // The grid stays on its article.
    EXPECT_EQ(form->TableArtikel.fieldByName("ID").asInteger(), 2);

    // The table's order (by id once an article was located), every line ended
    // by CR LF, calculated fields included, the text as the till holds it.
    const std::string text = contents(path);
    EXPECT_EQ(
        text.substr(0, text.find("\r\n")),
        "bezeichnung,gruppen,bestand,einheit,einkaufspreis,verkaufspreis,partypreis,soll_bestand,ist_bestand,"
        "verkauf,restzeit,start,id");
    std::vector<std::string> lines;
    for (size_t from = 0, end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
        lines.push_back(text.substr(from, end - from));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(text.size(), std::accumulate(lines.begin(), lines.end(), size_t(0),
                                           [](size_t n, const std::string& l) { return n + l.size() + 2; }));
    EXPECT_EQ(lines[1], "\"Pils\",\"Bier\",10,24,1.100000,2.500000,2.000000,10,,0.000000,0.000000,,1");
    EXPECT_EQ(lines[2], "\"Cola\",,5,,,1.350000,0.000000,5,,0.000000,0.000000,,2");
    EXPECT_EQ(lines[3],
              "\"Apfelsaft \"\"naturtrüb\"\"\",\"Saft\",,0,0.400000,1.100000,,0,,0.000000,0.000000,,3"_ansi);

    sql("update ARTIKEL set VERKAUFSPREIS = 9.99, PARTYPREIS = 8.88");
    importFile(path);
    EXPECT_EQ(dialogs.dialogs().back().kind, ui::FileDialog::Kind::open);
    EXPECT_STREQ(dialogs.dialogs().back().title.c_str(), "Artikel Import...");
    // A party price that was NULL comes back as 0.
    EXPECT_EQ(prices(), "2.5/2.0 1.35/0.0 1.1/0.0");
    EXPECT_TRUE(form->TableArtikel.active());
    EXPECT_TRUE(form->TableArtikelCode.active());
}

TEST_F(ArticleFiles, ImportRecordsTakeTheirLeadingNumbers) {
    sql("insert into ARTIKEL (ID, BEZEICHNUNG, VERKAUFSPREIS, PARTYPREIS) values (4, 'Wasser', 1, 1), "
        "(5, 'Sekt', 5, 4), (6, 'Wein', 3, 3)");
    importFile(write("prices.CSV", "PartyPreis;ID;Verkaufspreis;x\r\n"
                                   "1.5;1;3.25;\r\n"    // another order and letter case
                                   "9;2;;\r\n"          // no sale price: skipped
                                   ";3;1.75 EUR\r\n"    // no party price: 0; the number before the text
                                   "7;4;0\r\n"          // price 0 changes nothing, party price included
                                   "2;5abc;+6.5e0\r\n"  // leading digits of the id; a sign and an exponent
                                   "1;99;2\r\n"         // unknown id
                                   "1;4294967302;2\r\n" // beyond the ids, not id 6
                                   "1;;2\r\n"           // no id
                                   "\r\n"
                                   "1;x6;2")); // no leading digits, no line end
    EXPECT_EQ(prices(), "3.25/1.5 1.35/0.0 1.75/0.0 1.0/1.0 6.5/2.0 3.0/3.0");
}

TEST_F(ArticleFiles, AFailingUpdateChangesNoPrice) {
    const std::string before = prices();
    sql("create trigger refuse before update on ARTIKEL when new.ID = 3 begin select raise(abort, 'forced'); "
        "end");
    EXPECT_THROW(importFile(write("all.csv", "id,verkaufspreis,partypreis\n1,7,7\n2,7,7\n3,7,7\n")),
                 db::DatabaseError);
    EXPECT_EQ(prices(), before);
    sql("drop trigger refuse");
    importFile(file("all.csv"));
    EXPECT_EQ(prices(), "7.0/7.0 7.0/7.0 7.0/7.0");
}

// A price finer than a cent anywhere in the file refuses the whole file, naming the column.
TEST_F(ArticleFiles, APriceFinerThanACentChangesNoPrice) {
    const std::string before = prices();
    const struct {
        const char* rows;
        const char* refused;
    } cases[] = {
        {"1,2.675,2\n", "verkaufsPreis"},
        {"1,3,2\n2,2.2,3.335\n", "partyPreis"},
        {"1,3,2\n3,0.001,0\n", "verkaufsPreis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        try {
            importFile(write("fine.csv", std::string("id,verkaufspreis,partypreis\n") + c.rows));
            ADD_FAILURE() << "imported";
        } catch (const LibraryException& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string(c.refused) + ": nur ganze Cent (höchstens zwei Nachkommastellen)"_ansi);
        }
        EXPECT_EQ(prices(), before);
    }
}

// A price typed into the grid finer than a cent is refused when the row is posted.
TEST_F(ArticleFiles, ATypedPriceFinerThanACentIsNotPosted) {
    const std::string before = prices();
    ASSERT_TRUE(form->TableArtikel.locate("ID", {1}));
    for (const char* field : {"VERKAUFSPREIS", "PARTYPREIS", "EINKAUFSPREIS"}) {
        SCOPED_TRACE(field);
        form->TableArtikel.edit();
        form->TableArtikel.fieldByName(field).setAsCurrency(2.675);
        EXPECT_THROW(form->TableArtikel.post(), LibraryException);
        form->TableArtikel.cancel();
    }
    EXPECT_EQ(prices(), before);
    form->TableArtikel.edit();
    form->TableArtikel.fieldByName("VERKAUFSPREIS").setAsCurrency(2.68);
    form->TableArtikel.post();
    EXPECT_EQ(prices(), "2.68/2.0 1.35/0.0 1.1/N");
}

TEST_F(ArticleFiles, FilesThatCannotBeUsedAreReported) {
    // Cancelled dialogs do nothing.
    form->exportArticles();
    form->importArticles();
    EXPECT_EQ(dialogs.dialogs().size(), 2u);
    EXPECT_TRUE(std::filesystem::is_empty(temp()));

    dialogs.answer(file("missing/artikel.csv").c_str());
    EXPECT_THROW(form->exportArticles(), OpenWriteError);
    EXPECT_THROW(importFile(file("missing.csv")), OpenReadError);
    EXPECT_TRUE(form->TableArtikel.active());

    // An export replaces an older file whole.
    const std::string path = write("old.csv", std::string(5000, 'x'));
    dialogs.answer(path.c_str());
    form->exportArticles();
    EXPECT_EQ(contents(path).rfind("bezeichnung,", 0), 0u);
    EXPECT_EQ(contents(path).find('x' + std::string(20, 'x')), std::string::npos);
}
