#!/bin/bash
# Renders every window of the programs to PNG files on the offscreen platform:
# scripts/screenshots.sh [build folder]; the pictures go to <build>/screenshots.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${BUILD_DIR:-$root/build}}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target screenshots
QT_QPA_PLATFORM=offscreen "$build/apps/screenshots/screenshots" "$build/screenshots"
