#!/usr/bin/env bash
# Installs what is missing, builds the application and the two simulators it
# may start (not the tests or benchmarks: ./test.sh builds those, in the same
# build tree configured the same way), and starts it.
set -euo pipefail
cd "$(dirname "$0")"
# A Tovrel already running is asked first, before anything is installed or
# built: it brings its window forward and nothing else starts.
app=build/default/src/app/tovrel
if [[ $# -eq 0 && -x "$app" ]] && "$app" --show-running >/dev/null 2>&1; then
    echo "Tovrel is already running; its window was brought forward."
    exit 0
fi
scripts/setup.sh
scripts/configure.sh
cmake --build --preset default --target tovrel farmsim portalsim
exec scripts/start-app.sh "$@"
