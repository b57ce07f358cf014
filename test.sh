#!/usr/bin/env bash
# Installs what is missing, builds with the default preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
# Configured as ./run.sh configures it (warnings fail the build, so none
# creeps in): after the one, the other rebuilds only what changed.
scripts/configure.sh
cmake --build --preset default -- -k 0
ctest --preset default -j"$(nproc)" "$@"
