// The party evaluation and its export, on each engine.

#include "apps/kasse/Partyfrm.h"
#include "apps/kasse/tests/dataforms.h"
#include "core/charset.h"
#include "core/files.h"
#include "platform/os/desktop.h"
#include "platform/os/process.h"
#include "platform/os/tests/failingopener.h"
#include "platform/ui/fieldtext.h"
#include "platform/ui/formats.h"
#include "platform/ui/qtext.h"
#include "testsupport/tempfolder.h"

#include <QLabel>
#include <QLineEdit>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using vesk::test::fileText;

namespace {

// Dates are day counts held as doubles (Clock::nowDays), so an hour is 1/24 of a day, and 1.0 /
// 86400 below is one second.
constexpr double oneHour = 1.0 / 24;

} // namespace

// Seeds prices and six sales around a three-hour period, then drives a TPartyForm. Its export
// lands in a private folder, and the paths it would open on the desktop are recorded in opened.
template <typename Engine> class PartyEvaluation : public DataForms<Engine> {
protected:
    void SetUp() override {
        DataForms<Engine>::SetUp();
        // A failed base setup leaves no database to seed, so the rest is skipped.
        if (this->HasFatalFailure()) return;
        // Two articles named Pils with prices of their own; Cola without a party price.
        exec("testdb", "update ARTIKEL set VERKAUFSPREIS = 2, PARTYPREIS = 1.5 where ID = 1");
        // A party price of 0 is evaluated at the selling price: the expected Cola row is 3 × 1.5 =
        // 4.5 in both price columns.
        exec("testdb", "update ARTIKEL set VERKAUFSPREIS = 1.5, PARTYPREIS = 0 where ID = 2");
        exec("testdb",
             "update ARTIKEL set BEZEICHNUNG = 'Pils', VERKAUFSPREIS = 3, PARTYPREIS = 2.5 where ID = 3");
        db::Query sekt;
        sekt.setDatabaseName(tillDatabaseName);
        // Sekt has a NULL party price and also falls back to its selling price, 12.5. Its name
        // carries an accent, a euro sign and XML-special characters, checked through the query,
        // the XML export and the rendered HTML.
        sekt.setSQL("insert into ARTIKEL (ID, BEZEICHNUNG, VERKAUFSPREIS, PARTYPREIS) values "
                    "(4, :name, 12.5, NULL)");
        sekt.paramByName("name").setAsString(ui::fromQString(QString::fromUtf8("Sekt é € <&>")));
        sekt.execSQL();
        // The period runs from three hours ago to now. Sales 5 and 6 lie one second outside it, so
        // the expected rows prove both bounds inclusive and nothing beyond them.
        start = Clock::nowDays() - 3 * oneHour;
        end = Clock::nowDays();
        sale(1, start, true, {{1, 4}, {2, 2}}); // exactly at the start
        sale(2, start + oneHour, true, {{3, 1}, {4, 1}, {1, 1}});
        sale(3, start + oneHour, false, {{1, 10}});     // no party sale
        sale(4, end, true, {{2, 1}});                   // exactly at the end
        sale(5, end + 1.0 / 86400, true, {{1, 100}});   // a second late
        sale(6, start - 1.0 / 86400, true, {{1, 100}}); // a second early
        dialog = std::make_unique<TPartyForm>();
        dialog->styleSheetFolder = fromSystemName(VESK_SHIPPED_DATA);
        // The export is written into the session's private folder, so that folder must exist and
        // be set before any export.
        std::filesystem::create_directory(this->aliases.path("private"));
        db::Session::defaultSession().setPrivateDir(this->aliases.path("private").c_str());
        // Recording instead of opening keeps the tests off the real desktop and lets them check
        // which file would have been shown.
        os::setDesktopOpener([this](const STRING& path) { opened.push_back(path.c_str()); });
    }
    void TearDown() override {
        // The opener and the private folder are global session state, so they are reset before the
        // base fixture tears down.
        os::setDesktopOpener({});
        db::Session::defaultSession().setPrivateDir(STRING());
        dialog.reset();
        DataForms<Engine>::TearDown();
    }

    // GESAMTPREIS is stored as 0, because the evaluation multiplies article prices by quantities,
    // as the expected sums show. lineId persists across calls, so line ids stay unique over all
    // sales of a test.
    void sale(int id, double when, bool party, std::vector<std::pair<int, int>> lines) {
        db::Query insert;
        insert.setDatabaseName(tillDatabaseName);
        insert.setSQL("insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) values "
                      "(:id, :datum, 0, 1, :party, 1)");
        insert.paramByName("id").setAsInteger(id);
        insert.paramByName("datum").setAsDateTime(when);
        insert.paramByName("party").setAsBoolean(party);
        insert.execSQL();
        db::Query line;
        line.setDatabaseName(tillDatabaseName);
        line.setSQL(
            "insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (:id, :sale, :article, :n)");
        for (const auto& [article, pieces] : lines) {
            line.paramByName("id").setAsInteger(++lineId);
            line.paramByName("sale").setAsInteger(id);
            line.paramByName("article").setAsInteger(article);
            line.paramByName("n").setAsInteger(pieces);
            line.execSQL();
        }
    }

    // Writes both bounds in the dialog's own date-time format, then runs the query as the button
    // does.
    void evaluate(double from, double to) {
        dialog->EditFromDate->setText(ui::toQString(ui::Format::dateTime(from)));
        dialog->EditToDate->setText(ui::toQString(ui::Format::dateTime(to)));
        dialog->ButtonQueryStartClick();
    }

    // The rows: "name menge partypreis verkaufspreis".
    std::vector<std::string> rows() {
        // Each row joins its fields' texts with single spaces, converted through QString to UTF-8
        // so the Sekt name compares as written.
        std::vector<std::string> text;
        db::Query& query = dialog->QueryParty;
        for (query.first(); !query.eof(); query.next()) {
            std::string row;
            for (int i = 0; i < query.fieldCount(); ++i)
                row += (i ? " " : "") + std::string(ui::toQString(query.field(i).asString()).toStdString());
            text.push_back(row);
        }
        return text;
    }

    std::string exported() const { return this->aliases.path("private/partyKasse.xml"); }

    double start = 0;
    double end = 0;
    int lineId = 0;
    std::unique_ptr<TPartyForm> dialog;
    std::vector<std::string> opened;
};
TYPED_TEST_SUITE(PartyEvaluation, engines::All, engines::Names);

