#!/usr/bin/env bash
# Prints the folder of a Debian source package, unpacked with Debian's patches
# applied, fetching it first when the cache does not hold it:
#   fetch-debian-source.sh NAME CACHE_DIR
# The version and the checksum of its .dsc come from debian-packages.txt beside
# this script; apt checks the archive's signatures, this script the pinned .dsc,
# and dpkg-source every file the .dsc lists.
set -euo pipefail

name="$1"
cache="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
read -r version dsc_sha256 < <(awk -v n="$name" '$1 == n { print $2, $3 }' "$here/debian-packages.txt")
[ -n "${version:-}" ] || { echo "fetch-debian-source: $name is not in debian-packages.txt" >&2; exit 1; }

target="$cache/$name-$version"
if [ -f "$target/.checked" ]; then
    echo "$target"
    exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# A deb-src entry for every deb entry of Debian's archive, once.
ensure_source_entries() {
    local entries=/etc/apt/sources.list.d/debian-sources-for-build.sources
    apt-cache showsrc "$name" 2>/dev/null | grep -x "Version: $version" >/dev/null && return
    if [ ! -f "$entries" ]; then
        if [ -f /etc/apt/sources.list.d/debian.sources ]; then
            sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$entries" >/dev/null
        else
            sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list | $sudo tee "${entries%.sources}.list" >/dev/null
        fi
    fi
    $sudo apt-get update -qq
}

ensure_source_entries
work="$(mktemp -d "$cache/.fetch-$name-XXXXXX")"
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source --download-only -qq "$name=$version" >/dev/null 2>&1) ||
    { echo "fetch-debian-source: apt-get source $name=$version failed" >&2; exit 1; }
dsc="$(ls "$work"/*.dsc)"
actual="$(sha256sum "$dsc" | cut -d' ' -f1)"
if [ "$actual" != "$dsc_sha256" ]; then
    echo "fetch-debian-source: $(basename "$dsc") has SHA-256 $actual, debian-packages.txt pins $dsc_sha256" >&2
    exit 1
fi
dpkg-source -x "$dsc" "$work/tree" >/dev/null 2>&1 ||
    { echo "fetch-debian-source: $(basename "$dsc") does not unpack: a file fails its checksum" >&2; exit 1; }
rm -rf "$target"
mv "$work/tree" "$target"
touch "$target/.checked"
echo "$target"
