#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them (or the ones named as arguments). Each
# runs on an X server of its own, of the screen size the drawn benchmarks read their pixels from
# (cmake/on_x_display.sh), so none needs xvfb-run around it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUIL_BENCH_BUILD_DIR:-$root/build-bench}
jobs=${QUIL_JOBS:-$(nproc)}

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUIL_TESTS=OFF -DQUIL_BENCH=ON
cmake --build "$build" -j "$jobs"
benches=("$@")
if ((${#benches[@]} == 0)); then
  mapfile -t benches < <(find "$build/bin" -maxdepth 1 -name '*_bench' -type f -executable | sort)
fi
# Every bench runs; one that fails is named at the end and the script fails.
failed=()
for bench in "${benches[@]}"; do
  [[ $bench == */* ]] || bench="$build/bin/$bench"
  echo "== $(basename "$bench")"
  if ! "$root/cmake/on_x_display.sh" "$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; then
    failed+=("$(basename "$bench")")
  fi
done
if ((${#failed[@]} > 0)); then
  echo "Benchmarks that failed: ${failed[*]}" >&2
  exit 1
fi
