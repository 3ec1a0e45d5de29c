// STRING against std::string, side by side in one run: copying (a shared text
// against a shared_ptr's copy), appending one character at a time, searching a
// substring and comparing.

#include "core/strings.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>

namespace {

const std::string& kilobyte() {
    static const std::string text = [] {
        std::string t;
        for (int i = 0; t.size() < 1024; ++i)
            t += "Artikel " + std::to_string(i) + ", ";
        t.resize(1024);
        return t;
    }();
    return text;
}

// 64 KB of words with the searched word only at the end.
const std::string& haystack() {
    static const std::string text = [] {
        std::mt19937 rng(1101);
        std::string t;
        while (t.size() < 65536) {
            int length = 2 + static_cast<int>(rng() % 8);
            for (int i = 0; i < length; ++i)
                t += static_cast<char>('a' + rng() % 26);
            t += ' ';
        }
        return t + "kassenbon";
    }();
    return text;
}

constexpr const char* needle = "kassenbon";
constexpr int appendCount = 1 << 20;

void string_copy_vesk(benchmark::State& state) {
    vesk::STRING source(kilobyte().c_str());
    for (auto _ : state) {
        vesk::STRING copy(source);
        benchmark::DoNotOptimize(copy.c_str());
    }
}

// A STRING's copy shares the text and counts it; the same work in the
// standard library is a shared_ptr's copy.
void string_copy_std(benchmark::State& state) {
    const auto source = std::make_shared<const std::string>(kilobyte());
    for (auto _ : state) {
        std::shared_ptr<const std::string> copy(source);
        benchmark::DoNotOptimize(copy->data());
    }
}

// The same copy once the process has started a thread, so every count change is atomic.
void string_copy_threads_vesk(benchmark::State& state) {
    static const bool started = [] {
        std::thread([] {}).join();
        return true;
    }();
    benchmark::DoNotOptimize(started);
    string_copy_vesk(state);
}

void string_copy_threads_std(benchmark::State& state) {
    string_copy_std(state);
}

void string_append_vesk(benchmark::State& state) {
    for (auto _ : state) {
        vesk::STRING text;
        for (int i = 0; i < appendCount; ++i)
            text += static_cast<char>('a' + (i & 15));
        benchmark::DoNotOptimize(text.c_str());
    }
}

void string_append_std(benchmark::State& state) {
    for (auto _ : state) {
        std::string text;
        for (int i = 0; i < appendCount; ++i)
            text += static_cast<char>('a' + (i & 15));
        benchmark::DoNotOptimize(text.data());
    }
}

void string_search_vesk(benchmark::State& state) {
    vesk::STRING text(haystack().c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(text.searchText(needle));
}

void string_search_std(benchmark::State& state) {
    std::string text(haystack());
    for (auto _ : state)
        benchmark::DoNotOptimize(text.find(needle));
}

// Two 1 KB texts in separate blocks that differ in their last character.
void string_compare_vesk(benchmark::State& state) {
    vesk::STRING a((kilobyte() + "a").c_str()), b((kilobyte() + "b").c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.compare(b));
        benchmark::ClobberMemory();
    }
}

void string_compare_std(benchmark::State& state) {
    std::string a(kilobyte() + "a"), b(kilobyte() + "b");
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.compare(b));
        benchmark::ClobberMemory();
    }
}

BENCHMARK(string_copy_vesk);
BENCHMARK(string_copy_std);
BENCHMARK(string_append_vesk)->Unit(benchmark::kMillisecond);
BENCHMARK(string_append_std)->Unit(benchmark::kMillisecond);
BENCHMARK(string_search_vesk)->Unit(benchmark::kMicrosecond);
BENCHMARK(string_search_std)->Unit(benchmark::kMicrosecond);
BENCHMARK(string_compare_vesk);
BENCHMARK(string_compare_std);
BENCHMARK(string_copy_threads_vesk); // the process stays multi-threaded from here on
BENCHMARK(string_copy_threads_std);

// Keeps each run's time per iteration for the ratio lines after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        const std::pair<const char*, const char*> pairs[] = {{"string_copy", "string_copy"},
                                                             {"string_append", "string_append"},
                                                             {"string_search", "string_search"},
                                                             {"string_compare", "string_compare"},
                                                             {"string_copy_threads", "string_copy_threads"}};
        for (const auto& [what, peer] : pairs) {
            auto ours = seconds.find(std::string(what) + "_vesk");
            auto theirs = seconds.find(std::string(peer) + "_std");
            if (ours != seconds.end() && theirs != seconds.end())
                std::printf("ratio %s %.2f\n", what, ours->second / theirs->second);
        }
    }

private:
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
