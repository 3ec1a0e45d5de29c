#!/bin/bash
# Installs what is missing, builds the till, sets up (once) a data folder with
# the alias RIVOD on the embedded driver, and starts kasse. Without a display
# the till runs under a virtual one (xvfb-run).
#
# The data folder is $CLUBTILL_DATA, by default ~/.local/share/clubtill: it
# holds the alias configuration aliases.cfg and the database under RIVOD/, a
# copy of the distribution's initial database with the demonstration data of
# scripts/run-demo.sql. Remove the folder to start again from scratch.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
data="${CLUBTILL_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/clubtill}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target kasse initial_database

if [ ! -f "$data/aliases.cfg" ]; then
    echo "Setting up the data folder $data"
    mkdir -p "$data"
    chmod 700 "$data"
    rm -rf "$data/RIVOD"
    mkdir "$data/RIVOD"
    cp "$build/data/RIVOD/database.sqlite" "$data/RIVOD/database.sqlite"
    sqlite3 -bail "$data/RIVOD/database.sqlite" < "$root/scripts/run-demo.sql"
    # The configuration is written last: its presence marks a finished set-up.
    printf '[RIVOD]\nTYPE=STANDARD\nPATH=%s\n' "$data/RIVOD" > "$data/aliases.cfg.new"
    mv "$data/aliases.cfg.new" "$data/aliases.cfg"
fi
export VESK_DB_CONFIG="$data/aliases.cfg"

kasse="$build/apps/kasse/kasse"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting the till under a virtual display (xvfb-run)."
    exec xvfb-run -a "$kasse"
fi
exec "$kasse"
