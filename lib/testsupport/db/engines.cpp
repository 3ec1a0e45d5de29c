/*
 * Gathers the PostgreSQL cluster's four connection settings from the environment or a file, runs
 * statements through libpq on the maintenance database, and creates and drops a database named per
 * fixture, whose alias section points the library at it.
 */
#include "testsupport/db/engines.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace pgtest {

std::map<std::string, std::string> settings() {
    std::map<std::string, std::string> s;
    for (const char* key : {"VESK_PG_HOST", "VESK_PG_PORT", "VESK_PG_USER", "VESK_PG_DB"})
        if (const char* v = std::getenv(key)) s[key] = v;
    // The file is read only when some variable is missing; its lines then override the values
    // already found.
    if (s.size() < 4)
        if (const char* file = std::getenv("VESK_PG_ENV")) {
            std::ifstream in(file);
            std::string line;
            while (std::getline(in, line)) {
                // A leading "export " is dropped and lines split at their first '=': "export
                // A=b=c" gives key A and value "b=c"; lines without '=' are skipped.
                if (line.rfind("export ", 0) == 0) line = line.substr(7);
                size_t at = line.find('=');
                if (at != std::string::npos) s[line.substr(0, at)] = line.substr(at + 1);
            }
        }
    return s;
}

void admin(const std::map<std::string, std::string>& s, const std::string& sql) {
    std::string conninfo = "host=" + s.at("VESK_PG_HOST") + " port=" + s.at("VESK_PG_PORT") +
                           " user=" + s.at("VESK_PG_USER") + " dbname=" + s.at("VESK_PG_DB");
    PGconn* conn = PQconnectdb(conninfo.c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PGresult* res = PQexec(conn, sql.c_str());
    EXPECT_EQ(PQresultStatus(res), PGRES_COMMAND_OK) << PQresultErrorMessage(res);
    PQclear(res);
    PQfinish(conn);
}

void TestDatabase::create() {
    cluster = settings();
    ASSERT_EQ(cluster.size(), 4u) << "no PostgreSQL cluster: set VESK_PG_* or VESK_PG_ENV";
    // The process id plus the fixture's address modulo 100000 keep names apart between programs
    // run side by side and between fixtures in one program.
    name = "vesk_t" + std::to_string(getpid()) + "_" +
           std::to_string(reinterpret_cast<uintptr_t>(this) % 100000);
    admin(cluster, "CREATE DATABASE " + name +
                       " TEMPLATE template0 ENCODING 'UTF8' LOCALE_PROVIDER icu ICU_LOCALE 'en-US'"
                       " LC_COLLATE 'C' LC_CTYPE 'C'");
}

void TestDatabase::drop() {
    // Skipped when create found no cluster and so never named a database.
    if (!name.empty() && cluster.size() == 4)
        admin(cluster, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

std::string TestDatabase::aliasSection(const std::string& alias) const {
    return "[" + alias + "]\nTYPE=POSTGRESQL\nHOST=" + cluster.at("VESK_PG_HOST") +
           "\nPORT=" + cluster.at("VESK_PG_PORT") + "\nDATABASE NAME=" + name +
           "\nUSER NAME=" + cluster.at("VESK_PG_USER") + "\n";
}

} // namespace pgtest
