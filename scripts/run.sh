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

# "--install": install the built system for this user through its setup program (the
# dialog on a display, else silently), instead of running it from the build.
if [[ ${1:-} == --install ]]; then
  cmake --build "$build" -j "$jobs" --target setup_stage
  if [[ -n ${DISPLAY:-} ]]; then exec "$build/setup/QuilmSetupEXE"; fi
  exec "$build/setup/QuilmSetupEXE" /S
fi

# The local web services: storesim on every loopback port that the shipped endpoints.ini
# names, unless something already answers there; stopped when the system ends.
storesim_pids=()
stop_storesim() {
  for pid in "${storesim_pids[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
}
trap stop_storesim EXIT
answers() { [[ $(curl -sk -o /dev/null -w '%{http_code}' --max-time 2 "$1") != 000 ]]; }
while read -r scheme port; do
  url="$scheme://127.0.0.1:$port/"
  answers "$url" && continue
  if [[ $scheme == https ]]; then
    args=(--port -1 --https-port "$port")
  else
    args=(--port "$port")
  fi
  "$bin/storesim" "${args[@]}" --record "${XDG_STATE_HOME:-$HOME/.local/state}/Dunmerra/storesim" >/dev/null &
  storesim_pids+=($!)
  echo "Started the local web services (storesim, process $!) at $url"
  for _ in $(seq 100); do answers "$url" && break; sleep 0.1; done
done < <(grep -oE '^[A-Za-z]+=https?://(127\.0\.0\.1|localhost):[0-9]+' "$bin/endpoints.ini" |
         sed -E 's#^[A-Za-z]+=(https?)://[^:]+:([0-9]+)$#\1 \2#' | sort -u)

if [[ -x "$bin/QuilmServices" ]]; then
  echo "Starting $bin/QuilmServices: the background services program; it has no window and"
  echo "watches USB for phones. Press Ctrl+C here to end it; the web services started above end with it."
  "$bin/QuilmServices" "$@"
else
  echo "Built into $bin; no program to start yet."
fi
