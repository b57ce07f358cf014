#!/usr/bin/env bash
# Configures build/default with the default preset, the one way ./run.sh and
# ./test.sh both build it: with the tests and benchmarks, and warnings as
# errors. Had they configured it each their own way, each would rebuild the
# whole tree after the other; so one after the other rebuilds only what
# changed, and ./run.sh builds only the targets it starts. Further options
# go to cmake.
# A tree configured with another compiler (gcc, before the build moved to
# clang) is cleared first: CMake would otherwise clear it itself, mid-way,
# and drop the preset's build type with it, so the first build ran
# unoptimised and refused its precompiled header.
set -euo pipefail
cd "$(dirname "$0")/.."
cache=build/default/CMakeCache.txt
if [[ -f "$cache" ]] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$cache"; then
    echo "configure: build/default was set up for another compiler; configuring it afresh"
    rm -rf build/default/CMakeCache.txt build/default/CMakeFiles
fi
cmake --preset default -DTOVREL_WERROR=ON -DTOVREL_TESTS=ON "$@" >/dev/null
