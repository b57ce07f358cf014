#!/usr/bin/env bash
# How long a build from nothing takes: configures the default preset in a
# temporary build tree and builds it, as a fresh clone on a fresh machine
# would (no compiler cache unless --ccache), and prints the wall time, the CPU
# time and the load around it. Checked against the goal of half the 9 min 28 s
# the full build of ./test.sh took before.
#   usage: bench/shell/build-time.sh [--run] [--repeat N] [--ccache] [--source DIR]
#                                    [--jobs N] [--keep] [-- cmake -D options...]
#   --run      builds only what ./run.sh builds (tovrel, farmsim, portalsim)
#   --repeat   builds N times from nothing and prints the median as well
#   --ccache   lets the compiler cache answer (a warm-cache figure; only a
#              build without the precompiled header uses the cache); without
#              it every compile runs (CCACHE_DISABLE=1)
#   --source   builds that checkout instead of this one (an A/B against another
#              revision: `git worktree add` or `git archive | tar x` it first)
# Each build is configured as the script it stands for configures it.
# Options after -- go to the configure step, e.g. -DCMAKE_UNITY_BUILD=OFF.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
source_dir=$here
targets=()
what="full build (./test.sh)"
repeat=1
jobs=""
keep=0
goal=284 # half of 568 s
configure=(-DTOVREL_WERROR=ON -DTOVREL_TESTS=ON) # as scripts/configure.sh configures, for both scripts
export CCACHE_DISABLE=1
while (($#)); do
    case "$1" in
        --run) targets=(tovrel farmsim portalsim); what="./run.sh's build (tovrel farmsim portalsim)"; goal="" ;;
        --repeat) repeat=$2; shift ;;
        --ccache) unset CCACHE_DISABLE ;;
        --source) source_dir=$(cd "$2" && pwd); shift ;;
        --jobs) jobs=$2; shift ;;
        --keep) keep=1 ;;
        --) shift; break ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
extra=("$@")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tovrel-build-time.XXXXXX")
cleanup() { ((keep)) && echo "build trees kept under $scratch" || rm -rf "$scratch"; }
trap cleanup EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }
# Seconds of wall and CPU (user+sys of the children) of one command.
# Returns the command's status: called on the left of ||, the function runs
# without set -e, and a failed build would otherwise be timed as a good one.
measure() {
    local t0 c0 c1 t1 status=0
    t0=$(date +%s.%N)
    c0=$(awk '{print $14+$15+$16+$17}' /proc/$$/stat)
    "$@" || status=$?
    c1=$(awk '{print $14+$15+$16+$17}' /proc/$$/stat)
    t1=$(date +%s.%N)
    wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.1f", b-a}')
    cpu=$(awk -v a="$c0" -v b="$c1" -v hz="$(getconf CLK_TCK)" 'BEGIN{printf "%.0f", (b-a)/hz}')
    return "$status"
}
median() { sort -n | awk '{v[NR]=$1} END{if (NR%2) print v[(NR+1)/2]; else printf "%.1f\n", (v[NR/2]+v[NR/2+1])/2}'; }

echo "source: $source_dir ($(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo 'not a checkout'))"
echo "what: $what, ${configure[*]:-} $([[ -n "${CCACHE_DISABLE:-}" ]] && echo "no compiler cache" || echo "compiler cache on"), $(nproc) cores${jobs:+, -j$jobs}${extra[*]:+, ${extra[*]}}"
walls=()
for ((i = 1; i <= repeat; i++)); do
    dir="$scratch/b$i"
    before=$(load)
    measure cmake -S "$source_dir" -B "$dir" --preset default ${configure[@]+"${configure[@]}"} ${extra[@]+"${extra[@]}"} >/dev/null
    configure_wall=$wall
    steps=$(ninja -C "$dir" -n "${targets[@]}" | tail -n 1 | sed -n 's/^\[[0-9]*\/\([0-9]*\)\].*/\1/p')
    measure cmake --build "$dir" ${jobs:+-j "$jobs"} ${targets:+--target "${targets[@]}"} >"$scratch/log$i" 2>&1 ||
        { tail -n 30 "$scratch/log$i" >&2; echo "the build failed" >&2; exit 1; }
    total=$(awk -v a="$configure_wall" -v b="$wall" 'BEGIN{printf "%.1f", a+b}')
    walls+=("$total")
    warnings=$(grep -c 'warning: ' "$scratch/log$i" || true)
    echo "run $i: configure ${configure_wall} s, build ${wall} s wall (${steps} steps, ${cpu} s CPU), total ${total} s;" \
         "load before ${before}, after $(load); ${warnings} warnings"
    ((keep)) || rm -rf "$dir"
done
med=$(printf '%s\n' "${walls[@]}" | median)
echo "median total: ${med} s over ${repeat} run(s)"
if [[ -n "$goal" ]]; then
    if awk -v m="$med" -v g="$goal" 'BEGIN{exit !(m <= g)}'; then
        echo "PASS: ${med} s <= ${goal} s (half of the 568 s before)"
    else
        echo "FAIL: ${med} s > ${goal} s (half of the 568 s before)"
    fi
fi
