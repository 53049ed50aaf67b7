#!/usr/bin/env bash
# Installs what is missing, builds everything (warnings are errors) and runs every test suite:
# unit, network, desktop (Xvfb + private session bus + accessibility bus) and audio (private
# PulseAudio server). The services are started and stopped by the test fixtures themselves.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/install-deps.sh
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
MURMURLY_CMAKE_ARGS="-DMURMURLY_WERROR=ON" ./scripts/build.sh --preset dev
ctest --test-dir build/dev --output-on-failure --timeout 300 -j2 "$@"
