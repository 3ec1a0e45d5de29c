// The till's year-end closing against the same reads, deletes and updates
// written directly on the raw SQLite C API, in the same durability mode (WAL,
// synchronous=FULL, one transaction). The database holds 1,000,000 sales with
// 3,000,000 lines from January 2021 to June 2025, 20,000 deliveries with
// 100,000 lines and 100,000 bookings; run in June 2025, the closing folds
// everything before 1 January 2024. Ours runs the closing with the progress
// dialog showing its counts; each side gets a fresh copy of the same database
// per round. Time and peak memory (how far the process's resident set rose
// above its size at the start of each side) are shown.

#include "apps/common/Statusfrm.h"
#include "apps/kasse/tests/tillschema.h"
#include "apps/kasse/till/Abschluss.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/datetime.h"
#include "platform/db/datetext.h"
#include "platform/db/driver.h"
#include "platform/ui/application.h"

#include "compare.h"
#include "rawsqlite.h"

#include <QLabel>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace {

using namespace vesk::bench;

constexpr int saleCount = 1000000;
constexpr int linesPerSale = 3;
constexpr int deliveryCount = 20000;
constexpr int linesPerDelivery = 5;
constexpr int bookingCount = 100000;
constexpr int articleCount = 300;
constexpr int accountCount = 200;
constexpr int rounds = 2;
// 15 June 2025, 12:00 UTC.
constexpr std::time_t runTime = 1749988800;

double day(int year, int month, int dayOfMonth) {
    vesk::db::CivilTime parts;
    parts.year = year;
    parts.month = month;
    parts.day = dayOfMonth;
    return vesk::db::encodeDayCount(parts);
}

// Ids that do not follow the dates: the n-th row of count gets this id.
int64_t scattered(int64_t n, int64_t count) {
    return n * 7919 % count + 1;
}

