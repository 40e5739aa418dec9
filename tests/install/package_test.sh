#!/bin/sh
# The Debian package, checked without touching the system: its control
# fields and contents, then the package unpacked into a temporary folder and
# used from there (the tree is relocatable).
#   package_test.sh BUILD SOURCE
set -eu
build=$1
source=$2
. "$source/tests/install/common.sh"
need cpack dpkg-deb dpkg-shlibdeps file

cpack --config "$build/CPackConfig.cmake" -B "$work/package" -G DEB >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    fail "cpack failed"
}
deb=$(ls "$work"/package/pcxflt_*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = pcxflt ] || fail "the package is not called pcxflt"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libpng16-16 libnetpbm11 libdeflate0; do
    case $depends in
    *"$library "*) ;;
    *) fail "Depends ($depends) lacks $library" ;;
    esac
done

dpkg-deb -c "$deb" | sed 's/ -> .*//' | awk '{ print $NF }' | sed 's|^\./||' >"$work/contents"
expected="usr/bin/pcxconv usr/share/man/man1/pcxconv.1 usr/share/bash-completion/completions/pcxconv"
for library in pcxflt QGDFLT TskUtl UiLangRes pcxplatform; do
    expected="$expected usr/lib/pcxflt/lib$library.so"
done
expected="$expected usr/lib/libpcx.so usr/lib/libpcx.so.1 usr/include/pcxflt/pcx.h usr/lib/pkgconfig/pcxflt.pc
          usr/lib/cmake/pcxflt/pcxflt-config.cmake"
for file in $expected; do
    grep -qx "$file" "$work/contents" || fail "the package lacks /$file"
done
echo "the package holds $(wc -l <"$work/contents") entries, depends on: $depends"

dpkg-deb -x "$deb" "$work/root"
check_run_paths "$work/root"
check_pcxconv "$work/root" "$work/root/usr/bin/pcxconv"
need cc pkg-config
check_c_consumer "$work/root/usr/lib/pkgconfig" "$work/root"
echo "package test passed"
