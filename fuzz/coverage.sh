#!/bin/sh
# How much of the filter's source the fuzz corpora reach:
#   coverage.sh [fuzz build folder] [coverage build folder]
# (defaults build/fuzz and build/fuzz-coverage). Builds the targets once
# more with clang's source coverage, replays each target's working corpus
# (<fuzz build>/fuzz-corpus/<name>) and prints llvm-cov's report for src/.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
fuzz_build=$(cd "${1:-$source_dir/build/fuzz}" && pwd)
coverage_build=${2:-$source_dir/build/fuzz-coverage}
cmake --preset fuzz -S "$source_dir" -B "$coverage_build" \
    -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$coverage_build" --target fuzz_targets >/dev/null
rm -f "$coverage_build"/*.profraw
objects=""
for name in query_import scaled_import export; do
    LLVM_PROFILE_FILE="$coverage_build/$name.profraw" \
    ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0 \
        "$coverage_build/bin/fuzz_$name" -runs=0 "$fuzz_build/fuzz-corpus/$name" >/dev/null 2>&1
    objects="$objects -object $coverage_build/bin/fuzz_$name"
done
llvm-profdata merge -o "$coverage_build/fuzz.profdata" "$coverage_build"/*.profraw
# The first -object is given as the binary itself.
llvm-cov report ${objects# -object } -instr-profile="$coverage_build/fuzz.profdata" "$source_dir/src"
