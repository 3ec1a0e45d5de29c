/*
 * Tests that the articles form prints labels, and the accounts form prints member cards, whose
 * barcodes a real reader decodes. Each print goes through SmallPages, which records the job at 300
 * dpi on a small page. Each recorded file is then rasterised by pdftoppm, scanned by zbarimg and
 * read by pdftotext, all through popen. The Labels fixture seeds five articles with their codes
 * and opens the articles form, and MemberCards adds three accounts and a config module on top of
 * it. Other tests check which records may get a new EAN-13 or EAN-8 code, and that the preview
 * paints bars only for a valid code.
 */
#include "apps/common/Config.h"
#include "apps/kasse/Artikelfrm.h"
#include "apps/kasse/Ean.h"
#include "apps/kasse/Mitarbeiterfrm.h"
#include "apps/kasse/tests/tillforms.h"
#include "platform/ui/paintbox.h"
#include "platform/ui/printdialog.h"

#include <QAction>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace vesk;

namespace {

// Shared by the recorder and pdftoppm, so pixels map to millimetres as dpi / 25.4, about 11.81 per
// mm, in the edge test.
constexpr int dpi = 300;

// Returns the command's whole standard output. fgets reads at most 511 characters per call, so a
// long line arrives in pieces that are simply appended. If popen fails the result is empty, which
// callers see as no pages, no codes or no text.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 512> chunk{};
        while (fgets(chunk.data(), chunk.size(), pipe))
            output += chunk.data();
        pclose(pipe);
    }
    return output;
}

// Each page of a PDF file at 300 dpi, as the PNG file pdftoppm (poppler-utils) makes of it.
std::vector<std::string> pagesOf(const std::string& pdf) {
    // Drops the last four characters, the ".pdf" extension, so the PNGs are written beside the PDF
    // as stem-N.png.
    const std::string stem = pdf.substr(0, pdf.size() - 4);
    run("pdftoppm -r " + std::to_string(dpi) + " -png '" + pdf + "' '" + stem + "'");
    std::vector<std::string> pages;
    // Probes page numbers upward. A zero-padded name is tried as well, because pdftoppm pads page
    // numbers to the width of the page count.
    for (int page = 1;; ++page) {
        bool found = false;
        for (const std::string& name :
             {stem + "-" + std::to_string(page) + ".png", stem + "-0" + std::to_string(page) + ".png"})
            if (std::filesystem::exists(name)) {
                pages.push_back(name);
                found = true;
            }
        // Stops at the first missing page, so a failed conversion yields an empty list rather than
        // an error.
        if (!found) return pages;
    }
}

// What a barcode reader (zbarimg of zbar-tools) finds on a page: "EAN-13:..." and "EAN-8:...", sorted.
std::vector<std::string> codesOn(const std::string& png) {
    std::vector<std::string> codes;
    std::string output = run("zbarimg -q '" + png + "' 2>/dev/null");
    // Each output line of zbarimg is one symbol, written as TYPE:data.
    for (size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        codes.push_back(output.substr(start, end - start));
    // Sorted so the comparison ignores the order in which the reader finds barcodes on a page.
    std::sort(codes.begin(), codes.end());
    return codes;
}

// The "-" target sends the text to standard output. It is used to find names printed beside, or
// instead of, a barcode.
std::string textOf(const std::string& pdf) {
    return run("pdftotext '" + pdf + "' -");
}

// Pages 100 mm wide with margins of 5 mm: small pages keep the reader fast.
class SmallPages : public ui::PrintRecorder {
public:
    SmallPages(const std::string& stem, int heightMM) : PrintRecorder(stem, dpi), heightMM(heightMM) {}
    // The recorder's dialog runs first, so a cancelled dialog returns false before the layout is
    // touched. For example, heightMM 120 leaves 110 mm of printable height inside the 5 mm
    // margins.
    bool choosePrinter(QPrinter& printer, QWidget* parent) override {
        if (!PrintRecorder::choosePrinter(printer, parent)) return false;
        printer.setPageLayout(QPageLayout(QPageSize(QSizeF(100, heightMM), QPageSize::Millimeter),
                                          QPageLayout::Portrait, QMarginsF(5, 5, 5, 5),
                                          QPageLayout::Millimeter));
        return true;
    }

private:
    // Page height in millimetres. 160 keeps each print of the first test on one page, while 120
    // pushes four labels onto two pages.
    int heightMM;
};

// Articles in name order: Cola, Pils, Sekt, Wasser, Wein. Pils's first code
// is a manufacturer's, its second one of the till's own.
class Labels : public TillFormTest {
public:
    // Stock levels are 10, 0, 5, 0 and 3 for Pils, Cola, Wein, Sekt and Wasser. Wasser's only
    // code, KAFFEE, is not numeric, so its label carries text and no barcode.
    void SetUp() override {
        TillFormTest::SetUp();
        kasse->adminMode = true;
        sql("insert into ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, BESTAND) values (1, 'Pils', 'Bier', 10), "
            "(2, 'Cola', 'Alkoholfrei', 0), (3, 'Wein', 'Wein', 5), (4, 'Sekt', 'Wein', 0), "
            "(5, 'Wasser', 'Alkoholfrei', 3)");
        sql("insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (1, '4006381333931', 1), "
            "(2, '2666000000013', 1), (3, '2666000000020', 2), (4, '2666000000037', 3), (5, '96385074', 4), "
            "(6, 'KAFFEE', 5)");
        // Created after the inserts, so FormActivate opens the tables with the seeded rows. Tests
        // that change rows later call FormActivate again to reload them.
        articles = std::make_unique<TArtikelForm>(rules->articles, rules->deliveries, forms);
        articles->FormActivate();
    }
    void TearDown() override {
        // The form goes before the base fixture tears down the till and database it works on.
        articles.reset();
        TillFormTest::TearDown();
    }

    std::string pdfStem() const { return aliases.path("print"); }

    std::unique_ptr<TArtikelForm> articles;
};

} // namespace

