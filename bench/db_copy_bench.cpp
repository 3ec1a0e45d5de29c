// The database tool's copy (empty and fill every table in one transaction)
// of a till database with many sales into a backup that holds an older copy,
// between two embedded databases, against the sqlite3 tool's ".backup", its
// ".dump" piped into a new database, ATTACH with INSERT INTO t SELECT * FROM
// src.t (SQLite's transfer optimisation: no column list, no foreign keys),
// and a copy row by row on the C API (two connections, one transaction); and
// from the embedded database into PostgreSQL (a throw-away cluster), against
// psql's COPY FROM of a CSV dump of the same tables. The data is the sale
// benchmarks' (bench/salesdb.h: its articles, members and bookings, three
// lines a sale); every SQLite side gets the cache of ours. Our copy by pages
// (hooks that change no row, one schema both sides) is set against ".backup"
// (db_copy_pages_backup). Each round runs
// ours and then every peer, so that both meet the same machine load; the
// ratio lines give the median of the rounds, with their least and greatest.
//   db_copy_bench [sales [rounds]]   (1000000 sales of three lines, 3 rounds by default)

#include "bench/compare.h"
#include "bench/rawsqlite.h"
#include "bench/salesdb.h"
#include "core/files.h"
#include "dbtools/schema/schema.h"
#include "platform/db/aliases.h"
#include "platform/db/query.h"
#include "platform/db/session.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vesk;

namespace {

std::string folder;

std::string path(const std::string& name) {
    return folder + "/" + name;
}

void createSchema(const char* name, int driverKind) {
    vcl::DatabaseSchema schema;
    schema.readSchemaFile(vesk::fromSystemName(VESK_SHIPPED_SCHEMA));
    schema.createDatabase(vcl::DBconnector{name, "", ""}, driverKind);
}

void alias(const char* name) {
    std::filesystem::create_directories(path(name));
    db::ParamList params;
    params.setValue("PATH", path(name).c_str());
    db::aliases::add(name, "STANDARD", params, false);
    createSchema(name, vcl::STANDARD_DRIVER);
}

void fill(long sales) {
    sqlite3* db = bench::openRaw(path("SRC") + "/database.sqlite");
    bench::sale::fillDatabase(db, static_cast<int>(sales));
    sqlite3_close(db);
}

// The cache our copy gives its destination (the SQLite driver's bulk write).
constexpr const char* bulkCache = "PRAGMA cache_size=-32768";
// The sqlite3 tool with that cache.
const std::string sqliteTool = std::string("sqlite3 -cmd '") + bulkCache + "'";

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// Hooks that change no row, as the tool's are between two databases of one version.
class Unchanged : public vcl::DatabaseSchema {
public:
    bool copiesRowsUnchanged(const vcl::DatabaseSchema&) const override { return true; }
};

// Our copy of every table from one alias into another: row by row through
// the hooks, or by pages where no hook changes a row.
template <typename Schema = vcl::DatabaseSchema> void copy(const char* from, const char* to) {
    vcl::DatabaseSchema source;
    Schema destination;
    auto a = std::make_unique<db::Database>();
    auto b = std::make_unique<db::Database>();
    vcl::DBconnector{from, "", ""}.connect(*a, true);
    vcl::DBconnector{to, "", ""}.connect(*b, true);
    source.readSchemaFromDatabase(*a);
    destination.readSchemaFromDatabase(*b);
    source.adoptDatabase(std::move(a));
    destination.adoptDatabase(std::move(b));
    destination.copyTables(source, nullptr);
}

// The throw-away cluster of the tests, stopped again when the comparison ends.
class Cluster {
public:
    Cluster() {
        started = std::system(("'" VESK_PG_CLUSTER "' start '" + path("pg") + "' >/dev/null").c_str()) == 0;
        if (!started) return;
        std::ifstream in(path("pg") + "/env");
        std::string line;
        while (std::getline(in, line))
            if (size_t at = line.find('='); at != std::string::npos)
                env[line.substr(0, at)] = line.substr(at + 1);
    }
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;
    ~Cluster() {
        if (started) std::system(("'" VESK_PG_CLUSTER "' stop '" + path("pg") + "'").c_str());
    }

    bool started = false;
    std::map<std::string, std::string> env;

