#!/usr/bin/env bash
# Fuzzes the readers of untrusted input (fuzz/fuzz_*.cpp) with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET ...]
#
# Builds the targets with clang in ./build-fuzz, makes seeds from the shared data
# folder, and runs each target for SECONDS_PER_TARGET (default 600) starting from
# its seeds, the corpus of earlier runs and the saved crash inputs. At most
# MORVANE_FUZZ_PARALLEL targets (default 3) run at once; each uses one core.
# New crash inputs land in build-fuzz/fuzz-artifacts/<target>/: minimise one with
#   build-fuzz/fuzz_<target> -minimize_crash=1 -runs=10000 <input>
# and, once the fault is mended, save it as fuzz/crashes/<target>/<name>, so that the
# test suite replays it from then on (FuzzReplay.<target>).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --fuzz

seconds=${1:-600}
shift || true
BUILD_DIR=${MORVANE_FUZZ_BUILD_DIR:-build-fuzz}
SHARED_DATA=${MORVANE_SHARED_DATA_DIR:-$(cd .. && pwd)/shared/data}
parallel=${MORVANE_FUZZ_PARALLEL:-3}
jobs=${MORVANE_BUILD_JOBS:-3}

if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DMORVANE_SANITIZE=address,undefined -DMORVANE_FUZZ=ON -DMORVANE_WERROR=OFF \
    -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=OFF \
    -DMORVANE_SHARED_DATA_DIR="$SHARED_DATA" >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$jobs" --target fuzz_all

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for source in fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name#fuzz_}")
  done
fi

seeds="$BUILD_DIR/fuzz-seeds"
"$BUILD_DIR/fuzz_seeds" "$SHARED_DATA" "$seeds" "${targets[@]}"

export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# GDCM's JPEG error paths leak (a known fault of the library; see the README).
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0"
# One file at a time needs no thread team; it would only slow every input down.
export OMP_NUM_THREADS=1

run_target() {
  local target=$1
  local corpus="$BUILD_DIR/fuzz-corpus/$target"
  local artifacts="$BUILD_DIR/fuzz-artifacts/$target"
  local log="$BUILD_DIR/fuzz-logs/$target.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")" "fuzz/crashes/$target"
  local dictionary=()
  [[ -f "fuzz/$target.dict" ]] && dictionary=(-dict="fuzz/$target.dict")
  # -close_fd_mask=1 drops the readers' log lines (standard output).
  set +e
  "$BUILD_DIR/fuzz_$target" "$corpus" "$seeds/$target" "fuzz/crashes/$target" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -malloc_limit_mb=2048 \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$artifacts/" "${dictionary[@]}" >"$log" 2>&1
  local status=$?
  set -e
  local runs
  runs=$(grep -a -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  local found
  found=$(find "$artifacts" -type f | wc -l)
  printf '%-11s exit %d, %s inputs run, %s crash inputs in %s (log %s)\n' \
    "$target" "$status" "$runs" "$found" "$artifacts" "$log"
}
export -f run_target
export BUILD_DIR seeds seconds

printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_target {}'
