#!/bin/bash
# Renders every window of the programs to PNG files on the offscreen platform:
# scripts/screenshots.sh [build folder]; the pictures go to <build>/screenshots.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${BUILD_DIR:-$root/build}}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target screenshots
# The till's main window shows the database that scripts/run.sh set up.
data="${CLUBTILL_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/clubtill}"
if [ -z "${VESK_DB_CONFIG:-}" ] && [ -f "$data/aliases.cfg" ]; then
    export VESK_DB_CONFIG="$data/aliases.cfg"
fi
QT_QPA_PLATFORM=offscreen "$build/apps/screenshots/screenshots" "$build/screenshots"
