#!/usr/bin/env bash
# Builds the two ways Murmurly is installed, from one build tree:
#   murmurly_VERSION-1_amd64.deb             the Debian package (CPack; installs under /usr, updated
#                                            by the package manager)
#   murmurly-VERSION-linux-x86_64.tar.gz     the portable install: one folder, "murmurly", holding
#                                            the relocatable install tree; it updates itself
# Usage: scripts/package.sh [--preset release|dev | --build DIR] [--out DIR]
#        (default: the release preset's tree; output in its packages/ folder)
# Prints the two paths and their sizes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=release
build=""
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --preset) preset=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--preset release|dev | --build DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done
cd "$root"
if [ -z "$build" ]; then
  "$root/scripts/build.sh" --preset "$preset" murmurly >/dev/null
  build="$root/build/$preset"
fi
version=$("$build/src/app/murmurly" --version | awk '{print $2}')
out=${out:-$build/packages}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The Debian package.
(cd "$build" && cpack -G DEB -B "$work/cpack" >/dev/null)
deb="$out/murmurly_${version}-1_amd64.deb"
mv "$work"/cpack/murmurly_*.deb "$deb"

# The portable archive: the install tree without Debian's paperwork, marked portable (which lets
# the updater replace it), in a reproducible tar.
tree="$work/portable/murmurly"
cmake --install "$build" --prefix "$tree" --component Unspecified --strip >/dev/null
# Where the archive is unpacked is not known here: its desktop entry names the program plainly.
sed -i "s|^Exec=$tree/bin/murmurly |Exec=murmurly |" "$tree/share/applications/com.hushnote.app.desktop"
mkdir -p "$tree/share/murmurly"
printf 'This folder is a portable install of Murmurly; the app updates it in place.\n' >"$tree/share/murmurly/portable"
archive="$out/murmurly-${version}-linux-x86_64.tar.gz"
mtime=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$mtime" -C "$work/portable" -cf - murmurly |
  gzip -9n >"$archive"

for f in "$deb" "$archive"; do
  echo "$f $(stat -c %s "$f") bytes"
done