// Everything is inserted in one transaction. The checkpoint then moves the WAL's content into the
// main file, because freshCopy copies only that file and removes any -wal beside each copy.
void fillDatabase(sqlite3* db) {
    // Dates are laid out evenly from first over span. Row s of count gets first + span * s /
    // count, so row 0 falls on 1 January 2021 and the last row falls shortly before 14 June 2025.
    const double first = day(2021, 1, 1);
    const double span = day(2025, 6, 14) - first;
    run(db, "BEGIN");
    Raw article(db, "insert into ARTIKEL (ID, BEZEICHNUNG, BESTAND, VERKAUFSPREIS) values (?, ?, ?, ?)");
    // Every fifth article starts with stock 0 and the others with 1000. The price is 0.5 + (a %
    // 40) * 0.35; for example, a = 3 gives 1.55.
    for (int a = 1; a <= articleCount; ++a)
        article.bind(1, int64_t(a))
            .bind(2, "Artikel " + std::to_string(a))
            .bind(3, int64_t(a % 5 == 0 ? 0 : 1000))
            .bind(4, 0.5 + a % 40 * 0.35)
            .step();
    Raw account(db, "insert into MITARBEITER (ID, CODE, NAME, KONTOSTAND) values (?, ?, ?, ?)");
    // Account 1 gets an empty CODE; every other account m gets 20000000 + m.
    for (int m = 1; m <= accountCount; ++m)
        account.bind(1, int64_t(m))
            .bind(2, m == 1 ? std::string() : std::to_string(20000000 + m))
            .bind(3, "Konto " + std::to_string(m))
            .bind(4, m % 7 * 12.34)
            .step();
    Raw sale(db, "insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) "
                 "values (?, ?, ?, ?, 0, 1)");
    Raw line(db, "insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (?, ?, ?, ?)");
    int64_t lineId = 0;
    // Each sale's lines are inserted first, and the total is summed from the same price formula in
    // integer cents (50 + a % 40 * 35). For s = 0 the articles are 1, 14 and 27 with quantities 1,
    // 2 and 3, so the total is 85 + 1080 + 2985 = 4150 cents, or 41.50.
    for (int s = 0; s < saleCount; ++s) {
        // Sale ids are scattered, so ID order does not follow date order, and a closing that walks
        // by ID must still filter on DATUM.
        const int64_t id = scattered(s, saleCount);
        int cents = 0;
        for (int l = 0; l < linesPerSale; ++l) {
            const int a = (s * 7 + l * 13) % articleCount + 1;
            line.bind(1, ++lineId).bind(2, id).bind(3, int64_t(a)).bind(4, int64_t(1 + l)).step();
            cents += (50 + a % 40 * 35) * (1 + l);
        }
        // Every third sale is charged to account 1 + s % 200; for example, s = 3 goes to account
        // 4. All other sales go to account 1.
        sale.bind(1, id)
            .bind(2, vesk::db::isoText(first + span * s / saleCount))
            .bind(3, cents / 100.0)
            .bind(4, int64_t(s % 3 == 0 ? 1 + s % accountCount : 1))
            .step();
    }
    Raw delivery(db, "insert into LIEFERUNG (ID, DATUM, INVENTUR) values (?, ?, 0)");
    Raw deliveryLine(db, "insert into LIEFERUNG_ARTIKEL (ID, LIEFERUNG, ARTIKEL, MENGE) values (?, ?, ?, ?)");
    lineId = 0;
    // Delivery ids run from 1 to 20,000 in date order. Their dates are floored to whole days, and
    // their lines take quantities 24, 48, 72, 24, 48.
    for (int d = 0; d < deliveryCount; ++d) {
        delivery.bind(1, int64_t(d + 1))
            .bind(2, vesk::db::isoText(std::floor(first + span * d / deliveryCount)))
            .step();
        for (int l = 0; l < linesPerDelivery; ++l)
            deliveryLine.bind(1, ++lineId)
                .bind(2, int64_t(d + 1))
                .bind(3, int64_t((d * 11 + l) % articleCount + 1))
                .bind(4, int64_t(24 * (1 + l % 3)))
                .step();
    }
    Raw booking(db,
                "insert into BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) values (?, ?, ?, ?, ?)");
    // Booking ids are scattered like sale ids. The debit account runs from 2 to 200, the credit
    // account is always 1, and the amount runs from 0.01 to 50.00.
    for (int b = 0; b < bookingCount; ++b)
        booking.bind(1, scattered(b, bookingCount))
            .bind(2, vesk::db::isoText(first + span * b / bookingCount))
            .bind(3, int64_t(2 + b % (accountCount - 1)))
            .bind(4, int64_t(1))
            .bind(5, (1 + b % 5000) / 100.0)
            .step();
    run(db, "COMMIT");
    run(db, "PRAGMA wal_checkpoint(TRUNCATE)");
}

// The same steps on the raw API: sums per step of 10,000 main rows by ID,
// deletes, then one update per article and per account.
class RawClosing {
public:
    // A row is folded when its DATUM sorts before endDate, the text isoText gives for the cut-off.
    RawClosing(sqlite3* db, double cutOff) : db(db), endDate(vesk::db::isoText(cutOff)) {}

