#!/usr/bin/env bash
# CPU the idle app uses, measured on the headless test desktop (not a timed assertion: a figure).
#   scripts/idle-cpu.sh [BINARY] [SECONDS]      (default: build/dev/src/app/murmurly, 300 s)
# Starts the app with a fresh settings folder, lets it settle for 10 s, then reads utime+stime from
# /proc/PID/stat before and after SECONDS and prints the share of one core. The desktop of another
# test slot: MURMURLY_TEST_DISPLAY_NUMBER and MURMURLY_TEST_DESKTOP_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/dev/src/app/murmurly}
seconds=${2:-300}
eval "$("$root/scripts/test-desktop.sh" start | sed 's/^/export /')"
home=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
export HUSHNOTE_HOME=$home
"$bin" --background >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 500); do grep -q "Launched (website build)" "$home/hushnote.log" 2>/dev/null && break; sleep 0.02; done
sleep 10
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
c0=$(cpu "$pid")
w0=$(cat /proc/"$pid"/task/*/status | awk '/ctxt_switches/ {s+=$2} END {print s}')
sleep "$seconds"
kill -0 "$pid" || { echo "idle-cpu: the app exited" >&2; exit 1; }
c1=$(cpu "$pid")
w1=$(cat /proc/"$pid"/task/*/status | awk '/ctxt_switches/ {s+=$2} END {print s}')
echo "idle ${seconds}s: CPU $(( (c1 - c0) * 1000 / ticks )) ms" \
  "($(awk -v c=$((c1 - c0)) -v t="$ticks" -v s="$seconds" 'BEGIN {printf "%.3f", 100 * c / t / s}') % of a core)," \
  "$(awk -v w=$((w1 - w0)) -v s="$seconds" 'BEGIN {printf "%.1f", w / s}') context switches/s"
