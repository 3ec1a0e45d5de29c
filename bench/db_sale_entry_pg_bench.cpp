// The sales window on PostgreSQL against raw libpq: the sale of
// sale_entry_bench, step by step, on a database of completed sales with three
// lines each (100,000 unless the command line names another number:
// db_sale_entry_pg_bench 1M) in a throw-away cluster (scripts/pg-cluster.sh, on
// 127.0.0.1). Ours types into the real window; the raw side runs what each
// step needs with statements prepared on the server (PQprepare), on a copy of
// the same database. Ends with the whole sale's ratio.

#include "apps/kasse/tests/tillschema.h"
#include "core/datetime.h"
#include "platform/db/datetext.h"

#include "saleentry.h"

#include <libpq-fe.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vesk::bench;
using namespace vesk::bench::sale;

// A connection of the raw side.
class Pg {
public:
    // PQconnectdb returns a connection object even when connecting fails, so it is finished here
    // before throwing; the destructor does not run for a constructor that throws.
    explicit Pg(const std::string& conninfo) : conn(PQconnectdb(conninfo.c_str())) {
        if (PQstatus(conn) != CONNECTION_OK) {
            std::string message = PQerrorMessage(conn);
            PQfinish(conn);
            throw std::runtime_error(message);
        }
    }
    // Copies are forbidden because two owners would each call PQfinish on the same connection.
    Pg(const Pg&) = delete;
    Pg& operator=(const Pg&) = delete;
    ~Pg() { PQfinish(conn); }

    // Runs a statement whose rows are not needed; check throws on an error status, and otherwise
    // the result is cleared at once.
    void run(const std::string& sql, const std::vector<std::string>& params = {}) {
        result(exec(sql, params));
    }
    // Gives the first column of the first row as text, or an empty text when the statement returns
    // no rows.
    std::string value(const std::string& sql) {
        PGresult* res = check(exec(sql, {}));
        std::string text = PQntuples(res) ? PQgetvalue(res, 0, 0) : "";
        PQclear(res);
        return text;
    }
    PGconn* get() const { return conn; }
    // Throws the engine's message unless the result is good; keeps it otherwise.
    PGresult* check(PGresult* res) {
        // Only these two statuses count as success; any other status, an empty query included,
        // throws after freeing the result.
        ExecStatusType status = PQresultStatus(res);
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return res;
        std::string message = PQresultErrorMessage(res);
        PQclear(res);
        throw std::runtime_error(message);
    }

private:
    // The parameters go as text with no declared types, so the server infers each type from the
    // statement. The pointers stay valid because params outlives the call.
    PGresult* exec(const std::string& sql, const std::vector<std::string>& params) {
        std::vector<const char*> values;
        for (const std::string& p : params)
            values.push_back(p.c_str());
        return PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                            nullptr, nullptr, 0);
    }
    void result(PGresult* res) { PQclear(check(res)); }

    PGconn* conn;
};

// A statement prepared once on the server; each run returns its rows.
class Prepared {
public:
    // Names come from one counter shared by every Prepared, giving "s1", "s2" and so on, so no two
    // statements of the process share a name. A failed prepare throws from check, and the Pg must
    // outlive this object.
    Prepared(Pg& pg, const char* sql) : pg(pg), name("s" + std::to_string(++count)) {
        PQclear(pg.check(PQprepare(pg.get(), name.c_str(), sql, 0, nullptr)));
    }
    // Runs with the parameters' texts; the result lives until the next run.
    Prepared& run(const std::vector<std::string>& params) {
        std::vector<const char*> values;
        for (const std::string& p : params)
            values.push_back(p.c_str());
        // check runs before reset, so a failing run throws and keeps the previous result; a good
        // run frees the previous result.
        result.reset(pg.check(PQexecPrepared(pg.get(), name.c_str(), static_cast<int>(values.size()),
                                             values.data(), nullptr, nullptr, 0)));
        return *this;
    }
    bool empty() const { return PQntuples(result.get()) == 0; }
    // isNull, text and real all read row 0, so a caller must test empty first; only integer tests
    // it.
    bool isNull(int column) const { return PQgetisnull(result.get(), 0, column); }
    std::string text(int column) const { return PQgetvalue(result.get(), 0, column); }
    // Returns 0 for no rows. A max(ID) over an empty table gives one row whose value is null;
    // libpq reads that as an empty text and atoll makes it 0, so the next ID becomes 1.
    int64_t integer(int column) const { return empty() ? 0 : std::atoll(text(column).c_str()); }
    double real(int column) const { return std::strtod(text(column).c_str(), nullptr); }

private:
    static inline int count = 0;
    Pg& pg;
    std::string name;
    // The PQclear deleter frees the last result when the statement is destroyed.
    std::unique_ptr<PGresult, decltype(&PQclear)> result{nullptr, PQclear};
};

