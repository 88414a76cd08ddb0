#!/usr/bin/env bash
# Builds the whole test suite with sanitizers and runs it.
#
#   scripts/sanitize.sh [address|thread|all] [ctest arguments ...]     (default: all)
#
# address: AddressSanitizer and UndefinedBehaviorSanitizer, in ./build-asan.
# thread:  ThreadSanitizer, in ./build-tsan.
# MORVANE_SANITIZE_TARGETS="morvane_gui_tests morvane_gl_tests" builds only those
# targets and runs ctest over what is built (pick the tests with -R/-E; the OpenGL
# tests need DISPLAY set to an X server, e.g. Xvfb). Without it, everything is
# built and test.sh runs the whole suite, starting Xvfb itself.
# Both use clang with LLVM's OpenMP run-time: GCC's libgomp synchronises its
# threads in ways ThreadSanitizer cannot see, so every parallel loop would be
# reported as a race. LLVM's run-time tells ThreadSanitizer about its barriers,
# tasks and critical sections through its tool library (libarcher), which this
# script loads; data races in the parallel loops are then real ones.
# stb_image is compiled with the project in these builds, so its decoders are
# checked too. Later work that touches threads or file readers runs this script
# before it is done.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --fuzz

mode=${1:-all}
shift || true
SHARED_DATA=${MORVANE_SHARED_DATA_DIR:-$(cd .. && pwd)/shared/data}
jobs=${MORVANE_BUILD_JOBS:-3}
# Loaded into the test programs only (see the address mode).
test_preload=""

build_and_test() {
  local build_dir=$1 sanitizers=$2
  shift 2
  if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DMORVANE_SANITIZE="$sanitizers" -DMORVANE_WERROR=OFF -DMORVANE_BUILD_BENCH=OFF \
      -DMORVANE_SHARED_DATA_DIR="$SHARED_DATA" >/dev/null
  fi
  if [[ -n "${MORVANE_SANITIZE_TARGETS:-}" ]]; then
    # shellcheck disable=SC2086
    cmake --build "$build_dir" -j "$jobs" --target $MORVANE_SANITIZE_TARGETS
    LD_PRELOAD="$test_preload" ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "$@"
    return
  fi
  cmake --build "$build_dir" -j "$jobs"
  # test.sh supplies the display the OpenGL tests need; its build step finds
  # nothing left to do.
  LD_PRELOAD="$test_preload" MORVANE_BUILD_DIR="$build_dir" ./test.sh -j "$jobs" "$@"
}

if [[ "$mode" == "address" || "$mode" == "all" ]]; then
  # Library leaks: GDCM's and OpenJPEG's (fuzz/lsan.supp) and those of the window
  # system's libraries that the GUI and OpenGL tests meet (scripts/lsan-gui.supp).
  mkdir -p build-asan
  cat fuzz/lsan.supp scripts/lsan-gui.supp >build-asan/lsan.supp
  # Mesa's software driver stays loaded to the end (see scripts/lsan-gui.supp).
  for driver in /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so /usr/lib/dri/swrast_dri.so; do
    if [[ -f "$driver" ]]; then
      test_preload=$driver
      break
    fi
  done
  # One test asks for 2^60 bytes on purpose and expects the allocation to fail.
  ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:symbolize=1" \
  LSAN_OPTIONS="suppressions=$PWD/build-asan/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    build_and_test build-asan address,undefined "$@"
fi
if [[ "$mode" == "thread" || "$mode" == "all" ]]; then
  test_preload=""
  archer=$(clang++-14 -print-file-name=libarcher.so)
  [[ -f "$archer" ]] || archer=/usr/lib/llvm-14/lib/libarcher.so
  OMP_TOOL_LIBRARIES="$archer" \
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:allocator_may_return_null=1" \
    build_and_test build-tsan thread "$@"
fi
