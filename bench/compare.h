#pragma once
// Side-by-side timing for the benchmarks: the fastest of several rounds of
// ours against the peer's, and the "ratio" line that ends each comparison.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace vesk::bench {

inline double seconds(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds per unit of work, ours and the peer's.
struct Timing {
    double ours = 1e300;
    double theirs = 1e300;
};

// The fastest round of each side; the rounds alternate so both meet the same machine load.
inline Timing compare(int count, int roundCount, const std::function<void()>& ours,
                      const std::function<void()>& theirs) {
    Timing best;
    for (int r = 0; r < roundCount; ++r) {
        best.ours = std::min(best.ours, seconds(ours) / count);
        best.theirs = std::min(best.theirs, seconds(theirs) / count);
    }
    return best;
}

inline void ratio(const char* what, Timing t) {
    std::printf("ratio %s %.2f\n", what, t.ours / t.theirs);
}

} // namespace vesk::bench
