// The database tool's copy (empty and fill every table in one transaction)
// of a till database with many sales, between two embedded databases, against
// the sqlite3 tool's ".backup" and ".dump" piped into a new database; and from
// the embedded database into PostgreSQL (a throw-away cluster), against psql's
// COPY FROM of a CSV dump of the same tables.
//   db_copy_bench [sales]   (1000000 by default; three lines per sale)

#include "bench/compare.h"
#include "platform/db/aliases.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "dbtools/schema/schema.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

using namespace vesk;

namespace {

std::string folder;

std::string path(const std::string& name) {
    return folder + "/" + name;
}

void createSchema(const char* name, int driverKind) {
    vcl::DatabaseSchema schema;
    schema.readSchemaFile(VESK_SHIPPED_SCHEMA);
    schema.createDatabase(vcl::DBconnector{name, "", ""}, driverKind);
}

void alias(const char* name) {
    std::filesystem::create_directories(path(name));
    db::ParamList params;
    params.setValue("PATH", path(name).c_str());
    db::aliases::add(name, "STANDARD", params, false);
    createSchema(name, vcl::STANDARD_DRIVER);
}

void run(db::Database& database, const std::string& sql) {
    db::Query q(database.session());
    q.setDatabaseName(database.databaseName());
    q.setSQL(sql.c_str());
    q.execSQL();
}

void fill(long sales) {
    db::Database database;
    vcl::DBconnector{"SRC", "", ""}.connect(database, false);
    database.startTransaction();
    const std::string n = std::to_string(sales);
    run(database, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) INSERT INTO "
                  "ARTIKEL (ID, BEZEICHNUNG, VERKAUFSPREIS) SELECT i, 'Artikel ' || i, i * 0.25 FROM n");
    run(database, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) INSERT INTO "
                  "MITARBEITER (ID, CODE, NAME) SELECT i, 'M' || i, 'Mitglied ' || i FROM n");
    run(database, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n +
                      ") INSERT INTO VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) SELECT i, "
                      "strftime('%Y-%m-%d %H:%M:%f', 45000 + i / 500.0 + 2415018.5), (i % 97) * 0.1 + 0.5, "
                      "i % 50 + 1, 0, 1 FROM n");
    run(database, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(3 * sales) +
                      ") INSERT INTO VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) SELECT i, (i + 2) / 3, "
                      "i % 40 + 1, i % 5 + 1 FROM n");
    database.commit();
}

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

// Our copy of every table from one alias into another.
void copy(const char* from, const char* to) {
    vcl::DatabaseSchema source;
    vcl::DatabaseSchema destination;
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
            if (size_t at = line.find('='); at != std::string::npos) env[line.substr(0, at)] = line.substr(at + 1);
    }
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;
    ~Cluster() {
        if (started) std::system(("'" VESK_PG_CLUSTER "' stop '" + path("pg") + "'").c_str());
    }

    bool started = false;
    std::map<std::string, std::string> env;

    std::string psql(const std::string& database) const {
        return "psql -q -X -v ON_ERROR_STOP=1 -h " + env.at("VESK_PG_HOST") + " -p " + env.at("VESK_PG_PORT") +
               " -U " + env.at("VESK_PG_USER") + " -d " + database;
    }
};

std::vector<std::pair<std::string, std::string>> tablesAndColumns() {
    vcl::DatabaseSchema schema;
    schema.readSchemaFile(VESK_SHIPPED_SCHEMA);
    std::vector<std::pair<std::string, std::string>> list;
    for (unsigned t = 0; t < schema.tables.size(); ++t) {
        const vcl::TableSchema& table = schema.tables.elementAt(t);
        std::string columns;
        for (unsigned f = 0; f < table.fields.size(); ++f)
            columns += (f ? ", " : "") + std::string(table.fields[f].szName);
        list.emplace_back(table.getPhysicalName().c_str(), columns);
    }
    return list;
}

// SQLite into PostgreSQL: our copy against psql's COPY FROM of a CSV dump.
void comparePostgres(const std::string& source) {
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
    bench::Timing t;
    t.ours = bench::seconds([] { copy("SRC", "PGDST"); });
    const std::string psql = cluster.psql("copybench");
    const auto tables = tablesAndColumns();
    std::string script;
    const double dumped = bench::seconds([&] {
        for (const auto& [table, columns] : tables) {
            const std::string csv = path(table + ".csv");
            shell("sqlite3 -csv '" + source + "' 'SELECT " + columns + " FROM " + table + "' > '" + csv + "'");
            script += "\\copy " + table + " (" + columns + ") FROM '" + csv + "' WITH (FORMAT csv)\n";
        }
    });
    std::string empty = "TRUNCATE";
    for (size_t i = 0; i < tables.size(); ++i)
        empty += (i ? ", " : " ") + tables[i].first;
    shell(psql + " -c '" + empty + "'");
    std::ofstream(path("copy.sql")) << script;
    t.theirs = bench::seconds([&] { shell(psql + " -1 -f '" + path("copy.sql") + "'"); });
    std::printf("copy into PostgreSQL %.2f s (peak memory %ld kB); CSV dump %.2f s, psql COPY FROM %.2f s\n",
                t.ours, peakKilobytes(), dumped, t.theirs);
    bench::ratio("db_copy_pg", t);
}

} // namespace

int main(int argc, char** argv) {
    const long sales = argc > 1 ? std::atol(argv[1]) : 1000000;
    folder = (std::filesystem::temp_directory_path() / ("vesk-copy-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(path("tmp"));
    setenv("TEMP", path("tmp").c_str(), 1);
    unsetenv("VESK_DB_CONFIG");
    alias("SRC");
    alias("DST");
    fill(sales);
    const std::string source = path("SRC") + "/database.sqlite";
    const long rows = sales * 4 + 91;
    std::printf("%ld sales, %ld lines (%ld rows)\n", sales, 3 * sales, rows);
    const long before = peakKilobytes();
    auto ours = [] { copy("SRC", "DST"); };
    auto backup = [&] { shell("sqlite3 '" + source + "' \".backup '" + path("backup.sqlite") + "'\""); };
    auto dump = [&] {
        std::filesystem::remove(path("dump.sqlite"));
        shell("sqlite3 '" + source + "' .dump | sqlite3 '" + path("dump.sqlite") + "'");
    };
    const bench::Timing t1 = bench::compare(1, 1, ours, backup);
    std::printf("copy %.2f s (peak memory %ld kB, before %ld kB), sqlite3 .backup %.2f s\n", t1.ours,
                peakKilobytes(), before, t1.theirs);
    bench::ratio("db_copy_backup", t1);
    bench::Timing t2;
    t2.ours = t1.ours;
    t2.theirs = bench::seconds(dump);
    std::printf("sqlite3 .dump | sqlite3 %.2f s\n", t2.theirs);
    bench::ratio("db_copy_dump", t2);
    comparePostgres(source);
    std::filesystem::remove_all(folder);
}
