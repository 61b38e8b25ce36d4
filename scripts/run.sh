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
  # Where the programs go: root installs for every account, whatever HOME says.
  if [[ -n ${QUIL_PROGRAM_FILES:-} ]]; then
    echo "Installing into $QUIL_PROGRAM_FILES/Dunmerra (QUIL_PROGRAM_FILES)."
  elif [[ $(id -u) == 0 ]]; then
    echo "Installing as root: the programs go to /opt/Dunmerra and the menu and autostart entries to"
    echo "the system's folders, for every account (HOME=$HOME does not change that). To install for"
    echo "one account only, run this as that account."
  else
    echo "Installing for $(id -un) into $HOME/.local/opt/Dunmerra."
  fi
  if [[ -n ${DISPLAY:-} ]]; then exec "$build/setup/QuilmSetupEXE"; fi
  exec "$build/setup/QuilmSetupEXE" /S
fi

# The local web services: storesim on every loopback port that the shipped endpoints.ini
# names, stopped when the system ends. A port must be free: one that another account listens
# on would hand that account our driver packages and crash dumps, so the run ends there; one
# of our own account (an earlier run's storesim) is used as it is.
storesim_pids=()
stop_storesim() {
  for pid in "${storesim_pids[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
}
trap stop_storesim EXIT
# The account that listens on the TCP port (any address), or nothing when the port is free.
listener_uid() {
  local hex
  hex=$(printf '%04X' "$1")
  awk -v port="$hex" '$4 == "0A" && toupper(substr($2, length($2) - 3)) == port { print $8; exit }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
answers() { [[ $(curl -sk -o /dev/null -w '%{http_code}' --max-time 2 "$1") != 000 ]]; }
records="${XDG_STATE_HOME:-$HOME/.local/state}/Dunmerra/storesim"
mkdir -p -m 700 "$records"
while read -r scheme port; do
  url="$scheme://127.0.0.1:$port/"
  owner=$(listener_uid "$port")
  if [[ -n $owner && $owner != "$(id -u)" ]]; then
    echo "Port $port is held by another account (uid $owner): the local web services cannot be" >&2
    echo "started there, and what listens there is not ours. Free the port or change" >&2
    echo "$bin/endpoints.ini (the build keeps your edit), then run this again." >&2
    exit 1
  fi
  if [[ -n $owner ]]; then
    echo "Port $port is already served by this account (an earlier run's storesim?); using it."
    continue
  fi
  if [[ $scheme == https ]]; then
    args=(--port -1 --https-port "$port")
  else
    args=(--port "$port")
  fi
  "$bin/storesim" "${args[@]}" --record "$records" >/dev/null &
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
