// The database layer against the raw SQLite C API in the same durability mode
// (WAL, synchronous=FULL), on the till's tables in one run:
//   db_sale_entry  a sale and three lines entered through master-detail tables
//                  with their events, each row posted, on 100,000 sales with 300,000 lines;
//   db_open_last   the sales table opened in date order and moved to its last row,
//                  against the first and last sale read by statements prepared once;
//   db_export_csv  exportCSV of a 1,000,000-row query against "sqlite3 -csv" on the same query.

#include "core/datetime.h"
#include "dbtools/export/csvexport.h"
#include "dbtools/export/nextkey.h"
#include "platform/db/datetext.h"
#include "platform/db/driver.h"
#include "platform/db/query.h"
#include "platform/db/table.h"

#include "compare.h"
#include "rawsqlite.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// The process's own environment, handed unchanged to the sqlite3 child that sqliteTool starts.
extern char** environ;

namespace {

using namespace vesk::bench;

constexpr int saleCount = 100000;
constexpr int linesPerSale = 3;
constexpr int articleCount = 200;
constexpr int bookingCount = 1000000;
// Each round enters this many sales; compare divides the round's time by it, so the sale timing is
// per sale.
constexpr int entriesPerRound = 100;
// The open timing is likewise per call of openLast.
constexpr int opensPerRound = 500;
constexpr int rounds = 5;
constexpr int exportRounds = 3;
// One query for both exporters, so our CSV and the tool's cover the same rows in the same order.
const char* const exportSql = "select ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG from BUCHUNG order by ID";

// Article prices run from 0.5 to 10.25 in steps of 0.25, repeating every 40 articles: article 3
// gives 0.5 + 3 * 0.25 = 1.25, and article 40 gives 0.5 again. The fill and both entry paths use
// it, so the totals agree.
double price(int article) {
    return 0.5 + article % 40 * 0.25;
}

// Builds the till tables and fills them through the raw API. All rows go in between one BEGIN and
// COMMIT, so they are not committed one by one.
void createDatabase(sqlite3* db) {
    run(db, "CREATE TABLE ARTIKEL (ID INTEGER NOT NULL PRIMARY KEY, BEZEICHNUNG VARCHAR(255) NOT NULL, "
            "VERKAUFSPREIS FLOAT, PARTYPREIS FLOAT)");
    run(db, "CREATE TABLE MITARBEITER (ID INTEGER NOT NULL PRIMARY KEY, CODE VARCHAR(64), NAME VARCHAR(128) "
            "NOT NULL)");
    run(db, "CREATE TABLE VERKAUF (ID INTEGER NOT NULL PRIMARY KEY, DATUM TIMESTAMP NOT NULL, GESAMTPREIS "
            "FLOAT NOT NULL, "
            "MITARBEITER INTEGER NOT NULL, PARTYMODE INTEGER, FERTIG INTEGER)");
    // The date index that the Table side opens sales by, in SaleEntry and openLast.
    run(db, "CREATE INDEX VERKAUF_DATUM_IDX ON VERKAUF (DATUM)");
    run(db, "CREATE TABLE VERKAUF_ARTIKEL (ID INTEGER NOT NULL PRIMARY KEY, VERKAUF INTEGER NOT NULL, "
            "ARTIKEL INTEGER NOT NULL, MENGE INTEGER NOT NULL)");
    run(db, "CREATE INDEX VERKAUF_ARTIKEL_VERKAUF_IDX ON VERKAUF_ARTIKEL (VERKAUF)");
    run(db, "CREATE TABLE BUCHUNG (ID INTEGER NOT NULL PRIMARY KEY, DATUM TIMESTAMP NOT NULL, SOLL_KONTO "
            "INTEGER NOT NULL, "
            "HABEN_KONTO INTEGER NOT NULL, BETRAG FLOAT NOT NULL)");
    run(db, "BEGIN");
    Raw article(db, "INSERT INTO ARTIKEL VALUES (?, ?, ?, ?)");
    for (int a = 1; a <= articleCount; ++a)
        article.bind(1, int64_t(a))
            .bind(2, "Artikel " + std::to_string(a))
            .bind(3, price(a))
            .bind(4, price(a))
            .step();
    Raw account(db, "INSERT INTO MITARBEITER VALUES (?, ?, ?)");
    for (int m = 1; m <= 50; ++m)
        account.bind(1, int64_t(m))
            .bind(2, std::to_string(20000000 + m))
            .bind(3, "Mitglied " + std::to_string(m))
            .step();
    Raw sale(db, "INSERT INTO VERKAUF VALUES (?, ?, ?, ?, 0, 1)");
    Raw line(db, "INSERT INTO VERKAUF_ARTIKEL VALUES (?, ?, ?, ?)");
    // Each sale is 0.01 days after the one before, so dates rise with ID. Sale 1 falls on
    // 44000.01, and 100,000 sales span 1000 days.
    double day = 44000;
    int64_t lineId = 0;
    for (int s = 1; s <= saleCount; ++s) {
        day += 0.01;
        double total = 0;
        for (int l = 0; l < linesPerSale; ++l) {
            // Each line's article and quantity. For s = 1 the three lines are articles 8, 21 and
            // 34 with quantities 1, 2 and 3, so the total is 2.5 + 2 * 5.75 + 3 * 9 = 41.
            int a = (s * 7 + l * 13) % articleCount + 1;
            line.bind(1, ++lineId).bind(2, int64_t(s)).bind(3, int64_t(a)).bind(4, int64_t(1 + l)).step();
            total += price(a) * (1 + l);
        }
        // The sale row goes in after its lines because only then is its total known. Its employee,
        // s % 50 + 1, is one of the 50 MITARBEITER rows.
        sale.bind(1, int64_t(s))
            .bind(2, vesk::db::isoText(day))
            .bind(3, total)
            .bind(4, int64_t(s % 50 + 1))
            .step();
    }
    Raw booking(db, "INSERT INTO BUCHUNG VALUES (?, ?, ?, ?, ?)");
    // One million bookings for the CSV export, each 0.001 days apart, with amounts from 0 to 9.99.
    for (int b = 1; b <= bookingCount; ++b)
        booking.bind(1, int64_t(b))
            .bind(2, vesk::db::isoText(44000 + b * 0.001))
            .bind(3, int64_t(b % 50 + 1))
            .bind(4, int64_t(b % 7 + 1))
            .bind(5, (b % 1000) * 0.01)
            .step();
    run(db, "COMMIT");
}

// The sales window's two tables: a sale and its lines, ids from nextKey in the
// after-insert events, the total kept up to date after each line, each table flushed.
class SaleEntry {
public:
    // ARTIKEL is opened first because the lines' lookup field reads names from it. The lines table
    // is set up after sales, since it names sales as its master by ID.
    SaleEntry() {
        articles.setDatabaseName("bench");
        articles.setTableName("ARTIKEL");
        articles.open();
        sales.setDatabaseName("bench");
        sales.setTableName("VERKAUF");
        sales.setIndexName("VERKAUF_DATUM_IDX");
        // Types go by first letter: DATUM is a date-time, GESAMTPREIS currency, PARTYMODE and
        // FERTIG boolean, and ID and MITARBEITER integer.
        for (const char* name : {"ID", "DATUM", "GESAMTPREIS", "MITARBEITER", "PARTYMODE", "FERTIG"})
            sales.addField(name, name[0] == 'D'                     ? vesk::db::ftDateTime
                                 : name[0] == 'G'                   ? vesk::db::ftCurrency
                                 : name[0] == 'P' || name[0] == 'F' ? vesk::db::ftBoolean
                                                                    : vesk::db::ftInteger);
        // A new sale gets its key from nextKey and the defaults that the raw insert writes as
        // literals: total 0, employee 1, both flags false.
        sales.afterInsert = [](vesk::db::DataSet& ds) {
            ds.fieldByName("ID").setAsInteger(vesk::nextKey("bench", "VERKAUF", "ID"));
            ds.fieldByName("DATUM").setAsDateTime(vesk::Clock::nowDays());
            ds.fieldByName("GESAMTPREIS").setAsFloat(0);
            ds.fieldByName("MITARBEITER").setAsInteger(1);
            ds.fieldByName("PARTYMODE").setAsBoolean(false);
            ds.fieldByName("FERTIG").setAsBoolean(false);
        };
        // Flushes after every post, so each sale reaches the database as soon as it is posted, as
        // each raw statement does.
        sales.afterPost = [this](vesk::db::DataSet&) { sales.flushBuffers(); };
        sales.open();
        lines.setDatabaseName("bench");
        lines.setTableName("VERKAUF_ARTIKEL");
        lines.setIndexName("VERKAUF");
        lines.setMasterSource(&sales);
        lines.setMasterFields("ID");
        lines.addField("ID", vesk::db::ftInteger);
        lines.addField("VERKAUF", vesk::db::ftInteger);
        lines.addField("ARTIKEL", vesk::db::ftInteger);
        lines.addField("MENGE", vesk::db::ftInteger);
        lines.addLookupField("AT_BEZ", vesk::db::ftString, 64, "ARTIKEL", articles, "ID", "BEZEICHNUNG");
        lines.afterInsert = [](vesk::db::DataSet& ds) {
            ds.fieldByName("ID").setAsInteger(vesk::nextKey("bench", "VERKAUF_ARTIKEL", "ID"));
            ds.fieldByName("MENGE").setAsInteger(1);
        };
        // After each line, the sale is edited to add that line's article price and posted again.
        // This matches the raw side's one UPDATE per line, since every line has quantity 1.
        lines.afterPost = [this](vesk::db::DataSet& ds) {
            sales.edit();
            vesk::db::Field& total = sales.fieldByName("GESAMTPREIS");
            total.setAsFloat(total.asFloat() + price(ds.fieldByName("ARTIKEL").asInteger()));
            sales.post();
            lines.flushBuffers();
        };
        lines.open();
    }

