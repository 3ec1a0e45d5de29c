#!/bin/bash
# A throw-away PostgreSQL cluster for the tests labelled pg.
#   scripts/pg-cluster.sh start [state-folder]   initdb into a temporary folder, start on a free
#                                                port of 127.0.0.1, write <state-folder>/env
#   scripts/pg-cluster.sh stop [state-folder]    stop it and remove its folder
#   scripts/pg-cluster.sh halt [state-folder]    stop the server only, as a restart begins
#   scripts/pg-cluster.sh resume [state-folder]  start the halted server again on its port
# The env file holds VESK_PG_HOST, VESK_PG_PORT, VESK_PG_USER and VESK_PG_DB. PostgreSQL does
# not run as root, so under root the cluster runs as the "postgres" user of the Debian package.
# Members of the role vesk_password must give their password over TCP; other roles are trusted.
set -euo pipefail
action="${1:-}"
state="${2:-$PWD/pg-cluster}"

# shellcheck source=scripts/pg-server.sh
source "$(dirname "${BASH_SOURCE[0]}")/pg-server.sh"

stop_cluster() {
    [ -f "$state/datadir" ] || return 0
    local data bin
    data=$(cat "$state/datadir")
    bin=$(pg_bindir)
    if [ -d "$data/data" ]; then
        pg_as_owner "$bin/pg_ctl" -D "$data/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$data"
    rm -f "$state/datadir" "$state/env"
}

halt_server() {
    pg_as_owner "$(pg_bindir)/pg_ctl" -D "$(cat "$state/datadir")/data" -m fast -w stop >/dev/null
}

# The server's log tells why it did not start; the cluster's stop removes it.
resume_server() {
    local data
    data=$(cat "$state/datadir")
    pg_as_owner "$(pg_bindir)/pg_ctl" -D "$data/data" -l "$data/server.log" -w -t 60 \
        -o "$(cat "$data/options")" start >/dev/null || {
        cat "$data/server.log" >&2 || true
        exit 1
    }
}

# A port below the system's range of ports for outgoing connections: a client
# socket of another test never takes it while the server is halted.
free_port_candidate() {
    local low=32768
    read -r low _ < /proc/sys/net/ipv4/ip_local_port_range || true
    [ "$low" -gt 21000 ] || low=60000
    echo $((20000 + RANDOM % (low - 20000)))
}

start_cluster() {
    local bin data port
    bin=$(pg_bindir)
    stop_cluster
    mkdir -p "$state"
    data=$(mktemp -d "$(pg_scratch_parent)/vesk-pg.XXXXXX")
    echo "$data" > "$state/datadir"
    chmod 755 "$data"
    [ "$(id -u)" -ne 0 ] || chown postgres:postgres "$data"
    pg_as_owner "$bin/initdb" -D "$data/data" -U vesk --auth=trust -E UTF8 --locale=C >"$data/initdb.log" 2>&1 || {
        cat "$data/initdb.log" >&2
        exit 1
    }
    # Members of the role vesk_password log in over TCP with their password
    # (the login tests); everyone else is trusted.
    printf '%s\n' 'local all all trust' 'host all +vesk_password 127.0.0.1/32 scram-sha-256' \
        'host all all 127.0.0.1/32 trust' | pg_as_owner tee "$data/data/pg_hba.conf" >/dev/null
    for attempt in 1 2 3 4 5 6 7 8; do
        port=$(free_port_candidate)
        pg_port_in_use "$port" && continue
        echo "-p $port -k $data -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
            > "$data/options"
        if pg_as_owner "$bin/pg_ctl" -D "$data/data" -l "$data/server.log" -w -t 60 \
            -o "$(cat "$data/options")" start >/dev/null; then
            "$bin/psql" -q -h 127.0.0.1 -p "$port" -U vesk -d postgres -c "CREATE ROLE vesk_password NOLOGIN" >/dev/null
            printf 'VESK_PG_HOST=127.0.0.1\nVESK_PG_PORT=%s\nVESK_PG_USER=vesk\nVESK_PG_DB=postgres\n' "$port" > "$state/env"
            cat "$state/env"
            return 0
        fi
        echo "start on port $port failed (attempt $attempt)" >&2
    done
    cat "$data/server.log" >&2 || true
    exit 1
}

case "$action" in
    start) start_cluster ;;
    stop) stop_cluster ;;
    halt) halt_server ;;
    resume) resume_server ;;
    *) echo "usage: $0 start|stop|halt|resume [state-folder]" >&2; exit 2 ;;
esac
