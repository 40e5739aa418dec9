#!/bin/sh
# Installs the Debian packages a build needs. As root it installs what is
# missing; otherwise it prints the command to run.
#   install-deps.sh native   the native build: pcxconv, make demo, make install
#   install-deps.sh          everything `make test` needs besides: GoogleTest,
#                            MinGW and wine, clang, valgrind, the reference
#                            decoders, and the packaging tools
set -eu

native_packages="cmake ninja-build g++ make pkg-config libpng-dev libnetpbm-dev libdeflate-dev"
test_packages="googletest libbenchmark-dev
g++-mingw-w64-i686 wine wine32:i386
netpbm imagemagick python3-pil pngcheck
clang libclang-rt-14-dev valgrind
dpkg-dev file groff-base"

case "${1:-all}" in
native) packages=$native_packages ;;
all) packages="$native_packages $test_packages" ;;
*) echo "usage: $0 [native]" >&2; exit 2 ;;
esac

missing=""
for package in $packages; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $package" ;;
    esac
done

if [ -z "$missing" ]; then
    exit 0
fi

needs_i386=no
case "$missing" in *":i386"*) needs_i386=yes ;; esac

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages:$missing" >&2
    echo "Install them with:" >&2
    if [ "$needs_i386" = yes ]; then
        echo "  sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y --no-install-recommends$missing" >&2
    else
        echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends$missing" >&2
    fi
    exit 1
fi

echo "Installing:$missing"
if [ "$needs_i386" = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends $missing
