#!/bin/bash
# Folder names as a club gives them (umlauts, ß, €, a space, a leading dash,
# 200 bytes), each through what takes a path from outside: mkdb's build step
# and its alias form on a hand-written (UTF-8) alias file, scripts/run.sh with
# the data and temporary folders under the name (the set-up, the till's start
# with its private folder, the tool's start).
# Each makes and finds its files under exactly that name, and nothing appears
# under another spelling of it. (The installer's target folders: the test
# TargetFolderNames of apps/setup.)
#   system/tests/foldernames_check.sh <build folder>
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$1"
work=$(mktemp -d "${TMPDIR:-/tmp}/clubtill-names.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen CLUBTILL_START_CHECK=1 BUILD_DIR="$build"
unset VESK_DB_CONFIG
mkdb="$build/dbtools/schema/mkdb"

fail() {
    echo "$name: $*" >&2
    exit 1
}
expect_file() {
    [ -s "$1" ] || fail "no file $1"
}

names=("umläut" "Straße" "€ Kasse" "daten jürgen" "-vorne" "$(printf 'n%.0s' {1..200})")
for name in "${names[@]}"; do
    echo "== $name"
    base="$work/$name"
    mkdir "$base" "$base/built" "$base/RIVOD" "$base/temp"

    cp "$root/data/RIVOD.XML" "$base/RIVOD.XML"
    TEMP="$base/temp" "$mkdb" "$base/RIVOD.XML" "$base/built" >/dev/null || fail "mkdb's build step"
    expect_file "$base/built/database.sqlite"

    cp "$build/data/RIVOD/database.sqlite" "$base/RIVOD/database.sqlite"
    printf '[RIVOD]\nTYPE=STANDARD\nPATH=%s\n' "$base/RIVOD" > "$base/aliases.cfg"
    cp "$root/scripts/run-demo.sql" "$base/demo.sql"
    VESK_DB_CONFIG="$base/aliases.cfg" TEMP="$base/temp" "$mkdb" --alias RIVOD --data "$base/demo.sql" ||
        fail "mkdb on the alias file"
    [ "$(sqlite3 "$base/RIVOD/database.sqlite" 'SELECT count(*) FROM MITARBEITER')" -gt 2 ] ||
        fail "the data script did not reach $base/RIVOD"

    CLUBTILL_DATA="$base/data" TEMP="$base/temp" "$root/scripts/run.sh" --no-build >/dev/null ||
        fail "scripts/run.sh"
    expect_file "$base/data/aliases.cfg"
    expect_file "$base/data/RIVOD/database.sqlite"
    [ -d "$base/temp/RIVOD" ] || fail "the till made no private folder in $base/temp"
    CLUBTILL_DATA="$base/data" TEMP="$base/temp" "$root/scripts/run.sh" --no-build --tillbase >/dev/null ||
        fail "scripts/run.sh --tillbase"
done
# Only the names themselves were made.
made=$(cd "$work" && find . -mindepth 1 -maxdepth 1 | sort)
wanted=$(for name in "${names[@]}"; do echo "./$name"; done | sort)
[ "$made" = "$wanted" ] || { echo "made: $made" >&2; exit 1; }
