#!/bin/sh
# Installs the Debian packages the build and the test suites need. As root
# it installs what is missing; otherwise it prints the command to run.
set -eu

packages="cmake ninja-build g++ make googletest libbenchmark-dev
g++-mingw-w64-i686 wine wine32:i386
netpbm imagemagick python3-pil libpng-dev libnetpbm-dev pkg-config
clang libclang-rt-14-dev valgrind"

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
