// The sales window against the raw SQLite C API in the same durability mode
// (WAL, synchronous=FULL), one sale entered step by step on a database of
// completed sales with three lines each (100,000 unless the command line names
// another number: sale_entry_bench 1M):
//   sale_scan_new  an article's code that starts a new sale;
//   sale_scan      a second article's code: a new line;
//   sale_quantity  "3", the quantity of that line;
//   sale_member    a member's code with "Kontenwechsel": the sale moves to the
//                  member after the credit check;
//   sale_complete  a blank, and OK in the completion dialog.
// Ours types into the real window, made as the program makes its windows; the
// raw side runs what each step needs with prepared statements on a copy of the
// same database. The window's repaint after a step is timed apart and shown,
// not counted; the completion dialog's own part of its step (showing, its
// event loop until it has painted and OK is pressed, closing) is timed apart and shown.
// Beside each bare step, the step as the cashier sees it (sale_step_seen_*):
// the step, the completion dialog where it shows, and the window on a screen
// of 1920 x 1080 until its repaint is done; sale_step_seen is the whole sale so.

#include "apps/kasse/tests/tillschema.h"
#include "core/datetime.h"
#include "platform/db/datetext.h"
#include "platform/db/driver.h"

#include "rawsqlite.h"
#include "saleentry.h"
#include "salesdb.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using namespace vesk::bench;
using namespace vesk::bench::sale;

// What the sales window needs per step, with prepared statements.
class RawTill {
public:
    explicit RawTill(sqlite3* db)
        : articleByCode(db, "select ARTIKEL from ARTIKEL_CODE where CODE = ?"),
          articlePrice(db, "select VERKAUFSPREIS, PARTYPREIS from ARTIKEL where ID = ?"),
          currentSale(db, "select FERTIG, DATUM, GESAMTPREIS, MITARBEITER from VERKAUF where ID = ?"),
          nextSale(db, "select max(ID) from VERKAUF"),
          addSale(db, "insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) "
                      "values (?, ?, 0, ?, 0, 0)"),
          nextLine(db, "select max(ID) from VERKAUF_ARTIKEL"),
          addLine(db, "insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (?, ?, ?, 1)"),
          setQuantity(db, "update VERKAUF_ARTIKEL set MENGE = ? where ID = ?"),
          addToTotal(db, "update VERKAUF set GESAMTPREIS = GESAMTPREIS + ? where ID = ?"),
          accountByCode(db, "select ID, MAX_KREDIT from MITARBEITER where CODE = ? order by ID"),
          balance(db, "select coalesce(m.KONTOSTAND, 0)"
                      " - coalesce((select sum(BETRAG) from BUCHUNG where SOLL_KONTO = ?1), 0)"
                      " + coalesce((select sum(BETRAG) from BUCHUNG where HABEN_KONTO = ?1), 0)"
                      " + coalesce((select sum(GESAMTPREIS) from VERKAUF where MITARBEITER = ?1), 0)"
                      " from MITARBEITER m where m.ID = ?1"),
          moveSale(db, "update VERKAUF set MITARBEITER = ?, PARTYMODE = 0, GESAMTPREIS = ? where ID = ?"),
          completeSale(db, "update VERKAUF set FERTIG = 1 where ID = ?") {}

    void article(int id) {
        const int64_t found = articleByCode.bind(1, articleCode(id)).step();
        if (found < 1) throw std::runtime_error("raw: no article");
        if (!readOpenSale()) startSale();
        const int previous = lineArticle == found ? lineQuantity : 0;
        if (lineArticle == found) {
            setQuantity.bind(1, int64_t(++lineQuantity)).bind(2, line).step();
        } else {
            line = nextLine.step() + 1;
            addLine.bind(1, line).bind(2, sale).bind(3, found).step();
            lineArticle = found;
            lineQuantity = 1;
        }
        addToTotal.bind(1, (lineQuantity - previous) * priceOf(lineArticle)).bind(2, sale).step();
    }

    void quantity(int n) {
        if (!readOpenSale()) throw std::runtime_error("raw: no open sale");
        setQuantity.bind(1, int64_t(n)).bind(2, line).step();
        addToTotal.bind(1, (n - lineQuantity) * priceOf(lineArticle)).bind(2, sale).step();
        lineQuantity = n;
    }

    void moveToMember(int id) {
        if (articleByCode.bind(1, memberCode(id)).step() > 0)
            throw std::runtime_error("raw: the member's code is an article's");
        accountByCode.bind(1, memberCode(id));
        if (!accountByCode.fetch()) throw std::runtime_error("raw: no account");
        const int64_t account = accountByCode.integer(0);
        const double limit = accountByCode.isNull(1) ? -1 : accountByCode.real(1);
        accountByCode.reset();
        balance.bind(1, account);
        balance.fetch();
        const double owed = balance.real(0);
        balance.reset();
        if (!readOpenSale()) throw std::runtime_error("raw: no open sale");
        const double amount = saleTotal;
        if (limit >= 0 && std::llround((owed + amount) * 100) > std::llround(limit * 100))
            throw std::runtime_error("raw: credit limit");
        moveSale.bind(1, account).bind(2, amount).bind(3, sale).step();
    }