    // Each call enters one sale with three lines, for articles article + 1 to article + 3,
    // wrapping after 200. For example, article 199 gives articles 200, 1 and 2.
    void enter(int article) {
        sales.insert();
        sales.post();
        for (int l = 0; l < linesPerSale; ++l) {
            lines.insert();
            lines.fieldByName("ARTIKEL").setAsInteger((article + l) % articleCount + 1);
            lines.post();
        }
    }

private:
    vesk::db::Table articles, sales, lines;
};

// The same statements with the raw C API.
class RawSaleEntry {
public:
    // Ids come from max(ID) + 1, read again before each insert. The sale starts with total 0,
    // employee 1 and both flags 0, as the Table side's afterInsert sets them.
    explicit RawSaleEntry(sqlite3* db)
        : maxSale(db, "select max(ID) from VERKAUF"),
          addSale(db, "insert into VERKAUF values (?, ?, 0, 1, 0, 0)"),
          maxLine(db, "select max(ID) from VERKAUF_ARTIKEL"),
          addLine(db, "insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (?, ?, ?, 1)"),
          total(db, "update VERKAUF set GESAMTPREIS = GESAMTPREIS + ? where ID = ?") {}

    void enter(int article) {
        int64_t sale = maxSale.step() + 1;
        addSale.bind(1, sale).bind(2, vesk::db::isoText(vesk::Clock::nowDays())).step();
        for (int l = 0; l < linesPerSale; ++l) {
            int a = (article + l) % articleCount + 1;
            addLine.bind(1, maxLine.step() + 1).bind(2, sale).bind(3, int64_t(a)).step();
            // One UPDATE per line keeps the total current after every line, as lines.afterPost
            // does.
            total.bind(1, price(a)).bind(2, sale).step();
        }
    }

private:
    Raw maxSale, addSale, maxLine, addLine, total;
};

// Opens a fresh Table on every call, so each timing includes the open itself. It returns ID plus
// the whole days of DATUM, which makes the result depend on the row read and gives DoNotOptimize
// something to keep.
int64_t openLast() {
    vesk::db::Table sales;
    sales.setDatabaseName("bench");
    sales.setTableName("VERKAUF");
    sales.setIndexName("VERKAUF_DATUM_IDX");
    sales.open();
    sales.last();
    return sales.fieldByName("ID").asInteger() +
           static_cast<int64_t>(sales.fieldByName("DATUM").asDateTime());
}

// The first and the last sale in date order, each statement prepared once, as
// our driver keeps the table's statements for the connection.
class RawOpenLast {
public:
    explicit RawOpenLast(sqlite3* db)
        : firstSale(db, "select ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG from VERKAUF "
                        "order by DATUM, ID limit 1"),
          lastSale(db, "select ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG from VERKAUF "
                       "order by DATUM desc, ID desc limit 1") {}

