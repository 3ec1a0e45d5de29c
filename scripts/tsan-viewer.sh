#!/bin/bash
# Builds the report viewer's export test and the progress dialog's test with
# ThreadSanitizer and runs them with the viewer's window shown (offscreen): the
# workers read the query while the GUI thread lays out and paints. Qt itself is
# not instrumented; scripts/tsan-qt.supp names what of it is left out.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-san-thread-viewer"
# Each program with the suites that run threads.
tests=(apps/awrViewer/awrviewer_app_tests apps/common/apps_common_tests)
filters=('ExportTest.*' 'StatusForm*:HeldLocker.*')
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=thread
cmake --build "$build" -j"$(nproc)" --target "${tests[@]##*/}"
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan-qt.supp"
for i in "${!tests[@]}"; do
    echo "== ${tests[$i]} ${filters[$i]}"
    "$build/${tests[$i]}" --gtest_filter="${filters[$i]}"
done