// %.17g writes enough digits for the server to read back the same double, e.g. 0.1 becomes
// "0.10000000000000001".
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The data of sale_entry_bench, made by the server from series; the sales
// end half an hour before now as the program sees it.
void fillDatabase(Pg& pg, int saleCount) {
    const std::string now = vesk::db::isoText(vesk::Clock::nowDays());
    // Sale price by article number: 1 gives 0.5 + 1*0.25 = 0.75, 40 gives 0.5 and 39 gives 10.25.
    // The parentheses keep a substituted expression whole.
    const std::string priceOf = "(0.5 + (%1) % 40 * 0.25)";
    auto price = [&](const std::string& article) {
        std::string p = priceOf;
        // Only the first "%1" is replaced, and the template has just one.
        return p.replace(p.find("%1"), 2, article);
    };
    // The whole fill is one transaction.
    pg.run("BEGIN");
    // Each article's purchase price is half its sale price, and its party price is 0.25 below it;
    // the group cycles through six names by a % 6.
    pg.run("insert into ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, BESTAND, EINHEIT, EINKAUFSPREIS, VERKAUFSPREIS, "
           "PARTYPREIS) select a, 'Artikel ' || a, (array['Bier', 'Wein', 'Softdrinks', 'Schnaps', 'Snacks', "
           "'Kaffee'])[a % 6 + 1], 1000, 24, " +
           price("a") + " / 2, " + price("a") + ", " + price("a") + " - 0.25 from generate_series(1, " +
           std::to_string(articleCount) + ") a");
    pg.run("insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) select a, '400000000' || lpad(a::text, 4, '0'), a "
           "from generate_series(1, " +
           std::to_string(articleCount) + ") a");
    // Account 1 has no code and is the till's own account; account 2 has the code '1'.
    pg.run("insert into MITARBEITER (ID, CODE, NAME) values (1, NULL, 'Kasse'), (2, '1', 'Inventur')");
    pg.run("insert into MITARBEITER (ID, CODE, NAME, KONTOSTAND, MAX_KREDIT) select m, '2000' || "
           "lpad(m::text, 4, '0'), 'Mitglied ' || m, 0, " +
           number(memberLimit) + " from generate_series(" + std::to_string(firstMemberId) + ", " +
           std::to_string(firstMemberId + memberCount - 1) + ") m");
    const std::string sales = std::to_string(saleCount), articles = std::to_string(articleCount);
    pg.run("insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) select (s - 1) * 3 + l + 1, s, "
           "(s * 7 + l * 13) % " +
           articles + " + 1, 1 + l from generate_series(1, " + sales + ") s, generate_series(0, 2) l");
    // The total repeats the three lines' articles times quantities 1, 2 and 3, so totals match
    // their lines. Sales lie two minutes apart with the highest ID newest. Every fourth sale goes
    // to a member, every tenth is in party mode, and all are completed.
    pg.run("insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) select s, "
           "$1::timestamp - (" +
               sales + " - s + 30) * interval '2 minutes', " + price("(s * 7) % " + articles + " + 1") +
               " + " + price("(s * 7 + 13) % " + articles + " + 1") + " * 2 + " +
               price("(s * 7 + 26) % " + articles + " + 1") + " * 3, case when s % 4 = 0 then " +
               std::to_string(firstMemberId) + " + s % " + std::to_string(memberCount) +
               " else 1 end, (s % 10 = 0)::int, 1 from generate_series(1, " + sales + ") s",
           {now});
    // Bookings lie one hour apart, the newest one hour before now. Each one debits a member and
    // credits account 1, with amounts 0 to 49.5 in steps of 0.5.
    pg.run("insert into BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) select b, $1::timestamp - (" +
               std::to_string(bookingCount) + " - b + 1) * interval '1 hour', " +
               std::to_string(firstMemberId) + " + b % " + std::to_string(memberCount) +
               ", 1, (b % 100) * 0.5 from generate_series(1, " + std::to_string(bookingCount) + ") b",
           {now});
    pg.run("COMMIT");
    // ANALYZE runs after the commit so the planner has statistics on the filled tables.
    pg.run("ANALYZE");
}

