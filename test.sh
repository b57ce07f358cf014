#!/usr/bin/env bash
# Installs what is missing, builds with the default preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
# Configured as ./run.sh configures it (warnings fail the build, so none
# creeps in): after the one, the other rebuilds only what changed.
scripts/configure.sh
cmake --build --preset default -- -k 0
# ctest shows a skipped test as "***Skipped" alone: its reason is read back
# from the results ctest writes, kept from their end (where the reason is)
# should a test's output run past what ctest keeps of it.
results="$PWD/build/default/Testing/results.xml"
rm -f "$results"
status=0
ctest --preset default -j"$(nproc)" --output-junit "$results" --test-output-truncation head "$@" || status=$?
scripts/skipped-tests.sh "$results"
exit "$status"
