#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: packages already present are skipped; uses sudo when not root.
set -euo pipefail

PACKAGES=(
  build-essential clang libclang-rt-dev cmake ninja-build ccache lld pkg-config git python3
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-serialport-dev
  qt6-charts-dev qt6-multimedia-dev qt6-image-formats-plugins libqt6svg6
  libsqlite3-dev zlib1g-dev libjpeg-dev libpng-dev libtiff-dev libopenjp2-7-dev
  libeigen3-dev libfftw3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libasound2-dev
  libassimp-dev
  libx11-dev
  xvfb xauth
  proj-bin libproj-dev
  libgdal-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

# Quiet unless something fails: then the whole apt output is shown.
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "Installing ${#missing[@]} Debian packages: ${missing[*]}"
if ! { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log"
  echo "install-deps: installing the packages failed (output above)" >&2
  exit 1
fi
