#!/usr/bin/env bash
# Registers Tovrel as the handler of "tovrel:" URLs for the current user, so
# the browser sign-in can come back to the app: installs a desktop entry into
# ~/.local/share/applications and makes it the x-scheme-handler/tovrel default
# when xdg-mime is available.
#   usage: scripts/register-url-handler.sh /absolute/path/to/tovrel
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

exe=${1:-}
if [ -z "$exe" ] || [ "${exe#/}" = "$exe" ] || [ ! -x "$exe" ]; then
  echo "register-url-handler: give the absolute path of the tovrel executable" >&2
  exit 2
fi

# Desktop entries quote arguments with double quotes; inside them ", `, $ and
# \ are escaped with a backslash (and the backslash itself doubled again for
# the string escaping of the key's value).
quoted=$(printf '%s' "$exe" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
entry="$apps/tovrel-url-handler.desktop"
tmp=$(mktemp "$apps/.tovrel-url-handler.desktop.XXXXXX")
trap 'rm -f "$tmp"' EXIT
sed "s|@EXEC@|\"$(printf '%s' "$quoted" | sed 's/[\\|&]/\\&/g')\"|" "$here/tovrel-url-handler.desktop.in" > "$tmp"
chmod 0644 "$tmp"
mv "$tmp" "$entry"
trap - EXIT
echo "register-url-handler: wrote $entry"

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$apps" >/dev/null 2>&1 || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default tovrel-url-handler.desktop x-scheme-handler/tovrel
  echo "register-url-handler: tovrel: URLs open with $exe"
else
  echo "register-url-handler: xdg-mime not found (install xdg-utils); the entry is installed but not made the default" >&2
  exit 1
fi
