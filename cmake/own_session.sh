#!/bin/sh
# Runs a test program in a session of its own and, once it has ended, ends whatever it left
# running there: a test that aborts leaves its simulators and the programs they started, which
# would hold the test's output open until its time limit.
set -u
setsid "$@" &
program=$!
trap 'kill -TERM "$program" 2>/dev/null' HUP INT TERM
# A signal to this script interrupts the wait; the program's own end does not.
while :; do
  wait "$program"
  status=$?
  kill -0 "$program" 2>/dev/null || break
done
pkill -KILL -s "$program" 2>/dev/null
exit "$status"
