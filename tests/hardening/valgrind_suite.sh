#!/bin/sh
# Runs every native test program once more under valgrind's memcheck:
#   valgrind_suite.sh <build>/bin        (VALGRIND_JOBS programs at a time, 2)
# Memcheck sees what the sanitizer build does not: reads of uninitialised
# memory, in the optimised build with the plain shared library that the
# test programs load. (The reference decoders some tests start run outside
# valgrind: children are not traced.) Each program's output goes to
# <build>/valgrind-<program>.log and memcheck's report to .vg beside it.
# Fails when a program fails or memcheck finds an error or a definite leak.
set -u
if [ "${1:-}" = --one ]; then
    program=$2
    name=$(basename "$program")
    build=$(cd "$(dirname "$program")/.." && pwd)
    log="$build/valgrind-$name.log"
    started=$(date +%s)
    valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
        --suppressions="$(dirname "$0")/valgrind.supp" \
        --show-leak-kinds=definite,indirect --log-file="$log.vg" \
        "$program" --gtest_color=no >"$log" 2>&1
    result=$?
    seconds=$(( $(date +%s) - started ))
    case $result in
    0) echo "valgrind: $name clean (${seconds} s)"; exit 0 ;;
    99) echo "valgrind: $name: memcheck found errors, see $log.vg"; cat "$log.vg" ;;
    *) echo "valgrind: $name failed with $result, see $log"; tail -n 30 "$log" ;;
    esac
    exit 1
fi

bin=$1
programs=$(ls "$bin"/*_tests 2>/dev/null || true)
if [ -z "$programs" ]; then
    echo "valgrind: no test programs in $bin" >&2
    exit 1
fi
# Each program prints one verdict line; the tally closes the run.
verdicts=$(printf '%s\n' $programs | xargs -P "${VALGRIND_JOBS:-2}" -n 1 sh "$0" --one)
printf '%s\n' "$verdicts"
clean=$(printf '%s\n' "$verdicts" | grep -c ' clean (' || true)
total=$(printf '%s\n' $programs | wc -l)
echo "valgrind: $clean passed, $((total - clean)) failed"
[ "$clean" -eq "$total" ]
