// The report viewer on a report of SQLite rows, in its real window (offscreen):
// the time until the first rows are shown after "Start", and the exports
// through the workers behind the progress dialog, each with the statement run
// again first, as for every report with parameters:
//   viewer_csv     "CSV Export" against "sqlite3 -csv -header" on the same
//                  query, followed by sync of its file as ours is synced;
//   viewer_xml     "XML Export" against libxml2's xmlTextWriter on the same
//                  query, declared "ISO-8859-1" like ours, run in a process of
//                  its own, its file synced too;
//   viewer_memory  the viewer's peak memory after showing and exporting
//                  against the larger peak of the two peers' processes.
// Each size (10k, 100k, 1M rows) runs in a process of its own, so that each
// peak is that size's; the ratio lines are those of 1M rows.

#include "apps/awrViewer/Awrviewerfrm.h"
#include "apps/common/Statusfrm.h"
#include "platform/db/driver.h"
#include "platform/os/desktop.h"
#include "platform/ui/application.h"
#include "platform/ui/messagebox.h"

#include "compare.h"
#include "rawsqlite.h"

#include <QAbstractItemModel>

#include <libxml/xmlwriter.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace vesk::bench;

constexpr int rounds = 3;
int rowCount = 1000000;

std::string peerSql() {
    return "select ID, DATUM, NAME, MENGE, BETRAG from UMSATZ where ID <= " + std::to_string(rowCount) +
           " order by ID";
}

// Names with German letters and one letter beyond Latin-1, which the XML
// writers must give as a character reference.
void fillDatabase(const std::string& file) {
    sqlite3* db = openRaw(file);
    run(db, "CREATE TABLE UMSATZ (ID INTEGER NOT NULL PRIMARY KEY, DATUM TIMESTAMP NOT NULL, "
            "NAME VARCHAR(40), MENGE INTEGER, BETRAG FLOAT)");
    run(db,
        ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(rowCount) +
         ") INSERT INTO UMSATZ SELECT i, strftime('%Y-%m-%d %H:%M:%S.000', '2024-01-01', '+' || (i * 37) || "
         "' seconds'), CASE i % 4 WHEN 0 THEN 'Pils' WHEN 1 THEN 'Weißbier' WHEN 2 THEN 'Apfelschorle' "
         "ELSE 'Żubrówka' END, 1 + i % 12, (i % 1000) * 0.25 FROM n")
            .c_str());
    sqlite3_close(db);
}

// Peak resident memory of this process so far, in MiB.
double selfPeak() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

// Runs words with stdout into out (when not empty) and waits; the peak memory
// of the child in MiB.
double runChild(std::vector<std::string> words, const std::string& out = std::string()) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!out.empty())
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + words[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(words[0] + " failed");
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

// The peak memory of words run with stdout into out. A child started by this
// big process inherits its peak, so a small process of this program starts it
// and writes the figure into a file.
double peakOf(const std::string& self, const std::string& folder, std::vector<std::string> words,
              const std::string& out) {
    words.insert(words.begin(), {self, "--peak", out});
    runChild(words, folder + "/peak.txt");
    double peak = 0;
    std::ifstream(folder + "/peak.txt") >> peak;
    return peak;
}

void check(int rc, const char* what) {
    if (rc < 0) throw std::runtime_error(std::string("libxml2: ") + what);
}

// The peer of the XML export: the same query stepped with the SQLite C API and
// written with xmlTextWriter, floating point with 2 decimals as ours.
int libxml2Export(const std::string& file, const std::string& out) {
    sqlite3* db = openRaw(file);
    sqlite3_stmt* rows = nullptr;
    vesk::bench::check(db, sqlite3_prepare_v2(db, peerSql().c_str(), -1, &rows, nullptr));
    xmlTextWriterPtr writer = xmlNewTextWriterFilename(out.c_str(), 0);
    if (!writer) throw std::runtime_error("cannot write " + out);
    check(xmlTextWriterStartDocument(writer, "1.0", "ISO-8859-1", nullptr), "declaration");
    check(xmlTextWriterWriteDTD(writer, BAD_CAST "data", nullptr, BAD_CAST "data.dtd", nullptr), "DOCTYPE");
    check(xmlTextWriterStartElement(writer, BAD_CAST "data"), "root");
    const int columns = sqlite3_column_count(rows);
    std::vector<std::string> names;
    for (int c = 0; c < columns; ++c) {
        std::string name = sqlite3_column_name(rows, c);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char ch) { return std::tolower(ch); });
        names.push_back(name);
    }
    char number[64];
    for (int rc = sqlite3_step(rows); rc == SQLITE_ROW; rc = sqlite3_step(rows)) {
        check(xmlTextWriterStartElement(writer, BAD_CAST "entry"), "record");
        for (int c = 0; c < columns; ++c) {
            const unsigned char* value = sqlite3_column_text(rows, c);
            if (sqlite3_column_type(rows, c) == SQLITE_FLOAT) {
                std::snprintf(number, sizeof number, "%.2f", sqlite3_column_double(rows, c));
                value = BAD_CAST number;
            }
            check(xmlTextWriterWriteAttribute(writer, BAD_CAST names[static_cast<size_t>(c)].c_str(),
                                              value ? value : BAD_CAST ""),
                  "attribute");
        }
        check(xmlTextWriterEndElement(writer), "record end");
    }
    check(xmlTextWriterEndDocument(writer), "end");
    xmlFreeTextWriter(writer);
    const int written = open(out.c_str(), O_RDONLY);
    if (written < 0 || fsync(written) != 0) throw std::runtime_error("cannot sync " + out);
    close(written);
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return 0;
}