    // All three tables are folded first, while only the per-article and per-account sums are
    // collected. Each sum is then written with a single update, and the whole run is one
    // transaction.
    ClosingCounts run() {
        vesk::bench::run(db, "BEGIN");
        foldSales();
        foldDeliveries();
        foldBookings();
        // pieces holds the quantity sold minus the quantity delivered, so subtracting it lowers
        // stock by sales and raises it by deliveries.
        Raw stock(db, "update ARTIKEL set BESTAND = coalesce(BESTAND, 0) - ? where ID = ?");
        for (const auto& [id, n] : pieces)
            stock.bind(1, n).bind(2, int64_t(id)).step();
        Raw balance(db, "update MITARBEITER set KONTOSTAND = coalesce(KONTOSTAND, 0) + ? where ID = ?");
        // money is kept in integer cents, so the sums do not depend on the order in which
        // floating-point values were added. Dividing by 100 restores the unit.
        for (const auto& [id, c] : money)
            balance.bind(1, static_cast<double>(c) / 100).bind(2, int64_t(id)).step();
        vesk::bench::run(db, "COMMIT");
        return counts;
    }

private:
    // The numbered parameters ?1, ?2 and ?3 let this subselect share the bindings that bound()
    // sets on the outer statement.
    static std::string inStep(const char* table) {
        return std::string("select ID from ") + table + " where ID > ?1 and ID <= ?2 and DATUM < ?3";
    }
    // Calls fold with the bounds of each step until no row is left.
    void inSteps(const char* table, int64_t& folded, const std::function<void(int64_t, int64_t)>& fold) {
        // The first closingStepRows qualifying IDs above after are counted, and the largest of
        // them is taken. The range (after, last] filtered by DATUM therefore holds exactly the
        // counted rows, and folded grows by the number that the fold then deletes.
        Raw next(db,
                 (std::string("select count(*), max(ID) from (select ID from ") + table +
                  " where ID > ? and DATUM < ? order by ID limit " + std::to_string(closingStepRows) + ")")
                     .c_str());
        // With INT64_MIN as the lower bound, the first step covers every ID.
        int64_t after = INT64_MIN;
        for (;;) {
            next.bind(1, after).bind(2, endDate);
            next.fetch();
            const int64_t rows = next.integer(0), last = next.integer(1);
            // The statement is reset before fold so that no read of this table is still pending
            // while fold deletes from it.
            next.reset();
            // The loop ends at the first step that finds no qualifying row. Newer rows with lower
            // IDs are never counted, because the DATUM filter excludes them.
            if (rows == 0) return;
            fold(after, last);
            folded += rows;
            after = last;
        }
    }
    // All three parameters are bound, and the statement is returned so that a fetch or step can
    // follow directly.
    Raw& bound(Raw& statement, int64_t after, int64_t last) {
        return statement.bind(1, after).bind(2, last).bind(3, endDate);
    }
    // Each article's summed quantity is added to pieces with the given sign, while the returned
    // total counts every quantity as positive. The statement is reset so the next step can bind it
    // again.
    int64_t addPieces(Raw& lines, int sign) {
        int64_t total = 0;
        while (lines.fetch()) {
            pieces[static_cast<int>(lines.integer(0))] += sign * lines.integer(1);
            total += lines.integer(1);
        }
        lines.reset();
        return total;
    }

    // Within a step, the lines are summed and deleted before the sales themselves are deleted.
    // Both line statements select the sale ids from VERKAUF, so deleting the sales first would
    // leave their lines unmatched.
    void foldSales() {
        Raw lines(db, ("select ARTIKEL, sum(MENGE) from VERKAUF_ARTIKEL where VERKAUF in (" +
                       inStep("VERKAUF") + ") group by ARTIKEL")
                          .c_str());
        Raw deleteLines(db,
                        ("delete from VERKAUF_ARTIKEL where VERKAUF in (" + inStep("VERKAUF") + ")").c_str());
        Raw totals(db,
                   "select MITARBEITER, GESAMTPREIS, count(*) from VERKAUF where ID > ?1 and ID <= ?2 and "
                   "DATUM < ?3 group by MITARBEITER, GESAMTPREIS");
        Raw deleteSales(db, "delete from VERKAUF where ID > ?1 and ID <= ?2 and DATUM < ?3");
        inSteps("VERKAUF", counts.sales, [&](int64_t after, int64_t last) {
            counts.soldPieces += addPieces(bound(lines, after, last), 1);
            bound(deleteLines, after, last).step();
            bound(totals, after, last);
            // Each group adds its price in cents times its count; for example, three sales of
            // 41.50 on account 4 add 12450 to money[4].
            while (totals.fetch())
                money[static_cast<int>(totals.integer(0))] +=
                    std::llround(totals.real(1) * 100) * totals.integer(2);
            totals.reset();
            bound(deleteSales, after, last).step();
        });
    }
    void foldDeliveries() {
        Raw lines(db, ("select ARTIKEL, sum(MENGE) from LIEFERUNG_ARTIKEL where LIEFERUNG in (" +
                       inStep("LIEFERUNG") + ") group by ARTIKEL")
                          .c_str());
        Raw deleteLines(
            db, ("delete from LIEFERUNG_ARTIKEL where LIEFERUNG in (" + inStep("LIEFERUNG") + ")").c_str());
        Raw deleteDeliveries(db, "delete from LIEFERUNG where ID > ?1 and ID <= ?2 and DATUM < ?3");
        // Delivered pieces enter pieces with sign -1. As with sales, the lines go before their
        // deliveries, because the subselect reads LIEFERUNG.
        inSteps("LIEFERUNG", counts.deliveries, [&](int64_t after, int64_t last) {
            counts.deliveredPieces += addPieces(bound(lines, after, last), -1);
            bound(deleteLines, after, last).step();
            bound(deleteDeliveries, after, last).step();
        });
    }
    void foldBookings() {
        Raw amounts(
            db, "select SOLL_KONTO, HABEN_KONTO, BETRAG, count(*) from BUCHUNG where ID > ?1 and ID <= ?2 "
                "and DATUM < ?3 group by SOLL_KONTO, HABEN_KONTO, BETRAG");
        Raw deleteBookings(db, "delete from BUCHUNG where ID > ?1 and ID <= ?2 and DATUM < ?3");
        inSteps("BUCHUNG", counts.bookings, [&](int64_t after, int64_t last) {
            bound(amounts, after, last);
            while (amounts.fetch()) {
                // Each group moves its amount in cents times its count away from the debit account
                // and onto the credit account. For b = 0, one cent leaves account 2 and reaches
                // account 1.
                const int64_t moved = std::llround(amounts.real(2) * 100) * amounts.integer(3);
                money[static_cast<int>(amounts.integer(0))] -= moved;
                money[static_cast<int>(amounts.integer(1))] += moved;
            }
            amounts.reset();
            bound(deleteBookings, after, last).step();
        });
    }

