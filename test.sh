#!/usr/bin/env bash
# Sets up a fresh machine (installs what is missing, builds) and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
BUILD_DIR=${MORVANE_BUILD_DIR:-build}

xvfb_pid=""
cleanup() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [[ -z "${DISPLAY:-}" ]]; then
  for n in $(seq 90 120); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      break
    fi
  done
  # Wait (briefly) until the server's socket is there.
  for _ in $(seq 1 50); do
    [[ -e "/tmp/.X11-unix/X${DISPLAY#:}" ]] && break
    sleep 0.1
  done
fi

jobs=$(nproc 2>/dev/null || echo 2)
# Every test carries the build's timeout; the same figure is ctest's default for
# any test that lacks it. A test that runs past it is stopped and reported as a
# timeout under its own name.
timeout=$(sed -n 's/^MORVANE_TEST_TIMEOUT:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
timeout=${timeout:-180}
echo "Each test is stopped after $timeout s."
# --no-tests=error: a filter that matches nothing, or tests that were never
# discovered, fail the run instead of passing it.
ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error --timeout "$timeout" -j "$jobs" "$@"
