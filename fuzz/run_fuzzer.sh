#!/bin/sh
# Runs one fuzz target for a number of seconds:
#   run_fuzzer.sh <build>/bin/fuzz_<name> <seconds> [libFuzzer options...]
# New inputs go to a working corpus in the build folder
# (<build>/fuzz-corpus/<name>), findings to <build>/fuzz-artifacts/<name>/.
# Seeds: fuzz/seeds/<import|export>, the inputs of fuzz/crashers/<name>, and
# for the import targets the sample files of ../shared/corpus (PCX_CORPUS
# overrides; under CI=true a missing folder is an error).
set -eu
fuzzer=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$fuzzer")
name=${name#fuzz_}
build=$(cd "$(dirname "$fuzzer")/.." && pwd)
work="$build/fuzz-corpus/$name"
artifacts="$build/fuzz-artifacts/$name"
mkdir -p "$work" "$artifacts"

case "$name" in
export) seeds="$here/seeds/export" ;;
*) seeds="$here/seeds/import" ;;
esac
crashers=""
if [ -d "$here/crashers/$name" ]; then
    crashers="$here/crashers/$name"
fi
samples=""
if [ "$name" != export ]; then
    corpus=${PCX_CORPUS:-$here/../../shared/corpus}
    if [ -d "$corpus" ]; then
        samples=$corpus
    elif [ "${CI:-}" = true ]; then
        echo "required under CI: no sample files at $corpus" >&2
        exit 1
    else
        echo "note: no sample files at $corpus; fuzzing from the synthetic seeds only" >&2
    fi
fi

# Leaks are looked for in every input; a huge allocation may fail quietly,
# the filter then reports it.
ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1}
UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export ASAN_OPTIONS UBSAN_OPTIONS

exec "$fuzzer" -max_total_time="$seconds" -dict="$here/pcx.dict" -max_len=65536 -timeout=25 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" \
    "$work" "$seeds" $crashers $samples
