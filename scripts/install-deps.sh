#!/usr/bin/env bash
# Installs every system package KZRQJ needs to build, test and run.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

PACKAGES=(
  cmake g++ ninja-build pkg-config ccache mold clang-format
  qt6-base-dev libqt6opengl6-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libimgui-dev libfreetype-dev nlohmann-json3-dev
  pybind11-dev python3-dev
  libopenal-dev libsdl2-dev libcurl4-openssl-dev zlib1g-dev libfmt-dev
  fonts-noto-cjk fonts-ipafont fonts-mplus
  xvfb xauth xdotool x11-apps openbox libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  libboost-dev openssl python3
  libpugixml-dev
  ghostscript
  libsecret-1-dev dbus-daemon python3-dbus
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

# How long apt waits for another package manager (an unattended upgrade, a
# second terminal) to let go of its lock before giving up, in seconds.
LOCK_WAIT="${KZR_APT_LOCK_WAIT:-900}"
APT_OPTIONS=(-o "DPkg::Lock::Timeout=${LOCK_WAIT}")

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=(sudo)
  else
    {
      echo "These packages are needed and not installed:"
      echo "  ${missing[*]}"
      echo "Install them as root (there is no sudo here), then run this again:"
      echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}"
    } >&2
    exit 1
  fi
fi

export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
"${SUDO[@]}" apt-get "${APT_OPTIONS[@]}" update -qq
"${SUDO[@]}" apt-get "${APT_OPTIONS[@]}" install -y -qq --no-install-recommends "${missing[@]}"
