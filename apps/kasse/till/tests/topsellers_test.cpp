// The product pad's rows and the top-seller file, read beside the screen, on both engines.
#include "apps/kasse/till/tests/engines.h"
#include "apps/kasse/till/tests/entryscenarios.h"
#include "testsupport/tempfolder.h"

#include "apps/kasse/till/TopSellers.h"
#include "core/charset.h"
#include "core/errors.h"
#include "core/files.h"
#include "dbtools/schema/datascript.h"
#include "dbtools/schema/schema.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace vesk;
using test::fileText;
using test::writeFile;

// Each test runs once for every engine in engines::All, and each gets its own temporary folder as
// the place of the top-seller file, so no test sees another's file.
template <typename Engine> class TopSellersTest : public TillTest<Engine>, public test::TemporaryFolder {
protected:
    // The rows of one reading into the folder's file; done was told.
    std::vector<std::string> read(till::TopSellers& topSellers) {
        // The callback only sets this flag; the check after rows() returns requires start to have
        // called it by then.
        std::atomic<bool> done = false;
        topSellers.start(path().c_str(), [&done] { done = true; });
        std::vector<std::string> names;
        // Only the names are kept, so the tests compare the order of the pad's rows and not their
        // prices or groups.
        for (const till::TopSeller& row : topSellers.rows())
            names.push_back(row.name.c_str());
        EXPECT_TRUE(done);
        return names;
    }
    using TemporaryFolder::path;
    // The using line keeps path(name) usable beside this overload, which names the one file every
    // test reads back.
    std::string path() const { return path("topSeller.CSV"); }
    std::vector<std::string> fileLines() const {
        // getline splits on '\n' only, so each line of the file keeps the '\r' of its "\r\n", as
        // the expected lines below show.
        std::istringstream file(fileText(path()));
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }
};
TYPED_TEST_SUITE(TopSellersTest, engines::All, engines::Names);

// A01 to A20 sold most, then A21 (group "Wein"); A22 and the other articles
// were never sold: they follow by name.
TYPED_TEST(TopSellersTest, MostSoldComeFirstAndTheFileHoldsTheSameRows) {
    // The till data bring the five articles and the groups that the expected lists below count
    // beside the ones added here.
    for (const char* statement : entry::tillData)
        exec("testdb", statement);
    // One finished sale (FERTIG 1) holds every line added in the loop below.
    exec("testdb", "insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, FERTIG) values "
                   "(1, '2024-01-01 10:00:00', 0, 3, 1)");
    // n from 1 to 22 makes A01 to A22, padded below 10 so the names also sort by number; A21 and
    // A22 go to group "Wein". Each n below 22 sells 100 - n pieces, so A01 has 99, A20 has 80 and
    // A21 has 79, which gives the order expected below; A22 sells none.
    for (int n = 1; n <= 22; ++n) {
        const std::string id = std::to_string(100 + n), name = (n < 10 ? "A0" : "A") + std::to_string(n);
        exec("testdb", ("insert into ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, VERKAUFSPREIS) values (" + id +
                        ", '" + name + "', '" + (n > 20 ? "Wein" : "Bier") + "', 1)")
                           .c_str());
        exec("testdb", ("insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (" + id + ", '" +
                        std::to_string(5000 + n) + "', " + id + ")")
                           .c_str());
        if (n < 22)
            exec("testdb", ("insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (" + id +
                            ", 1, " + id + ", " + std::to_string(100 - n) + ")")
                               .c_str());
    }
    // A second code for A01 (article 101): the line count below then checks that two codes still
    // give that article one row.
    exec("testdb", "insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (200, '2666000000019', 101)");

    till::TopSellers topSellers;
    std::vector<std::string> top;
    for (int n = 1; n <= 21; ++n)
        top.push_back((n < 10 ? "A0" : "A") + std::to_string(n));
    for (const char* neverSold : {"A22", "Cola", "Pils", "Sekt", "Wasser", "Wein"})
        top.push_back(neverSold);
    // A01 to A21 come by pieces sold, most first, then the articles with no sale by name.
    EXPECT_EQ(this->read(topSellers), top);
    EXPECT_NO_THROW(topSellers.checkFile());
    // "Alkoholfrei" is not added by this test, so it comes from the till data; the list is
    // expected in sorted order.
    EXPECT_EQ(topSellers.groups(), (std::vector<STRING>{"Alkoholfrei", "Bier", "Wein"}));

    const std::vector<std::string> lines = this->fileLines();
    // One header, the 22 articles added here and the 5 of the till data; A01's second code adds no
    // line.
    ASSERT_EQ(lines.size(), 1u + 22 + 5);
    EXPECT_EQ(lines[0], "bezeichnung,gruppen,menge,code,verkaufspreis,partypreis\r");
    // rfind with position 0 tests for a prefix: the first data row is the best seller, its name in
    // quotes.
    EXPECT_EQ(lines[1].rfind("\"A01\",", 0), 0u) << lines[1];
    // Served from memory: the bytes as written.
    EXPECT_EQ(topSellers.takeList(), std::optional<std::string>(fileText(this->path())));
}

