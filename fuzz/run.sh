#!/bin/bash
# Builds a libFuzzer target with clang and AddressSanitizer and runs it for a bounded time.
#   fuzz/run.sh <target> [seconds]    runs fuzz/<target>_fuzz.cpp, 300 seconds by default
# The committed seeds in fuzz/corpus/<target>/ start the run; the inputs it adds are kept in
# build-fuzz/corpus/<target>/ for later runs. Inputs that crash, leak or hang are copied to
# the target's regression folder, whose files an ordinary test runs; commit them there.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:?usage: fuzz/run.sh <target> [seconds]}"
seconds="${2:-300}"
source="$root/fuzz/${target}_fuzz.cpp"
[ -f "$source" ] || { echo "no fuzz target $source" >&2; exit 2; }
case "$target" in
    http_request) library=vesk_net; regressions="$root/lib/net/tests/data/fuzz-regressions" ;;
    number_text) library=vesk_core; regressions="$root/lib/core/tests/data/fuzz-regressions" ;;
    xml_parser) library=vesk_xmlreader; regressions="$root/lib/xml/reader/tests/data/fuzz-regressions" ;;
    *) echo "no regression folder known for $target" >&2; exit 2 ;;
esac

build="$root/build-fuzz"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_LIB_ONLY=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $sanitize" >/dev/null
cmake --build "$build" --target "$library"
mapfile -t libraries < <(find "$build/lib" -name 'libvesk_*.a')
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer $sanitize -I"$root/lib" -I"$root" "$source" \
    -Wl,--start-group "${libraries[@]}" -Wl,--end-group -lpthread -o "$build/${target}_fuzz"

work="$build/corpus/$target"
artifacts="$build/artifacts/$target"
mkdir -p "$work" "$artifacts"
status=0
"$build/${target}_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "$root/fuzz/corpus/$target" || status=$?

found=$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \))
if [ -n "$found" ]; then
    mkdir -p "$regressions"
    cp $found "$regressions/"
    echo "found inputs copied to $regressions:"
    echo "$found"
fi
exit $status
