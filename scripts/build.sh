#!/usr/bin/env bash
# Builds targets of the dev tree under a machine-wide lock, so that only one build runs at a time.
# Usage: scripts/build.sh [--preset dev|asan|release] [target...]   (no target: everything)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=dev
if [ "${1:-}" = "--preset" ]; then preset=$2; shift 2; fi
# Cache hits across clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
exec 9>/tmp/murmurly-build.lock
flock 9
cd "$root"
if [ ! -f "build/$preset/build.ninja" ] || [ -n "${MURMURLY_CMAKE_ARGS:-}" ]; then
  # shellcheck disable=SC2086
  cmake --preset "$preset" ${MURMURLY_CMAKE_ARGS:-} >/dev/null
fi
if [ $# -eq 0 ]; then
  cmake --build "build/$preset"
else
  cmake --build "build/$preset" --target "$@"
fi
