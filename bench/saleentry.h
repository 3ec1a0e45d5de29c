#pragma once
// The sale-entry benchmarks' common part: the demonstration-sized data they
// fill in, the real sales window typed into as the cashier types, the five
// steps of a sale, and the side-by-side timing of them against a raw till
// (anything with the same five steps and catchUp).

#include "apps/kasse/Completefrm.h"
#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/Tillstart.h"
#include "apps/kasse/Verkauffrm.h"
#include "platform/ui/application.h"
#include "platform/ui/messagebox.h"

#include "compare.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace vesk::bench::sale {

// The completed sales filled in unless the command line names another number.
inline constexpr int saleCount = 100000;
inline constexpr int linesPerSale = 3;
inline constexpr int articleCount = 300;
inline constexpr int memberCount = 50;
inline constexpr int bookingCount = 2000;
inline constexpr int salesPerRound = 100;
inline constexpr int rounds = 5;
inline constexpr int kasseId = 1;
inline constexpr int firstMemberId = 3;
// Far above what a member owes even at a million sales.
inline constexpr double memberLimit = 100000000;
inline constexpr double oneHour = 1.0 / 24;
inline constexpr double twoMinutes = 2.0 / 24 / 60;

inline double price(int article) {
    return 0.5 + article % 40 * 0.25;
}

inline std::string articleCode(int article) {
    char code[16];
    std::snprintf(code, sizeof code, "400000000%04d", article);
    return code;
}

inline std::string memberCode(int member) {
    char code[16];
    std::snprintf(code, sizeof code, "2000%04d", member);
    return code;
}

// The articles and the member of the n-th sale entered.
inline int firstArticle(int n) {
    return 2 * n % articleCount + 1;
}
inline int secondArticle(int n) {
    return (2 * n + 1) % articleCount + 1;
}
inline int member(int n) {
    return firstMemberId + n % memberCount;
}

// The real sales window, typed into as the cashier types.
class Window {
public:
    explicit Window(const vesk::STRING& programFile) : windows(programFile) {
        if (!windows.started()) throw std::runtime_error("the till did not start");
        windows.ensureInternalAccounts();
        windows.forms().main->FormActivate();
        windows.forms().sales->FormActivate();
        catchUp();
        if (!windows.forms().sales->isVisible() || !windows.forms().sales->CheckBoxFilter->isChecked())
            throw std::runtime_error("the sales window was not shown");
    }

    void article(int id) { type(articleCode(id)); }
    void quantity(int n) { type(std::to_string(n)); }
    void moveToMember(int id) {
        windows.forms().sales->CheckBoxKonto->setChecked(true);
        type(memberCode(id));
    }
    // The completion dialog's own part of the step (its showing and painting
    // until OK, and its closing) is kept in dialogSeconds. OK is pressed only
    // once the dialog has painted, as the cashier sees it before pressing.
    void complete() {
        TCompleteForm* dialog = windows.forms().completion;
        const auto start = std::chrono::steady_clock::now();
        QTimer::singleShot(0, dialog, [this, dialog, start] {
            if (!dialog->isVisible()) return;
            painted = untilPainted(*dialog);
            dialogSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            dialogSeconds += seconds([dialog] { dialog->ButtonOK->click(); });
        });
        painted = false;
        windows.forms().sales->EditNumbers->setText(" ");
        if (!painted) throw std::runtime_error("the completion dialog was not painted");
    }
    double dialogSeconds = 0;
    // What the window does once the key is handled, until the screen shows it:
    // the controls catch up, and the windows repaint and flush, which may take
    // more than one pass of the event loop.
    static void catchUp() {
        for (int pass = 0; pass < maxPasses; ++pass) {
            const int before = RepaintCounter::count;
            QApplication::processEvents();
            if (RepaintCounter::count == before) return;
        }
    }

private:
    static constexpr int maxPasses = 10;
    // Counts the paint events of one widget while it lives.
    class PaintWatch : public QObject {
    public:
        explicit PaintWatch(QWidget& widget) { widget.installEventFilter(this); }
        int paints = 0;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return QObject::eventFilter(watched, event);
        }
    };
    // Runs the event loop until the dialog has painted itself; false when it did not.
    static bool untilPainted(QWidget& dialog) {
        PaintWatch watch(dialog);
        for (int pass = 0; pass < maxPasses && watch.paints == 0; ++pass)
            QApplication::processEvents();
        return watch.paints > 0;
    }
    bool painted = false;
    // Counts the repaints of the windows (each paints and flushes its backing store).
    class RepaintCounter : public QObject {
    public:
        RepaintCounter() { QApplication::instance()->installEventFilter(this); }
        static inline int count = 0;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::UpdateRequest) ++count;
            return QObject::eventFilter(watched, event);
        }
    };

    void type(const std::string& text) {
        windows.forms().sales->EditNumbers->setText(QString::fromLatin1(text.c_str()));
        windows.forms().sales->EditNumbersKeyPress('\r');
    }

    RepaintCounter repaints;
    TillWindows windows;
};

