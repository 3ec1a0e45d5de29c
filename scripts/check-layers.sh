#!/bin/bash
# Fails on any include that points up a floor or from one program into another.
#   scripts/check-layers.sh [tree]
# The floors, from the bottom: lib, platform, dbtools, apps/common, each
# program in apps/, system. A file may include its own floor and the floors
# below; a program may include itself and apps/common. Inside lib the modules
# stand core < css < xml < html < net (the server's error page is HTML), and
# inside platform os < db < chart < ui. The test support in lib/testsupport
# stands beside core, so that every test may use it, and its database part
# (lib/testsupport/db) beside platform/db.
# The targets without Qt, the till's rules (apps/kasse/till) and the settings
# store (apps/common/Config), include nothing of platform/chart or platform/ui
# and of apps only the till's rules, the settings store and the shared test helpers.
# bench/ and fuzz/ measure and probe any floor and are not checked.
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"
folders=()
for folder in lib platform dbtools apps system; do
    [ -d "$folder" ] && folders+=("$folder")
done
[ ${#folders[@]} -gt 0 ] || exit 0
grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${folders[@]}" |
awk '
    # The floor of a path in the tree or of an included name; a program is
    # floor 5 and named in the global "program". The modules of lib and
    # platform are steps between their floor and the next.
    function floor(path,    parts) {
        program = ""
        sub(/^lib\//, "", path)
        if (path ~ /^core\//) return 1.1
        if (path ~ /^testsupport\/db\//) return 2.2
        if (path ~ /^testsupport\//) return 1.1
        if (path ~ /^css\//) return 1.2
        if (path ~ /^xml\//) return 1.3
        if (path ~ /^html\//) return 1.4
        if (path ~ /^net\//) return 1.5
        if (path ~ /^platform\/os\//) return 2.1
        if (path ~ /^platform\/db\//) return 2.2
        if (path ~ /^platform\/chart\//) return 2.3
        if (path ~ /^platform\/ui\//) return 2.4
        if (path ~ /^platform\//) return 2
        if (path ~ /^dbtools\//) return 3
        if (path ~ /^apps\/common\//) return 4
        if (path ~ /^apps\//) { split(path, parts, "/"); program = parts[2]; return 5 }
        if (path ~ /^system\//) return 6
        return 0
    }
    {
        file = $0; sub(/:.*/, "", file)
        rest = substr($0, length(file) + 2)
        line = rest; sub(/:.*/, "", line)
        target = rest; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
        rank = floor(file); own = program
        to = floor(target)
        if (to == 0) next
        if (to > rank || (to == 5 && rank == 5 && program != own)) {
            printf "%s:%s: includes \"%s\" from a floor above or beside it\n", file, line, target > "/dev/stderr"
            bad = 1
        }
        if ((file ~ /^apps\/kasse\/till\// || file ~ /^apps\/common\/Config\.(h|cpp)$/) &&
            (target ~ /^platform\/(chart|ui)\// || (target ~ /^apps\// &&
             target !~ /^apps\/(kasse\/till|common\/tests)\// && target != "apps/common/Config.h"))) {
            printf "%s:%s: a target without Qt includes \"%s\", a window or the GUI layer\n", file, line, target > "/dev/stderr"
            bad = 1
        }
    }
    END { exit bad }
'
