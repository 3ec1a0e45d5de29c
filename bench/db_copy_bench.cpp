// The database tool's copy (empty and fill every table in one transaction)
// of a till database with many sales, between two embedded databases, against
// the sqlite3 tool's ".backup" and ".dump" piped into a new database.
//   db_copy_bench [sales]   (1000000 by default; three lines per sale)

#include "bench/compare.h"
#include "platform/db/aliases.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "vcl/schema.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace vesk;

namespace {

std::string folder;

std::string path(const std::string& name) {
    return folder + "/" + name;
}

void alias(const char* name) {
    std::filesystem::create_directories(path(name));
    db::ParamList params;
    params.setValue("PATH", path(name).c_str());
    db::aliases::add(name, "STANDARD", params, false);
    vcl::DatabaseSchema schema;
    schema.readSchemaFile(VESK_SHIPPED_SCHEMA);
    schema.createDatabase(vcl::DBconnector{name, "", ""}, vcl::STANDARD_DRIVER);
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
    auto ours = [&] {
        vcl::DatabaseSchema from;
        vcl::DatabaseSchema to;
        auto a = std::make_unique<db::Database>();
        auto b = std::make_unique<db::Database>();
        vcl::DBconnector{"SRC", "", ""}.connect(*a, true);
        vcl::DBconnector{"DST", "", ""}.connect(*b, true);
        from.readSchemaFromDatabase(*a);
        to.readSchemaFromDatabase(*b);
        from.adoptDatabase(std::move(a));
        to.adoptDatabase(std::move(b));
        to.copyTables(from, nullptr);
    };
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
    std::filesystem::remove_all(folder);
}
