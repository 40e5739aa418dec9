#!/bin/sh
# Runs the three fuzz targets side by side for a number of seconds each:
#   run_all.sh <build>/bin <seconds>
# Each one's output goes to <build>/fuzz-<name>.log; the final statistics
# are printed at the end. Fails when any target found something.
set -u
bin=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$bin/.." && pwd)
pids=""
for name in query_import scaled_import export; do
    sh "$here/run_fuzzer.sh" "$bin/fuzz_$name" "$seconds" >"$build/fuzz-$name.log" 2>&1 &
    pids="$pids $!"
done
status=0
for pid in $pids; do
    wait "$pid" || status=1
done
for name in query_import scaled_import export; do
    echo "== fuzz_$name ($build/fuzz-$name.log)"
    grep -E '^(stat::|Done |#[0-9]+[[:space:]]+DONE)|ERROR|broken promise|SUMMARY' "$build/fuzz-$name.log" | tail -n 12
done
exit $status
