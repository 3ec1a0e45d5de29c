#!/bin/bash
# Renders every window of the programs to PNG files on the offscreen platform:
# scripts/screenshots.sh [build folder]; the pictures go to <build>/screenshots
# (a screen of 1920x1080) and <build>/screenshots/1024x768; the printed labels
# as PDF files beside them, and each of their pages as a picture.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${BUILD_DIR:-$root/build}}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# kasse brings the party export's style sheet beside the program.
cmake --build "$build" --target screenshots initial_database mkdb kasse
# The till's windows show a fresh copy of the demonstration data of scripts/run.sh.
data="$build/screenshots-data"
rm -rf "$data" "$build/screenshots"
mkdir -p "$data/RIVOD"
cp "$build/data/RIVOD/database.sqlite" "$data/RIVOD/database.sqlite"
# The database tool backs it up into an empty copy of the initial database.
mkdir -p "$data/RIVOD_BACKUP"
cp "$build/data/RIVOD/database.sqlite" "$data/RIVOD_BACKUP/database.sqlite"
printf '[RIVOD]\nTYPE=STANDARD\nPATH=%s\n[RIVOD_BACKUP]\nTYPE=STANDARD\nPATH=%s\n' "$data/RIVOD" "$data/RIVOD_BACKUP" \
    > "$data/aliases.cfg"
export VESK_DB_CONFIG="$data/aliases.cfg"
"$build/dbtools/schema/mkdb" --alias RIVOD --data "$root/scripts/run-demo.sql"
export TEMP="$data"
for size in 1920x1080 1024x768; do
    out="$build/screenshots"
    [ "$size" = 1920x1080 ] || out="$out/$size"
    printf '{"screens": [{"name": "screen", "x": 0, "y": 0, "width": %s, "height": %s, "logicalDpi": 96}]}\n' \
        "${size%x*}" "${size#*x}" > "$data/screen.json"
    QT_QPA_PLATFORM="offscreen:configfile=$data/screen.json" "$build/system/screenshots/screenshots" "$out"
done
# The printed labels and member card, one picture a page.
for pdf in "$build"/screenshots/kasse-*.pdf; do
    pdftoppm -r 100 -png "$pdf" "${pdf%.pdf}"
done
