#!/bin/sh
# Unpacks Debian's source package of Google Benchmark into DIR (default
# build/benchmark-source), for the 32-bit Windows benchmarks: configure the
# win32 preset with -DPCXFLT_BENCHMARK_SOURCE=DIR. Needs Debian's source
# archive among apt's sources (a deb-src entry); as root it adds one for the
# running release when there is none.
set -eu
dir=${1:-build/benchmark-source}
if ! apt-cache showsrc benchmark 2>/dev/null | grep -q '^Package: benchmark'; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "No deb-src entry for Debian's archive: add one and run apt-get update" >&2
        exit 1
    fi
    . /etc/os-release
    cat > /etc/apt/sources.list.d/pcxflt-debian-src.sources <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    apt-get update -q
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -q --download-only benchmark >/dev/null)
mkdir -p "$dir"
tar -xzf "$work"/benchmark_*.orig.tar.gz -C "$dir" --strip-components=1
echo "Google Benchmark source in $dir"
