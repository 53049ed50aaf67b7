#!/usr/bin/env bash
# Start-up and idle cost of the app on the headless test desktop.
#   scripts/bench-app.sh [BINARY] [IDLE_SECONDS]
# Prints: wall time from exec to the launch log line (menu built), over 5 runs; then, for one run
# left idle, resident memory and CPU time used over IDLE_SECONDS (default 60).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/dev/src/app/murmurly}
idle=${2:-60}
eval "$("$root/scripts/test-desktop.sh" start | sed 's/^/export /')"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HUSHNOTE_HOME=$home

launch() {  # starts the app, waits for its launch line; prints pid and milliseconds
  : >"$home/hushnote.log"
  local t0 t1
  t0=$(date +%s%N)
  "$bin" --background >/dev/null 2>&1 &
  local pid=$!
  until grep -q "Launched (website build)" "$home/hushnote.log" 2>/dev/null; do sleep 0.002; done
  t1=$(date +%s%N)
  echo "$pid $(( (t1 - t0) / 1000000 ))"
}

times=()
for _ in 1 2 3 4 5; do
  read -r pid ms < <(launch)
  times+=("$ms")
  kill "$pid"; wait "$pid" 2>/dev/null || true
done
echo "start-up to menu ready (ms): ${times[*]}"

read -r pid ms < <(launch)
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
sleep 2
c0=$(cpu "$pid")
sleep "$idle"
c1=$(cpu "$pid")
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
echo "idle ${idle}s: resident memory ${rss} kB, CPU $(( (c1 - c0) * 1000 / ticks )) ms ($(awk -v c=$((c1 - c0)) -v t="$ticks" -v s="$idle" 'BEGIN {printf "%.3f", 100 * c / t / s}') %)"
kill "$pid"; wait "$pid" 2>/dev/null || true
