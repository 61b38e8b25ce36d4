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
  echo "Starting $bin/QuilmServices (process $$): the background services program; it has no window"
  echo "and watches USB for phones. It runs in this terminal until it is ended: press Ctrl+C here,"
  echo "or run 'kill $$' from another terminal."
  exec "$bin/QuilmServices" "$@"
fi
echo "Built into $bin; no program to start yet."