TEST_F(Labels, EveryPrintModeDecodesToItsCodes) {
    SmallPages printer(pdfStem(), 160);
    struct Mode {
        QObject* sender;
        std::vector<std::string> codes;
    };
    // Cola is current after activation. AktuelleGruppe1 covers Cola and Wasser of group
    // Alkoholfrei, of which only Cola decodes. Bestand1 covers the articles with stock (Pils, Wein
    // and Wasser), and of these Pils shows only its manufacturer's code.
    const Mode modes[] = {
        {articles->ButtonPrint, {"EAN-13:2666000000020"}},
        {articles->Aktuelles1, {"EAN-13:2666000000020"}},
        {articles->Privat1, {"EAN-13:2666000000020", "EAN-13:2666000000037"}},
        {articles->Bestand1, {"EAN-13:2666000000037", "EAN-13:4006381333931"}},
        {articles->BestandUndPrivat1, {"EAN-13:2666000000037"}},
        {articles->AktuelleGruppe1, {"EAN-13:2666000000020"}},
    };
    for (const Mode& mode : modes) {
        // Each click must add exactly one recorded file, which is then read as the last one.
        articles->ButtonPrintClick(mode.sender);
        const std::vector<std::string> pages = pagesOf(printer.files().back());
        ASSERT_EQ(pages.size(), 1u) << printer.files().back();
        EXPECT_EQ(codesOn(pages[0]), mode.codes) << printer.files().back();
    }
    // Labels without a barcode still name their article.
    const std::string text = textOf(printer.files()[3]);
    // files()[3] is the fourth print, Bestand1, whose page holds Wasser's label without a barcode.
    EXPECT_NE(text.find("Nordstadt-Verein - Etikett"), std::string::npos) << text;
    EXPECT_NE(text.find("Wasser"), std::string::npos) << text;

    // Locating Sekt makes it the current article, and its 8-digit code prints as EAN-8.
    articles->TableArtikel.locate("BEZEICHNUNG", {STRING("Sekt")});
    articles->ButtonPrintClick(articles->ButtonPrint);
    EXPECT_EQ(codesOn(pagesOf(printer.files().back())[0]), std::vector<std::string>{"EAN-8:96385074"});

    // cancelNext makes the next dialog fail. The dialog count reaches 8 (six modes, Sekt, then
    // this one), while the file count stays at 7.
    printer.cancelNext();
    articles->ButtonPrintClick(articles->ButtonPrint);
    EXPECT_EQ(printer.dialogs(), 8);
    EXPECT_EQ(printer.files().size(), 7u) << "a cancelled dialog prints nothing";
}

