#!/bin/bash
# The one-command start on a fresh data folder, twice (set-up, then start
# again on what it made), up to the till's main window on the offscreen
# platform, then (embedded driver) the administration tool on the same data,
# with the programs already built in the build folder:
# apps/kasse/tests/run_check.sh <build folder> [--postgres]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
export BUILD_DIR="$1"
shift
# shellcheck source=scripts/pg-server.sh
source "$root/scripts/pg-server.sh"
CLUBTILL_DATA=$(mktemp -d "${TMPDIR:-/tmp}/clubtill-run.XXXXXX")
# A cluster folder of its own, never the machine's (as root: /var/lib/clubtill),
# outside the private data folder so that the postgres user reaches it as root;
# its name holds a space and an umlaut, as a club may name it.
CLUBTILL_PG=$(mktemp -d "$(pg_scratch_parent)/clubtill pg ü.XXXXXX")
export CLUBTILL_DATA CLUBTILL_PG
trap 'rm -rf "$CLUBTILL_DATA" "$CLUBTILL_PG"' EXIT
export QT_QPA_PLATFORM=offscreen CLUBTILL_START_CHECK=1
for round in 1 2; do
    echo "== round $round"
    "$root/scripts/run.sh" --no-build "$@"
done
# The README's command for the administration tool, on the same data: the tool
# starts and ends (on PostgreSQL it asks for a login as its window first shows).
if [ -z "${1:-}" ]; then
    grep -qx "    scripts/run.sh --tillbase" "$root/README.md" ||
        { echo "README.md shows no 'scripts/run.sh --tillbase'" >&2; exit 1; }
    echo "== the tool"
    "$root/scripts/run.sh" --no-build --tillbase
fi
if [ "${1:-}" = --postgres ]; then
    # The cluster was stopped when the till ended.
    PG_BIN=$(pg_bindir)
    if pg_as_owner "$PG_BIN/pg_ctl" -D "$CLUBTILL_PG/cluster" status >/dev/null; then
        echo "the cluster still runs after the till ended" >&2
        pg_as_owner "$PG_BIN/pg_ctl" -D "$CLUBTILL_PG/cluster" -m immediate stop
        exit 1
    fi
fi
config="$CLUBTILL_DATA/aliases.cfg"
[ "${1:-}" != --postgres ] || config="$CLUBTILL_PG/aliases.cfg"
grep -q '^\[RIVOD_BACKUP\]' "$config" || { echo "no backup alias in $config" >&2; exit 1; }