enum Step { scanNew, scan, quantity, moveToMember, complete, stepCount };
inline const char* const stepNames[stepCount] = {"sale_scan_new", "sale_scan", "sale_quantity", "sale_member",
                                                 "sale_complete"};
using StepTimes = std::array<double, stepCount>;

// The seconds of each step, and of what the window does after it.
struct SaleTimes {
    StepTimes steps{};
    StepTimes catchingUp{};
    double dialog = 0;
};

// The n-th sale, step by step, each step timed on its own.
template <typename Till> void enterSale(Till& till, int n, SaleTimes& times) {
    const std::function<void()> steps[stepCount] = {
        [&] { till.article(firstArticle(n)); },
        [&] { till.article(secondArticle(n)); },
        [&] { till.quantity(3); },
        [&] { till.moveToMember(member(n)); },
        [&] { till.complete(); },
    };
    for (int s = 0; s < stepCount; ++s) {
        times.steps[s] += seconds(steps[s]);
        times.catchingUp[s] += seconds([&] { till.catchUp(); });
    }
    if constexpr (requires { till.dialogSeconds; }) {
        times.dialog += till.dialogSeconds;
        times.steps[complete] -= till.dialogSeconds;
    }
}

// What the cashier waits for in a step: the step, the completion dialog's
// own part where the step shows it, and the window until its repaint is done.
inline StepTimes seenTimes(const SaleTimes& times) {
    StepTimes seen{};
    for (int s = 0; s < stepCount; ++s)
        seen[s] = times.steps[s] + times.catchingUp[s];
    seen[complete] += times.dialog;
    return seen;
}

struct Figures {
    std::array<Timing, stepCount> steps;
    // Ours only: the window after each step, and the completion dialog's own
    // part of the completion step (not in its figure), in the fastest round.
    StepTimes catchingUp{};
    double dialog = 1e300;
    // Each step as seen (seenTimes) in its fastest round, ours and the peer's bare step.
    std::array<Timing, stepCount> seen;
};

// Seconds per step of the fastest round, each step on its own; the rounds
// alternate so both sides meet the same machine load.
template <typename Ours, typename Theirs> Figures compareSteps(Ours& ours, Theirs& theirs, int& n) {
    Figures best;
    best.catchingUp.fill(1e300);
    for (int r = 0; r < rounds; ++r) {
        SaleTimes oursRound, theirsRound;
        const int first = n;
        for (int i = 0; i < salesPerRound; ++i)
            enterSale(ours, first + i, oursRound);
        for (int i = 0; i < salesPerRound; ++i)
            enterSale(theirs, first + i, theirsRound);
        n = first + salesPerRound;
        const StepTimes seen = seenTimes(oursRound);
        for (int s = 0; s < stepCount; ++s) {
            best.steps[s].ours = std::min(best.steps[s].ours, oursRound.steps[s] / salesPerRound);
            best.steps[s].theirs = std::min(best.steps[s].theirs, theirsRound.steps[s] / salesPerRound);
            best.seen[s] = {std::min(best.seen[s].ours, seen[s] / salesPerRound), best.steps[s].theirs};
            best.catchingUp[s] = std::min(best.catchingUp[s], oursRound.catchingUp[s] / salesPerRound);
        }
        best.dialog = std::min(best.dialog, oursRound.dialog / salesPerRound);
    }
    return best;
}

