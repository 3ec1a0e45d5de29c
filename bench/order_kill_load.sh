#!/bin/bash
# Orders under load with a till that is killed: 20 clients post 3,000 orders
# (by default) to the till's order server on the demonstration data, while
# the till is killed with SIGKILL three times during the import and started
# again each time. At the end every order answered 200 must be one completed
# sale, and the pieces the clients sent the pieces booked.
#
# After the kills the till's temporary folder cannot be written for
# REMOVAL_FAILURE seconds (remounted read-only when run as root, else mode
# 0500), so that booked order files cannot be removed: none may be booked twice.
#
# Prints the orders answered 200, the sales and pieces booked, the sales left
# open, the order files left waiting, and "ok" or "FAILED" (exit status 1).
#
# Settings (environment): ORDERS (3000), CLIENTS (20), KILLS (3),
# REMOVAL_FAILURE (60, 0: none), BUILD_DIR (build-order-load, a Release
# build), PORT (18093).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-order-load}"
orders="${ORDERS:-3000}"
clients="${CLIENTS:-20}"
kills="${KILLS:-3}"
removalFailure="${REMOVAL_FAILURE:-60}"
port="${PORT:-18093}"
password="Theke-24"

# shellcheck source=bench/ordertill.sh
source "$root/bench/ordertill.sh"
order_till_build

work="$(mktemp -d)"
till=0
readOnly=0
cleanup() {
    [ "$readOnly" -eq 0 ] || umount "$work/temp" 2>/dev/null || true
    [ "$till" -eq 0 ] || kill -9 "$till" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

order_till_data
export VESK_DB_CONFIG="$work/aliases.cfg" TEMP="$work/temp" QT_QPA_PLATFORM=offscreen

start_till() {
    "$build/apps/kasse/kasse" >>"$work/till.log" 2>&1 &
    till=$!
    for _ in $(seq 1 200); do
        curl -s -o /dev/null "http://127.0.0.1:$port/$password" && return
        sleep 0.05
    done
    echo "the till did not start its server" >&2
    exit 1
}

start_till
# Article codes from the top-seller list that the entry field reads as codes.
curl -s "http://127.0.0.1:$port/$password" | tail -n +2 | tr -d '\r' |
    awk -F, '{ code = $(NF - 2); gsub(/"/, "", code); if (length(code) >= 4) print code }' >"$work/codes"
[ -s "$work/codes" ] || { echo "no article codes in the top-seller list" >&2; exit 1; }

# One client: its share of the orders, each of one to three lines; it logs
# the pieces of each order answered 200.
client() {
    local id=$1 count=$2 n codes
    mapfile -t codes <"$work/codes"
    RANDOM=$id
    for ((n = 0; n < count; ++n)); do
        local body="" pieces=0 lines=$((RANDOM % 3 + 1)) line
        for ((line = 0; line < lines; ++line)); do
            local quantity=$((RANDOM % 5 + 1))
            body+="${codes[RANDOM % ${#codes[@]}]},$quantity"$'\n'
            pieces=$((pieces + quantity))
        done
        local status
        status="$(curl -s -o /dev/null -w '%{http_code}' --data-binary "$body" \
            "http://127.0.0.1:$port/$password" || true)"
        [ "$status" = 200 ] && echo "$pieces" >>"$work/answered.$id"
        [ "$status" = 200 ] || sleep 0.05
    done
}

for ((c = 0; c < clients; ++c)); do
    client "$c" $((orders / clients + (c < orders % clients ? 1 : 0))) &
done
clientsRunning=$(jobs -p | grep -v "^$till\$" || true)

for ((k = 0; k < kills; ++k)); do
    sleep 2
    kill -9 "$till"
    wait "$till" 2>/dev/null || true
    echo "till killed ($((k + 1)) of $kills)"
    start_till
done
if [ "$removalFailure" -gt 0 ]; then
    sleep 1
    if [ "$(id -u)" -eq 0 ]; then
        mount --bind "$work/temp" "$work/temp" && readOnly=1
        # Refused while the server has an order file open for writing: tried again until it holds.
        for _ in $(seq 1000); do
            mount -o remount,bind,ro "$work/temp" 2>/dev/null && break
            sleep 0.01
        done
    else
        chmod 500 "$work/temp"
    fi
    echo "temporary folder not writable for $removalFailure s"
    sleep "$removalFailure"
    if [ "$readOnly" -eq 1 ]; then
        umount "$work/temp"
        readOnly=0
    else
        chmod 700 "$work/temp"
    fi
    echo "temporary folder writable again"
fi
for pid in $clientsRunning; do wait "$pid" || true; done

# Everything waiting is booked once the clients are done.
for _ in $(seq 1 600); do
    [ -z "$(find "$work/temp" -maxdepth 1 -name 'order*.csv' -print -quit)" ] && break
    sleep 0.1
done
kill -9 "$till"
wait "$till" 2>/dev/null || true
till=0

answered=$(cat "$work"/answered.* 2>/dev/null | wc -l)
sentPieces=$(cat "$work"/answered.* 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
sales=$(sqlite3 "$db" "select count(*) from VERKAUF where ID > $firstSale")
open=$(sqlite3 "$db" "select count(*) from VERKAUF where ID > $firstSale and coalesce(FERTIG, 0) = 0")
bookedPieces=$(sqlite3 "$db" "select coalesce(sum(MENGE), 0) from VERKAUF_ARTIKEL where VERKAUF > $firstSale")
waiting=$(find "$work/temp" -maxdepth 1 -name 'order*.csv' | wc -l)
setAside=$(find "$work/temp" -maxdepth 1 -name 'order*.bad*' | wc -l)
echo "orders answered 200: $answered"
echo "sales booked:        $sales"
echo "pieces sent:         $sentPieces"
echo "pieces booked:       $bookedPieces"
echo "sales left open:     $open"
echo "orders waiting:      $waiting"
echo "orders set aside:    $setAside"
if [ "$answered" -eq "$sales" ] && [ "$sentPieces" -eq "$bookedPieces" ] && [ "$open" -eq 0 ] &&
    [ "$waiting" -eq 0 ] && [ "$setAside" -eq 0 ]; then
    echo ok
else
    echo FAILED
    exit 1
fi
