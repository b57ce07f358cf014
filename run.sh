#!/usr/bin/env bash
# Installs what is missing, builds the application and the two simulators it
# may start (not the tests or benchmarks: ./test.sh builds those), and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target tovrel farmsim portalsim
exec scripts/start-app.sh "$@"
