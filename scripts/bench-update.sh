#!/usr/bin/env bash
# Benchmark of an update: the sizes of the .deb and the portable archive of a release build, and
# the time from "Install and Relaunch" to the new copy's menu being ready, for a feed and archive
# served from 127.0.0.1 on a headless display.
#   scripts/bench-update.sh [RUNS]   (default 3)
# The sizes are those of the release preset's packages. The update is timed with
# build/bench-update (the dev preset with a throw-away release key built in), packed and signed with
# scripts/package.sh and scripts/sign-release.sh, and installed over an older portable copy: the
# same program with its version string lowered in place (a debug build keeps it as one string), so
# that the feed's release is newer. The offer comes from the automatic check 20 s after launch; the benchmark
# presses Return on it (the default button) and waits for the second launch line in the log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build="$root/build/bench-update"

"$root/scripts/package.sh" --preset release --out "$work/release" 2>/dev/null | sed "s|$work/release/||; s/^/size: /"

key=$("$root/scripts/sign-release.sh" keygen "$work/release.pem")
(
  exec 9>/tmp/murmurly-build.lock
  flock 9
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  cmake --preset dev -B "$build" -DMURMURLY_UPDATE_PUBLIC_KEY="$key" -DMURMURLY_BUILD_TESTS=OFF \
    -DMURMURLY_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$build" --target murmurly >/dev/null
)
"$root/scripts/package.sh" --build "$build" --out "$work/site" >/dev/null 2>&1
archive=$(ls "$work"/site/murmurly-*-linux-x86_64.tar.gz)
version=$(basename "$archive" | sed 's/^murmurly-\(.*\)-linux-x86_64.tar.gz$/\1/')
port=$((20000 + RANDOM % 20000))
"$root/scripts/sign-release.sh" sign "$work/release.pem" "$archive" \
  "http://127.0.0.1:$port/$(basename "$archive")" >"$work/site/appcast.json"
python3 -m http.server --bind 127.0.0.1 --directory "$work/site" "$port" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

for run in $(seq 1 "$runs"); do
  home="$work/home$run"
  mkdir -p "$home/Applications"
  tar -xzf "$archive" -C "$home/Applications"
  program="$home/Applications/murmurly/bin/murmurly"
  old=$(echo "$version" | awk -F. '{printf "%d.%d.%d", $1, $2, $3 - 1}')
  [ "${#old}" -eq "${#version}" ] || old="0.0.0"
  perl -0777 -pi -e "\$n = s/\Q$version\E\\x00/$old\\x00/g; die \"version string found \$n times\\n\" unless \$n == 1" "$program"
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home" PROGRAM="$program"
  export LOG="$home/.config/hushnote/hushnote.log" HUSHNOTE_UPDATE_FEED="http://127.0.0.1:$port/appcast.json"
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- bash -c '
    launched() { n=$(grep -c "Launched (website build)" "$LOG" 2>/dev/null); echo "${n:-0}"; }
    "$PROGRAM" --background >/dev/null 2>&1 &
    for _ in $(seq 1 600); do [ "$(launched)" -ge 1 ] && break; sleep 0.05; done
    window=$(timeout 60 xdotool search --sync --onlyvisible --name "^Murmurly$" | head -1)
    t0=$(date +%s%N)
    xdotool windowfocus --sync "$window" key Return
    for _ in $(seq 1 3000); do [ "$(launched)" -ge 2 ] && break; sleep 0.005; done
    t1=$(date +%s%N)
    if [ "$(launched)" -ge 2 ]; then
      echo "install and relaunch to menu ready: $(( (t1 - t0) / 1000000 )) ms" \
        "($(grep -o "^\[[^]]*\] Murmurly [0-9.]*" "$LOG" | sed "s/.* //" | paste -sd " " | sed "s/ / -> /"))"
    else
      echo "no relaunch; log:"; cat "$LOG"
    fi
    # The new copy was started by the old one; it is the process running this run'"'"'s program.
    for p in /proc/[0-9]*; do
      [ "$(readlink "$p/exe" 2>/dev/null)" = "$PROGRAM" ] && kill "${p#/proc/}"
    done
    sleep 0.5' 2>/dev/null
done
