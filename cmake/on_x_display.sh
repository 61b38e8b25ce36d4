#!/bin/sh
# Runs a command on an X server of its own: Xvfb picks a free display number itself
# (-displayfd), so tests started at once never race for one. The server ends with the command, and
# so does what the command left running (cmake/own_session.sh).
set -u
folder=$(mktemp -d)
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$folder"' EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$folder/display" >"$folder/server.log" 2>&1 &
server=$!
# The number is written once the server accepts clients (bounded: a loaded machine is slow).
tries=0
until grep -q '^[0-9][0-9]*$' "$folder/display" 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ] || ! kill -0 "$server" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$folder/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=":$(cat "$folder/display")"
export DISPLAY
"$(dirname "$0")/own_session.sh" "$@"
