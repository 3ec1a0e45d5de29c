#!/bin/bash
# The till on a real X display with a window manager, typed into as a user
# types: scripts/test-desktop.sh [build folder] [WIDTHxHEIGHT]. It builds
# nothing: it starts the built till through scripts/run.sh --no-build on a
# fresh copy of the demonstration data, under Xvfb with openbox, and sends
# every key with xdotool. After each case it reads the database with sqlite3
# and checks that no message box or dialog is left open. The offscreen suite
# never sees the window manager's activations; this does.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-${BUILD_DIR:-$root/build}}" && pwd)"
size="${2:-1024x768}"
for program in Xvfb openbox xdotool sqlite3; do
    command -v "$program" >/dev/null || { echo "test-desktop: $program is missing (scripts/setup.sh)" >&2; exit 1; }
done
[ -x "$build/apps/kasse/kasse" ] || { echo "test-desktop: no till in $build" >&2; exit 1; }

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: the first free number from 90.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=":$display"
Xvfb "$DISPLAY" -screen 0 "${size}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

export CLUBTILL_DATA="$work/data" TEMP="$work/temp" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$TEMP" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
db="$CLUBTILL_DATA/RIVOD/database.sqlite"
failures=0
till=""

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

sql() {
    sqlite3 -cmd ".timeout 5000" "$db" "$1"
}

# The till's visible windows: the main window, and any message box or dialog.
windows() {
    xdotool search --onlyvisible --pid "$till" --name . 2>/dev/null | wc -l
}