// What the sales window needs per step, with prepared statements.
class RawTill {
public:
    // Every statement is prepared once here on the given connection; the steps below only execute
    // them.
    explicit RawTill(Pg& pg)
        : articleByCode(pg, "select ARTIKEL from ARTIKEL_CODE where CODE = $1"),
          articlePrice(pg, "select VERKAUFSPREIS, PARTYPREIS from ARTIKEL where ID = $1"),
          currentSale(pg, "select FERTIG, DATUM, GESAMTPREIS, MITARBEITER from VERKAUF where ID = $1"),
          nextSale(pg, "select max(ID) from VERKAUF"),
          addSale(pg, "insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) "
                      "values ($1, $2, 0, $3, 0, 0)"),
          nextLine(pg, "select max(ID) from VERKAUF_ARTIKEL"),
          addLine(pg, "insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values ($1, $2, $3, 1)"),
          setQuantity(pg, "update VERKAUF_ARTIKEL set MENGE = $1 where ID = $2"),
          addToTotal(pg, "update VERKAUF set GESAMTPREIS = GESAMTPREIS + $1 where ID = $2"),
          accountByCode(pg, "select ID, MAX_KREDIT from MITARBEITER where CODE = $1 order by ID"),
          balance(pg, "select coalesce(m.KONTOSTAND, 0)"
                      " - coalesce((select sum(BETRAG) from BUCHUNG where SOLL_KONTO = $1), 0)"
                      " + coalesce((select sum(BETRAG) from BUCHUNG where HABEN_KONTO = $1), 0)"
                      " + coalesce((select sum(GESAMTPREIS) from VERKAUF where MITARBEITER = $1), 0)"
                      " from MITARBEITER m where m.ID = $1"),
          moveSale(pg, "update VERKAUF set MITARBEITER = $1, PARTYMODE = 0, GESAMTPREIS = $2 where ID = $3"),
          completeSale(pg, "update VERKAUF set FERTIG = 1 where ID = $1") {}

    // Example at price 0.75: the first scan of an article adds a line with quantity 1 and 0.75 to
    // the total. Scanning the same article again raises that line to 2, and previous = 1 adds
    // another 0.75. Only the sale price, column 0, is used.
    void article(int id) {
        const int64_t found = articleByCode.run({articleCode(id)}).integer(0);
        if (found < 1) throw std::runtime_error("raw: no article");
        if (!readOpenSale()) startSale();
        // previous must be read before the quantity is incremented below, or the total would gain
        // nothing.
        const int previous = lineArticle == found ? lineQuantity : 0;
        if (lineArticle == found) {
            setQuantity.run({std::to_string(++lineQuantity), std::to_string(line)});
        } else {
            // A new line takes the highest existing line ID plus one.
            line = nextLine.run({}).integer(0) + 1;
            addLine.run({std::to_string(line), std::to_string(sale), std::to_string(found)});
            lineArticle = found;
            lineQuantity = 1;
        }
        addToTotal.run({number((lineQuantity - previous) * priceOf(lineArticle)), std::to_string(sale)});
    }

    // Sets the last line's quantity and moves the total by the difference, e.g. from 2 to 5 at
    // 0.75 it adds 2.25.
    void quantity(int n) {
        if (!readOpenSale()) throw std::runtime_error("raw: no open sale");
        setQuantity.run({std::to_string(n), std::to_string(line)});
        addToTotal.run({number((n - lineQuantity) * priceOf(lineArticle)), std::to_string(sale)});
        lineQuantity = n;
    }

