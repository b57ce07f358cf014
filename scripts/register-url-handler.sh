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

data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"

# Whether every reader of the entry takes the path as it is written, unquoted.
# Debian 12's xdg-open (xdg-utils 1.1.3) does not parse Exec as desktop
# entries are meant to be parsed: it cuts the program at the first blank,
# drops backslashes, keeps quotes as part of the name and globs what is left,
# so a quoted program is never found. The desktop-entry rules in turn reserve
# quotes, $, `, globs, ~, # and the like, and give % a meaning of its own. A
# path of letters, digits and a few signs reads the same to both.
plain() {
  [ "$(printf '%s' "$1" | LC_ALL=C tr -d 'A-Za-z0-9/._+,:@=-'; echo .)" = . ]
}

# For a program at a path that is not plain, the entry runs a link of ours
# at one that is. The app finds its resources from /proc/self/exe, which
# names the program the link leads to, not the link.
link_dir="$data/tovrel-url-handler"
link="$link_dir/tovrel"
if plain "$exe"; then
  program=$exe
  # A link an earlier registration made is no longer used.
  if [ -L "$link" ]; then rm -f "$link"; fi
elif plain "$link"; then
  mkdir -p "$link_dir"
  # Swapped into place at once: a URL opened meanwhile finds the old link or
  # the new one, never none.
  fresh="$link_dir/.tovrel.$$.$RANDOM"
  ln -s "$exe" "$fresh"
  mv -Tf "$fresh" "$link"
  program=$link
else
  program=$exe
fi
# xdg-open 1.1.3 also splits the folders it looks for entries in at blanks.
if ! plain "$program" || ! plain "$apps"; then
  cat >&2 <<EOF
register-url-handler: warning: the path of the app ($exe) or the folder for
its entry and a link to it ($data) holds characters that xdg-open of
xdg-utils 1.1.3 (Debian 12) cannot take: the blank, quotes, backslash, \$,
\`, * ? [ ], % and the like. A tovrel: URL that a browser hands to xdg-open
will not reach the app; desktops that open URLs themselves (gio) still run
it. Set XDG_DATA_HOME to a folder whose path has only letters, digits and
/ . _ - + , : @ = (or build the app under such a path) and register again.
EOF
fi

if plain "$program"; then
  exec_line=$program
else
  # Quoted as the desktop-entry rules say: inside double quotes ", `, $ and \
  # take a backslash; then the value's own escapes (a backslash doubled, line
  # breaks and tabs written out), and % doubled as field codes want.
  q=${program//\\/\\\\}
  q=${q//\"/\\\"}
  q=${q//\`/\\\`}
  q=${q//\$/\\\$}
  q=${q//\\/\\\\}
  q=${q//$'\n'/\\n}
  q=${q//$'\t'/\\t}
  q=${q//$'\r'/\\r}
  q=${q//%/%%}
  exec_line="\"$q\""
fi

mkdir -p "$apps"
entry="$apps/tovrel-url-handler.desktop"
tmp=$(mktemp "$apps/.tovrel-url-handler.desktop.XXXXXX")
trap 'rm -f "$tmp"' EXIT
template=$(<"$here/tovrel-url-handler.desktop.in")
# The replacement quoted: bash 5.2 would otherwise read & in it as the match.
printf '%s\n' "${template//@EXEC@/"$exec_line"}" > "$tmp"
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
