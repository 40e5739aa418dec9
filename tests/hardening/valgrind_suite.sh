#!/bin/sh
# Runs every native test program once more under valgrind's memcheck:
#   valgrind_suite.sh <build>/bin
# Memcheck sees what the sanitizer build does not: reads of uninitialised
# memory, in the optimised build with the plain shared library that the
# test programs load. (The reference decoders some tests start run outside
# valgrind: children are not traced.) Each program's output goes to
# <build>/valgrind-<program>.log and memcheck's report to .vg beside it.
# Fails when a program fails or memcheck finds an error or a definite leak.
set -u
bin=$1
build=$(cd "$bin/.." && pwd)
status=0
found=0
for program in "$bin"/*_tests; do
    [ -x "$program" ] || continue
    found=1
    name=$(basename "$program")
    log="$build/valgrind-$name.log"
    started=$(date +%s)
    valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
        --show-leak-kinds=definite,indirect --log-file="$log.vg" \
        "$program" --gtest_color=no >"$log" 2>&1
    result=$?
    seconds=$(( $(date +%s) - started ))
    case $result in
    0) echo "valgrind: $name clean (${seconds} s)" ;;
    99) echo "valgrind: $name: memcheck found errors, see $log.vg"; cat "$log.vg"; status=1 ;;
    *) echo "valgrind: $name failed with $result, see $log"; tail -n 30 "$log"; status=1 ;;
    esac
done
if [ $found -eq 0 ]; then
    echo "valgrind: no test programs in $bin" >&2
    exit 1
fi
exit $status
