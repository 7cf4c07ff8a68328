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
# The package manager's locks: another installer (on a newly booted machine often the system's own
# updater) may hold them for minutes. lslocks (util-linux, always present) names who holds them.
LOCKS=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)
LOCK_WAIT=${NUV_PACKAGE_LOCK_WAIT:-600} LOCKS_SAID=""
holders() {
  lslocks -n -o PID,COMMAND,PATH 2>/dev/null | awk -v locks="${LOCKS[*]}" '
    BEGIN { n = split(locks, l, " "); for (i = 1; i <= n; i++) want[l[i]] = 1 }
    want[$NF] { printf "%s (held by %s, pid %s)\n", $NF, $2, $1 }' | sort -u
}
wait_for_package_locks() {
  local held waited=0
  while held=$(holders) && [[ -n $held ]]; do
    if ((waited >= LOCK_WAIT)); then return 0; fi  # apt then fails and says which
    [[ $held == "$LOCKS_SAID" ]] || { echo "waiting for the package manager: ${held//$'\n'/; }"; LOCKS_SAID=$held; }
    sleep 2
    waited=$((waited + 2))
  done
  ((waited == 0)) || echo "the package manager is free after ${waited} s"
}
# apt also waits on its own for the dpkg locks (between our check and its start another may take them).
apt_get() { $SUDO apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" "$@"; }
fail_with_holders() {
  local held
  held=$(holders)
  echo "install-deps: $1 failed${held:+; still locked: ${held//$'\n'/; }}" >&2
  exit 1
}

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  wait_for_package_locks
  apt_get update -qq || fail_with_holders "apt-get update"
  wait_for_package_locks
  DEBIAN_FRONTEND=noninteractive apt_get install -y -qq --no-install-recommends "${missing[@]}" ||
    fail_with_holders "apt-get install"
fi

[[ ${1:-} == --tests ]] && exit 0
if [ ! -f node_modules/node-addon-api/package.json ] || [ ! -f node_modules/typescript/package.json ]; then
  npm ci --no-audit --no-fund
fi
if [ ! -f mcp/node_modules/@modelcontextprotocol/sdk/package.json ]; then
  (cd mcp && npm ci --no-audit --no-fund)
fi