// Pils (ID 1) sells 4 in sale 1 and 1 in sale 2: 5 × 1.5 = 7.5 at party price and 5 × 2 = 10 at
// selling price. Umsatz is 4.5 + 7.5 + 2.5 + 12.5 = 27, Betreiber is 4.5 + 10 + 3 + 12.5 = 30, and
// Veranstalter is 27 − 30 = −3. Sale 3 (not a party sale) and sales 5 and 6 add nothing.
TYPED_TEST(PartyEvaluation, PartySalesOfThePeriodPerArticle) {
    this->evaluate(this->start, this->end);
    EXPECT_EQ(this->rows(), (std::vector<std::string>{"Cola 3 4.5 4.5", "Pils 5 7.5 10", "Pils 1 2.5 3",
                                                      "Sekt é € <&> 1 12.5 12.5"}));
    EXPECT_DOUBLE_EQ(this->dialog->umsatz, 27);
    EXPECT_DOUBLE_EQ(this->dialog->betreiber, 30);
    EXPECT_DOUBLE_EQ(this->dialog->veranstalter, -3);
    EXPECT_EQ(this->dialog->LabelResult->text().toStdString(),
              "Umsatz: 27.00 €, Betreiber: 30.00 €, Veranstalter: -3.00 €");
    EXPECT_EQ(this->dialog->QueryParty.fieldByName("BEZEICHNUNG").displayLabel(), STRING("Artikel"));

    // A period without party sales.
    this->evaluate(this->start + 2 * oneHour, this->end - 1.0 / 86400);
    EXPECT_TRUE(this->rows().empty());
    EXPECT_EQ(this->dialog->LabelResult->text().toStdString(),
              "Umsatz: 0.00 €, Betreiber: 0.00 €, Veranstalter: 0.00 €");

    // A date that cannot be read leaves the query closed.
    this->dialog->EditFromDate->setText("gestern");
    // A date that cannot be parsed throws before the query opens, so no rows from the previous run
    // are left showing.
    EXPECT_THROW(this->dialog->ButtonQueryStartClick(), LibraryException);
    EXPECT_FALSE(this->dialog->QueryParty.active());
}