    // The member's code must not be an article code. The account with the lowest ID and that code
    // is used.
    void moveToMember(int id) {
        if (!articleByCode.run({memberCode(id)}).empty())
            throw std::runtime_error("raw: the code is an article's");
        if (accountByCode.run({memberCode(id)}).empty()) throw std::runtime_error("raw: no account");
        const int64_t account = accountByCode.integer(0);
        // A null limit becomes -1, which the check below treats as no limit.
        const double limit = accountByCode.isNull(1) ? -1 : accountByCode.real(1);
        // The balance is the stored balance minus debits plus credits plus the totals of the
        // member's sales.
        const double owed = balance.run({std::to_string(account)}).real(0);
        if (!readOpenSale()) throw std::runtime_error("raw: no open sale");
        const double amount = saleTotal;
        // Comparing in whole cents avoids float noise: owed 10.00 plus 5.255 rounds to 1526, which
        // exceeds 1500 for a limit of 15 and throws.
        if (limit >= 0 && std::llround((owed + amount) * 100) > std::llround(limit * 100))
            throw std::runtime_error("raw: credit limit");
        // Moving a sale also turns party mode off and writes the total read from the open sale.
        moveSale.run({std::to_string(account), number(amount), std::to_string(sale)});
    }

    void complete() {
        // Only an open sale with a positive total is completed.
        if (!readOpenSale() || saleTotal <= 0) throw std::runtime_error("raw: nothing to complete");
        completeSale.run({std::to_string(sale)});
    }
    static void catchUp() {}

private:
    // The current sale's row; whether it is open: not completed, started at most an hour ago.
    bool readOpenSale() {
        // sale starts at 0, and no sale has ID 0, so the first article starts a new sale.
        if (currentSale.run({std::to_string(sale)}).empty()) return false;
        const std::string started = currentSale.text(1);
        double days = 0;
        // The parse result is ignored; if parsing fails, days stays 0, which is older than an
        // hour, and the sale counts as not open.
        vesk::db::parseIsoText(started.data(), started.size(), days);
        saleTotal = currentSale.real(2);
        return currentSale.integer(0) == 0 && days >= vesk::Clock::nowDays() - oneHour;
    }

    // The new sale takes the highest sale ID plus one, is dated now, and is charged to the till's
    // account with total 0.
    void startSale() {
        sale = nextSale.run({}).integer(0) + 1;
        addSale.run(
            {std::to_string(sale), vesk::db::isoText(vesk::Clock::nowDays()), std::to_string(kasseId)});
        // Clearing the last line keeps the first scan of a new sale from raising a line of the old
        // sale.
        lineArticle = 0;
        lineQuantity = 0;
    }

    double priceOf(int64_t article) { return articlePrice.run({std::to_string(article)}).real(0); }

    Prepared articleByCode, articlePrice, currentSale, nextSale, addSale, nextLine, addLine, setQuantity,
        addToTotal, accountByCode, balance, moveSale, completeSale;
    int64_t sale = 0;
    int64_t line = 0;
    int64_t lineArticle = 0;
    int lineQuantity = 0;
    double saleTotal = 0;
};

// The newest sale as "account total completed lines pieces", and the number of sales.
std::string newestSale(Pg& pg) {
    // Summarises the newest sale with its lines. The inner join gives no row, and so an empty
    // text, when that sale has no lines.
    return pg.value("select format('account %s, total %s, completed %s, %s lines, %s pieces; %s sales', "
                    "v.MITARBEITER, to_char(v.GESAMTPREIS, 'FM999999990.00'), v.FERTIG, count(va.ID), "
                    "sum(va.MENGE), (select count(*) from VERKAUF)) from VERKAUF v "
                    "join VERKAUF_ARTIKEL va on va.VERKAUF = v.ID "
                    "where v.ID = (select max(ID) from VERKAUF) group by v.ID");
}

// The throw-away cluster of the tests, in a folder of this run.
class Cluster {
public:
    // Reads the start script's env file as KEY=VALUE lines, split at the first '='; lines without
    // '=' are skipped.
    explicit Cluster(const std::string& state) : state(state) {
        if (script("start") != 0) throw std::runtime_error("the PostgreSQL cluster did not start");
        std::ifstream env(state + "/env");
        std::string line;
        while (std::getline(env, line))
            if (size_t at = line.find('='); at != std::string::npos)
                settings[line.substr(0, at)] = line.substr(at + 1);
    }
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;
    // The cluster stops when the object is destroyed; if start failed, the constructor threw and
    // stop is not run.
    ~Cluster() { script("stop"); }

