#!/bin/bash
# Builds the benchmarks (Release) in build-bench and runs one comparison:
#   bench/run.sh <what>    runs bench/<what>_bench.cpp
#   bench/run.sh           runs all of them
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"

if [ $# -gt 0 ]; then
    names=("$@")
else
    names=()
    for source in "$root"/bench/*_bench.cpp; do
        name=$(basename "$source" _bench.cpp)
        names+=("$name")
    done
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_BENCH=ON >/dev/null
for what in "${names[@]}"; do
    if [ ! -f "$root/bench/${what}_bench.cpp" ]; then
        echo "no benchmark bench/${what}_bench.cpp" >&2
        exit 2
    fi
    cmake --build "$build" --target "${what}_bench"
    "$build/bench/${what}_bench"
done
