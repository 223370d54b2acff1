#!/usr/bin/env bash
# Installs every system package KZRQJ needs to build, test and run.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

PACKAGES=(
  cmake g++ ninja-build pkg-config ccache
  qt6-base-dev libqt6opengl6-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libimgui-dev libfreetype-dev nlohmann-json3-dev
  pybind11-dev python3-dev
  libopenal-dev libsdl2-dev libcurl4-openssl-dev libfmt-dev
  fonts-noto-cjk fonts-ipafont fonts-mplus
  xvfb xauth
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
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
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