    std::string psql(const std::string& database) const {
        return "psql -q -X -v ON_ERROR_STOP=1 -h " + env.at("VESK_PG_HOST") + " -p " +
               env.at("VESK_PG_PORT") + " -U " + env.at("VESK_PG_USER") + " -d " + database;
    }
};

// Physical table names and their column lists, masters before their dependents.
std::vector<std::pair<std::string, std::string>> tablesAndColumns() {
    vcl::DatabaseSchema schema;
    schema.readSchemaFile(vesk::fromSystemName(VESK_SHIPPED_SCHEMA));
    std::vector<std::pair<std::string, std::string>> list;
    schema.walkTables(vcl::rintDEPENDENT, [&](vcl::TableSchema& table) {
        std::string columns;
        for (unsigned f = 0; f < table.fields.size(); ++f)
            columns += (f ? ", " : "") + std::string(table.fields[f].szName);
        list.emplace_back(table.getPhysicalName().c_str(), columns);
    });
    return list;
}

// The rounds' ratios of one peer.
struct Ratios {
    std::vector<double> ours;
    std::vector<double> theirs;

    void add(double o, double t) {
        ours.push_back(o);
        theirs.push_back(t);
    }
    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    double oursMedian() const { return median(ours); }
    double theirsMedian() const { return median(theirs); }
    void print(const char* what) const {
        std::vector<double> r;
        for (size_t i = 0; i < ours.size(); ++i)
            r.push_back(ours[i] / theirs[i]);
        std::sort(r.begin(), r.end());
        std::vector<double> t = theirs;
        std::sort(t.begin(), t.end());
        std::printf("%s: peer %.2f s (median of %zu); ratio min %.2f max %.2f\n", what, t[t.size() / 2],
                    t.size(), r.front(), r.back());
        std::printf("ratio %s %.2f\n", what, r[r.size() / 2]);
    }
};

// Empties the destination's tables, dependents first, inside the open transaction.
void emptyRaw(sqlite3* db, const std::vector<std::pair<std::string, std::string>>& tables,
              const char* schema) {
    for (auto it = tables.rbegin(); it != tables.rend(); ++it)
        bench::run(db, ("DELETE FROM " + std::string(schema) + it->first).c_str());
}

// ATTACH and one INSERT ... SELECT per table, in one transaction.
void attachCopy(const std::string& source, const std::string& destination,
                const std::vector<std::pair<std::string, std::string>>& tables) {
    sqlite3* db = bench::openRaw(destination);
    bench::run(db, "PRAGMA foreign_keys=OFF");
    bench::run(db, bulkCache);
    bench::Raw attach(db, "ATTACH ? AS src");
    attach.bind(1, source).step();
    bench::run(db, "PRAGMA src.cache_size=-32768");
    bench::run(db, "BEGIN");
    emptyRaw(db, tables, "main.");
    for (const auto& table : tables)
        bench::run(db, ("INSERT INTO main." + table.first + " SELECT * FROM src." + table.first).c_str());
    bench::run(db, "COMMIT");
    sqlite3_close(db);
}

// Two connections; every row read and inserted through statements prepared once, in one transaction.
void rowCopy(const std::string& source, const std::string& destination,
             const std::vector<std::pair<std::string, std::string>>& tables) {
    sqlite3* from = bench::openRaw(source);
    sqlite3* to = bench::openRaw(destination);
    bench::run(from, bulkCache);
    bench::run(to, bulkCache);
    bench::run(to, "BEGIN");
    emptyRaw(to, tables, "");
    for (const auto& [table, columns] : tables) {
        sqlite3_stmt* read = nullptr;
        sqlite3_stmt* write = nullptr;
        bench::check(from, sqlite3_prepare_v2(from, ("SELECT " + columns + " FROM " + table).c_str(), -1,
                                              &read, nullptr));
        const int count = sqlite3_column_count(read);
        std::string marks = "?";
        for (int i = 1; i < count; ++i)
            marks += ", ?";
        bench::check(to,
                     sqlite3_prepare_v2(
                         to, ("INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")").c_str(),
                         -1, &write, nullptr));
        while (sqlite3_step(read) == SQLITE_ROW) {
            for (int i = 0; i < count; ++i)
                sqlite3_bind_value(write, i + 1, sqlite3_column_value(read, i));
            bench::check(to, sqlite3_step(write));
            sqlite3_reset(write);
        }
        sqlite3_finalize(read);
        sqlite3_finalize(write);
    }
    bench::run(to, "COMMIT");
    sqlite3_close(from);
    sqlite3_close(to);
}

// SQLite into PostgreSQL: our copy against psql's COPY FROM of a CSV dump.
void comparePostgres(const std::string& source, int rounds) {
    Cluster cluster;
    if (!cluster.started) {
        std::printf("no PostgreSQL cluster (scripts/pg-cluster.sh); db_copy_pg left out\n");
        return;
    }
    shell(cluster.psql(cluster.env.at("VESK_PG_DB")) + " -c 'CREATE DATABASE copybench'");
    db::ParamList params;
    params.setValue("HOST", cluster.env.at("VESK_PG_HOST").c_str());
    params.setValue("PORT", cluster.env.at("VESK_PG_PORT").c_str());
    params.setValue("DATABASE NAME", "copybench");
    params.setValue("USER NAME", cluster.env.at("VESK_PG_USER").c_str());
    db::aliases::add("PGDST", "POSTGRESQL", params, false);
    createSchema("PGDST", vcl::OTHER_SQL_DRIVER);
    const std::string psql = cluster.psql("copybench");
    const auto tables = tablesAndColumns();
    std::string script;
    const double dumped = bench::seconds([&] {
        for (const auto& [table, columns] : tables) {
            const std::string csv = path(table + ".csv");
            shell(sqliteTool + " -csv '" + source + "' 'SELECT " + columns + " FROM " + table + "' > '" +
                  csv + "'");
            script += "\\copy " + table + " (" + columns + ") FROM '" + csv + "' WITH (FORMAT csv)\n";
        }
    });
    std::string empty = "TRUNCATE";
    for (size_t i = 0; i < tables.size(); ++i)
        empty += (i ? ", " : " ") + tables[i].first;
    std::ofstream(path("copy.sql")) << empty << ";\n" << script;
    std::printf("CSV dump for psql %.2f s\n", dumped);
    Ratios pg;
    for (int r = 0; r < rounds; ++r) {
        const double ours = bench::seconds([] { copy("SRC", "PGDST"); });
        const double theirs = bench::seconds([&] { shell(psql + " -1 -f '" + path("copy.sql") + "'"); });
        std::printf("round %d: copy into PostgreSQL %.2f s, psql TRUNCATE and COPY FROM %.2f s\n", r + 1,
                    ours, theirs);
        pg.add(ours, theirs);
    }
    std::printf("peak memory %ld kB\n", peakKilobytes());
    pg.print("db_copy_pg");
}

} // namespace