    void complete() {
        if (!readOpenSale() || saleTotal <= 0) throw std::runtime_error("raw: nothing to complete");
        completeSale.bind(1, sale).step();
    }
    static void catchUp() {}

private:
    // The current sale's row; whether it is open: not completed, started at most an hour ago.
    bool readOpenSale() {
        currentSale.bind(1, sale);
        bool open = false;
        if (currentSale.fetch()) {
            const std::string started = currentSale.text(1);
            double days = 0;
            vesk::db::parseIsoText(started.data(), started.size(), days);
            open = currentSale.integer(0) == 0 && days >= vesk::Clock::nowDays() - oneHour;
            saleTotal = currentSale.real(2);
        }
        currentSale.reset();
        return open;
    }

    void startSale() {
        sale = nextSale.step() + 1;
        addSale.bind(1, sale)
            .bind(2, vesk::db::isoText(vesk::Clock::nowDays()))
            .bind(3, int64_t(kasseId))
            .step();
        lineArticle = 0;
        lineQuantity = 0;
    }

    double priceOf(int64_t article) {
        articlePrice.bind(1, article);
        articlePrice.fetch();
        const double normal = articlePrice.real(0);
        articlePrice.reset();
        return normal;
    }

    Raw articleByCode, articlePrice, currentSale, nextSale, addSale, nextLine, addLine, setQuantity,
        addToTotal, accountByCode, balance, moveSale, completeSale;
    int64_t sale = 0;
    int64_t line = 0;
    int64_t lineArticle = 0;
    int lineQuantity = 0;
    double saleTotal = 0;
};

// The newest sale as "account total completed lines pieces", and the number of sales.
std::string newestSale(const std::string& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot read " + file);
    }
    std::string summary;
    {
        Raw newest(db, "select v.MITARBEITER, v.GESAMTPREIS, v.FERTIG, count(va.ID), sum(va.MENGE), "
                       "(select count(*) from VERKAUF) from VERKAUF v "
                       "join VERKAUF_ARTIKEL va on va.VERKAUF = v.ID "
                       "where v.ID = (select max(ID) from VERKAUF) group by v.ID");
        if (newest.fetch()) {
            char text[160];
            std::snprintf(
                text, sizeof text,
                "account %lld, total %.2f, completed %lld, %lld lines, %lld pieces; %lld sales",
                static_cast<long long>(newest.integer(0)), newest.real(1),
                static_cast<long long>(newest.integer(2)), static_cast<long long>(newest.integer(3)),
                static_cast<long long>(newest.integer(4)), static_cast<long long>(newest.integer(5)));
            summary = text;
        }
        newest.reset();
    }
    sqlite3_close(db);
    return summary;
}

} // namespace

int main(int argc, char** argv) {
    OffscreenApplication application(argc, argv);

    const std::string folder = newTemporaryFolder("vesk-sale-bench-XXXXXX");
    if (folder.empty()) return 1;
    for (const char* sub : {"/db", "/raw", "/program", "/temp"})
        std::filesystem::create_directory(folder + sub);
    std::ofstream(folder + "/aliases.cfg") << "[RIVOD]\nTYPE=STANDARD\nPATH=" << folder << "/db\n";
    setenv("VESK_DB_CONFIG", (folder + "/aliases.cfg").c_str(), 1);
    int status = 0;
    try {
        const int sales = salesAsked(argc, argv);
        createTillTables("RIVOD", folder + "/setup");
        setenv("TEMP", (folder + "/temp").c_str(), 1);
        const std::string ours = vesk::db::sqliteDatabaseFile((folder + "/db").c_str()).c_str();
        const std::string theirs = vesk::db::sqliteDatabaseFile((folder + "/raw").c_str()).c_str();
        std::printf("Filling %d sales, %d lines, %d articles, %d members...\n", sales, sales * linesPerSale,
                    articleCount, memberCount);
        sqlite3* filling = openRaw(ours);
        fillDatabase(filling, sales);
        sqlite3_close(filling);
        std::filesystem::copy_file(ours, theirs);

        sqlite3* raw = openRaw(theirs);
        Figures figures;
        {
            Window window((folder + "/program/kasse").c_str());
            RawTill rawTill(raw);
            figures =
                compareSales(window, rawTill, [&](bool side) { return newestSale(side ? ours : theirs); });
        }
        sqlite3_close(raw);
        application.checkNoMessageShown();

        printFigures(figures, "raw");
        for (int s = 0; s < stepCount; ++s)
            ratio(stepNames[s], figures.steps[s]);
        ratio("sale_complete_with_dialog",
              {figures.steps[complete].ours + figures.dialog, figures.steps[complete].theirs});
        Timing wholeSale{0, 0};
        for (int s = 0; s < stepCount; ++s) {
            ratio(("sale_step_seen_" + std::string(stepNames[s]).substr(std::strlen("sale_"))).c_str(),
                  figures.seen[s]);
            wholeSale.ours += figures.seen[s].ours;
            wholeSale.theirs += figures.seen[s].theirs;
        }
        ratio("sale_step_seen", wholeSale);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sale_entry_bench: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
