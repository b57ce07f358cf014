#!/bin/sh
# Runs a command as root without CAP_SYS_ADMIN, as a default container runs
# it: the capability leaves the bounding set, so nothing the command starts
# gets it back. Where that cannot be done (no capsh, which Debian has in
# libcap2-bin, or not root) it says why and returns 77, the skip code of the
# tests that use it.
# Usage: tests/support/without-sys-admin.sh command [argument...]
set -eu
if ! command -v capsh >/dev/null 2>&1; then
    echo "skipped: no capsh here (Debian's libcap2-bin)"
    exit 77
fi
if ! capsh --drop=cap_sys_admin -- -c true 2>/dev/null; then
    echo "skipped: CAP_SYS_ADMIN cannot be dropped here (not root)"
    exit 77
fi
# capsh hands what follows -- to /bin/bash.
exec capsh --drop=cap_sys_admin -- -c '
    if capsh --has-p=cap_sys_admin 2>/dev/null; then
        echo "CAP_SYS_ADMIN is still held" >&2
        exit 1
    fi
    exec "$@"' without-sys-admin "$@"
