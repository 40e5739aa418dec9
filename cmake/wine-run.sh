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
exec wine "$program" "$@"
