#!/bin/bash
# One ThreadSanitizer build for what runs threads: the library's thread and
# network tests, and the report viewer's export test and the progress dialog's
# test with the viewer's window shown (offscreen), where the workers read the
# query while the GUI thread lays out and paints. Only their test programs are
# built. Qt itself is not instrumented; scripts/tsan-qt.supp names what of it
# is left out.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-san-thread"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=thread
cmake --build "$build" -j"$(nproc)" --target vesk_core_tests vesk_net_tests awrviewer_app_tests apps_common_tests
export QT_QPA_PLATFORM=offscreen
# Quoted: the sanitizer splits its options at spaces, which the tree's path may hold.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions='$root/scripts/tsan-qt.supp'"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --no-tests=error -L '^net$'
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --no-tests=error \
    -R '^(Conditional|Latin|Locker|ProcessMessages|SharedObjectPointer|Thread|ThreadDeathTest)\.'
# Each program with the suites that run threads.
tests=(apps/awrViewer/awrviewer_app_tests apps/common/apps_common_tests)
filters=('ExportTest.*' 'StatusForm*:HeldLocker.*')
for i in "${!tests[@]}"; do
    echo "== ${tests[$i]} ${filters[$i]}"
    "$build/${tests[$i]}" --gtest_filter="${filters[$i]}"
done