    std::string conninfo(const std::string& database) const {
        // settings.at throws std::out_of_range if the env file lacked a key.
        return "host=" + settings.at("VESK_PG_HOST") + " port=" + settings.at("VESK_PG_PORT") +
               " user=" + settings.at("VESK_PG_USER") + " dbname=" + database;
    }
    std::string alias(const std::string& database) const {
        return "[RIVOD]\nTYPE=POSTGRESQL\nHOST=" + settings.at("VESK_PG_HOST") +
               "\nPORT=" + settings.at("VESK_PG_PORT") + "\nDATABASE NAME=" + database +
               "\nUSER NAME=" + settings.at("VESK_PG_USER") + "\n";
    }

private:
    int script(const char* action) const {
        // The script's output is discarded, and its exit status from std::system is returned.
        return std::system(
            (std::string(VESK_PG_CLUSTER) + " " + action + " " + state + " >/dev/null").c_str());
    }

    std::string state;
    std::map<std::string, std::string> settings;
};

} // namespace

int main(int argc, char** argv) {
    OffscreenApplication application(argc, argv);

    // An empty folder name ends the run with status 1 before anything is created.
    const std::string folder = newTemporaryFolder("vesk-sale-pg-XXXXXX");
    if (folder.empty()) return 1;
    for (const char* sub : {"/program", "/temp"})
        std::filesystem::create_directory(folder + sub);
    int status = 0;
    try {
        // The cluster lives inside the try block, so it is stopped before an error is printed and
        // before the folder is removed.
        Cluster cluster(folder + "/cluster");
        Pg(cluster.conninfo("postgres"))
            .run("CREATE DATABASE ours TEMPLATE template0 ENCODING 'UTF8' LOCALE 'C'");
        std::ofstream(folder + "/aliases.cfg") << cluster.alias("ours");
        setenv("VESK_DB_CONFIG", (folder + "/aliases.cfg").c_str(), 1);
        createTillTables("RIVOD", folder + "/setup");
        setenv("TEMP", (folder + "/temp").c_str(), 1);
        const int sales = salesAsked(argc, argv);
        std::printf("Filling %d sales, %d lines, %d articles, %d members...\n", sales, sales * linesPerSale,
                    articleCount, memberCount);
        {
            // The filling connection closes at the end of this block, before the copy is made.
            Pg filling(cluster.conninfo("ours"));
            fillDatabase(filling, sales);
        }
        // The copy needs a source that nobody is connected to.
        vesk::db::Session::defaultSession().close();
        // theirs is a copy of ours as filled, so both sides start from the same data.
        Pg(cluster.conninfo("postgres")).run("CREATE DATABASE theirs TEMPLATE ours");

        Figures figures;
        {
            // The lambda reads ours when the flag is true and theirs otherwise.
            Pg ours(cluster.conninfo("ours")), theirs(cluster.conninfo("theirs"));
            Window window((folder + "/program/kasse").c_str());
            RawTill rawTill(theirs);
            figures =
                compareSales(window, rawTill, [&](bool side) { return newestSale(side ? ours : theirs); });
        }
        application.checkNoMessageShown();

        printFigures(figures, "libpq");
        // The whole sale, the completion dialog's own part included.
        Timing sale{figures.dialog, 0};
        for (const Timing& step : figures.steps) {
            sale.ours += step.ours;
            sale.theirs += step.theirs;
        }
        // Timings are in seconds, so multiplying by 1e6 prints microseconds.
        std::printf("whole sale     vesk %10.1f us   libpq %10.1f us\n", sale.ours * 1e6, sale.theirs * 1e6);
        ratio("db_sale_entry_pg", sale);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "db_sale_entry_pg_bench: %s\n", error.what());
        status = 1;
    }
    // The default session is closed on the error path too, before the folder is removed.
    vesk::db::Session::defaultSession().close();
    std::error_code ignored;
    // A failed removal is ignored and does not change the exit status.
    std::filesystem::remove_all(folder, ignored);
    return status;
}
