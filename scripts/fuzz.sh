#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang, libFuzzer, ASan + UBSan) and runs each for
# SECONDS (default 20), one after the other, on its seed corpus in fuzz/corpus/<target>. What a
# run discovers goes to build/fuzz/corpus/<target> (the seeds in the repository stay small); a
# crash leaves crash-* in build/fuzz/artifacts/ and fails the script.
# Usage: scripts/fuzz.sh [SECONDS] [target...]   (no target: all of them)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-20}
shift || true

"$root/scripts/build.sh" --preset fuzz fuzz_all >/dev/null || { echo "fuzz: build failed" >&2; exit 1; }

targets=("$@")
if ((${#targets[@]} == 0)); then
  for t in fuzz/fuzz_*.cpp; do targets+=("$(basename "$t" .cpp)"); done
fi

# The token dictionary of each target's format.
dictionary() {
  case "$1" in
    fuzz_wav) echo fuzz/dict/wav.dict ;;
    fuzz_settings) echo fuzz/dict/settings.dict ;;
    fuzz_cleanup | fuzz_rules_engine | fuzz_polish_guard | fuzz_ste_guard) echo fuzz/dict/text.dict ;;
    *) echo fuzz/dict/json.dict ;;
  esac
}

mkdir -p build/fuzz/artifacts
failed=()
for t in "${targets[@]}"; do
  work="build/fuzz/corpus/$t"
  mkdir -p "$work"
  log="build/fuzz/artifacts/$t.log"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build/fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict="$(dictionary "$t")" -artifact_prefix="build/fuzz/artifacts/$t-" "$work" "fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  runs=$(grep -a -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  cov=$(grep -a -E '^#[0-9]+' "$log" | grep -o 'cov: [0-9]*' | tail -1)
  if [ "$rc" -eq 0 ]; then
    echo "fuzz: $t ok (${runs:-?} runs, ${cov:-cov: ?})"
  else
    echo "fuzz: $t FAILED (exit $rc, log $log)"
    grep -a -E "property broken|ERROR:|SUMMARY|runtime error" "$log" | head -5
    failed+=("$t")
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzz: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets passed"
