#!/usr/bin/env bash
# Seconds from `./run.sh` to the main window on screen, as a new operator meets
# it: a fresh clone of this checkout, packages already installed, no compiler
# cache (a fresh machine has none), on a virtual display of its own with the
# simulators the start script brings. Prints the seconds, the load around the
# run and PASS or FAIL against the 75 s goal.
#   usage: bench/shell/first-window.sh [--ccache] [--keep] [--timeout S]
#   --ccache   lets the compiler cache answer (a second clone's figure; only
#              a build without the precompiled header uses the cache)
#   --keep     keeps the clone and its logs
# The fonts and icons setup.sh fetches from npm are copied from this
# checkout's build/_assets when it has them: like the Debian packages they
# count as installed, and a download would time the network.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
goal=75
timeout=900
keep=0
export CCACHE_DISABLE=1
while (($#)); do
    case "$1" in
        --ccache) unset CCACHE_DISABLE ;;
        --keep) keep=1 ;;
        --timeout) timeout=$2; shift ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tovrel-first-window.XXXXXX")
run_pid=""
cleanup() {
    if [[ -n "$run_pid" ]]; then
        kill -- -"$run_pid" 2>/dev/null || true
        wait "$run_pid" 2>/dev/null || true
    fi
    ((keep)) && echo "clone and logs kept under $scratch" || rm -rf "$scratch"
}
trap cleanup EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }
# The run gets a home of its own below; the compiler cache stays the user's.
if [[ -z "${CCACHE_DISABLE:-}" ]] && command -v ccache >/dev/null; then
    CCACHE_DIR=$(ccache -k cache_dir)
    export CCACHE_DIR
fi

git clone -q "$here" "$scratch/clone"
if [[ -f "$here/build/_assets/.installed-v1" ]]; then
    mkdir -p "$scratch/clone/build"
    cp -a "$here/build/_assets" "$scratch/clone/build/_assets"
fi
# A home of its own: no running Tovrel of the user's answers, and the
# simulators' state starts empty.
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"

echo "clone of $(git -C "$here" rev-parse --short HEAD), $(nproc) cores," \
     "$([[ -n "${CCACHE_DISABLE:-}" ]] && echo "no compiler cache" || echo "compiler cache on")"
before=$(load)
# Microseconds from bash itself: the loop below forks nothing but xdotool, so
# the waiting takes no CPU from the build it times.
t0=$EPOCHREALTIME
# The run gets its own process group, so everything it starts ends with it.
setsid env HOME="$scratch/home" XDG_STATE_HOME="$scratch/home/state" XDG_RUNTIME_DIR="$scratch/runtime" \
    "$here/scripts/xvfb-test.sh" 1280x820x24 \
    bash -c 'echo "$DISPLAY" >"$0/display"; exec dbus-run-session -- "$0/clone/run.sh"' "$scratch" \
    >"$scratch/run.log" 2>&1 &
run_pid=$!

seconds=""
display=""
exec {idle}<> <(:) # a pipe nothing writes to: `read -t` on it waits without a fork
while :; do
    now=$EPOCHREALTIME
    tenths=$(( (${now/[.,]/} - ${t0/[.,]/}) / 100000 ))
    elapsed="$((tenths / 10)).$((tenths % 10))"
    [[ -z "$display" && -s "$scratch/display" ]] && read -r display <"$scratch/display"
    if [[ -n "$display" ]] && DISPLAY=$display xdotool search --onlyvisible --class tovrel >/dev/null 2>&1; then
        seconds=$elapsed
        break
    fi
    if ! kill -0 "$run_pid" 2>/dev/null; then
        echo "./run.sh ended before a window showed:" >&2
        tail -n 30 "$scratch/run.log" >&2
        break
    fi
    if ((tenths > timeout * 10)); then
        echo "no window after ${timeout} s" >&2
        break
    fi
    read -rt 0.2 -u "$idle" _ || true
done
echo "load before ${before}, at the window $(load)"
if [[ -z "$seconds" ]]; then
    echo "FAIL: no first window"
    exit 1
fi
if awk -v s="$seconds" -v g="$goal" 'BEGIN{exit !(s <= g)}'; then
    echo "first window after ${seconds} s: PASS (goal <= ${goal} s)"
else
    echo "first window after ${seconds} s: FAIL (goal <= ${goal} s)"
fi