    sqlite3* db;
    std::string endDate;
    ClosingCounts counts;
    // pieces maps article id to signed quantity, and money maps account id to cents. Both stay
    // empty until a fold adds to them.
    std::unordered_map<int, int64_t> pieces;
    std::unordered_map<int, int64_t> money;
};

// This reads the line of /proc/self/status that starts with key and converts its kB value to MiB.
// It returns 0 when no such line exists.
double statusMiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024;
    return 0;
}

// How far the resident set rose above its size at the start of work, in MiB.
double peakRise(const std::function<void()>& work, double& seconds) {
    // Writing 5 to clear_refs resets VmHWM to the current resident set, so the later VmHWM minus
    // start is the rise during work alone.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double start = statusMiB("VmRSS:");
    seconds = vesk::bench::seconds(work);
    return statusMiB("VmHWM:") - start;
}

// What both sides must agree on: the counts, and the stock and balances that remain.
std::string summary(const std::string& file, const ClosingCounts& counts) {
    sqlite3* db = openRaw(file);
    Raw rest(db, "select (select count(*) from VERKAUF), (select count(*) from VERKAUF_ARTIKEL), "
                 "(select sum(BESTAND) from ARTIKEL), (select sum(KONTOSTAND) from MITARBEITER)");
    rest.fetch();
    char text[300];
    std::snprintf(text, sizeof text,
                  "%lld/%lld sales/pieces, %lld/%lld deliveries/pieces, %lld bookings folded; "
                  "%lld sales and %lld lines kept; stock %lld, balances %.2f",
                  static_cast<long long>(counts.sales), static_cast<long long>(counts.soldPieces),
                  static_cast<long long>(counts.deliveries), static_cast<long long>(counts.deliveredPieces),
                  static_cast<long long>(counts.bookings), static_cast<long long>(rest.integer(0)),
                  static_cast<long long>(rest.integer(1)), static_cast<long long>(rest.integer(2)),
                  rest.real(3));
    rest.reset();
    sqlite3_close(db);
    return text;
}

// The target and its -wal and -shm are removed first: std::filesystem::copy_file fails on an
// existing target by default, and a leftover WAL would otherwise be applied to the new copy.
void freshCopy(const std::string& filled, const std::string& target) {
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(target + suffix);
    std::filesystem::copy_file(filled, target);
}

} // namespace

