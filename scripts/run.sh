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

# The programs: the services in the background and, where there is a display, the GUI. Both
# end with this script (Ctrl+C); closing the window ends only the GUI.
program_pids=()
stop_programs() {
  for pid in "${program_pids[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  stop_storesim
}
trap stop_programs EXIT
trap 'exit 130' INT TERM
if [[ -x "$bin/QuilmServices" ]]; then
  echo "Starting $bin/QuilmServices: the background services program; it has no window and"
  echo "watches USB for phones."
  "$bin/QuilmServices" "$@" &
  program_pids+=($!)
  services_pid=$!
  if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && -x "$bin/Quillmate" ]]; then
    echo "Starting $bin/Quillmate: the program's window. Closing it (its close button, or 退出 in"
    echo "its tray menu) ends the window only; start it again with $bin/Quillmate."
    "$bin/Quillmate" &
    program_pids+=($!)
  else
    echo "No display here: the window is not started (on a desktop: $bin/Quillmate)."
  fi
  echo "Press Ctrl+C here to end the services program and the window together; the web services"
  echo "started above end with them."
  wait "$services_pid" || true
else
  echo "Built into $bin; no program to start yet."
fi
