#!/usr/bin/env bash
# Checks that every C++ source of the repository is formatted as
# .clang-format says; lists the files that are not and exits 1.
#   scripts/check-format.sh [ROOT]
# clang-format takes longer to start than to check a file: each process
# checks a batch of files, and as many run at once as there are cores
# (KZR_JOBS to choose). A batch that fails is checked file by file to name
# the files.
set -euo pipefail
ROOT="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
source "$(dirname "$0")/format-files.sh"
JOBS="${KZR_JOBS:-$(nproc)}"

check_batch() {
  if clang-format --style=file --dry-run -Werror "$@" > /dev/null 2>&1; then
    return 0
  fi
  local file
  for file in "$@"; do
    clang-format --style=file --dry-run -Werror "$file" > /dev/null 2>&1 || printf '%s\n' "$file"
  done
}
export -f check_batch

unformatted="$(kzr_format_files "$ROOT" | xargs -0 -r -n 40 -P "$JOBS" bash -c 'check_batch "$@"' check_batch)"
if [ -n "$unformatted" ]; then
  while IFS= read -r file; do
    echo "not formatted: ${file#"$ROOT"/}"
  done < <(printf '%s\n' "$unformatted" | sort)
  echo "format check failed: run scripts/format.sh"
  exit 1
fi
echo "format check: ok"
