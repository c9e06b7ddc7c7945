#!/usr/bin/env bash
# Installs every system package and npm module the project needs. Idempotent: when everything
# is present it only checks and returns. Non-interactive, so it runs unattended in CI.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config ninja-build
  libwebkit2gtk-4.1-dev libgtk-3-dev libsoup-3.0-dev libbrotli-dev brotli
  libsqlite3-dev nlohmann-json3-dev libgtest-dev googletest
  xvfb xauth webkit2gtk-driver chromium
  openssl imagemagick fonts-dejavu-core fonts-noto-color-emoji nodejs npm
  ffmpeg shared-mime-info
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# nodejs/npm may come from elsewhere on a machine (a newer node on PATH); do not force Debian's then.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=(); for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Browsers come from Debian only: never let an npm package fetch its own.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 PUPPETEER_SKIP_DOWNLOAD=1
if [ -f package-lock.json ]; then
  # npm rewrites node_modules/.package-lock.json on every install; when it is not older than the
  # lockfile, the tree already matches and the slow clean install is skipped.
  installed=node_modules/.package-lock.json
  if [ ! -f "$installed" ] || [ package-lock.json -nt "$installed" ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
