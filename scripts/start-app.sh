#!/usr/bin/env bash
# Starts the built application.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exec "$here/build/default/src/app/tovrel" "$@"
