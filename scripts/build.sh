#!/usr/bin/env bash
# Configures and builds the project in ./build (Release with debug info by default).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${MORVANE_BUILD_DIR:-build}
BUILD_TYPE=${MORVANE_BUILD_TYPE:-RelWithDebInfo}
jobs=$(nproc 2>/dev/null || echo 2)
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$jobs" "$@"
