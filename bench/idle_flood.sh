#!/bin/bash
# The till at 1,024 descriptors, soft and hard, while a client holds 1,100 idle
# connections for 15 s: a device's answers, the screen's ticks and the orders
# booked after the connections are let go. The order server test's case of it,
# held longer; it prints the device's answer times.
#   bench/idle_flood.sh [build folder]    (default: build, configured as the README says)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build}"
cmake --build "$build" --target kasse_app_tests
VESK_IDLE_HOLD_SECONDS=15 QT_QPA_PLATFORM=offscreen \
    "$build/apps/kasse/kasse_app_tests" --gtest_filter='TillOfFewDescriptors.*'
