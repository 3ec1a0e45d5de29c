// Number text against the standard library: formatting against std::to_chars and
// reading against std::from_chars, on the same million values in one run. An
// integer's text is a STRING on both sides (to_chars writes the digits, the
// STRING is made of them), as the program uses it.

#include "core/numbers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int valueCount = 1000000;
constexpr int rounds = 7;

struct Timing {
    double ours;
    double theirs;
};

double nanosecondsPerValue(const std::function<void()>& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    return took.count() / valueCount;
}

// The fastest round of each side; the rounds alternate so both meet the same machine load.
Timing compare(const std::function<void()>& ours, const std::function<void()>& theirs) {
    Timing best{1e300, 1e300};
    for (int r = 0; r < rounds; ++r) {
        best.ours = std::min(best.ours, nanosecondsPerValue(ours));
        best.theirs = std::min(best.theirs, nanosecondsPerValue(theirs));
    }
    return best;
}

// Integers of up to nine digits, the lengths evenly mixed, half of them negative.
std::vector<int32_t> makeIntegers(std::mt19937& rng) {
    std::vector<int32_t> values(valueCount);
    for (int32_t& v : values) {
        int digits = std::uniform_int_distribution<int>(1, 9)(rng);
        int32_t limit = 1;
        for (int i = 0; i < digits; ++i)
            limit *= 10;
        v = std::uniform_int_distribution<int32_t>(0, limit - 1)(rng);
        if (rng() & 1) v = -v;
    }
    return values;
}

// Amounts of money and measurements: up to six integer digits and a fraction.
std::vector<double> makeDoubles(std::mt19937& rng) {
    std::vector<double> values(valueCount);
    for (double& v : values)
        v = std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
    return values;
}

// Texts of the values as one block of NUL-terminated texts, and where each starts.
struct Texts {
    std::vector<char> block;
    std::vector<unsigned> starts;
    std::vector<unsigned> lengths;

    void add(const char* first, const char* last) {
        starts.push_back(static_cast<unsigned>(block.size()));
        lengths.push_back(static_cast<unsigned>(last - first));
        block.insert(block.end(), first, last);
        block.push_back(0);
    }
    const char* text(size_t i) const { return block.data() + starts[i]; }
};

void report(const char* what, Timing t) {
    std::printf("%-12s vesk %7.2f ns   std %7.2f ns\n", what, t.ours, t.theirs);
}

void ratio(const char* what, Timing t) {
    std::printf("ratio %s %.2f\n", what, t.ours / t.theirs);
}

} // namespace

int main() {
    std::mt19937 rng(20240611);
    const std::vector<int32_t> integers = makeIntegers(rng);
    const std::vector<double> doubles = makeDoubles(rng);
    char buffer[64];

    Timing formatInt = compare(
        [&] {
            for (int32_t v : integers) {
                vesk::STRING text = vesk::formatNumber<int32_t>(v, 0, '0', 0);
                benchmark::DoNotOptimize(text.c_str()[0]);
            }
        },
        [&] {
            for (int32_t v : integers) {
                *std::to_chars(buffer, buffer + sizeof buffer, v).ptr = 0;
                vesk::STRING text(buffer);
                benchmark::DoNotOptimize(text.c_str()[0]);
            }
        });

    Timing formatFloat = compare(
        [&] {
            for (double v : doubles) {
                vesk::STRING text = vesk::formatFloat(v, 0, 2, 0);
                benchmark::DoNotOptimize(text.c_str()[0]);
            }
        },
        [&] {
            for (double v : doubles) {
                *std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2).ptr = 0;
                benchmark::DoNotOptimize(buffer[0]);
                benchmark::ClobberMemory();
            }
        });

    Texts integerTexts, floatTexts;
    for (int32_t v : integers)
        integerTexts.add(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
    for (double v : doubles)
        floatTexts.add(buffer,
                       std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2).ptr);

    Timing parseInt = compare(
        [&] {
            for (size_t i = 0; i < integers.size(); ++i)
                benchmark::DoNotOptimize(vesk::convertText<int32_t>(integerTexts.text(i), 10));
        },
        [&] {
            for (size_t i = 0; i < integers.size(); ++i) {
                int32_t v = 0;
                const char* text = integerTexts.text(i);
                std::from_chars(text, text + integerTexts.lengths[i], v);
                benchmark::DoNotOptimize(v);
            }
        });

    Timing parseFloat = compare(
        [&] {
            for (size_t i = 0; i < doubles.size(); ++i)
                benchmark::DoNotOptimize(vesk::convertText<double>(floatTexts.text(i), 10));
        },
        [&] {
            for (size_t i = 0; i < doubles.size(); ++i) {
                double v = 0;
                const char* text = floatTexts.text(i);
                std::from_chars(text, text + floatTexts.lengths[i], v);
                benchmark::DoNotOptimize(v);
            }
        });

    std::printf("%d values, fastest of %d rounds, per value:\n", valueCount, rounds);
    report("format_int", formatInt);
    report("format_float", formatFloat);
    report("parse_int", parseInt);
    report("parse_float", parseFloat);
    ratio("format_int", formatInt);
    ratio("format_float", formatFloat);
    ratio("parse_int", parseInt);
    ratio("parse_float", parseFloat);
    return 0;
}