std::string reportXml() {
    return std::string("<sql_report title='Umsatz'><query><sql>") +
           "select ID, DATUM, NAME, MENGE, BETRAG from "
           "UMSATZ where ID &lt;= :bis order by ID" +
           "</sql><params><param name='bis' label='Bis' type='int' value='" + std::to_string(rowCount) +
           "'/></params></query></sql_report>";
}

void report(const char* what, Timing t, const char* peer) {
    std::printf("%-10s viewer %7.2f s   %s %7.2f s\n", what, t.ours, peer, t.theirs);
}

int benchmark(const std::string& self) {
    std::string folder = (std::filesystem::temp_directory_path() / "vesk-viewer-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) return 1;
    std::filesystem::create_directory(folder + "/temp");
    std::ofstream(folder + "/aliases.cfg") << "[BENCH]\nTYPE=STANDARD\nPATH=" << folder << "\n";
    setenv("VESK_DB_CONFIG", (folder + "/aliases.cfg").c_str(), 1);
    setenv("TEMP", (folder + "/temp").c_str(), 1);
    const std::string file = vesk::db::sqliteDatabaseFile(folder.c_str()).c_str();
    std::printf("Filling %d rows...\n", rowCount);
    fillDatabase(file);
    std::ofstream(folder + "/umsatz.awr") << reportXml();
    vesk::os::setDesktopOpener([](const vesk::STRING&) {});

    {
        TawrViewerForm form;
        TStatusForm status(&form);
        form.statusForm = &status;
        if (!form.FormShow({"BENCH", (folder + "/umsatz.awr").c_str()})) return 1;
        std::printf("peak memory, viewer shown:       %7.1f MiB\n", selfPeak());

        double shown = 1e300;
        for (int r = 0; r < rounds; ++r)
            shown = std::min(shown, seconds([&] {
                                 form.ButtonStartClick();
                                 form.repaint();
                             }));
        if (form.DBGridMain->model()->rowCount() != rowCount) throw std::runtime_error("the grid lacks rows");
        std::printf("first rows shown after Start: %7.2f s (%d rows)\n", shown, rowCount);
        std::printf("peak memory, result shown:       %7.1f MiB\n", selfPeak());

        const std::string exported = folder + "/temp/AWR_VIEWER" + std::to_string(getpid());
        const std::vector<std::string> tool = {"sqlite3", "-csv", "-header", file, peerSql()};
        const std::vector<std::string> writer = {self, "--libxml2", file, folder + "/libxml2.xml"};
        const Timing csv = compare(
            1, rounds, [&] { form.ButtonCSVexportClick(); },
            [&] {
                runChild(tool, folder + "/tool.csv");
                runChild({"sync", folder + "/tool.csv"});
            });
        const double toolPeak = peakOf(self, folder, tool, folder + "/tool.csv");
        if (!std::filesystem::exists(exported + "/export.csv")) throw std::runtime_error("no export.csv");
        std::printf("peak memory, after CSV export:   %7.1f MiB   sqlite3 -csv %7.1f MiB\n", selfPeak(),
                    toolPeak);

        const Timing xml = compare(
            1, rounds, [&] { form.ButtonXMLexportClick(); }, [&] { runChild(writer); });
        const double writerPeak = peakOf(self, folder, writer, std::string());
        if (!std::filesystem::exists(exported + "/export.xml")) throw std::runtime_error("no export.xml");
        std::printf("peak memory, after XML export:   %7.1f MiB   xmlTextWriter %7.1f MiB\n", selfPeak(),
                    writerPeak);
        std::printf("file sizes: export.csv %.1f MB, sqlite3 %.1f MB, export.xml %.1f MB, libxml2 %.1f MB\n",
                    static_cast<double>(std::filesystem::file_size(exported + "/export.csv")) / 1e6,
                    static_cast<double>(std::filesystem::file_size(folder + "/tool.csv")) / 1e6,
                    static_cast<double>(std::filesystem::file_size(exported + "/export.xml")) / 1e6,
                    static_cast<double>(std::filesystem::file_size(folder + "/libxml2.xml")) / 1e6);
        report("csv", csv, "sqlite3 -csv ");
        report("xml", xml, "xmlTextWriter");
        const double peak = selfPeak(), peerPeak = std::max(toolPeak, writerPeak);
        std::printf("growth %7d rows: shown %6.2f s, csv %6.2f / %6.2f s, xml %6.2f / %6.2f s, "
                    "peak %6.1f / %5.1f MiB\n",
                    rowCount, shown, csv.ours, csv.theirs, xml.ours, xml.theirs, peak, peerPeak);
        if (rowCount == 1000000) {
            ratio("viewer_csv", csv);
            ratio("viewer_xml", xml);
            ratio("viewer_memory", Timing{peak, peerPeak});
        }
        form.close();
    }
    std::filesystem::remove_all(folder);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string self = std::filesystem::canonical("/proc/self/exe").string();
        if (argc == 1) {
            for (const char* rows : {"10000", "100000", "1000000"})
                runChild({self, "--rows", rows});
            return 0;
        }
        if (argc == 3 && std::strcmp(argv[1], "--rows") == 0) rowCount = std::atoi(argv[2]);
        if (argc == 4 && std::strcmp(argv[1], "--libxml2") == 0) return libxml2Export(argv[2], argv[3]);
        if (argc > 3 && std::strcmp(argv[1], "--peak") == 0) {
            std::printf("%.1f\n", runChild(std::vector<std::string>(argv + 3, argv + argc), argv[2]));
            return 0;
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        vesk::ui::Application application(argc, argv);
        vesk::ui::MessageRecorder messages;
        const int result = benchmark(self);
        for (const auto& message : messages.messages())
            std::fprintf(stderr, "message: %s\n", message.text.c_str());
        return result;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