// Room for two labels: the third starts the second page at the top offset,
// the fourth follows one label height and the gap lower.
TEST_F(Labels, ALabelThatDoesNotFitStartsANewPage) {
    // Zitrone in group Wein with its own code, plus Wasser's code made numeric, give Privat1 four
    // barcoded labels.
    sql("insert into ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, BESTAND) values (6, 'Zitrone', 'Wein', 0)");
    sql("insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (7, '2666000000068', 6)");
    sql("update ARTIKEL_CODE set CODE = '2666000000044' where ID = 5");
    articles->FormActivate();
    // Room for two labels on a page.
    SmallPages printer(pdfStem(), 120);
    articles->ButtonPrintClick(articles->Privat1);
    const std::vector<std::string> pages = pagesOf(printer.files().back());
    ASSERT_EQ(pages.size(), 2u);
    // Labels come in name order: Cola and Wasser on the first page, Wein and Zitrone on the
    // second. codesOn sorts only within a page.
    EXPECT_EQ(codesOn(pages[0]), (std::vector<std::string>{"EAN-13:2666000000020", "EAN-13:2666000000044"}));
    EXPECT_EQ(codesOn(pages[1]), (std::vector<std::string>{"EAN-13:2666000000037", "EAN-13:2666000000068"}));

    // The edges of the labels (top, bottom, next top), read down the second page
    // inside their left border; the painter's origin lies at the 5 mm margin.
    const QImage page(QString::fromStdString(pages[1]));
    const double pixelsPerMM = dpi / 25.4;
    // 11.5 mm × 11.81 px/mm gives 135 px, which is 6.5 mm right of the margin.
    const int x = static_cast<int>(11.5 * pixelsPerMM);
    std::vector<int> edges;
    // Records each light-to-dark step down that column, with gray 128 as the threshold. A label's
    // frame gives one step at its top and one at its bottom.
    for (int y = 1; y < page.height(); ++y)
        if (qGray(page.pixel(x, y)) < 128 && qGray(page.pixel(x, y - 1)) >= 128) edges.push_back(y);
    ASSERT_GE(edges.size(), 3u);
    // 10 mm is about 118 px from the page's top edge, within 3 px.
    EXPECT_NEAR(edges[0], 10 * pixelsPerMM, 3) << "at the top offset";
    // edges[2] is the second label's top, 45 mm (about 531 px) below the first. edges[1], the
    // first label's bottom, is not checked.
    EXPECT_NEAR(edges[2] - edges[0], 45 * pixelsPerMM, 3) << "label height and gap";
}

TEST_F(Labels, Ean13ButtonGivesTheArticleItsOwnCode) {
    auto select = [this](const char* name) { articles->TableArtikel.locate("BEZEICHNUNG", {STRING(name)}); };
    const struct {
        const char* article;
        bool enabled;
    } states[] = {{"Pils", false}, {"Sekt", false}, {"Wasser", true}};
    for (const auto& s : states) {
        select(s.article);
        EXPECT_EQ(articles->ButtonCreateEAN13->isEnabled(), s.enabled) << s.article;
    }
    // Changing the last digit breaks Cola's check digit, so Cola counts as having no code.
    sql("update ARTIKEL_CODE set CODE = '2666000000014' where ID = 3");
    articles->FormActivate();
    select("Cola");
    EXPECT_TRUE(articles->ButtonCreateEAN13->isEnabled()) << "a wrong check digit is no EAN";

    select("Wasser");
    // The click stores exactly one new code row for Wasser and then disables the button.
    articles->ButtonCreateEAN13->click();
    EXPECT_FALSE(articles->ButtonCreateEAN13->isEnabled());
    EXPECT_EQ(value("select count(*) from ARTIKEL_CODE where ARTIKEL = 5 and CODE = '2666000000051'"), "1");

    // For this nine-digit ID the click must store nothing and leave the button enabled.
    sql("insert into ARTIKEL (ID, BEZEICHNUNG) values (123456789, 'Zu lang')");
    articles->FormActivate();
    select("Zu lang");
    articles->ButtonCreateEAN13->click();
    EXPECT_EQ(value("select count(*) from ARTIKEL_CODE where ARTIKEL = 123456789"), "0") << "no code";
    EXPECT_TRUE(articles->ButtonCreateEAN13->isEnabled());
}

TEST_F(Labels, PaintBoxShowsTheBarcodeOfAValidCodeOnly) {
    articles->resize(800, 600);
    // Shown so that grab() renders the paint box at its laid-out size.
    articles->show();
    auto darkPixels = [this] {
        const QImage picture = articles->PaintBoxBarCode->grab().toImage();
        int dark = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                dark += qGray(picture.pixel(x, y)) < 64;
        return dark;
    };
    articles->TableArtikel.locate("BEZEICHNUNG", {STRING("Cola")});
    EXPECT_GT(darkPixels(), 500);
    sql("update ARTIKEL_CODE set CODE = '2666000000014' where ID = 3");
    articles->FormActivate();
    articles->TableArtikel.locate("BEZEICHNUNG", {STRING("Cola")});
    // Once the check digit is broken, the box paints no dark pixel at all.
    EXPECT_EQ(darkPixels(), 0);
}

