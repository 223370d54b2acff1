#!/usr/bin/env bash
# Formats every C++ source of the repository in place with .clang-format.
#   scripts/format.sh [ROOT]
set -euo pipefail
ROOT="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
source "$(dirname "$0")/format-files.sh"
kzr_format_files "$ROOT" | xargs -0 -r clang-format -i --style=file