// Prices stored before the till refused amounts finer than a cent: each sum
// of the label is the sum of the cells shown above it.
TYPED_TEST(PartyEvaluation, TheLabelsSumsAreThoseOfTheCellsShown) {
    // Prices with fractions of a cent make rounding each cell differ from rounding a total, so the
    // label is compared with the sums of the displayed cells.
    exec("testdb", "update ARTIKEL set VERKAUFSPREIS = 2.675, PARTYPREIS = 1.125 where ID = 1");
    exec("testdb", "update ARTIKEL set VERKAUFSPREIS = 3.335, PARTYPREIS = 2.675 where ID = 3");
    exec("testdb", "update ARTIKEL set VERKAUFSPREIS = 0.285, PARTYPREIS = 0.105 where ID = 2");
    this->evaluate(this->start, this->end);
    // Reads each shown cell's digits as cents, with a leading minus making it negative: "4.50"
    // gives 450 and "-3.00" gives -300. It sums them over all rows of the column.
    const auto shownCents = [this](const char* column) {
        const db::Field& field = this->dialog->QueryParty.fieldByName(column);
        long long sum = 0;
        for (int row = 0; row < this->dialog->QueryParty.rowCount(); ++row) {
            const std::string text =
                ui::displayText(field, this->dialog->QueryParty.rowValue(row, field)).c_str();
            long long cents = 0;
            for (const char c : text)
                if (c >= '0' && c <= '9') cents = cents * 10 + (c - '0');
            sum += text.rfind('-', 0) == 0 ? -cents : cents;
        }
        return sum;
    };
    const long long party = shownCents("PARTYPREIS");
    const long long normal = shownCents("VERKAUFSPREIS");
    EXPECT_EQ(this->dialog->LabelResult->text().toStdString(),
              "Umsatz: " + std::string(moneyText(party / 100.0).c_str()) +
                  " €, Betreiber: " + moneyText(normal / 100.0).c_str() +
                  " €, Veranstalter: " + moneyText((party - normal) / 100.0).c_str() + " €");
    // The party sum must not be whole euros, otherwise cell rounding and total rounding could
    // agree by chance.
    EXPECT_NE(party % 100, 0);
}

// Without a desktop to open it, the till says where the export lies.
TYPED_TEST(PartyEvaluation, WithoutADesktopTheMessageNamesTheExport) {
    // An opener that throws NoDesktopOpener stands for a session with no desktop. The export must
    // still be written and reported by its path.
    os::setDesktopOpener([](const STRING& path) -> void { throw os::NoDesktopOpener(path); });
    this->evaluate(this->start, this->end);
    this->dialog->ButtonExportClick();
    EXPECT_TRUE(std::filesystem::exists(this->exported()));
    EXPECT_EQ(this->messageTexts(), std::vector<std::string>{"Kasse: Gespeichert unter " + this->exported()});
}

// A desktop that has no program for the file: the opener starts and fails
// later, and the till still says where the export lies.
TYPED_TEST(PartyEvaluation, WhenTheDesktopsOpenerFailsTheMessageNamesTheExport) {
    const FailingDesktopOpener failing;
    // Clearing the recording opener sends the export down the default opening path, which the
    // FailingDesktopOpener in scope makes fail only after a delay; hence the wait below.
    os::setDesktopOpener({});
    this->evaluate(this->start, this->end);
    this->dialog->ButtonExportClick();
    EXPECT_TRUE(std::filesystem::exists(this->exported()));
    ASSERT_TRUE(waitUntil([this] { return !this->messages.messages().empty(); }));
    EXPECT_EQ(this->messageTexts(), std::vector<std::string>{"Kasse: Gespeichert unter " + this->exported()});
}

