#!/bin/bash
# Runs the built suite as a club's user would: a throw-away user without
# root's rights, with a home of its own. Run as root on a built tree:
#   scripts/test-unprivileged.sh [ctest arguments]
# The user gets its own copy of the build folder, mounted over the build
# folder in a private mount namespace: ctest, the tests and the scripts they
# run write where they always do, and the build folder itself is left as it was.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${BUILD_DIR:-$root/build}")"
[ "$(id -u)" -eq 0 ] || { echo "Run this as root: it makes the user that runs the suite." >&2; exit 2; }
[ -f "$build/CTestTestfile.cmake" ] || { echo "No built tree in $build; build it first." >&2; exit 2; }

scratch="$(mktemp -d "$(dirname "$build")/.unprivileged.XXXXXX")"
user="vesktest$$"
# A user or group left in /etc/passwd or /etc/group is reported, never hidden.
cleanup() {
    local status=$? failed=0
    if id -u "$user" >/dev/null 2>&1 && ! userdel "$user"; then
        echo "could not remove the user $user" >&2
        failed=1
    fi
    if getent group "$user" >/dev/null && ! groupdel "$user"; then
        echo "could not remove the group $user" >&2
        failed=1
    fi
    # Qt makes the user a runtime folder there when none is set.
    rm -rf "$scratch" "/tmp/runtime-$user"
    [ "$failed" -eq 0 ] || exit $((status == 0 ? 1 : status))
}
trap cleanup EXIT
chmod 755 "$scratch"
useradd --no-create-home --home-dir "$scratch/home" --shell /bin/bash --user-group "$user"
install -d -m 700 -o "$user" -g "$user" "$scratch/home"
cp -a --reflink=auto "$build" "$scratch/build"
chown -R "$user:$user" "$scratch/build"

# Root's own runtime folder and temporary folders are not the user's.
USER_NAME="$user" unshare --mount --propagation private -- bash -c '
    mount --bind "$1" "$2"
    cd "$2"
    shift 2
    exec runuser -u "$USER_NAME" -- env -u XDG_RUNTIME_DIR -u TEMP -u TMPDIR ctest "$@"' \
    bash "$scratch/build" "$build" --test-dir "$build" --output-on-failure "$@"
