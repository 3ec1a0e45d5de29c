// The till's start to its first paint (offscreen) on a database of 1,000,000
// completed sales with three lines each, against the same start on the
// demonstration data: the windows made as the program makes them, the
// internal accounts checked, and the event loop run until the sales window's
// grid has painted its rows.
//
// The large database comes from the sale-entry benchmarks' generator and is
// kept in the benchmark's build folder; it is made again when the schema file
// or the generator is newer. The till's clock stands at one fixed moment for
// both databases, so the kept one always holds the same last 12 hours.

#include "apps/kasse/tests/tillschema.h"
#include "apps/kasse/Verkauffrm.h"
#include "platform/db/driver.h"
#include "platform/ui/application.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/messagebox.h"
#include "vcl/datascript.h"

#include "salesdb.h"

#include <QApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace vesk::bench;
using namespace vesk::bench::sale;

constexpr int largeSaleCount = 1000000;
constexpr int startRounds = 5;

// Whether a Paint event has reached the sales window's grid of sales.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && VerkaufForm && watched == VerkaufForm->DBGridVerkauf->viewport())
            painted = true;
        return false;
    }
    bool painted = false;
};

// A folder with the alias RIVOD on the standard driver, its database made from the shipped schema.
class TillFolder {
public:
    explicit TillFolder(const fs::path& folder) : folder(folder) {
        for (const char* sub : {"db", "program", "temp", "setup"})
            fs::create_directories(folder / sub);
        std::ofstream(config()) << "[RIVOD]\nTYPE=STANDARD\nPATH=" << (folder / "db").string() << "\n";
    }
    void use() const {
        setenv("VESK_DB_CONFIG", config().c_str(), 1);
        setenv("TEMP", (folder / "temp").c_str(), 1);
    }
    void createTables() const {
        use();
        createTillTables("RIVOD", (folder / "setup").string());
        use();
    }
    std::string databaseFile() const {
        return vesk::db::sqliteDatabaseFile((folder / "db").c_str()).c_str();
    }
    vesk::STRING programFile() const { return (folder / "program" / "kasse").c_str(); }

private:
    std::string config() const { return (folder / "aliases.cfg").string(); }
    fs::path folder;
};

bool olderThan(const fs::path& file, const char* source) {
    return fs::last_write_time(file) < fs::last_write_time(source);
}

// The kept database of the large side, made when it is missing or older than what makes it.
fs::path largeDatabase(const fs::path& work) {
    const fs::path kept = fs::read_symlink("/proc/self/exe").parent_path() / "till_start_1m.sqlite";
    if (fs::exists(kept) && !olderThan(kept, VESK_SHIPPED_SCHEMA) && !olderThan(kept, VESK_SALES_GENERATOR))
        return kept;
    std::printf("Filling %d sales, %d lines (kept as %s)...\n", largeSaleCount, largeSaleCount * linesPerSale,
                kept.c_str());
    const TillFolder making(work / "making");
    making.createTables();
    sqlite3* db = openRaw(making.databaseFile());
    fillDatabase(db, largeSaleCount);
    sqlite3_close(db);
    const fs::path part = kept.string() + ".part";
    fs::copy_file(making.databaseFile(), part, fs::copy_options::overwrite_existing);
    fs::rename(part, kept);
    return kept;
}

// Seconds from the start of the windows to the first paint of the sales grid.
double startToFirstPaint(const TillFolder& till) {
    till.use();
    FirstPaint paint;
    qApp->installEventFilter(&paint);
    const double taken = seconds([&] {
        TillWindows windows(till.programFile());
        if (!windows.started()) throw std::runtime_error("the till did not start");
        ensureInternalAccounts();
        QElapsedTimer bound;
        bound.start();
        while (!paint.painted && bound.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        if (!paint.painted) throw std::runtime_error("the sales grid was never painted");
    });
    qApp->removeEventFilter(&paint);
    // What the closed windows leave behind is not the next start's.
    QApplication::processEvents();
    return taken;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qtMessages = qInstallMessageHandler(withoutSizeHintNotes);
    vesk::ui::Application application(argc, argv);
    vesk::ui::MessageRecorder messages;
    // 1 January 2026, 12:00 UTC: the moment both databases are made for and started at.
    vesk::Clock::set(std::chrono::system_clock::from_time_t(1767268800));

    std::string work = (fs::temp_directory_path() / "vesk-till-start-bench-XXXXXX").string();
    if (!mkdtemp(work.data())) return 1;
    int status = 0;
    try {
        const TillFolder demo(fs::path(work) / "demo"), large(fs::path(work) / "large");
        demo.createTables();
        vesk::vcl::runDataScript(vesk::vcl::DBconnector{"RIVOD", "", ""}, VESK_DEMO_SCRIPT);
        fs::copy_file(largeDatabase(work), large.databaseFile(), fs::copy_options::overwrite_existing);

        startToFirstPaint(demo);
        startToFirstPaint(large);
        Timing best;
        for (int r = 0; r < startRounds; ++r) {
            best.ours = std::min(best.ours, startToFirstPaint(large));
            best.theirs = std::min(best.theirs, startToFirstPaint(demo));
        }
        if (!messages.messages().empty())
            throw std::runtime_error(std::string("message box: ") + messages.messages()[0].text.c_str());
        std::printf("Fastest of %d starts to the first paint: %d sales %.1f ms, demonstration data %.1f ms\n",
                    startRounds, largeSaleCount, best.ours * 1e3, best.theirs * 1e3);
        ratio("till_start_1m", best);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "till_start_bench: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return status;
}
