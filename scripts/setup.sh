#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine: Debian packages, and
# the fonts and icons from npm into the build tree. Quiet and quick when all is
# present. Runs as root (CI, fresh machines) or through sudo.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-svg-dev qt6-httpserver-dev
  qt6-multimedia-dev libgl-dev libicu-dev libcurl4-openssl-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  qcoro-qt6-dev qtkeychain-qt6-dev libplist-utils libjpeg62-turbo-dev libturbojpeg0-dev
  ffmpeg xvfb xauth xdotool x11-utils dbus dbus-x11 gnome-keyring libsecret-tools xdg-utils libglib2.0-bin
  curl dash openssl iproute2 libcap2-bin fonts-dejavu-core fonts-noto-color-emoji
  clang lld ccache
)

# `setup.sh --fuzz` also installs libFuzzer for the fuzz build (tests/fuzz,
# TOVREL_FUZZ=ON), and `setup.sh --asan` the sanitizers' runtime clang links
# into the asan preset's programs; both come in the one package, which the
# ordinary build does not need.
if [ "${1:-}" = "--fuzz" ] || [ "${1:-}" = "--asan" ]; then
  packages+=(libclang-rt-14-dev)
fi

# One query for all of them: asked one by one they took a second.
installed=" $({ dpkg-query -W -f='${Package}=${Status}\n' "${packages[@]}" 2>/dev/null || true; } |
  sed -n 's/=install ok installed$//p' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
# The machine image may bring its own Node.js with npm; Debian's nodejs and npm
# packages are only wanted where there is none.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian 12's CMake (3.25) holds each library's moc step until every library
# it links to is built, so the libraries build one after another on a few
# cores. From 3.31 on, CMAKE_AUTOGEN_ORIGIN_DEPENDS (off in CMakeLists.txt)
# lets them build side by side; Debian's backports carry that CMake. Only
# CMake comes from there: backports are never preferred for anything else.
cmake_version=$(cmake --version | sed -n 's/^cmake version \([0-9]*\.[0-9]*\).*/\1/p')
if [ "$(printf '%s\n' "$cmake_version" 3.31 | sort -V | head -n 1)" != 3.31 ] &&
   grep -qx 'VERSION_CODENAME=bookworm' /etc/os-release; then
  echo "setup: installing CMake from bookworm-backports"
  backports=/etc/apt/sources.list.d/tovrel-bookworm-backports.sources
  added=0
  if ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d; then
    printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm-backports' \
      'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' | $sudo tee "$backports" >/dev/null
    added=1
  fi
  # Without it the build still works, on fewer cores at a time.
  if ! { $sudo apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
           -t bookworm-backports cmake >/dev/null; }; then
    echo "setup: CMake from bookworm-backports could not be installed; building with CMake $cmake_version" >&2
    if [ "$added" -eq 1 ]; then $sudo rm -f "$backports"; fi
  fi
fi

# Fonts and icons: never committed, installed into the build tree.
assets="$here/build/_assets"
stamp="$assets/.installed-v1"
if [ ! -f "$stamp" ]; then
  echo "setup: installing fonts and icons from npm"
  mkdir -p "$assets"
  (cd "$assets" && [ -f package.json ] || echo '{"name":"tovrel-assets","private":true}' > "$assets/package.json")
  npm install --prefix "$assets" --no-audit --no-fund --loglevel=error \
    geist@1.10.0 @fontsource/doto@5.3.0 lucide-static@1.87.0 >/dev/null
  touch "$stamp"
fi