TYPED_TEST(PartyEvaluation, TheExportIsAStyledXmlFile) {
    this->dialog->EditFromDate->setText(ui::toQString(ui::Format::dateTime(this->start)));
    this->dialog->EditToDate->setText(ui::toQString(ui::Format::dateTime(this->end)));
    // No evaluation precedes this: the export button runs the query on its own.
    this->dialog->ButtonExportClick(); // runs the query first
    EXPECT_EQ(this->opened, std::vector<std::string>{this->exported()});
    const std::string xml = fileText(this->exported());
    // rfind at position 0 checks that the file begins with the XML declaration and a stylesheet
    // instruction naming party.xsl, with CRLF line ends.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
                        "<?xml-stylesheet type=\"text/xsl\" href=\"party.xsl\" ?>\r\n<PARTY",
                        0),
              0u)
        << xml;
    EXPECT_NE(xml.find("Umsatz=\"27.00\""), std::string::npos);
    EXPECT_NE(xml.find("Veranstalter=\"-3.00\""), std::string::npos);
    EXPECT_NE(xml.find("bezeichnung=\"Cola\" menge=\"3\" partypreis=\"4.50\" verkaufspreis=\"4.50\""),
              std::string::npos);
    // The stylesheet is copied from the shipped data folder next to the export, so the relative
    // href in the XML resolves.
    EXPECT_EQ(fileText(this->aliases.path("private/party.xsl")), fileText(VESK_SHIPPED_DATA "/party.xsl"));

    const std::string folder = this->aliases.path("private");
    // The external xmllint and xsltproc must be installed; exit code 0 means the export is
    // well-formed and renders with the copied stylesheet.
    EXPECT_EQ(os::runProgram({"xmllint", "--noout", fromSystemName(this->exported().c_str())}), 0);
    ASSERT_EQ(os::runProgram({"xsltproc", "-o", fromSystemName((folder + "/party.html").c_str()),
                              fromSystemName((folder + "/party.xsl").c_str()),
                              fromSystemName((folder + "/partyKasse.xml").c_str())}),
              0);
    const std::string html = fileText(folder + "/party.html");
    // The Sekt name must appear escaped in the HTML, and 7.50 is the Pils party sum from the
    // seeded sales.
    for (const char* part : {"<table>", "<td>Sekt é € &lt;&amp;&gt;</td>", "<td class=\"zahl\">7.50</td>",
                             "27.00 €", "30.00 €", "-3.00 €"})
        EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
    // No file with the .new suffix may remain beside the finished export.
    EXPECT_EQ(std::filesystem::exists(this->exported() + ".new"), false);
}

TYPED_TEST(PartyEvaluation, WithoutTheStyleSheetNothingIsExported) {
    // The program folder holds no party.xsl, so the export must fail before writing anything.
    this->dialog->styleSheetFolder = this->aliases.path("program").c_str();
    this->evaluate(this->start, this->end);
    try {
        this->dialog->ButtonExportClick();
        ADD_FAILURE() << "exported without a style sheet";
    } catch (const LibraryException& error) {
        // The error text must begin with the library's failed-open message.
        EXPECT_EQ(std::string(error.what()).rfind("File Open For Read Failed", 0), 0u) << error.what();
    }
    EXPECT_FALSE(std::filesystem::exists(this->exported()));
    EXPECT_TRUE(this->opened.empty());
}

using vesk::operator""_ansi;

// Another user's link is never followed: in a folder that others may write
// nothing is exported, and a link left in the till's own folder is replaced.
TYPED_TEST(PartyEvaluation, TheExportFollowsNoLinkAndStaysOutOfFoldersOthersMayWrite) {
    // A link to a file of the user's stands in the private folder as party.xsl for each case. Only
    // the 0700 folder lets the export through.
    const std::string folder = this->aliases.path("private");
    const std::string target = this->aliases.path("bashrc");
    std::ofstream(target) << "the user's own";
    chmod(target.c_str(), 0600);
    this->evaluate(this->start, this->end);
    const struct {
        const char* what;
        mode_t mode;
        bool exported;
    } cases[] = {
        {"writable by others", 0777, false}, {"writable by the group", 0770, false}, {"own", 0700, true}};
    for (const auto& c : cases) {
        // Each case starts from a fresh link and no export, so one case's result cannot carry into
        // the next.
        std::filesystem::remove(folder + "/party.xsl");
        std::filesystem::remove(this->exported());
        ASSERT_EQ(symlink(target.c_str(), (folder + "/party.xsl").c_str()), 0);
        // The folder's permissions decide the case: writable by others or by the group must refuse
        // the export.
        chmod(folder.c_str(), c.mode);
        const size_t shown = this->messageTexts().size();
        this->dialog->ButtonExportClick();
        // In every case the link's target keeps its content, so the export never wrote through the
        // link.
        EXPECT_EQ(fileText(target), "the user's own") << c.what;
        struct stat st {};
        // lstat looks at the directory entry itself. A regular file there means the link was
        // replaced by the copied stylesheet, which happens only when exporting.
        ASSERT_EQ(lstat((folder + "/party.xsl").c_str(), &st), 0);
        EXPECT_EQ(S_ISREG(st.st_mode), c.exported) << c.what;
        EXPECT_EQ(std::filesystem::exists(this->exported()), c.exported) << c.what;
        if (!c.exported) {
            // A refused export adds exactly one message, naming the folder that others may write.
            ASSERT_EQ(this->messageTexts().size(), shown + 1) << c.what;
            const std::string notice = "Export nicht gespeichert: andere Benutzer können in "_ansi;
            EXPECT_EQ(this->messageTexts().back(), "Kasse: " + notice + folder + " schreiben") << c.what;
        }
    }
}
