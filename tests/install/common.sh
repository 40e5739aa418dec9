# Shared by the install tests: sourced, with $source set to the source tree.

# A missing tool skips the test (exit 77), except under CI=true.
need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            if [ "${CI:-}" = true ]; then
                echo "FAIL: $tool is not installed" >&2
                exit 1
            fi
            echo "SKIP: $tool is not installed"
            exit 77
        fi
    done
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Every ELF file under $1: run paths only relative to $ORIGIN.
check_run_paths() {
    found=0
    for file in $(find "$1" -type f); do
        [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
        found=$((found + 1))
        paths=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
        old_ifs=$IFS
        IFS=:
        for path in $paths; do
            case $path in
            '$ORIGIN' | '$ORIGIN/'*) ;;
            *) fail "$file has the run path '$path'" ;;
            esac
        done
        IFS=$old_ifs
    done
    [ "$found" -gt 0 ] || fail "no ELF files under $1"
    echo "run paths of $found ELF files are relative to \$ORIGIN"
}

# Runs a program and fails unless every library of ours it loads comes from
# under the folder $1: nothing may be taken from the build tree.
run_from_tree() {
    tree=$1
    shift
    LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" env -u LD_LIBRARY_PATH "$@" || fail "$* failed"
    loaded=$(cat "$work"/ld.* | sed -n 's/.*calling init: //p' |
             grep -E '/lib(pcx|pcxflt|QGDFLT|TskUtl|UiLangRes|pcxplatform)\.so' || true)
    rm -f "$work"/ld.*
    [ -n "$loaded" ] || fail "$1 loaded none of our libraries"
    for library in $loaded; do
        case $library in
        "$tree"/*) ;;
        *) fail "$* loaded $library from outside $tree" ;;
        esac
    done
}

# pcxconv of the tree $1 decodes the sample as pcxtoppm does.
check_pcxconv() {
    run_from_tree "$1" "$2" info "$sample" >"$work/info"
    grep -qx 'width: 320' "$work/info" || fail "pcxconv info: $(cat "$work/info")"
    run_from_tree "$1" "$2" import "$sample" "$work/pcxconv.ppm"
    cmp -s "$work/expected.ppm" "$work/pcxconv.ppm" || fail "pcxconv import differs from pcxtoppm"
    echo "pcxconv from $1 decodes the sample as pcxtoppm does"
}

# The C consumer, built with pkg-config and cc against the tree whose .pc
# files are in $1, then run against the sample; $2 is the tree.
check_c_consumer() {
    flags=$(PKG_CONFIG_PATH="$1" PKG_CONFIG_LIBDIR="$1" pkg-config --cflags --libs pcxflt) ||
        fail "pkg-config knows no pcxflt in $1"
    libdir=$(PKG_CONFIG_PATH="$1" PKG_CONFIG_LIBDIR="$1" pkg-config --variable=libdir pcxflt)
    # shellcheck disable=SC2086
    cc -std=c99 -pedantic -Wall -Wextra -Werror "$source/tests/install/consumer.c" $flags \
        -Wl,-rpath,"$libdir" -o "$work/c_consumer" || fail "the C consumer does not build"
    run_from_tree "$2" "$work/c_consumer" "$sample" "$work/expected.ppm"
    echo "the C consumer (pkg-config: $flags) decodes the sample as pcxtoppm does"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample=$source/examples/testcard.pcx
need readelf pcxtoppm
pcxtoppm "$sample" >"$work/expected.ppm" 2>/dev/null || fail "pcxtoppm cannot read $sample"
