#!/usr/bin/env bash
# Starts the built application, with simulators standing in for what is not
# there:
# - When no farm daemon answers where the app looks for it (127.0.0.1:8700,
#   or TOVREL_FARM_URL when that names an http address on this machine), the
#   farm simulator stands in for it there until the app exits.
# - When neither the build nor the environment names a portal or backend, the
#   portal simulator stands in for them the same way.
# The simulators keep their state between runs in a folder of the user's
# (under XDG_STATE_HOME): the portal keeps its port, its certificates and its
# data, so a session, a saved Publishing API address and the browser's
# certificate exception outlive a restart; the farm keeps what the operator
# set up. --fresh-sims starts them from empty state.
# When Tovrel already runs, its window is brought forward and nothing starts.
#   usage: scripts/start-app.sh [--fresh-sims] [argument for the app...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/default"
app="$build/src/app/tovrel"
farmsim="$build/tools/farmsim/farmsim"
portalsim="$build/tools/portalsim/portalsim"
portalsim_key="portalsim-anon-key"
portalsim_tunnel_domain="tunnels.portalsim.test"

fresh=0
app_args=()
for arg in "$@"; do
    if [[ "$arg" == "--fresh-sims" ]]; then
        fresh=1
    else
        app_args+=("$arg")
    fi
done

if [[ ! -x "$app" ]]; then
    echo "No application at $app: build it first (./run.sh does)." >&2
    exit 1
fi

