#!/bin/bash
# Installs what is missing, builds the till, sets up (once) a data folder with
# the alias RIVOD and the demonstration data, and starts kasse. Without a
# display the till runs under a virtual one (xvfb-run).
#   scripts/run.sh              the embedded driver (SQLite)
#   scripts/run.sh --postgres   a PostgreSQL cluster of its own in the data folder
#   scripts/run.sh --tillbase   the administration tool instead, on the same data
#   scripts/run.sh --no-build   the programs as they are built in the build folder
# JOBS sets the build's parallel jobs (by default one per core).
#
# The data folder is $CLUBTILL_DATA, by default ~/.local/share/clubtill. For
# the embedded driver it holds the alias configuration aliases.cfg and the
# database under RIVOD/, a copy of the distribution's initial database. With
# --postgres everything lives in the cluster folder $CLUBTILL_PG, by default
# postgres/ in the data folder: the cluster (cluster/, started as the invoking
# user; it listens on a Unix socket in that folder and on 127.0.0.1 only, and is
# stopped when the till ends) and its own aliases.cfg. As root the server runs
# as "postgres", and the cluster folder is by default /var/lib/clubtill/postgres,
# owned by "postgres" outside any home (no home folder's rights are changed).
# Both get the demonstration data of scripts/run-demo.sql once, and the empty
# backup alias RIVOD_BACKUP. Remove the folder to start again from scratch.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
data="${CLUBTILL_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/clubtill}"
engine=standard
program=kasse
shown=till
build_first=1
for argument in "$@"; do
    case "$argument" in
        --postgres) engine=postgres ;;
        --tillbase) program=tillbase shown=tool ;;
        --no-build) build_first=0 ;;
        *) echo "usage: $0 [--postgres] [--tillbase] [--no-build]" >&2; exit 2 ;;
    esac
done

if [ "$build_first" -eq 1 ]; then
    "$root/scripts/setup.sh"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$build" -j"${JOBS:-$(nproc)}" --target kasse tillbase awrViewer initial_database mkdb
fi
mkdb="$build/dbtools/schema/mkdb"
# The shipped reports go into the till's report folder, for its "Berichte" menu.
mkdir -p "$build/apps/kasse/reports"
cp "$root"/data/reports/*.awr "$build/apps/kasse/reports/"

# Fills the alias of the configuration $1 (not yet in place) with the
# demonstration data, then puts the configuration in place: its presence marks
# a finished set-up.
finish_setup() {
    VESK_DB_CONFIG="$1.new" "$mkdb" --alias RIVOD "${@:2}" --data "$root/scripts/run-demo.sql"
    mv "$1.new" "$1"
}

mkdir -p "$data"
chmod 700 "$data"
if [ "$engine" = standard ]; then
    config="$data/aliases.cfg"
    if [ ! -f "$config" ]; then
        echo "Setting up the data folder $data"
        rm -rf "$data/RIVOD"
        mkdir "$data/RIVOD"
        cp "$build/data/RIVOD/database.sqlite" "$data/RIVOD/database.sqlite"
        printf '[RIVOD]\nTYPE=STANDARD\nPATH=%s\n' "$data/RIVOD" > "$config.new"
        finish_setup "$config"
    fi
else
    pg_default="$data/postgres"
    [ "$(id -u)" -ne 0 ] || pg_default=/var/lib/clubtill/postgres
    pg="${CLUBTILL_PG:-$pg_default}"
    config="$pg/aliases.cfg"
    # shellcheck source=scripts/pg-server.sh
    source "$root/scripts/pg-server.sh"
    pg_prepare "$pg"
    if [ ! -f "$config" ]; then
        echo "Setting up the PostgreSQL cluster in $pg"
        pg_init "$pg"
    fi
    pg_start "$pg"
    trap 'pg_stop "$pg"' EXIT
    if [ ! -f "$config" ]; then
        pg_createdb "$pg" rivod
        printf '[RIVOD]\nTYPE=POSTGRESQL\nHOST=%s\nPORT=%s\nDATABASE NAME=rivod\nUSER NAME=clubtill\n' \
            "$pg" "$(cat "$pg/port")" > "$config.new"
        finish_setup "$config" --schema "$root/data/RIVOD.XML"
    fi
fi
# The backup alias RIVOD_BACKUP beside the till's, empty, for tillbase's Backup and Restore.
if ! grep -q '^\[RIVOD_BACKUP\]' "$config"; then
    if [ "$engine" = standard ]; then
        mkdir -p "$data/RIVOD_BACKUP"
        cp "$build/data/RIVOD/database.sqlite" "$data/RIVOD_BACKUP/database.sqlite"
        printf '[RIVOD_BACKUP]\nTYPE=STANDARD\nPATH=%s\n' "$data/RIVOD_BACKUP" >> "$config"
    else
        pg_createdb "$pg" rivod_backup
        printf '[RIVOD_BACKUP]\nTYPE=POSTGRESQL\nHOST=%s\nPORT=%s\nDATABASE NAME=rivod_backup\nUSER NAME=clubtill\n' \
            "$pg" "$(cat "$pg/port")" >> "$config"
        VESK_DB_CONFIG="$config" "$mkdb" --alias RIVOD_BACKUP --schema "$root/data/RIVOD.XML"
    fi
fi
export VESK_DB_CONFIG="$config"

kasse=("$build/apps/$program/$program")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
    echo "No display found: the $shown runs on a virtual display (xvfb-run); close it with Ctrl+C."
    kasse=(xvfb-run -a "${kasse[@]}")
fi
if [ "$engine" = standard ]; then
    exec "${kasse[@]}"
fi
# The cluster stops when the till ends (the trap above).
"${kasse[@]}"