# Waits until the till shows n windows; false after 10 seconds.
wait_windows() {
    for _ in $(seq 100); do
        [ "$(windows)" -eq "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

keys() {
    xdotool key --clearmodifiers --delay 60 "$@"
    sleep 0.3
}

# Types the text into the focused field and ends it with Enter.
enter() {
    xdotool type --clearmodifiers --delay 20 "$1"
    keys Return
}

# A message box or dialog is open; Enter answers it, and it stays closed.
answer_box() {
    local what="$1"
    wait_windows 2 || { fail "$what: no message box"; return; }
    keys Return
    wait_windows 1 || { fail "$what: the message box is still open"; return; }
    sleep 1.5
    [ "$(windows)" -eq 1 ] || fail "$what: a message box came back"
    keys Escape
}

# After a dialog, the function keys switch windows and the sales window takes codes again.
function_keys() {
    keys F3
    keys F1
    [ "$(windows)" -eq 1 ] || fail "$1: a message box after the function keys"
}

no_box() {
    sleep 0.5
    [ "$(windows)" -eq 1 ] || fail "$1: a message box is open"
}

expect() {
    local what="$1" query="$2" wanted="$3" got
    got="$(sql "$query")"
    [ "$got" = "$wanted" ] || fail "$what: the database has '$got', not '$wanted'"
}

# The lines of the newest sale: "article x pieces", one after the other.
newest_sale() {
    sql "select group_concat(a.BEZEICHNUNG || ' x' || va.MENGE, ', ') from VERKAUF_ARTIKEL va
         join ARTIKEL a on a.ID = va.ARTIKEL where va.VERKAUF = (select max(ID) from VERKAUF) order by va.ID"
}

expect_sale() {
    local got
    got="$(newest_sale)"
    [ "$got" = "$2" ] || fail "$1: the newest sale has '$got', not '$2'"
}

# Anna Berger's balance is set to 0: with her limit of 50 the next sale passes it at known steps.
clear_anna() {
    sql "update MITARBEITER set KONTOSTAND =
           coalesce((select sum(BETRAG) from BUCHUNG where SOLL_KONTO = 1), 0)
         - coalesce((select sum(BETRAG) from BUCHUNG where HABEN_KONTO = 1), 0)
         - coalesce((select sum(GESAMTPREIS) from VERKAUF where MITARBEITER = 1), 0) where ID = 1"
}

complete_sale() {
    keys space
    wait_windows 2 || { fail "$1: no completion dialog"; return; }
    keys Return
    wait_windows 1 || fail "$1: the completion dialog is still open"
}

start=$SECONDS
# scripts/run.sh sets up the data folder once, then starts the till.
BUILD_DIR="$build" "$root/scripts/run.sh" --no-build >"$work/till.log" 2>&1 &
pids+=($!)
# run.sh ends in exec: the till has its process.
till="${pids[-1]}"
for _ in $(seq 300); do
    xdotool search --onlyvisible --pid "$till" --name . >/dev/null 2>&1 && break
    sleep 0.1
done
wait_windows 1 || { cat "$work/till.log" >&2; echo "test-desktop: the till shows no single main window" >&2; exit 1; }
# The product pad is filled after the first showing; the window is then at rest.
sleep 3

echo "== the README's first evening"
enter 20000011
enter 4000000000013
enter 3
enter 2666000000020
keys space
wait_windows 2 || fail "first evening: no completion dialog"
enter 10
wait_windows 1 || fail "first evening: the completion dialog is still open"
expect "first evening" "select m.NAME || ' ' || v.GESAMTPREIS || ' ' || v.FERTIG from VERKAUF v
    join MITARBEITER m on m.ID = v.MITARBEITER where v.ID = (select max(ID) from VERKAUF)" "Anna Berger 5.5 1"
expect_sale "first evening" "Pils 0,3 l x3, Kaffee x1"
function_keys "first evening"

echo "== the limit passed by a quantity"
clear_anna
enter 20000011
enter 4000000000303
enter 20
answer_box "limit by quantity"
function_keys "limit by quantity"
enter 2666000000013
no_box "limit by quantity"
expect_sale "limit by quantity" "Whisky 4 cl x1, Brezel x1"
complete_sale "limit by quantity"

echo "== the limit passed by counting up"
clear_anna
enter 20000011
for _ in $(seq 12); do enter 4000000000303; done
no_box "limit by counting up, 48 EUR"
enter 4000000000303
answer_box "limit by counting up"
function_keys "limit by counting up"
enter 2666000000013
no_box "limit by counting up"
expect_sale "limit by counting up" "Whisky 4 cl x12, Brezel x1"

echo "== the limit passed by a new line"
enter 4000000000303
answer_box "limit by a new line"
function_keys "limit by a new line"
enter 2666000000013
no_box "limit by a new line"
expect_sale "limit by a new line" "Whisky 4 cl x12, Brezel x2"
complete_sale "limit by a new line"

echo "== a delivery line waiting for its quantity, a sale in between"
lines="$(sql "select count(*) from LIEFERUNG_ARTIKEL")"
keys F5
enter 4000000000020
keys F1
enter 4000000000013
complete_sale "delivery"
keys F5
no_box "delivery, back to the deliveries"
enter 2
no_box "delivery, the quantity"
expect "delivery" "select count(*) || ' ' || (select ARTIKEL || 'x' || MENGE from LIEFERUNG_ARTIKEL
    where ID = (select max(ID) from LIEFERUNG_ARTIKEL)) from LIEFERUNG_ARTIKEL" "$((lines + 1)) 2x40"
expect "delivery's sale" "select FERTIG from VERKAUF where ID = (select max(ID) from VERKAUF)" "1"
keys F1

echo "== a booking typed as 1.000,50"
# The navigator spreads its buttons over the window's width; the grid's cells lie from the left.
width="${size%x*}"
click() {
    xdotool mousemove "$1" "$2" click --repeat "${3:-1}" --delay 80 1
    sleep 0.4
}
# The new booking goes before the newest, the current one: the last row but one.
row=$((95 + 18 * ($(sql "select count(*) from BUCHUNG") - 1)))
keys F2
click $((width * 465 / 1024)) 50
click 200 "$row" 2
enter Kasse
keys Tab
click 330 "$row" 2
enter Anna
keys Tab
click 425 "$row"
enter 1.000,50
click $((width * 750 / 1024)) 50
no_box "booking"
expect "booking" "select SOLL_KONTO || ' ' || HABEN_KONTO || ' ' || BETRAG from BUCHUNG where ID = (select max(ID) from BUCHUNG)" \
    "4 1 1000.5"
function_keys "booking"
enter 2666000000013
no_box "booking, the next scan"
expect_sale "booking, the next scan" "Brezel x1"

echo "== $((SECONDS - start)) s, $failures failures"
[ "$failures" -eq 0 ]
