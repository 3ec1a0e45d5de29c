// The till's start to its first paint (offscreen) on a database of 1,000,000
// completed sales with three lines each, against the same start on the
// demonstration data: the windows made as the program makes them, the
// internal accounts checked, and the event loop run until the sales window's
// grid has painted its rows (stamped as the paint event arrives). The product
// pad, which sums every sale line on a thread of its own, is filled after that
// paint: the time to it is compared too (till_pad_1m_vs_demo), and the longest the
// event loop was held up meanwhile (a timer's latest tick) is shown beside.
//
// The large database comes from the sale-entry benchmarks' generator and is
// kept in the benchmark's build folder; it is made again when the schema file
// or the generator is newer. The till's clock stands at one fixed moment for
// both databases, so the kept one always holds the same last 12 hours.

#include "apps/kasse/Verkauffrm.h"
#include "apps/kasse/tests/tillschema.h"
#include "core/files.h"
#include "dbtools/schema/datascript.h"
#include "platform/db/driver.h"
#include "platform/ui/dbgrid.h"

#include "salesdb.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace vesk::bench;
using namespace vesk::bench::sale;

constexpr int largeSaleCount = 1000000;
constexpr int startRounds = 5;

using Moment = std::chrono::steady_clock::time_point;

// When a Paint event first reached the sales window's grid of sales.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto* grid = qobject_cast<const QAbstractScrollArea*>(watched->parent());
        if (!painted && event->type() == QEvent::Paint && grid && grid->objectName() == "DBGridVerkauf" &&
            watched == grid->viewport()) {
            at = std::chrono::steady_clock::now();
            painted = true;
        }
        return false;
    }
    bool painted = false;
    Moment at;
};

// The longest gap between the ticks of a 1 ms timer: how long the event loop was held up at most.
class LoopWatch {
public:
    LoopWatch() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const Moment now = std::chrono::steady_clock::now();
            longest = std::max(longest, std::chrono::duration<double>(now - last).count());
            last = now;
        });
        timer.start(1);
        last = std::chrono::steady_clock::now();
    }
    double longest = 0;

private:
    QTimer timer;
    Moment last;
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
    std::string databaseFile() const { return vesk::db::sqliteDatabaseFile((folder / "db").c_str()).c_str(); }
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

// Runs the event loop until done() holds.
void runUntil(const std::function<bool()>& done, const char* what) {
    QElapsedTimer bound;
    bound.start();
    while (!done() && bound.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    if (!done()) throw std::runtime_error(what);
}

// Seconds from the start of the windows to the first paint of the sales grid,
// and to the product pad that follows it (the fastest of the starts); the
// longest hold-up of the event loop from its first run to the pad (the worst).
struct StartTimes {
    double paint = 1e300;
    double pad = 1e300;
    double held = 0;
    void keepFaster(const StartTimes& other) {
        paint = std::min(paint, other.paint);
        pad = std::min(pad, other.pad);
        held = std::max(held, other.held);
    }
};

StartTimes start(const TillFolder& till) {
    till.use();
    FirstPaint paint;
    qApp->installEventFilter(&paint);
    StartTimes taken;
    {
        const auto start = std::chrono::steady_clock::now();
        const auto since = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        TillWindows windows(till.programFile());
        if (!windows.started()) throw std::runtime_error("the till did not start");
        windows.ensureInternalAccounts();
        const LoopWatch loop;
        runUntil([&] { return paint.painted; }, "the sales grid was never painted");
        taken.paint = std::chrono::duration<double>(paint.at - start).count();
        runUntil([&] { return !windows.forms().sales->topSellerPath.isEmpty(); },
                 "the product pad was never filled");
        taken.pad = since();
        taken.held = loop.longest;
    }
    qApp->removeEventFilter(&paint);
    // What the closed windows leave behind is not the next start's.
    QApplication::processEvents();
    return taken;
}

} // namespace

int main(int argc, char** argv) {
    OffscreenApplication application(argc, argv);
    // 1 January 2026, 12:00 UTC: the moment both databases are made for and started at.
    vesk::Clock::set(std::chrono::system_clock::from_time_t(1767268800));

    const std::string work = newTemporaryFolder("vesk-till-start-bench-XXXXXX");
    if (work.empty()) return 1;
    int status = 0;
    try {
        const TillFolder demo(fs::path(work) / "demo"), large(fs::path(work) / "large");
        demo.createTables();
        vesk::vcl::runDataScript(vesk::vcl::DBconnector{"RIVOD", "", ""},
                                 vesk::fromSystemName(VESK_DEMO_SCRIPT));
        fs::copy_file(largeDatabase(work), large.databaseFile(), fs::copy_options::overwrite_existing);

        start(demo);
        start(large);
        StartTimes ours, theirs;
        for (int r = 0; r < startRounds; ++r) {
            ours.keepFaster(start(large));
            theirs.keepFaster(start(demo));
        }
        application.checkNoMessageShown();
        std::printf("Fastest of %d starts, ms      %d sales   demonstration data\n", startRounds,
                    largeSaleCount);
        std::printf("to the first paint          %10.1f %10.1f\n", ours.paint * 1e3, theirs.paint * 1e3);
        std::printf("to the product pad after it %10.1f %10.1f\n", ours.pad * 1e3, theirs.pad * 1e3);
        std::printf("longest hold-up of the loop %10.1f %10.1f\n", ours.held * 1e3, theirs.held * 1e3);
        ratio("till_start_1m_vs_demo", Timing{ours.paint, theirs.paint});
        ratio("till_pad_1m_vs_demo", Timing{ours.pad, theirs.pad});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "till_start_bench: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return status;
}
