#!/bin/bash
# Builds what needs no display (lib/, the database layer, dbtools/) with
# sanitizers and runs the tests of lib/ and dbtools/ (on SQLite).
#   scripts/sanitize.sh address,undefined        those tests
#   scripts/sanitize.sh thread -L '^net$'        the tests ctest selects so
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sanitizers="$1"; shift
build="$root/build-san-${sanitizers//,/-}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESK_LIB_ONLY=ON -DVESK_SANITIZE="$sanitizers"
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# Without a selection, the tests of lib/ and dbtools/; else ctest's own (-L, -R).
[ $# -gt 0 ] || set -- -L '^(core|xml|xmlreader|css|html|net|dbtools)$'
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --no-tests=error "$@"
