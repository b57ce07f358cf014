#!/usr/bin/env bash
# Starts the built application. When no farm daemon answers on
# 127.0.0.1:8700, the farm simulator stands in for it until the app exits.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
app="$here/build/default/src/app/tovrel"
farmsim="$here/build/default/tools/farmsim/farmsim"

farm_answers() {
    # A plain TCP connect: anything listening on the farm's port counts.
    (exec 3<>/dev/tcp/127.0.0.1/8700) 2>/dev/null
}

sim_pid=""
stop_sim() {
    if [[ -n "$sim_pid" ]]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
}

if ! farm_answers; then
    if [[ -x "$farmsim" ]]; then
        echo "No farm daemon on 127.0.0.1:8700: starting the farm simulator there for this session."
        "$farmsim" --port 8700 &
        sim_pid=$!
        trap stop_sim EXIT
        trap 'exit 130' INT TERM
        for _ in $(seq 50); do
            farm_answers && break
            sleep 0.1
        done
    else
        echo "No farm daemon on 127.0.0.1:8700 and no simulator at $farmsim; the app will show the farm as unreachable."
    fi
fi

status=0
"$app" "$@" || status=$?
exit "$status"
