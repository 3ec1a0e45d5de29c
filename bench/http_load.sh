#!/bin/bash
# HTTP GET load on loopback: wrk against bench/http_server.cpp (the pooled socket
# server answering with a 2 KB file) and, side by side, against nginx serving the
# same file with keep-alive off. Every request carries "Connection: close", as our
# server always answers. While wrk runs, 50 slow clients hold connections open,
# each having sent only part of a request line.
#
# Prints both request rates, the failed requests of each run, and
#   ratio http_get <our time per request / nginx's>   (nginx's rate / ours)
#
# wrk and nginx are not test dependencies: this script installs them itself
# (Debian packages wrk and nginx-light) when they are missing.
#
# Settings (environment): ROUNDS (3, alternating), SECONDS_PER_RUN (5), CONNECTIONS (16), THREADS (2),
# SLOW_CLIENTS (50), POOL (128 workers: a slow client occupies a worker until its
# request times out, so the pool must be larger than their number), NGINX_PORT (18091).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-http-load"
seconds="${SECONDS_PER_RUN:-5}"
rounds="${ROUNDS:-3}"
connections="${CONNECTIONS:-16}"
threads="${THREADS:-2}"
slowClients="${SLOW_CLIENTS:-50}"
pool="${POOL:-128}"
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

"$build/bench/http_server" 0 "$work/www/file" "$pool" >"$work/server.out" &
pids+=($!)

# Waits until the port accepts connections.
waitForPort() {
    for _ in $(seq 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
        sleep 0.1
    done
    echo "nothing listens on port $1" >&2
    exit 1
}
for _ in $(seq 100); do
    grep -q 'on port' "$work/server.out" 2>/dev/null && break
    sleep 0.1
done
ourPort="$(sed -n 's/.* on port \([0-9]*\) .*/\1/p' "$work/server.out")"
[ -n "$ourPort" ] || { echo "the test server did not start" >&2; exit 1; }
waitForPort "$ourPort"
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
        -H 'Connection: close' "http://127.0.0.1:$port/file")"
    kill "$slow" 2>/dev/null || true
    wait "$slow" 2>/dev/null || true
    echo "$out" >&2
    rate="$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
    failed="$(awk '/Socket errors:/ {gsub(",", ""); n += $4 + $6 + $8 + $10}
                   /Non-2xx or 3xx responses:/ {n += $5}
                   END {print n + 0}' <<<"$out")"
    echo "$rate $failed"
}

# Alternating rounds, so that a disturbance of the machine meets both; the median rate counts.
ourRates=() nginxRates=() ourFailed=0 nginxFailed=0
for round in $(seq "$rounds"); do
    echo "== round $round: our server (port $ourPort, $pool workers)" >&2
    read -r rate failed < <(measure "$ourPort")
    ourRates+=("$rate")
    ourFailed=$((ourFailed + failed))
    echo "== round $round: nginx (port $nginxPort)" >&2
    read -r rate failed < <(measure "$nginxPort")
    nginxRates+=("$rate")
    nginxFailed=$((nginxFailed + failed))
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ourRate="$(median "${ourRates[@]}")"
nginxRate="$(median "${nginxRates[@]}")"

echo "http_get ours:  $ourRate requests/s (median of ${ourRates[*]}), failed requests: $ourFailed"
echo "http_get nginx: $nginxRate requests/s (median of ${nginxRates[*]}), failed requests: $nginxFailed"
awk -v ours="$ourRate" -v nginx="$nginxRate" 'BEGIN { printf "ratio http_get %.3f\n", nginx / ours }'
