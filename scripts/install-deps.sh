#!/usr/bin/env bash
# Installs every Debian package Orvale needs to build, run and test, then the
# interface's npm packages from the committed lock file. Quick when all is present.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libsqlite3-dev sqlite3
  libtag1-dev
  nlohmann-json3-dev libtomlplusplus-dev
  libbrotli-dev brotli libdeflate-dev zlib1g-dev
  uuid-dev libboost-dev libicu-dev libssl-dev
  libgtest-dev libgmock-dev googletest
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav libgl1-mesa-dri
  xvfb xauth dbus dbus-x11 webkit2gtk-driver ffmpeg curl python3 python3-dbusmock
  x11-utils libxtst6 python3-gi gir1.2-gtk-3.0
  # the Japanese and Chinese catalogs need a font with their characters; without one the web view
  # draws every character as the same empty box
  fonts-noto-cjk
  python3-pytest procps
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    # nodejs/npm may come from outside Debian's packages on this machine; accept any working copy
    if [[ "$p" == nodejs && -n "$(command -v node)" ]] || [[ "$p" == npm && -n "$(command -v npm)" ]]; then
      continue
    fi
    missing+=("$p")
  fi
done

SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The interface's build tools need Node.js 20.19 or later; Debian 12's own nodejs is 18, so an older
# one is joined by Node.js 20 from the npm registry (its "node" package carries the binary).
node_recent() {
  node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' 2>/dev/null
}
if ! node_recent; then
  echo "install-deps: installing Node.js 20 from the npm registry (found: $(node --version 2>/dev/null || echo none))"
  $SUDO npm install -g --no-audit --no-fund node@20
  hash -r
fi
if ! node_recent; then
  echo "install-deps: Node.js 20.19 or later is needed to build the interface (found: $(node --version 2>/dev/null || echo none))" >&2
  exit 1
fi

if [[ -f ui/package-lock.json ]]; then
  if [[ ! -d ui/node_modules ]] || [[ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]]; then
    (cd ui && npm ci --no-audit --no-fund)
  fi
fi
