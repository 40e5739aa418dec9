#!/bin/sh
# Installs into a temporary prefix, moves the prefix, and uses it as a user
# would: pcxconv, and two consumer programs of libpcx, one built with
# pkg-config and cc, one with CMake's find_package. Nothing is written to
# the source tree and nothing of the build tree is used after installing.
#   install_test.sh BUILD SOURCE
set -eu
build=$1
source=$2
. "$source/tests/install/common.sh"

cmake --install "$build" --prefix "$work/first" >"$work/install.log" || {
    cat "$work/install.log"
    fail "cmake --install failed"
}
mv "$work/first" "$work/moved"
prefix=$work/moved
cd "$work"

expected="bin/pcxconv share/man/man1/pcxconv.1 share/bash-completion/completions/pcxconv"
for library in pcxflt QGDFLT TskUtl UiLangRes pcxplatform; do
    expected="$expected lib/pcxflt/lib$library.so"
done
expected="$expected lib/libpcx.so lib/libpcx.so.1 include/pcxflt/pcx.h lib/pkgconfig/pcxflt.pc
          lib/cmake/pcxflt/pcxflt-config.cmake lib/cmake/pcxflt/pcxflt-config-version.cmake"
for file in $expected; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done
check_run_paths "$prefix"
check_pcxconv "$prefix" "$prefix/bin/pcxconv"

need cc pkg-config cmake
check_c_consumer "$prefix/lib/pkgconfig" "$prefix"

cmake -S "$source/tests/install/cmake_consumer" -B "$work/cmake_consumer" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_BUILD_TYPE=Release >"$work/cmake.log" 2>&1 &&
    cmake --build "$work/cmake_consumer" >>"$work/cmake.log" 2>&1 || {
    cat "$work/cmake.log"
    fail "the CMake consumer does not build"
}
grep -q "pcxflt found in $prefix" "$work/cmake.log" || fail "find_package took another pcxflt"
run_from_tree "$prefix" "$work/cmake_consumer/cmake_consumer" "$sample" "$work/expected.ppm"
echo "the CMake consumer (find_package, pcxflt::pcx) decodes the sample as pcxtoppm does"
echo "install test passed"
