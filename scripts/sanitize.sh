#!/bin/bash
# Builds what needs no display (lib/, the database layer, dbtools/) with
# sanitizers and runs the tests of lib/ and dbtools/ (on SQLite).
#   scripts/sanitize.sh address,undefined            those tests, through ctest
#   scripts/sanitize.sh thread 'core_threads' 'net_'  only the test programs whose names match
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sanitizers="$1"; shift
build="$root/build-san-${sanitizers//,/-}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESK_LIB_ONLY=ON -DVESK_SANITIZE="$sanitizers"
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
if [ $# -eq 0 ]; then
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -L '^(core|xml|xmlreader|css|html|net|dbtools)$'
    exit
fi
found=0
for pattern in "$@"; do
    while IFS= read -r program; do
        found=1
        echo "== $program"
        "$program"
    done < <(find "$build/lib" -type f -executable -name "*${pattern}*_test" | sort)
done
[ "$found" -eq 1 ] || { echo "no test program matches: $*" >&2; exit 1; }
