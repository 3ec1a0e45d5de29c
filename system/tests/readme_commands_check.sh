#!/bin/bash
# Two of the README's commands, as it writes them, on copies of what the build made:
# system/tests/readme_commands_check.sh <build folder>
#  - "chmod a-w build/apps/kasse/RIVOD.XML" takes the staff's write access to the
#    schema file beside the built till, which ends its administrator mode;
#  - "sudo build/distribution/setup" starts the built installer as root (run as
#    root, without sudo, in a machine of its own; skipped for other users).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$1"
work=$(mktemp -d "${TMPDIR:-/tmp}/clubtill-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

readme_line() {
    awk -v section="## $1" -v start="    $2" '
        $0 == section { on = 1; next }
        on && /^## / { exit }
        on && index($0, start) == 1 { print substr($0, 5); exit }' "$root/README.md"
}

# Administrator mode: the command names the file beside the built program and
# leaves nobody but root able to write it.
chmod_line=$(readme_line "Administrator mode" "chmod ")
schema="${chmod_line##* }"
[ "${schema%%/*}" = build ] || { echo "the README's '$chmod_line' names no file of the build folder" >&2; exit 1; }
[ -f "$build/${schema#build/}" ] || { echo "the build made no $build/${schema#build/}" >&2; exit 1; }
mkdir -p "$work/$(dirname "$schema")"
install -m 644 "$build/${schema#build/}" "$work/$schema"
(cd "$work" && eval "$chmod_line")
[ -z "$(find "$work/$schema" -perm /222)" ] || { echo "'$chmod_line' left a write right" >&2; exit 1; }
if [ "$(id -u)" -eq 0 ] && setpriv --reuid=65534 --regid=65534 --clear-groups test -w "$work/$schema"; then
    echo "another user may still write $schema after '$chmod_line'" >&2
    exit 1
fi
echo "ok: $chmod_line"

# Installing: the built installer starts as root on a machine store of its own
# and, in its start check, installs nothing.
setup_line=$(readme_line "Installing" "sudo ")
[ "$setup_line" = "sudo build/distribution/setup" ] || { echo "the README installs with '$setup_line'" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: '$setup_line' needs root"
    exit 77
fi
printf 'REGEDIT4\n' > "$work/machine.reg"
program="$build/${setup_line#sudo build/}"
VESK_MACHINE_STORE="$work/machine.reg" QT_QPA_PLATFORM=offscreen CLUBTILL_START_CHECK=1 "$program"
[ "$(cat "$work/machine.reg")" = REGEDIT4 ] || { echo "the start check of setup wrote to its machine store" >&2; exit 1; }
echo "ok: $setup_line"
