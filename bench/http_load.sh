#!/bin/bash
# HTTP GET load on loopback: wrk against the till's own order server (the
# kasse program on the demonstration data, its pool of 20 workers, GET of its
# top-seller list) and, side by side, against nginx serving the same bytes,
# once with keep-alive off, as the till answers, and once with its best
# settings (keep-alive on, sendfile, open file cache). Every request to the
# till and to nginx without keep-alive carries "Connection: close". While wrk
# runs, 50 slow clients hold connections open, each having sent only part of
# a request line.
#
# A request that got no 2xx answer by the end of its run counts as failed,
# whether it was refused, cut off or still under way; a ratio is only printed
# when neither side answered anything but 2xx nor refused a connection.
#
# Prints the request rates, the failed requests of each run, and, as the
# median of the rounds with their minimum and maximum,
#   ratio http_get <nginx's rate without keep-alive / the till's>
#   ratio http_get_keepalive <nginx's best rate / the till's>
# for each client setting of CLIENTS ("2x16 4x64 8x256": wrk's threads x
# connections); the lines of the settings after the first carry
# "_c<connections>" in their name (ratio http_get_c64, http_get_c64_keepalive).
#
# wrk and nginx are not test dependencies: this script installs them itself
# (Debian packages wrk and nginx-light) when they are missing.
#
# The servers and wrk each get cores of their own: the till and nginx run on
# SERVER_CPUS (12-13), nginx with one worker per core there, wrk and the slow
# clients on CLIENT_CPUS (14-15). Run it under the benchmarks' lock:
#   flock /tmp/bench.lock bench/http_load.sh
#
# Settings (environment): ROUNDS (3, alternating), SECONDS_PER_RUN (5),
# CLIENTS ("2x16 4x64 8x256"), SLOW_CLIENTS (50), BUILD_DIR (build-order-load,
# a Release build), TILL_PORT (18092), NGINX_PORT (18091; the best settings
# on the next port), SERVER_CPUS, CLIENT_CPUS.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-order-load}"
seconds="${SECONDS_PER_RUN:-5}"
rounds="${ROUNDS:-3}"
clients="${CLIENTS:-2x16 4x64 8x256}"
slowClients="${SLOW_CLIENTS:-50}"
tillPort="${TILL_PORT:-18092}"
nginxPort="${NGINX_PORT:-18091}"
nginxBestPort=$((nginxPort + 1))
[ "$nginxBestPort" -ne "$tillPort" ] || tillPort=$((tillPort + 1))
password="Theke-24"
serverCpus="${SERVER_CPUS:-12-13}"
clientCpus="${CLIENT_CPUS:-14-15}"
serverCores="$(taskset -c "$serverCpus" nproc)"

if ! command -v wrk >/dev/null || ! command -v nginx >/dev/null && [ ! -x /usr/sbin/nginx ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends wrk nginx-light
fi
nginx="$(command -v nginx || echo /usr/sbin/nginx)"

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target kasse initial_database mkdb >/dev/null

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

# Waits until the port accepts connections.
waitForPort() {
    for _ in $(seq 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
        sleep 0.1
    done
    echo "nothing listens on port $1" >&2
    exit 1
}

# The till on the demonstration data, its server on with a password stored in the clear.
chmod 755 "$work"
mkdir -m 700 "$work/RIVOD" "$work/temp"
cp "$build/data/RIVOD/database.sqlite" "$work/RIVOD/database.sqlite"
printf '[RIVOD]\nTYPE=STANDARD\nPATH=%s\n' "$work/RIVOD" >"$work/aliases.cfg.new"
VESK_DB_CONFIG="$work/aliases.cfg.new" "$build/dbtools/schema/mkdb" --alias RIVOD --data "$root/scripts/run-demo.sql" >/dev/null
mv "$work/aliases.cfg.new" "$work/aliases.cfg"
sqlite3 "$work/RIVOD/database.sqlite" "delete from config where entry_name in ('enableServer', 'serverPort', 'password');
  insert into config (entry_name, int_value) values ('enableServer', 1), ('serverPort', $tillPort);
  insert into config (entry_name, string_value) values ('password', '$password');"
VESK_DB_CONFIG="$work/aliases.cfg" TEMP="$work/temp" QT_QPA_PLATFORM=offscreen taskset -c "$serverCpus" "$build/apps/kasse/kasse" \
    >"$work/till.log" 2>&1 &
pids+=($!)
waitForPort "$tillPort"
for _ in $(seq 100); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$tillPort/$password")" = 200 ] && break
    sleep 0.1
done

# The same bytes for nginx; its workers (not root) must read them.
mkdir -m 755 "$work/www"
curl -s "http://127.0.0.1:$tillPort/$password" >"$work/www/file"
chmod 644 "$work/www/file"
[ -s "$work/www/file" ] || { echo "the till served no list" >&2; exit 1; }
echo "served: $(stat -c %s "$work/www/file") bytes" >&2

# One nginx, one server per setting: without keep-alive, and at its best.
cat >"$work/nginx.conf" <<CONF
worker_processes $serverCores;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path $work/body;
    proxy_temp_path $work/proxy;
    fastcgi_temp_path $work/fastcgi;
    uwsgi_temp_path $work/uwsgi;
    scgi_temp_path $work/scgi;
    server {
        listen 127.0.0.1:$nginxPort;
        keepalive_timeout 0;
        root $work/www;
    }
    server {
        listen 127.0.0.1:$nginxBestPort reuseport backlog=4096;
        keepalive_timeout 65;
        keepalive_requests 1000000;
        sendfile on;
        tcp_nopush on;
        open_file_cache max=16;
        root $work/www;
    }
}
CONF
taskset -c "$serverCpus" "$nginx" -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
pids+=($!)
waitForPort "$nginxPort"
waitForPort "$nginxBestPort"

