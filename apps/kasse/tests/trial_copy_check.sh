#!/bin/bash
# The README's trial copy for the year-end closing, run line by line as it
# stands there, on a live data folder of its own: the till starts on the copy,
# and the live data stays as it was: apps/kasse/tests/trial_copy_check.sh <build folder>
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
export BUILD_DIR="$1"
work=$(mktemp -d "${TMPDIR:-/tmp}/clubtill-trial.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen CLUBTILL_START_CHECK=1
# The live data folder, as scripts/run.sh sets it up; building is left to the
# scripts outside ctest, so every start here takes the programs as built.
CLUBTILL_DATA="$work/live" "$root/scripts/run.sh" --no-build
# The README's lines, with the folders of this test in its first line.
steps=$(awk '/^    live=~/{on=1} on && /^    /{print substr($0, 5)} on && !/^    /{exit}' "$root/README.md")
[ -n "$steps" ] || { echo "no trial copy steps in README.md" >&2; exit 1; }
steps="live=$work/live trial=$work/trial"$'\n'"${steps#*$'\n'}"
[[ "$steps" == *$'\n'*"scripts/run.sh" ]] || { echo "the trial copy steps do not end in scripts/run.sh" >&2; exit 1; }
steps="$steps --no-build"
sums() {
    python3 - "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1] + "/database.sqlite")
print(*[db.execute(q).fetchone()[0] for q in (
    "select count(*) from VERKAUF", "select count(*) from VERKAUF_ARTIKEL", "select count(*) from BUCHUNG")])
PY
}
live_before=$(sums "$work/live/RIVOD")
(cd "$root" && eval "$steps")
grep -q "$work/trial/RIVOD" "$work/trial/aliases.cfg" || { echo "the copy's aliases do not name the copy" >&2; exit 1; }
if grep -q "$work/live" "$work/trial/aliases.cfg"; then
    echo "the copy's aliases still name the live data" >&2
    exit 1
fi
[ "$(sums "$work/trial/RIVOD")" = "$live_before" ] || { echo "the copy does not hold the live data" >&2; exit 1; }
[ "$(sums "$work/live/RIVOD")" = "$live_before" ] || { echo "the live data changed" >&2; exit 1; }
echo "trial copy ok: $live_before"
