#!/usr/bin/env bash
# Sets up a fresh machine (installs what is missing, builds) and starts the program
# from the repository root, the folder that holds Resources/.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh --target morvane
exec "${MORVANE_BUILD_DIR:-build}/morvane" "$@"
