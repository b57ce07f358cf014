#!/usr/bin/env bash
# Installs what is missing, builds with the default preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
# Warnings fail this build (and only this one), so none creeps in.
scripts/configure.sh -DTOVREL_WERROR=ON -DTOVREL_TESTS=ON
cmake --build --preset default -- -k 0
ctest --preset default -j"$(nproc)" "$@"
