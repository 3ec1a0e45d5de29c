#!/bin/bash
# Builds the test programs of lib/ and dbtools/ (with the database layer below
# them, no display) with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs their tests on SQLite:
#   scripts/sanitize.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-san-address-undefined"
programs=(vesk_core_tests vesk_css_tests vesk_xml_tests vesk_xmlreader_tests vesk_html_tests vesk_net_tests
    dbtools_schema_tests dbtools_export_tests)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESK_LIB_ONLY=ON -DVESK_SANITIZE=address,undefined
cmake --build "$build" -j"$(nproc)" --target "${programs[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --no-tests=error -L '^(core|xml|xmlreader|css|html|net|dbtools)$'