namespace {

class MemberCards : public Labels {
public:
    void SetUp() override {
        Labels::SetUp();
        // Built on the till's database for the accounts form's constructor and for setString in
        // the card test.
        config = std::make_unique<TConfigDataModule>();
        config->setDatabase(&kasse->theDatabase);
        // Kasse has no code, Anna's decodes as EAN-8, and Bert's 4712 is too short to be one.
        sql("insert into MITARBEITER (ID, CODE, NAME) values (1, NULL, 'Kasse'), (42, '20000424', 'Anna'), "
            "(43, '4712', 'Bert')");
        accounts = std::make_unique<TMitarbeiterForm>(rules->accounts, *bookings, kasse->user, *config);
        // FormShow runs before FormActivate, the same order as a window being opened.
        accounts->FormShow();
        accounts->FormActivate();
    }
    void TearDown() override {
        // Torn down in reverse order of creation, because the form holds the config module.
        accounts.reset();
        config.reset();
        Labels::TearDown();
    }

    std::unique_ptr<TConfigDataModule> config;
    std::unique_ptr<TMitarbeiterForm> accounts;
};

} // namespace

TEST_F(MemberCards, CardCarriesTheOrganisationAndDecodesToTheCardCode) {
    // Set before printing, so the card's header shows it.
    config->setString("Organisation", "Sportfreunde Nordstadt");
    SmallPages printer(pdfStem(), 60);
    accounts->TableMitarbeiter.locate("NAME", {STRING("Anna")});
    EXPECT_STREQ(accounts->cardCode.c_str(), "20000424");
    EXPECT_FALSE(accounts->ButtonCreateEAN8->isEnabled());
    accounts->ButtonPrintClick();
    EXPECT_EQ(codesOn(pagesOf(printer.files().back())[0]), std::vector<std::string>{"EAN-8:20000424"});
    const std::string text = textOf(printer.files().back());
    for (const char* line : {"Sportfreunde Nordstadt", "Mitarbeiter-/Kundenausweis", "Anna"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;

    accounts->TableMitarbeiter.locate("NAME", {STRING("Bert")});
    EXPECT_TRUE(accounts->cardCode.isEmpty()) << "4712 is no EAN-8";
    EXPECT_TRUE(accounts->ButtonCreateEAN8->isEnabled());
    accounts->ButtonPrintClick();
    // Bert's card still prints, but with no barcode.
    EXPECT_TRUE(codesOn(pagesOf(printer.files().back())[0]).empty());
}

// The card code is stored with the account's first post; a post that fails
// leaves nothing behind, and an account posted without a code gets the same code.
TEST_F(MemberCards, Ean8ButtonStoresTheCardCodeWithTheNewAccount) {
    db::Table& table = accounts->TableMitarbeiter;
    table.locate("NAME", {STRING("Bert")});
    accounts->ButtonCreateEAN8->click();
    // On an existing account the click writes the code to the row at once.
    EXPECT_EQ(value("select CODE from MITARBEITER where ID = 43"), "20000431");
    EXPECT_FALSE(accounts->ButtonCreateEAN8->isEnabled());

    // A new row without a name makes the click's post fail. The handler shows one error instead of
    // throwing, and cancel leaves no row with the reserved ID.
    table.insert();
    const int failing = table.fieldByName("ID").asInteger();
    // Shown by the button's own handler, which the click survives.
    const size_t shown = messages.messages().size();
    EXPECT_NO_THROW(accounts->ButtonCreateEAN8->click());
    ASSERT_EQ(messages.messages().size(), shown + 1) << "no name yet";
    EXPECT_EQ(messages.messages().back().icon, ui::MessageIcon::Error);
    table.cancel();
    EXPECT_EQ(value(("select count(*) from MITARBEITER where ID = " + std::to_string(failing)).c_str()), "0");

    table.insert();
    const int added = table.fieldByName("ID").asInteger();
    table.fieldByName("NAME").setAsString("Carla");
    accounts->ButtonCreateEAN8->click();
    // After a name is set, the click posts Carla with memberEAN8 of her ID.
    const std::string code = memberEAN8(added).c_str();
    EXPECT_EQ(value(("select CODE from MITARBEITER where ID = " + std::to_string(added)).c_str()), code);

    table.insert();
    const int posted = table.fieldByName("ID").asInteger();
    table.fieldByName("NAME").setAsString("Dora");
    // A plain post without the button also stores memberEAN8 of the ID.
    table.post();
    EXPECT_EQ(value(("select CODE from MITARBEITER where ID = " + std::to_string(posted)).c_str()),
              memberEAN8(posted).c_str());
    // Afterwards only Kasse lacks a code, and no two accounts share one.
    EXPECT_EQ(value("select count(*) from MITARBEITER where CODE is null or CODE = '' or CODE = 'Dummkopf'"),
              "1")
        << "only Kasse";
    EXPECT_EQ(value("select count(*) from (select CODE from MITARBEITER group by CODE having count(*) > 1)"),
              "0");
}
