#!/usr/bin/env bash
# Installs what the build and tests need on Debian 12, only where it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config clang libclang-rt-14-dev ccache shellcheck python3-yaml
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libutf8proc-dev
  libturbojpeg0-dev libjpeg62-turbo-dev libfreetype-dev fonts-dejavu-core
  libtesseract-dev tesseract-ocr-eng tesseract-ocr
  libx11-dev libxtst-dev libxi-dev libxrandr-dev libxext-dev libxcomposite-dev libxfixes-dev libxres-dev
  libx11-xcb-dev libxcb1-dev libxcb-shm0-dev libxcb-xfixes0-dev libxcb-shape0-dev libxcb-randr0-dev libxcb-res0-dev
  libxrender-dev
  libatspi2.0-dev libpulse-dev libgtk-3-dev
  xvfb xauth openbox x11-xserver-utils x11-utils wmctrl xdotool
  scrot imagemagick
  at-spi2-core dbus dbus-x11 pulseaudio pulseaudio-utils pipewire-pulse wireplumber
  libxkbcommon-dev x11-xkb-utils xinput
  nodejs npm
)

# What only the tests need: the applications the password guard is tried in (Debian's own
# browsers, and GTK 4's demo for a toolkit that carries its bridge inside).
if [[ ${1:-} == --tests ]]; then
  PACKAGES=(chromium firefox-esr gtk-4-examples)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node may come from outside Debian's packages: then node and npm need no install.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[[ ${1:-} == --tests ]] && exit 0
if [ ! -f node_modules/node-addon-api/package.json ] || [ ! -f node_modules/typescript/package.json ]; then
  npm ci --no-audit --no-fund
fi
if [ ! -f mcp/node_modules/@modelcontextprotocol/sdk/package.json ]; then
  (cd mcp && npm ci --no-audit --no-fund)
fi
