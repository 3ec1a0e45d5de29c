#!/bin/bash
# Fails on any C++ file of the tree that the repository's .clang-format would
# change, naming the files.
#   scripts/check-format.sh [tree]
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"
folders=()
for folder in lib platform dbtools apps system bench fuzz; do
    [ -d "$folder" ] && folders+=("$folder")
done
[ ${#folders[@]} -gt 0 ] || exit 0
drift="$(mktemp)"
trap 'rm -f "$drift"' EXIT
if ! find "${folders[@]}" \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --style=file --dry-run --Werror 2>"$drift"; then
    grep -o '^[^:]*\.\(cpp\|h\):' "$drift" | sort -u |
        sed 's/:$/: not formatted as .clang-format says (clang-format -i)/' >&2
    exit 1
fi