int main(int argc, char** argv) {
    const long sales = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    folder =
        (std::filesystem::temp_directory_path() / ("vesk-copy-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(path("tmp"));
    setenv("TEMP", path("tmp").c_str(), 1);
    unsetenv("VESK_DB_CONFIG");
    alias("SRC");
    alias("DST");
    fill(sales);
    const std::string source = path("SRC") + "/database.sqlite";
    const std::string destination = path("DST") + "/database.sqlite";
    std::printf("%ld sales, %ld lines, %d articles, %d rounds\n", sales, 3 * sales, bench::sale::articleCount,
                rounds);
    const auto tables = tablesAndColumns();
    // Every destination holds a copy already, as a backup does.
    for (const char* peer : {"attach.sqlite", "rowcopy.sqlite"})
        shell(sqliteTool + " '" + source + "' \".backup '" + path(peer) + "'\"");
    shell(sqliteTool + " '" + source + "' \".backup '" + destination + "'\"");
    const long before = peakKilobytes();
    long copying = 0;
    Ratios backup, dump, attach, rowcopy, pages;
    long pagesPeak = 0;
    for (int r = 0; r < rounds; ++r) {
        const double ours = bench::seconds([] { copy("SRC", "DST"); });
        if (r == 0) copying = peakKilobytes();
        const double byPages = bench::seconds([] { copy<Unchanged>("SRC", "DST"); });
        if (r == 0) pagesPeak = peakKilobytes();
        const double b = bench::seconds(
            [&] { shell(sqliteTool + " '" + source + "' \".backup '" + path("backup.sqlite") + "'\""); });
        const double d = bench::seconds([&] {
            std::filesystem::remove(path("dump.sqlite"));
            shell(sqliteTool + " '" + source + "' .dump | " + sqliteTool + " '" + path("dump.sqlite") + "'");
        });
        const double a = bench::seconds([&] { attachCopy(source, path("attach.sqlite"), tables); });
        const double c = bench::seconds([&] { rowCopy(source, path("rowcopy.sqlite"), tables); });
        std::printf(
            "round %d: copy %.2f s, by pages %.2f s; .backup %.2f s, .dump | sqlite3 %.2f s, ATTACH %.2f s, "
            "row copy %.2f s\n",
            r + 1, ours, byPages, b, d, a, c);
        pages.add(byPages, b);
        backup.add(ours, b);
        dump.add(ours, d);
        attach.add(ours, a);
        rowcopy.add(ours, c);
    }
    std::printf(
        "peak memory %ld kB after our first copy (before it %ld kB), %ld kB after the first by pages\n",
        copying, before, pagesPeak);
    std::printf("per sale (medians): copy %.2f us, ATTACH %.2f us, .backup %.2f us\n",
                attach.oursMedian() / sales * 1e6, attach.theirsMedian() / sales * 1e6,
                backup.theirsMedian() / sales * 1e6);
    dump.print("db_copy_dump");
    attach.print("db_copy_attach");
    rowcopy.print("db_copy_rowcopy");
    backup.print("db_copy_backup");
    pages.print("db_copy_pages_backup");
    comparePostgres(source, rounds);
    std::filesystem::remove_all(folder);
}
