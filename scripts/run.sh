#!/usr/bin/env bash
# Installs what is missing, builds the app (release) and starts it. Arguments go to murmurly.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/install-deps.sh
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
./scripts/build.sh --preset release murmurly
exec build/release/src/app/murmurly "$@"