    // Reads the first sale, then the last; only the last one's values remain in the result. Each
    // statement is reset so the next call can step it again. An empty table throws.
    int64_t openLast() {
        int64_t result = 0;
        for (Raw* sale : {&firstSale, &lastSale}) {
            if (!sale->fetch()) throw std::runtime_error("no sales");
            const std::string datum = sale->text(1);
            double days = 0;
            vesk::db::parseIsoText(datum.c_str(), datum.size(), days);
            result = sale->integer(0) + static_cast<int64_t>(days);
            sale->reset();
        }
        return result;
    }

private:
    Raw firstSale, lastSale;
};

// "sqlite3 -csv -header file query > out", started with an argument vector.
void sqliteTool(const std::string& file, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the out file, created or truncated.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words = {"sqlite3", "-csv", "-header", file, exportSql};
    std::vector<char*> argv;
    // The pointers stay valid while words lives, which covers the spawn call.
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp looks sqlite3 up on PATH.
    if (posix_spawnp(&child, "sqlite3", &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start sqlite3");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(child, &status, 0);
    // A tool that crashes or exits nonzero fails the benchmark instead of being timed as a fast
    // run.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("sqlite3 failed");
}

// The scale turns seconds per unit into the printed unit: 1e6 gives microseconds, 1 leaves
// seconds.
void report(const char* what, Timing t, const char* unit, double scale) {
    std::printf("%-14s vesk %10.2f %s   raw %10.2f %s\n", what, t.ours * scale, unit, t.theirs * scale, unit);
}

} // namespace

int main() {
    std::string folder = (std::filesystem::temp_directory_path() / "vesk-db-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in folder's own buffer with a fresh directory name.
    if (!mkdtemp(folder.data())) return 1;
    // Writes a BENCH alias pointing at the temporary folder and points VESK_DB_CONFIG at that file
    // before any Database opens.
    std::ofstream(folder + "/aliases.cfg") << "[BENCH]\nTYPE=STANDARD\nPATH=" << folder << "\n";
    setenv("VESK_DB_CONFIG", (folder + "/aliases.cfg").c_str(), 1);
    // The file the driver uses for that folder, so the raw connection and the database layer work
    // on one database.
    std::string file = vesk::db::sqliteDatabaseFile(folder.c_str()).c_str();
    sqlite3* raw = openRaw(file);
    std::printf("Filling %d sales, %d lines and %d bookings...\n", saleCount, saleCount * linesPerSale,
                bookingCount);
    createDatabase(raw);

    Timing sale, open, csv;
    {
        vesk::db::Database database;
        database.setDatabaseName("bench");
        database.setAliasName("BENCH");
        database.open();
        SaleEntry entry;
        RawSaleEntry rawEntry(raw);
        RawOpenLast rawOpen(raw);
        // Both sides draw from one rising counter, so successive sales use different articles. New
        // rows from either side land in the same tables.
        int article = 0;
        sale = compare(
            entriesPerRound, rounds,
            [&] {
                for (int i = 0; i < entriesPerRound; ++i)
                    entry.enter(++article);
            },
            [&] {
                for (int i = 0; i < entriesPerRound; ++i)
                    rawEntry.enter(++article);
            });
        open = compare(
            opensPerRound, rounds,
            [&] {
                for (int i = 0; i < opensPerRound; ++i)
                    benchmark::DoNotOptimize(openLast());
            },
            [&] {
                for (int i = 0; i < opensPerRound; ++i)
                    benchmark::DoNotOptimize(rawOpen.openLast());
            });
        vesk::db::Query bookings;
        bookings.setDatabaseName("bench");
        // The export reads the query once, front to back.
        bookings.setUniDirectional(true);
        bookings.setSQL(exportSql);
        // One export per round, over exportRounds rounds.
        csv = compare(
            1, exportRounds,
            [&] {
                bookings.open();
                vesk::exportCSV(bookings, (folder + "/ours.csv").c_str(), vesk::CsvText::utf8);
                bookings.close();
            },
            [&] { sqliteTool(file, folder + "/tool.csv"); });
    }
    sqlite3_close(raw);

    std::printf("Fastest of %d rounds:\n", rounds);
    report("sale entry", sale, "us/sale", 1e6);
    report("open, last", open, "us", 1e6);
    report("export csv", csv, "s", 1);
    std::printf("(raw for export csv: the sqlite3 tool with -csv)\n");
    ratio("db_sale_entry", sale);
    ratio("db_open_last", open);
    ratio("db_export_csv", csv);
    // A cleanup failure is ignored rather than thrown.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
