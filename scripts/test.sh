#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers (warnings as errors) and runs
# every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUIL_TEST_BUILD_DIR:-$root/build-test}
jobs=${QUIL_JOBS:-$(nproc)}

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQUIL_SANITIZE=ON -DQUIL_TESTS=ON -DQUIL_WERROR=ON
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Each test runs once: a test that fails only under load is a fault to mend, not to retry.
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