# Counts every request sent and every 2xx answer, so that a request still
# unanswered when the run ends is seen.
cat >"$work/count.lua" <<'LUA'
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) sent = 0; ok = 0; bad = 0 end
function request() sent = sent + 1; return wrk.format() end
function response(status, headers, body)
    if status >= 200 and status < 300 then ok = ok + 1 else bad = bad + 1 end
end
function done(summary, latency, requests)
    local s, o, b = 0, 0, 0
    for _, thread in ipairs(threads) do
        s = s + thread:get("sent"); o = o + thread:get("ok"); b = b + thread:get("bad")
    end
    io.write(string.format("counted: sent %d answered %d connect-errors %d not-2xx %d\n", s, o,
        summary.errors.connect, b))
end
LUA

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
    taskset -pc "$clientCpus" $! >/dev/null
    echo $!
}

# Runs wrk against one port and path with the slow clients connected, with
# "Connection: close" unless the third argument is "keepalive"; prints
# "<rate> <failed> <refused>": failed counts the requests without a 2xx answer
# by the end of the run (those still under way included), refused the answers
# other than 2xx and the connections refused.
measure() {
    local port="$1" path="$2" slow out rate failed close=(-H 'Connection: close')
    [ "${3:-}" != keepalive ] || close=()
    slow="$(startSlowClients "$port")"
    sleep 0.5
    out="$(timeout $((seconds + 30)) taskset -c "$clientCpus" wrk -t"$threads" -c"$connections" -d"${seconds}s" --timeout 5s \
        -s "$work/count.lua" "${close[@]}" "http://127.0.0.1:$port$path")"
    kill "$slow" 2>/dev/null || true
    wait "$slow" 2>/dev/null || true
    echo "$out" >&2
    rate="$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
    failed="$(awk '/^counted:/ {print $3 - $5 + $7}' <<<"$out")"
    refused="$(awk '/^counted:/ {print $7 + $9}' <<<"$out")"
    [ -n "$failed" ] || failed="$connections"
    [ -n "$refused" ] || refused="$connections"
    echo "${rate:-0} $failed $refused"
}

# A ratio only where neither side gave an answer other than 2xx or refused a
# connection: the median of the rounds' ratios (the peer's rate over the
# till's of the same round), with their minimum and maximum.
ratio() {
    local name="$1" peerRefused="$2" oursRefused="$3" peerRates="$4" oursRates="$5"
    if [ "$peerRefused" -ne 0 ] || [ "$oursRefused" -ne 0 ]; then
        echo "no ratio $name: requests refused or answered other than 2xx (peer $peerRefused, ours $oursRefused)"
        return
    fi
    paste -d' ' <(tr ' ' '\n' <<<"$peerRates") <(tr ' ' '\n' <<<"$oursRates") |
        awk '{print $1 / $2}' | sort -g |
        awk -v name="$name" '{v[NR] = $1} END {
            printf "ratio %s %.3f (min %.3f, max %.3f over %d rounds)\n", name, v[int((NR + 1) / 2)], v[1], v[NR], NR }'
}

# One untimed second of load on each server first, so that no round meets one still starting.
for port in "$tillPort/$password" "$nginxPort/file" "$nginxBestPort/file"; do
    taskset -c "$clientCpus" wrk -t2 -c16 -d1s -H 'Connection: close' "http://127.0.0.1:$port" >/dev/null
done

# Alternating rounds, so that a disturbance of the machine meets every server; the median rate counts.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
firstSetting=1
for setting in $clients; do
    threads="${setting%x*}" connections="${setting#*x}"
    suffix=""
    [ "$firstSetting" -eq 1 ] || suffix="_c$connections"
    firstSetting=0
    tillRates=() tillFailed=0 tillRefused=0 nginxRates=() nginxFailed=0 nginxRefused=0
    bestRates=() bestFailed=0 bestRefused=0
    for round in $(seq "$rounds"); do
        echo "== round $round, -t$threads -c$connections: the till (port $tillPort)" >&2
        read -r rate failed refused < <(measure "$tillPort" "/$password")
        tillRates+=("$rate")
        tillFailed=$((tillFailed + failed)) tillRefused=$((tillRefused + refused))
        echo "== round $round, -t$threads -c$connections: nginx without keep-alive (port $nginxPort)" >&2
        read -r rate failed refused < <(measure "$nginxPort" /file)
        nginxRates+=("$rate")
        nginxFailed=$((nginxFailed + failed)) nginxRefused=$((nginxRefused + refused))
        echo "== round $round, -t$threads -c$connections: nginx at its best (port $nginxBestPort)" >&2
        read -r rate failed refused < <(measure "$nginxBestPort" /file keepalive)
        bestRates+=("$rate")
        bestFailed=$((bestFailed + failed)) bestRefused=$((bestRefused + refused))
    done
    tillRate="$(median "${tillRates[@]}")"
    nginxRate="$(median "${nginxRates[@]}")"
    bestRate="$(median "${bestRates[@]}")"
    echo "http_get -t$threads -c$connections the till: $tillRate requests/s (median of ${tillRates[*]}), failed requests: $tillFailed"
    echo "http_get -t$threads -c$connections nginx without keep-alive: $nginxRate requests/s (median of ${nginxRates[*]}), failed requests: $nginxFailed"
    echo "http_get -t$threads -c$connections nginx at its best: $bestRate requests/s (median of ${bestRates[*]}), failed requests: $bestFailed"
    ratio "http_get$suffix" "$nginxRefused" "$tillRefused" "${nginxRates[*]}" "${tillRates[*]}"
    ratio "http_get${suffix}_keepalive" "$bestRefused" "$tillRefused" "${bestRates[*]}" "${tillRates[*]}"
done
