#!/bin/sh
# Runs a command on a virtual X display of its own, for the tests that need
# one. Xvfb picks a free display number itself (-displayfd), so tests that
# start together never race for a number as `xvfb-run -a` does (the loser of
# that race fails at once, without a word).
# Usage: scripts/xvfb-test.sh WIDTHxHEIGHTxDEPTH command [argument...]
set -eu
screen=$1
shift
dir=$(mktemp -d)
xvfb=
cleanup() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
# A minute at most, as tests/support/Patience.h gives what a program takes to
# start on a busy machine; it ends as soon as the display is up, or Xvfb died.
tries=0
while [ ! -s "$dir/display" ]; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ "$tries" -ge 1200 ]; then
        echo "The virtual display did not start:" >&2
        cat "$dir/log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.05
done
DISPLAY=":$(head -n 1 "$dir/display")"
export DISPLAY
status=0
"$@" || status=$?
exit "$status"
