#!/bin/sh
# Runs a Windows program under wine with a private prefix inside the build
# folder (found from the program's path: <build>/bin/<program>.exe).
set -e
program="$1"
shift
build_dir=$(cd "$(dirname "$program")/.." && pwd)
export WINEPREFIX="$build_dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    # One prefix set-up even when several tests start at once.
    (
        flock 9
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            wineboot -i >/dev/null 2>&1 || true
            wineserver -w || true
        fi
    ) 9>"$build_dir/wineprefix.lock"
fi
# Wine itself very rarely dies with SIGSEGV while a process ends (seen about
# once in 700 processes on a loaded machine, also in a program whose every
# test was skipped); a fault inside the program would end it with an
# exception code instead. Such an end after a test program has reported
# every test passed is run once more, and said so; any other outcome,
# including a second such crash, is the program's own.
output=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$output"' EXIT
status=0
wine "$program" "$@" >"$output" 2>&1 || status=$?
cat "$output"
if [ "$status" -eq 139 ] && grep -q '^\[  PASSED  \]' "$output" && ! grep -q '^\[  FAILED  \]' "$output"; then
    echo "wine-run: wine crashed after $(basename "$program") had passed; running it once more" >&2
    status=0
    wine "$program" "$@" || status=$?
fi
exit "$status"