// Both databases hold the same newest sale (as "account ..., total ..., completed
// ..., ... lines, ... pieces; ... sales"), the one the steps should have made.
inline void checkSameSale(const std::string& oursSale, const std::string& theirsSale, int n) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "account %d, total %.2f, completed 1, 2 lines, 4 pieces;",
                  member(n), price(firstArticle(n)) + 3 * price(secondArticle(n)));
    if (oursSale != theirsSale || oursSale.rfind(expected, 0) != 0)
        throw std::runtime_error("the sides differ: ours " + oursSale + "; raw " + theirsSale +
                                 "; expected " + expected);
    std::printf("Both sides: %s\n", oursSale.c_str());
}

// One sale on each side to warm up, then the timed rounds; newest(ours) gives
// a side's newest sale, checked after the warm-up and after the rounds.
template <typename Raw>
Figures compareSales(Window& window, Raw& raw, const std::function<std::string(bool ours)>& newest) {
    int n = 0;
    SaleTimes warmUp;
    enterSale(window, n, warmUp);
    enterSale(raw, n, warmUp);
    checkSameSale(newest(true), newest(false), n++);
    Figures figures = compareSteps(window, raw, n);
    checkSameSale(newest(true), newest(false), n - 1);
    return figures;
}

inline void printFigures(const Figures& figures, const char* peer) {
    std::printf("Fastest of %d rounds of %d sales, us per step:\n", rounds, salesPerRound);
    for (int s = 0; s < stepCount; ++s)
        std::printf(
            "%-14s vesk %10.1f us   %s %10.1f us   (then the window repaints: %.1f us; as seen %.1f us)\n",
            stepNames[s], figures.steps[s].ours * 1e6, peer, figures.steps[s].theirs * 1e6,
            figures.catchingUp[s] * 1e6, figures.seen[s].ours * 1e6);
    std::printf("(sale_complete without the completion dialog's showing and closing, which took %.1f us)\n",
                figures.dialog * 1e6);
}

// The number of completed sales the command line asks for ("10000", "100k",
// "1M"); saleCount without one.
inline int salesAsked(int argc, char** argv) {
    if (argc < 2) return saleCount;
    std::string text = argv[1];
    const char unit =
        text.empty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
    const int scale = unit == 'K' ? 1000 : unit == 'M' ? 1000000 : 1;
    if (scale > 1) text.pop_back();
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || n <= 0 || n > 100000000 / scale)
        throw std::invalid_argument("not a number of sales: " + std::string(argv[1]));
    return static_cast<int>(n * scale);
}

inline QtMessageHandler qtMessages = nullptr;

// The offscreen platform says so for every dialog it shows; everything else is passed on.
inline void withoutSizeHintNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains("propagateSizeHints")) return;
    if (qtMessages)
        qtMessages(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// The program's application on the offscreen platform, on a screen of
// 1920 x 1080 (the till's windows fill it), its message boxes recorded instead of shown.
class OffscreenApplication {
public:
    OffscreenApplication(int& argc, char** argv) : application(argc, argv) {
        if (!platform.screenFile.empty()) std::filesystem::remove(platform.screenFile);
    }

    // A run that showed a message box went wrong somewhere.
    void checkNoMessageShown() const {
        if (!messages.messages().empty())
            throw std::runtime_error(std::string("message box: ") + messages.messages()[0].text.c_str());
    }

private:
    struct Platform {
        Platform() {
            if (!getenv("QT_QPA_PLATFORM")) {
                screenFile = (std::filesystem::temp_directory_path() / "vesk-bench-screen-XXXXXX").string();
                const int file = mkstemp(screenFile.data());
                if (file < 0) throw std::runtime_error("cannot write the screen's settings");
                close(file);
                std::ofstream(screenFile)
                    << R"({"screens": [{"name": "bench", "x": 0, "y": 0, )"
                       R"("width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1}]})";
                setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screenFile).c_str(), 1);
            }
            qtMessages = qInstallMessageHandler(withoutSizeHintNotes);
        }
        std::string screenFile;
    } platform;
    vesk::ui::Application application;
    vesk::ui::MessageRecorder messages;
};

// A new folder under the system's temporary folder, named from the pattern's
// "XXXXXX"; empty when it cannot be made.
inline std::string newTemporaryFolder(const char* pattern) {
    std::string folder = (std::filesystem::temp_directory_path() / pattern).string();
    return mkdtemp(folder.data()) ? folder : std::string();
}

} // namespace vesk::bench::sale
