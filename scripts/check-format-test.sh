#!/bin/bash
# The format check passes on the tree and fails on a planted badly formatted file.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/check-format.sh"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
cp "$here/../.clang-format" "$tree/"
mkdir -p "$tree/lib/core"
printf 'int f() {\n    return 1;\n}\n' > "$tree/lib/core/good.cpp"
"$here/check-format.sh" "$tree"
printf 'int  g( ) { return 2 ; }\n' > "$tree/lib/core/bad.cpp"
if "$here/check-format.sh" "$tree" 2>/dev/null; then
    echo "not refused: a badly formatted file" >&2
    exit 1
fi
echo "format check: refuses the planted file"