# Ask a running instance first: simulators started beside it would serve an
# app that never uses them.
asked=0
"$app" --show-running || asked=$?
case "$asked" in
    0)
        # A tovrel: URL given to this start still goes to the running app.
        if ((${#app_args[@]})); then
            "$app" "${app_args[@]}" || true
        fi
        echo "Tovrel is already running; its window was brought forward."
        exit 0
        ;;
    3) ;; # nobody runs: go on
    *) exit "$asked" ;;
esac

state_base=${XDG_STATE_HOME:-}
# A relative XDG_STATE_HOME is to be ignored.
[[ "$state_base" == /* ]] || state_base="$HOME/.local/state"
state="$state_base/tovrel/simulators"
if ((fresh)); then
    rm -rf "$state"
    echo "Starting the simulators from empty state."
fi
mkdir -p "$state"
chmod 0700 "$state"

# Where the app looks for the farm daemon: TOVREL_FARM_URL when it names an
# http address on this machine (the app ignores any other), else 127.0.0.1:8700.
farm_host=127.0.0.1
farm_port=8700
if [[ -n "${TOVREL_FARM_URL:-}" ]]; then
    shopt -s nocasematch
    if [[ "$TOVREL_FARM_URL" =~ ^http://(127\.0\.0\.1|localhost)(:([0-9]{1,5}))?(/[^?#]*)?$ ]] &&
       ((10#${BASH_REMATCH[3]:-80} >= 1 && 10#${BASH_REMATCH[3]:-80} <= 65535)); then
        farm_host=${BASH_REMATCH[1],,}
        farm_port=$((10#${BASH_REMATCH[3]:-80}))
    else
        echo "TOVREL_FARM_URL is not an http address on this machine; the app uses 127.0.0.1:8700."
    fi
    shopt -u nocasematch
fi

farm_answers() {
    # A plain TCP connect: anything listening on the farm's port counts.
    (exec 3<>"/dev/tcp/$farm_host/$farm_port") 2>/dev/null
}

# A setting of the build, empty when it has none (or there is no build yet).
build_setting() {
    { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null || true; } | head -n 1
}

sim_pids=()
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tovrel-sims.XXXXXX")
stop_sims() {
    local pid
    for pid in "${sim_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap stop_sims EXIT
trap 'exit 130' INT TERM HUP

# How long a simulator may take to start, in tenths of a second: it needs
# a fraction of a second of CPU, but on a busy machine that can take many
# seconds of wall time. Each wait ends as soon as it answers, or dies.
sim_patience=600

# A simulator runs in a process group of its own, out of reach of the
# terminal's Ctrl+C and hang-up: those go to the app, which gives its control
# leases back to the farm before it ends, so the farm must outlive it.
# stop_sims ends the simulators once the app is gone.
start_sim() {
    set -m
    "$@" </dev/null &
    sim_pids+=($!)
    set +m
}

if ! farm_answers; then
    if [[ -x "$farmsim" ]]; then
        echo "No farm daemon on $farm_host:$farm_port: starting the farm simulator there for this session."
        start_sim "$farmsim" --port "$farm_port" --state-file "$state/farm.json" >"$scratch/farm-out"
        for _ in $(seq "$sim_patience"); do
            farm_answers && break
            kill -0 "${sim_pids[-1]}" 2>/dev/null || break
            sleep 0.1
        done
        if ! farm_answers; then
            echo "The farm simulator did not start; the app will show the farm as unreachable" \
                 "(scripts/start-app.sh --fresh-sims starts it from empty state)." >&2
        fi
    else
        echo "No farm daemon on $farm_host:$farm_port and no simulator at $farmsim; the app will show the farm as unreachable."
    fi
fi

# Another Mac of ada's organisation for the Remote page: the portal
# simulator registers "Studio Mac" (once: its id is kept with the state) and
# names its portal host, and a second farm simulator serves that portal's
# phones over https. The app reaches the host through a loopback route.
start_remote_mac() {
    local base=$1 host="studio.sim.test" harbor="5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b"
    local t1 t2 answer cert key line machine=""
    [[ -x "$farmsim" ]] || return 0
    t1="sim-op-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
    t2="sim-op-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
    [[ -f "$state/remote-mac" ]] && machine=$(tr -cd '0-9a-f-' <"$state/remote-mac")
    answer=""
    if [[ -n "$machine" ]]; then
        answer=$(curl -sS --cacert "$TOVREL_EXTRA_CA_CERTS" -H 'Content-Type: application/json' \
            -d "{\"machineId\":\"$machine\",\"host\":\"$host\",\"tokens\":[\"$t1\",\"$t2\"]}" \
            "$base/_sim/remote") || answer=""
    fi
    if [[ "$answer" != *'"cert"'* ]]; then
        answer=$(curl -sS --cacert "$TOVREL_EXTRA_CA_CERTS" -H 'Content-Type: application/json' \
            -d "{\"orgId\":\"$harbor\",\"name\":\"Studio Mac\",\"host\":\"$host\",\"tokens\":[\"$t1\",\"$t2\"]}" \
            "$base/_sim/remote") || answer=""
    fi
    machine=$(sed -n 's/.*"machineId":"\([0-9a-f-]*\)".*/\1/p' <<<"$answer")
    cert=$(sed -n 's/.*"cert":"\([^"]*\)".*/\1/p' <<<"$answer")
    key=$(sed -n 's/.*"key":"\([^"]*\)".*/\1/p' <<<"$answer")
    if [[ -z "$cert" || -z "$key" ]]; then
        echo "The remote Mac simulator could not be set up; the Remote page lists no Mac of its own." >&2
        return 0
    fi
    printf '%s\n' "$machine" >"$state/remote-mac"
    start_sim "$farmsim" --port 0 --phones 4 --seed 7 --state-file "$state/remote-farm.json" --portal-port 0 \
        --portal-host "$host" --portal-cert "$cert" --portal-key "$key" --portal-tokens "$t1,$t2" \
        >"$scratch/remote-out" 2>"$scratch/remote-err"
    line=""
    for _ in $(seq "$sim_patience"); do
        line=$(sed -n 2p "$scratch/remote-out")
        [[ -n "$line" ]] && break
        kill -0 "${sim_pids[-1]}" 2>/dev/null || break
        sleep 0.1
    done
    if [[ "$line" =~ ^farmsim\ portal\ listening\ on\ 127\.0\.0\.1:([0-9]+)\ host= ]]; then
        export TOVREL_REMOTE_ROUTES="$host=${BASH_REMATCH[1]}"
        echo "  The Remote page finds \"Studio Mac\" ($host), a simulated Mac with four phones."
    else
        echo "The remote Mac simulator did not start; the Remote page lists no Mac of its own." >&2
        cat "$scratch/remote-err" >&2 || true
    fi
}

if [[ -z "$(build_setting TOVREL_BACKEND_URL)" && -z "$(build_setting TOVREL_PORTAL_BASE)" &&
      -z "${KESTRELGROVE_SUPABASE_URL+set}" && -z "${TOVREL_PORTAL_BASE+set}" ]]; then
    if [[ -x "$portalsim" ]]; then
        previous_port=""
        [[ -f "$state/portalsim/port" ]] && previous_port=$(tr -cd '0-9' <"$state/portalsim/port")
        # The app accepts tunnel hosts only under the domain it was built
        # with: the simulator hands out hosts under that one.
        tunnel_domain=$(build_setting TOVREL_TUNNEL_DOMAIN)
        start_sim "$portalsim" --state-dir "$state/portalsim" --anon-key "$portalsim_key" --sign-in-page \
            --tunnel-domain "${tunnel_domain:-$portalsim_tunnel_domain}" >"$scratch/portal-out" 2>"$scratch/portal-err"
        # Its first line: "portalsim listening on https://127.0.0.1:<port> ca=<path>"; making the CA the
        # first time takes a moment.
        line=""
        for _ in $(seq "$sim_patience"); do
            line=$(head -n 1 "$scratch/portal-out")
            [[ -n "$line" ]] && break
            kill -0 "${sim_pids[-1]}" 2>/dev/null || break
            sleep 0.1
        done
        if [[ "$line" =~ ^portalsim\ listening\ on\ (https://127\.0\.0\.1:([0-9]+))\ ca=(.+)$ ]]; then
            base=${BASH_REMATCH[1]}
            export TOVREL_PORTAL_BASE="$base"
            export KESTRELGROVE_SUPABASE_URL="$base"
            export KESTRELGROVE_SUPABASE_ANON_KEY="$portalsim_key"
            export TOVREL_EXTRA_CA_CERTS="${BASH_REMATCH[3]}"
            echo "No portal or backend configured: the portal simulator answers for both at $base"
            echo "  (its sign-in page offers ada@harbor.example and the other users; the first time, your"
            echo "  browser warns about the simulator's own certificate: accept it for this address)."
            if [[ -n "$previous_port" && "$previous_port" != "${BASH_REMATCH[2]}" ]]; then
                echo "  Its port $previous_port was taken: a Publishing API address saved in Settings needs $base now."
            fi
            start_remote_mac "$base"
        else
            echo "The portal simulator did not start; signing in will not work in this session" \
                 "(scripts/start-app.sh --fresh-sims starts it from empty state)." >&2
            cat "$scratch/portal-err" >&2 || true
        fi
    else
        echo "No portal or backend configured and no simulator at $portalsim; signing in will not work."
    fi
fi

# The browser hands the sign-in back as a tovrel: URL: point that scheme at
# this build. Its complaint, if any, is shown: without it the sign-in cannot
# come back.
"$here/scripts/register-url-handler.sh" "$app" >/dev/null ||
    echo "The tovrel: URL handler is not registered: the browser sign-in cannot come back to the app." >&2

# Ctrl+C, the terminal's hang-up or a TERM to this script asks the app to
# quit, as its Quit command does; the script then waits until the app has
# given its leases back and ended before the EXIT trap stops the simulators.
# (Started in the background, the app does not get the terminal's Ctrl+C
# itself: the shell has it ignore SIGINT.)
"$app" "${app_args[@]}" &
app_pid=$!
trap 'kill -TERM "$app_pid" 2>/dev/null || true' INT TERM HUP
status=0
while :; do
    wait "$app_pid" && status=0 || status=$?
    # A trapped signal ends the wait early; the app may still be quitting.
    kill -0 "$app_pid" 2>/dev/null || break
done
exit "$status"
