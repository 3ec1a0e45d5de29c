#!/bin/bash
# The till's memory under attack and over a long run, on the demonstration data.
#
# First 1,000 connections each send 1 MiB - 1 of body to a wrong password
# (from 4 addresses of their own, 127.0.1.1 on; the devices come from 127.0.0.1),
# once before any device has logged in and once after: the till's resident
# size before, at its peak and after. Then the soak: 10 devices post orders
# while 70 attackers flood wrong passwords with bodies, hold connections open
# and trickle requests, for MINUTES; the resident size at each sample. At the
# end every order answered 200 must be one completed sale, and the pieces the
# devices sent the pieces booked.
#
# Prints the figures and "ok" or "FAILED" (exit status 1).
#
# Settings (environment): MINUTES (30), DEVICES (10), ATTACKERS (70),
# DEVICE_PAUSE (0.2: seconds a device waits after each order answered),
# SAMPLE_SECONDS (60), ATTACK_CONNECTIONS (1000; 0: no such attack),
# BUILD_DIR (build-order-load, a Release build), PORT (18094).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-order-load}"
minutes="${MINUTES:-30}"
devices="${DEVICES:-10}"
attackers="${ATTACKERS:-70}"
sample="${SAMPLE_SECONDS:-60}"
pause="${DEVICE_PAUSE:-0.2}"
attack="${ATTACK_CONNECTIONS:-1000}"
port="${PORT:-18094}"
password="Theke-24"

# shellcheck source=bench/ordertill.sh
source "$root/bench/ordertill.sh"
order_till_build

work="$(mktemp -d)"
till=0
cleanup() {
    [ "$till" -eq 0 ] || kill -9 "$till" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

order_till_data
# Codes that the entry field reads as codes, taken from the database: no device logs in before the first attack.
sqlite3 "$db" "select CODE from ARTIKEL_CODE where length(CODE) >= 4" >"$work/codes"
[ -s "$work/codes" ] || { echo "no article codes" >&2; exit 1; }
export VESK_DB_CONFIG="$work/aliases.cfg" TEMP="$work/temp" QT_QPA_PLATFORM=offscreen

"$build/apps/kasse/kasse" >>"$work/till.log" 2>&1 &
till=$!
for _ in $(seq 1 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
done
sleep 1

if [ "$attack" -gt 0 ]; then
    echo "== before any device has logged in"
    python3 "$root/bench/order_soak.py" bodies "$port" "$till" "$attack" $((1024 * 1024 - 1))
fi
for _ in $(seq 1 100); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/$password")" = 200 ] && break
    sleep 0.5
done
if [ "$attack" -gt 0 ]; then
    echo "== after a device has logged in"
    python3 "$root/bench/order_soak.py" bodies "$port" "$till" "$attack" $((1024 * 1024 - 1))
fi

echo "== soak: $devices devices, $attackers attackers, $minutes minutes"
python3 "$root/bench/order_soak.py" soak "$port" "$till" "$password" "$work/codes" "$devices" "$attackers" \
    $((minutes * 60)) "$sample" "$work/answered" "$pause"

# Everything waiting is booked once the devices are done.
for _ in $(seq 1 6000); do
    [ -z "$(find "$work/temp" -maxdepth 1 -name 'order*.csv' -print -quit)" ] && break
    sleep 0.1
done
kill -9 "$till"
wait "$till" 2>/dev/null || true
till=0

answered=$(wc -l <"$work/answered")
sentPieces=$(awk '{ s += $1 } END { print s + 0 }' "$work/answered")
sales=$(sqlite3 "$db" "select count(*) from VERKAUF where ID > $firstSale")
open=$(sqlite3 "$db" "select count(*) from VERKAUF where ID > $firstSale and coalesce(FERTIG, 0) = 0")
bookedPieces=$(sqlite3 "$db" "select coalesce(sum(MENGE), 0) from VERKAUF_ARTIKEL where VERKAUF > $firstSale")
waiting=$(find "$work/temp" -maxdepth 1 -name 'order*.csv' | wc -l)
echo "orders answered 200: $answered"
echo "sales booked:        $sales"
echo "pieces sent:         $sentPieces"
echo "pieces booked:       $bookedPieces"
echo "sales left open:     $open"
echo "orders waiting:      $waiting"
if [ "$answered" -eq "$sales" ] && [ "$sentPieces" -eq "$bookedPieces" ] && [ "$open" -eq 0 ] &&
    [ "$waiting" -eq 0 ]; then
    echo ok
else
    echo FAILED
    exit 1
fi
