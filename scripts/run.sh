#!/usr/bin/env bash
# Installs what is missing, builds the system and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUIL_BUILD_DIR:-$root/build}
jobs=${QUIL_JOBS:-$(nproc)}

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIL_TESTS=OFF
cmake --build "$build" -j "$jobs"

bin="$build/bin"
if [[ -x "$bin/QuilmServices" ]]; then
  exec "$bin/QuilmServices" "$@"
fi
echo "Built into $bin; no program to start yet."
