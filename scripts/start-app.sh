#!/usr/bin/env bash
# Starts the built application. When no farm daemon answers on
# 127.0.0.1:8700, the farm simulator stands in for it until the app exits.
# When neither the build nor the environment names a portal or backend, the
# portal simulator stands in for them the same way, on a free port.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/default"
app="$build/src/app/tovrel"
farmsim="$build/tools/farmsim/farmsim"
portalsim="$build/tools/portalsim/portalsim"
portalsim_key="portalsim-anon-key"
portalsim_tunnel_domain="tunnels.portalsim.test"

farm_answers() {
    # A plain TCP connect: anything listening on the farm's port counts.
    (exec 3<>/dev/tcp/127.0.0.1/8700) 2>/dev/null
}

build_setting() {
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null | head -n 1
}

sim_pids=()
scratch=""
stop_sims() {
    local pid
    for pid in "${sim_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [[ -n "$scratch" ]]; then
        rm -rf "$scratch"
    fi
}
trap stop_sims EXIT
trap 'exit 130' INT TERM

if ! farm_answers; then
    if [[ -x "$farmsim" ]]; then
        echo "No farm daemon on 127.0.0.1:8700: starting the farm simulator there for this session."
        "$farmsim" --port 8700 &
        sim_pids+=($!)
        for _ in $(seq 50); do
            farm_answers && break
            sleep 0.1
        done
    else
        echo "No farm daemon on 127.0.0.1:8700 and no simulator at $farmsim; the app will show the farm as unreachable."
    fi
fi

# Another Mac of ada's organisation for the Remote page: the portal
# simulator registers "Studio Mac" and names its portal host, and a second
# farm simulator serves that portal's phones over https. The app reaches the
# host through a loopback route.
start_remote_mac() {
    local base=$1 host="studio.sim.test" harbor="5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b"
    local t1 t2 answer cert key line
    [[ -x "$farmsim" ]] || return 0
    t1="sim-op-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
    t2="sim-op-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
    answer=$(curl -sS --cacert "$TOVREL_EXTRA_CA_CERTS" -H 'Content-Type: application/json' \
        -d "{\"orgId\":\"$harbor\",\"name\":\"Studio Mac\",\"host\":\"$host\",\"tokens\":[\"$t1\",\"$t2\"]}" \
        "$base/_sim/remote") || answer=""
    cert=$(sed -n 's/.*"cert":"\([^"]*\)".*/\1/p' <<<"$answer")
    key=$(sed -n 's/.*"key":"\([^"]*\)".*/\1/p' <<<"$answer")
    if [[ -z "$cert" || -z "$key" ]]; then
        echo "The remote Mac simulator could not be set up; the Remote page lists no Mac of its own." >&2
        return 0
    fi
    "$farmsim" --port 0 --phones 4 --seed 7 --portal-port 0 --portal-host "$host" --portal-cert "$cert" \
        --portal-key "$key" --portal-tokens "$t1,$t2" >"$scratch/remote-out" 2>"$scratch/remote-err" &
    sim_pids+=($!)
    line=""
    for _ in $(seq 100); do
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
        scratch=$(mktemp -d "${TMPDIR:-/tmp}/tovrel-portalsim.XXXXXX")
        # The app accepts tunnel hosts only under the domain it was built
        # with: the simulator hands out hosts under that one. A build without
        # a tunnel domain accepts none, so remote access stays off.
        tunnel_domain=$(build_setting TOVREL_TUNNEL_DOMAIN)
        "$portalsim" --port 0 --dir "$scratch/certs" --anon-key "$portalsim_key" \
            --tunnel-domain "${tunnel_domain:-$portalsim_tunnel_domain}" >"$scratch/out" 2>"$scratch/err" &
        sim_pids+=($!)
        # Its first line: "portalsim listening on https://127.0.0.1:<port> ca=<path>"; making the CA takes a moment.
        line=""
        for _ in $(seq 600); do
            line=$(head -n 1 "$scratch/out")
            [[ -n "$line" ]] && break
            kill -0 "${sim_pids[-1]}" 2>/dev/null || break
            sleep 0.1
        done
        if [[ "$line" =~ ^portalsim\ listening\ on\ (https://127\.0\.0\.1:[0-9]+)\ ca=(.+)$ ]]; then
            base=${BASH_REMATCH[1]}
            export TOVREL_PORTAL_BASE="$base"
            export KESTRELGROVE_SUPABASE_URL="$base"
            export KESTRELGROVE_SUPABASE_ANON_KEY="$portalsim_key"
            export TOVREL_EXTRA_CA_CERTS="${BASH_REMATCH[2]}"
            echo "No portal or backend configured: the portal simulator answers for both at $base for this session"
            echo "  (it signs in ada@harbor.example; your browser will warn about the simulator's own certificate)."
            start_remote_mac "$base"
        else
            echo "The portal simulator did not start; signing in will not work in this session." >&2
            cat "$scratch/err" >&2 || true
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

status=0
"$app" "$@" || status=$?
exit "$status"
