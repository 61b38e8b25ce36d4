#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each one for a while.
#   scripts/fuzz.sh [seconds per target, 60 by default] [target ...]
# What a target finds is left in $build/findings/<target>/; its corpus grows in
# $build/corpus/<target>/ from one run to the next. A dictionary beside a target's source
# (<folder>/fuzz/<target>.dict) is given to it, and its seed inputs (<folder>/fuzz/<target>.seeds/)
# are read with its corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUIL_FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${QUIL_JOBS:-$(nproc)}
seconds=${1:-60}
shift || true

"$root/scripts/deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUIL_FUZZ=ON -DQUIL_TESTS=OFF
cmake --build "$build" -j "$jobs" --target fuzzers

targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(find "$build/bin" -maxdepth 1 -name '*_fuzz' -type f -executable -printf '%f\n' | sort)
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  options=()
  seeds=()
  dictionary=$(find "$root" -path "$root/build*" -prune -o -path "*/fuzz/$target.dict" -print -quit)
  [[ -n $dictionary ]] && options+=(-dict="$dictionary")
  seed_folder=$(find "$root" -path "$root/build*" -prune -o -path "*/fuzz/$target.seeds" -print -quit)
  [[ -n $seed_folder ]] && seeds+=("$seed_folder")
  echo "== $target (${seconds} s)"
  if ! (cd "$findings" && "$build/bin/$target" -max_total_time="$seconds" -timeout=25 \
          -rss_limit_mb=4096 -print_final_stats=1 "${options[@]}" "$corpus" "${seeds[@]}"); then
    failed+=("$target")
  fi
done
if ((${#failed[@]} > 0)); then
  echo "Fuzz targets that found a fault: ${failed[*]} (inputs in $build/findings/)" >&2
  exit 1
fi
