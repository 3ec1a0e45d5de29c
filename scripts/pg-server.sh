# PostgreSQL helpers for the scripts (sourced). PostgreSQL does not run as
# root, so under root the server runs as the "postgres" user of the Debian package.

# The newest server's bin folder. Nothing is installed here: the server comes
# with the other packages of scripts/deps.txt (scripts/setup.sh).
pg_bindir() {
    local dir
    dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
    [ -n "$dir" ] || {
        echo "PostgreSQL server binaries not found in /usr/lib/postgresql; install them with scripts/setup.sh" \
            "(the package postgresql-15 of scripts/deps.txt)." >&2
        return 1
    }
    echo "$dir"
}

# Runs a command as the owner of the server's files.
pg_as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

# The folder to make a throw-away cluster's folder in: TMPDIR, but /tmp under
# root, where the server runs as "postgres": a private TMPDIR is root's own,
# and rights that let postgres through it for a while may be taken back while
# the server runs.
pg_scratch_parent() {
    if [ "$(id -u)" -eq 0 ]; then
        echo /tmp
    else
        echo "${TMPDIR:-/tmp}"
    fi
}

pg_port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# The cluster of scripts/run.sh in folder $1: $1/cluster holds the server's
# files, $1/port its port, and $1 its Unix socket.

# Makes the folder; under root it belongs to "postgres", who must be able to
# pass through the folders above it as they are (their rights are left alone).
pg_prepare() {
    local pg="$1"
    PG_BIN=$(pg_bindir)
    mkdir -p "$pg"
    if [ ${#pg} -gt 90 ]; then
        echo "The folder $pg is too long a path for the server's socket; set CLUBTILL_DATA to a shorter one." >&2
        return 1
    fi
    [ "$(id -u)" -eq 0 ] || { chmod 700 "$pg"; return 0; }
    chown postgres:postgres "$pg"
    chmod 700 "$pg"
    if ! runuser -u postgres -- test -x "$pg"; then
        echo "The postgres user cannot reach $pg; choose a cluster folder outside any home (CLUBTILL_PG)." >&2
        return 1
    fi
}

pg_init() {
    local pg="$1" port
    rm -rf "$pg/cluster"
    # The owner's socket in the data folder needs no password; TCP on 127.0.0.1 asks for one.
    pg_as_owner "$PG_BIN/initdb" -D "$pg/cluster" -U clubtill --auth-local=trust \
        --auth-host=scram-sha-256 -E UTF8 --locale=C >"$pg/initdb.log" 2>&1 || {
        cat "$pg/initdb.log" >&2
        return 1
    }
    port=5433
    while pg_port_in_use "$port"; do
        port=$((port + 1))
    done
    echo "$port" > "$pg/port"
}

# The server's port and socket folder go into a settings file of the cluster,
# not onto pg_ctl's command line, which a shell splits: the folder may hold
# spaces or quotes. The file is written at every start, so a cluster made
# before it was there gets it too.
pg_settings() {
    local pg="$1" port="$2" folder
    # A list element in double quotes (so a comma stays in the name), then a quoted setting.
    folder="\"${pg//\"/\"\"}\""
    folder=${folder//\\/\\\\}
    folder=${folder//\'/\'\'}
    printf "port = %s\nunix_socket_directories = '%s'\nlisten_addresses = '127.0.0.1'\nunix_socket_permissions = 0700\n" \
        "$port" "$folder" | pg_as_owner tee "$pg/cluster/clubtill.conf" >/dev/null
    grep -qx "include_if_exists = 'clubtill.conf'" "$pg/cluster/postgresql.conf" ||
        echo "include_if_exists = 'clubtill.conf'" | pg_as_owner tee -a "$pg/cluster/postgresql.conf" >/dev/null
}

# Starts the server unless it runs already; PG_STARTED tells whether it was started here.
pg_start() {
    local pg="$1" port
    port=$(cat "$pg/port")
    PG_STARTED=0
    pg_as_owner "$PG_BIN/pg_ctl" -D "$pg/cluster" status >/dev/null 2>&1 && return 0
    pg_settings "$pg" "$port"
    pg_as_owner "$PG_BIN/pg_ctl" -D "$pg/cluster" -l "$pg/server.log" -w -t 60 start >/dev/null || {
        echo "The PostgreSQL server did not start; its log:" >&2
        tail -n 20 "$pg/server.log" >&2
        return 1
    }
    PG_STARTED=1
}

pg_stop() {
    local pg="$1"
    [ "${PG_STARTED:-0}" -eq 1 ] || return 0
    pg_as_owner "$PG_BIN/pg_ctl" -D "$pg/cluster" -m fast -w stop >/dev/null
}

pg_createdb() {
    local pg="$1" name="$2"
    "$PG_BIN/createdb" -h "$pg" -p "$(cat "$pg/port")" -U clubtill -T template0 -E UTF8 --locale=C "$name"
}