int main(int argc, char** argv) {
    // The environment variable is set only when it is unset, so a platform the caller already
    // chose is kept.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vesk::ui::Application application(argc, argv);
    // A fixed clock gives the same cut-off on every run.
    vesk::Clock::set(std::chrono::system_clock::from_time_t(runTime));

    std::string folder = (std::filesystem::temp_directory_path() / "vesk-year-end-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) return 1;
    for (const char* sub : {"/db", "/raw", "/filled", "/temp"})
        std::filesystem::create_directory(folder + sub);
    // The till's Database opens alias RIVOD, whose PATH is the db folder, while the raw side opens
    // its copy in raw directly by file name.
    std::ofstream(folder + "/aliases.cfg") << "[FILLED]\nTYPE=STANDARD\nPATH=" << folder << "/filled\n"
                                           << "[RIVOD]\nTYPE=STANDARD\nPATH=" << folder << "/db\n";
    setenv("VESK_DB_CONFIG", (folder + "/aliases.cfg").c_str(), 1);
    int status = 0;
    try {
        // The schema is created in the FILLED database, and fillDatabase then fills the same file
        // that every round copies.
        createTillTables("FILLED", folder + "/setup");
        setenv("TEMP", (folder + "/temp").c_str(), 1);
        const std::string filled = vesk::db::sqliteDatabaseFile((folder + "/filled").c_str()).c_str();
        const std::string ours = vesk::db::sqliteDatabaseFile((folder + "/db").c_str()).c_str();
        const std::string theirs = vesk::db::sqliteDatabaseFile((folder + "/raw").c_str()).c_str();
        std::printf("Filling %d sales, %d lines, %d deliveries, %d bookings...\n", saleCount,
                    saleCount * linesPerSale, deliveryCount, bookingCount);
        sqlite3* filling = openRaw(filled);
        fillDatabase(filling);
        sqlite3_close(filling);

        const double cutOff = closingCutOff(vesk::Clock::nowDays());
        TStatusForm statusForm;
        statusForm.show();
        // statuses counts the progress callbacks of all rounds together.
        int statuses = 0;
        ClosingCounts oursCounts, theirsCounts;
        double oursPeak = 0, theirsPeak = 0;
        Timing best;
        // Each round starts both sides from identical copies. Time is kept as the minimum over the
        // rounds and peak as the maximum.
        for (int r = 0; r < rounds; ++r) {
            freshCopy(filled, ours);
            freshCopy(filled, theirs);
            double time = 0;
            oursPeak =
                std::max(oursPeak, peakRise(
                                       [&] {
                                           vesk::db::Database till;
                                           till.setDatabaseName(tillDatabaseName);
                                           till.setAliasName("RIVOD");
                                           till.open();
                                           const auto counts = closeYear(
                                               till, cutOff,
                                               [&](const vesk::STRING& text, const vesk::STRING& detail) {
                                                   ++statuses;
                                                   statusForm.setStatus(text, detail);
                                                   return false;
                                               });
                                           if (!counts) throw std::runtime_error("the closing stopped");
                                           oursCounts = *counts;
                                       },
                                       time));
            best.ours = std::min(best.ours, time);
            theirsPeak = std::max(theirsPeak, peakRise(
                                                  [&] {
                                                      sqlite3* raw = openRaw(theirs);
                                                      theirsCounts = RawClosing(raw, cutOff).run();
                                                      sqlite3_close(raw);
                                                  },
                                                  time));
            best.theirs = std::min(best.theirs, time);
        }
        // Both summaries come from the last round's files and counts.
        const std::string oursSummary = summary(ours, oursCounts),
                          theirsSummary = summary(theirs, theirsCounts);
        // When the sides differ, the run throws here, so no ratio is printed.
        if (oursSummary != theirsSummary)
            throw std::runtime_error("the sides differ: ours " + oursSummary + "; raw " + theirsSummary);
        std::printf("Both sides: %s\n", oursSummary.c_str());
        std::printf("Progress: %d statuses in %d rounds, the last \"%s\"\n", statuses, rounds,
                    statusForm.StatusLabel->text().toUtf8().constData());
        std::printf("Fastest of %d rounds: vesk %.2f s (peak +%.1f MiB)   raw %.2f s (peak +%.1f MiB)\n",
                    rounds, best.ours, oursPeak, best.theirs, theirsPeak);
        ratio("year_end", best);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "year_end_bench: %s\n", error.what());
        status = 1;
    }
    // The error_code overload does not throw, so the folder is removed after a failure too, and
    // the exit status stays the one set above.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
