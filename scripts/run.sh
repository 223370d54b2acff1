#!/usr/bin/env bash
# Builds KZRQJ if needed and starts it with its main window.
#
# On a machine with no parts installed yet, a small sample parts package is
# made first (with the part fixture tool) in the user's package folder, so
# the parts palette has something to show.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR="${KZR_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target KZRQJ kzr_make_part_stores

PACKAGE_DIR="${XDG_DATA_HOME:-$HOME/.local/share}/oteran/kzrqj"
if [[ ! -e "$PACKAGE_DIR/qjstruct.vdix" && ! -e "$PACKAGE_DIR/qjtrain.vdix" ]]; then
  echo "No parts installed: making a small sample parts package in $PACKAGE_DIR"
  mkdir -p "$PACKAGE_DIR"
  "$BUILD_DIR/bin/kzr_make_part_stores" "$PACKAGE_DIR" 40 4
fi

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "KZRQJ shows a window, but there is no display here (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "Start it from a desktop session, or under a virtual X server:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x1024x24' $BUILD_DIR/bin/KZRQJ $*" >&2
  exit 1
fi

exec "$BUILD_DIR/bin/KZRQJ" "$@"
