#!/usr/bin/env bash
# Checks that every C++ source of the repository is formatted as
# .clang-format says; lists the files that are not and exits 1.
#   scripts/check-format.sh [ROOT]
set -euo pipefail
ROOT="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
source "$(dirname "$0")/format-files.sh"
bad=0
while IFS= read -r -d '' file; do
  if ! clang-format --style=file --dry-run -Werror "$file" > /dev/null 2>&1; then
    echo "not formatted: ${file#"$ROOT"/}"
    bad=1
  fi
done < <(kzr_format_files "$ROOT")
if [ "$bad" = 1 ]; then
  echo "format check failed: run scripts/format.sh"
  exit 1
fi
echo "format check: ok"
