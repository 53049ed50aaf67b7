#!/usr/bin/env bash
# CI: the packages install and run. Builds both from the given build tree (default: dev, already
# built by the test suites), then
#   - lintian on the .deb (errors fail the check);
#   - apt-get install of the .deb, `murmurly --version` from /usr/bin, apt-get remove (needs root);
#   - the portable archive unpacked into a temporary home and started there on its own headless
#     display and session bus, until its launch line (menu built) is in its log.
# Usage: scripts/check-packages.sh [--preset dev|release]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=dev
[ "${1:-}" = "--preset" ] && preset=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/scripts/package.sh" --preset "$preset" --out "$work/out" >"$work/sizes" 2>/dev/null
cat "$work/sizes"
deb=$(ls "$work"/out/murmurly_*.deb)
archive=$(ls "$work"/out/murmurly-*-linux-x86_64.tar.gz)
version=$(basename "$archive" | sed 's/^murmurly-\(.*\)-linux-x86_64.tar.gz$/\1/')

echo "== lintian"
lintian --fail-on error --suppress-tags no-manual-page,initial-upload-closes-no-bugs "$deb"

echo "== apt-get install"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=900 "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; exit 1; }
installed=$(/usr/bin/murmurly --version)
$SUDO apt-get remove -y -q -o DPkg::Lock::Timeout=900 murmurly >>"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
[ "$installed" = "murmurly $version" ] || { echo "installed program says \"$installed\"" >&2; exit 1; }
[ ! -e /usr/bin/murmurly ] || { echo "/usr/bin/murmurly is still there after apt-get remove" >&2; exit 1; }
echo "installed, answered \"$installed\", removed"

echo "== portable archive"
home="$work/home"
mkdir -p "$home/Applications"
tar -xzf "$archive" -C "$home/Applications"
program="$home/Applications/murmurly/bin/murmurly"
log="$home/.config/hushnote/hushnote.log"
# Its own display and session bus: nothing it does reaches another copy or another test. The copy
# is stopped inside them, so that xvfb-run and dbus-run-session end with it.
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$work" PROGRAM="$program" LOG="$log"
if ! xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- bash -c '
    "$PROGRAM" --background &
    app=$!
    for _ in $(seq 1 300); do
      grep -q "Launched (website build)" "$LOG" 2>/dev/null && break
      kill -0 "$app" 2>/dev/null || break
      sleep 0.05
    done
    kill "$app" 2>/dev/null
    wait "$app" 2>/dev/null
    grep -q "Launched (website build)" "$LOG" 2>/dev/null' >"$work/app.out" 2>&1; then
  echo "the portable copy did not finish launching" >&2
  cat "$work/app.out" "$log" 2>/dev/null >&2 || true
  exit 1
fi
grep -q "path: $program" "$log" || { echo "the portable copy ran from elsewhere:" >&2; cat "$log" >&2; exit 1; }
echo "started from $program"
