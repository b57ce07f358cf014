#!/usr/bin/env bash
# Installs what is missing, builds with the default preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -- -k 0
ctest --preset default -j"$(nproc)" "$@"
