#!/bin/bash
# HTTP GET load on loopback: wrk against bench/http_server.cpp (the pooled socket
# server answering with a 2 KB file) and, side by side, against nginx serving the
# same file with keep-alive off. Every request carries "Connection: close", as our
# server always answers. While wrk runs, 50 slow clients hold connections open,
# each having sent only part of a request line.
#
# Our server runs once with the till's own pool of 20 workers and once with 128.
# A request that got no 2xx answer by the end of its run counts as failed,
# whether it was refused, cut off or never answered at all.
#
# Prints the request rates, the failed requests of each run, and
#   ratio http_get <our time per request / nginx's>   (nginx's rate / ours, the till's pool)
#   ratio http_get_pool128 <the same with 128 workers>
# for each client setting of CLIENTS ("2x16 4x64": wrk's threads x connections);
# the lines of the settings after the first carry "_c<connections>" in their name
# (ratio http_get_c64, http_get_c64_pool128).
#
# wrk and nginx are not test dependencies: this script installs them itself
# (Debian packages wrk and nginx-light) when they are missing.
#
# Settings (environment): ROUNDS (3, alternating), SECONDS_PER_RUN (5), CLIENTS ("2x16 4x64"),
# SLOW_CLIENTS (50), POOLS ("20 128": worker pools of our server), NGINX_PORT (18091).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-http-load"
seconds="${SECONDS_PER_RUN:-5}"
rounds="${ROUNDS:-3}"
clients="${CLIENTS:-2x16 4x64}"
slowClients="${SLOW_CLIENTS:-50}"
pools="${POOLS:-20 128}"
nginxPort="${NGINX_PORT:-18091}"

if ! command -v wrk >/dev/null || ! command -v nginx >/dev/null && [ ! -x /usr/sbin/nginx ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends wrk nginx-light
fi
nginx="$(command -v nginx || echo /usr/sbin/nginx)"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_LIB_ONLY=ON -DVESK_BENCH=ON >/dev/null
cmake --build "$build" --target http_server >/dev/null

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# The served file: 2048 bytes of text; nginx's workers (not root) must read it.
chmod 755 "$work"
mkdir -m 755 "$work/www"
head -c 2048 < <(yes "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ" | tr -d '\n') >"$work/www/file"
chmod 644 "$work/www/file"

cat >"$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    keepalive_timeout 0;
    client_body_temp_path $work/body;
    proxy_temp_path $work/proxy;
    fastcgi_temp_path $work/fastcgi;
    uwsgi_temp_path $work/uwsgi;
    scgi_temp_path $work/scgi;
    server {
        listen 127.0.0.1:$nginxPort;
        root $work/www;
    }
}
CONF
"$nginx" -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
pids+=($!)

# Counts every request sent and every 2xx answer, so that a request still
# unanswered when the run ends is seen.
cat >"$work/count.lua" <<'LUA'
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) sent = 0; ok = 0 end
function request() sent = sent + 1; return wrk.format() end
function response(status, headers, body) if status >= 200 and status < 300 then ok = ok + 1 end end
function done(summary, latency, requests)
    local s, o = 0, 0
    for _, thread in ipairs(threads) do s = s + thread:get("sent"); o = o + thread:get("ok") end
    io.write(string.format("counted: sent %d answered %d connect-errors %d\n", s, o, summary.errors.connect))
end
LUA

# Waits until the port accepts connections.
waitForPort() {
    for _ in $(seq 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
        sleep 0.1
    done
    echo "nothing listens on port $1" >&2
    exit 1
}
# Our servers, one per pool size, each on a free port that it prints.
declare -A ourPorts
for pool in $pools; do
    "$build/bench/http_server" 0 "$work/www/file" "$pool" >"$work/server-$pool.out" &
    pids+=($!)
done
for pool in $pools; do
    for _ in $(seq 100); do
        grep -q 'on port' "$work/server-$pool.out" 2>/dev/null && break
        sleep 0.1
    done
    ourPorts[$pool]="$(sed -n 's/.* on port \([0-9]*\) .*/\1/p' "$work/server-$pool.out")"
    [ -n "${ourPorts[$pool]}" ] || { echo "the test server did not start" >&2; exit 1; }
    waitForPort "${ourPorts[$pool]}"
done
waitForPort "$nginxPort"

# Holds slow clients open on a port from a background process of their own, so
# that wrk inherits none of their descriptors; prints that process's id.
startSlowClients() {
    (
        fds=()
        for _ in $(seq "$slowClients"); do
            exec {fd}<>"/dev/tcp/127.0.0.1/$1"
            printf 'GET /file HTT' >&"$fd"
            fds+=("$fd")
        done
        exec sleep $((seconds + 60))
    ) >/dev/null 2>&1 &
    echo $!
}

# Runs wrk against one port with the slow clients connected; prints "<rate> <failed>".
measure() {
    local port="$1" slow out rate failed
    slow="$(startSlowClients "$port")"
    sleep 0.5
    out="$(timeout $((seconds + 30)) wrk -t"$threads" -c"$connections" -d"${seconds}s" --timeout 5s \
        -s "$work/count.lua" -H 'Connection: close' "http://127.0.0.1:$port/file")"
    kill "$slow" 2>/dev/null || true
    wait "$slow" 2>/dev/null || true
    echo "$out" >&2
    rate="$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
    failed="$(awk '/^counted:/ {print $3 - $5 + $7}' <<<"$out")"
    [ -n "$failed" ] || failed="$connections"
    echo "$rate $failed"
}

# Alternating rounds, so that a disturbance of the machine meets every server; the median rate counts.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
firstSetting=1
for setting in $clients; do
    threads="${setting%x*}" connections="${setting#*x}"
    suffix=""
    [ "$firstSetting" -eq 1 ] || suffix="_c$connections"
    firstSetting=0
    unset ourRates ourFailed
    declare -A ourRates ourFailed
    nginxRates=() nginxFailed=0
    for round in $(seq "$rounds"); do
        for pool in $pools; do
            echo "== round $round, -t$threads -c$connections: our server (port ${ourPorts[$pool]}, $pool workers)" >&2
            read -r rate failed < <(measure "${ourPorts[$pool]}")
            ourRates[$pool]="${ourRates[$pool]:-} $rate"
            ourFailed[$pool]=$((${ourFailed[$pool]:-0} + failed))
        done
        echo "== round $round, -t$threads -c$connections: nginx (port $nginxPort)" >&2
        read -r rate failed < <(measure "$nginxPort")
        nginxRates+=("$rate")
        nginxFailed=$((nginxFailed + failed))
    done
    nginxRate="$(median "${nginxRates[@]}")"
    echo "http_get -t$threads -c$connections nginx: $nginxRate requests/s (median of ${nginxRates[*]}), failed requests: $nginxFailed"
    first=1
    for pool in $pools; do
        # shellcheck disable=SC2086
        ourRate="$(median ${ourRates[$pool]})"
        echo "http_get -t$threads -c$connections ours, $pool workers: $ourRate requests/s (median of${ourRates[$pool]}), failed requests: ${ourFailed[$pool]}"
        name="http_get$suffix"
        [ "$first" -eq 1 ] || name="http_get${suffix}_pool$pool"
        first=0
        awk -v name="$name" -v ours="$ourRate" -v nginx="$nginxRate" 'BEGIN { printf "ratio %s %.3f\n", name, nginx / ours }'
    done
done