// Kaffee of the demonstration data has two codes and two pieces sold.
TYPED_TEST(TopSellersTest, TheSoldPiecesOfAnArticleCountOnce) {
    // The demonstration script replaces the till data here; its articles give the 40 data lines
    // counted below.
    vcl::runDataScript(vcl::DBconnector{"TESTDB", "", ""}, fromSystemName(VESK_DEMO_SCRIPT));
    till::TopSellers topSellers;
    this->read(topSellers);
    std::map<std::string, std::string> lines;
    for (const std::string& line : this->fileLines())
        lines[line.substr(0, line.find("\",") + 1)] = line;
    EXPECT_EQ(lines.size(), 1u + 40) << "each article once";
    // The empty second field is Kaffee's missing group. Its two pieces appear once, with a single
    // one of its codes, although the article has two codes.
    EXPECT_EQ(lines["\"Kaffee\""], "\"Kaffee\",,2,\"2666000000020\",1.000000,1.000000\r");
    EXPECT_EQ(lines["\"Pils 0,3 l\""], "\"Pils 0,3 l\",\"Bier\",8,\"4000000000013\",1.500000,2.000000\r");
}

// In a folder that others may write, a link put at the file's names is never
// followed: the file is not written, and the failure says which folder to fix.
TYPED_TEST(TopSellersTest, TheFileIsNeverWrittenWhereOthersMayWrite) {
    for (const char* statement : entry::tillData)
        exec("testdb", statement);
    // The target lies in the aliases' folder, outside the one being written, so its text
    // afterwards shows whether a write followed a link.
    const std::string target = this->aliases.path("bashrc");
    writeFile(target, "the user's own");
    // Links are placed at both names beside the file, the ".part" and the ".part.new"; symlink
    // returns 0 when it made the link.
    for (const char* name : {"topSeller.CSV.part", "topSeller.CSV.part.new"})
        ASSERT_EQ(symlink(target.c_str(), this->path(name).c_str()), 0);
    // 0777 lets every user write the folder. It is set back to 0755 right after the reading,
    // before the checks below.
    chmod(this->folder.c_str(), 0777);
    till::TopSellers topSellers;
    const std::vector<std::string> rows = this->read(topSellers);
    chmod(this->folder.c_str(), 0755);
    // The pad's rows come from the database, so the five articles of the till data are there
    // although no file was written.
    EXPECT_EQ(rows.size(), 5u) << "the pad has its rows all the same";
    EXPECT_EQ(fileText(target), "the user's own");
    // takeList gives nothing when the file was not written.
    EXPECT_EQ(topSellers.takeList(), std::nullopt);
    // If checkFile throws nothing, ADD_FAILURE fails the test; if it throws, the message is
    // compared word for word.
    try {
        topSellers.checkFile();
        ADD_FAILURE() << "the file's failure is raised";
    } catch (const LibraryException& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Top-Seller-Datei nicht geschrieben: andere Benutzer können in "_ansi + this->folder +
                      " schreiben");
    }
}

// A temporary folder that does not exist is named as missing, not as open to others.
TYPED_TEST(TopSellersTest, AMissingFolderIsNamedAsMissing) {
    for (const char* statement : entry::tillData)
        exec("testdb", statement);
    // A name inside the temporary folder that the test never creates.
    const std::string missing = this->TemporaryFolder::path("missing");
    till::TopSellers topSellers;
    // start is called directly with a callback that does nothing; this test does not check that
    // the callback is called.
    topSellers.start((missing + "/topSeller.CSV").c_str(), [] {});
    EXPECT_EQ(topSellers.rows().size(), 5u) << "the pad has its rows all the same";
    try {
        topSellers.checkFile();
        ADD_FAILURE() << "the file's failure is raised";
    } catch (const LibraryException& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Top-Seller-Datei nicht geschrieben: Ordner " + missing + " nicht gefunden");
    }
}

// A new article with a code, or a new group, makes the pad outdated; the sum
// of the sales does not.
TYPED_TEST(TopSellersTest, ThePadIsOutdatedByNewArticlesAndGroups) {
    for (const char* statement : entry::tillData)
        exec("testdb", statement);
    till::TopSellers topSellers;
    // One reading. Its rows and groups are the snapshot that every later outdated() call compares
    // with the database as it is then.
    topSellers.start(this->path().c_str(), [] {});
    const std::vector<till::TopSeller> rows = topSellers.rows();
    const std::vector<STRING> groups = topSellers.groups();
    EXPECT_FALSE(topSellers.outdated(rows, groups));
    exec("testdb", "insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, FERTIG) values "
                   "(1, '2024-01-01 10:00:00', 0, 3, 1)");
    // Nine more pieces of article 2 change the order of the sellers, yet the pad is not outdated
    // by it.
    exec("testdb", "insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (1, 1, 2, 9)");
    EXPECT_FALSE(topSellers.outdated(rows, groups));
    exec("testdb", "insert into ARTIKEL (ID, BEZEICHNUNG, VERKAUFSPREIS) values (10, 'Radler', 2)");
    // An article with no code gets no button, so it does not count as new.
    EXPECT_FALSE(topSellers.outdated(rows, groups)) << "no code, no button";
    exec("testdb", "insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (10, '4010', 10)");
    EXPECT_TRUE(topSellers.outdated(rows, groups));
    // With the code gone, only the new group "Mix" can make the pad outdated at the last check.
    exec("testdb", "delete from ARTIKEL_CODE where ID = 10");
    exec("testdb", "update ARTIKEL set GRUPPEN = 'Mix' where ID = 10");
    EXPECT_TRUE(topSellers.outdated(rows, groups)) << "a new group";
}
