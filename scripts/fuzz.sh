#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, in build-fuzz/) and runs each for the
# given time, as many at once as there are cores.
#
#   scripts/fuzz.sh [seconds] [target...]   every target, 60 s each, by default
#   scripts/fuzz.sh --list                  the targets
#   scripts/fuzz.sh --seeds                 writes fuzz/corpus/ anew (the
#                                           seed tool, in the plain build/)
#
# Each target starts from fuzz/corpus/<target>/ (and fuzz/regressions/<target>/).
# Everything a run finds goes into the run folder it names at the start and
# the end, fuzz-runs/<date-time>/, the repository's corpus stays as it is:
#   <target>/corpus/    new inputs that reached new code (copy the good ones
#                       to fuzz/corpus/<target>/ to keep them)
#   <target>/crashes/   crash-*, leak-*, timeout-*, oom-* inputs, and
#                       slow-unit-* inputs (over 10 s each: counted apart,
#                       they fail nothing)
#   <target>/log.txt    the fuzzer's output
#   summary.txt         inputs per second, new inputs, crashes and slow inputs
#                       per target
# The exit status is 1 when a target crashed or its fuzzer failed.
#
# Environment: KZR_FUZZ_JOBS (targets at once; default: the cores),
# KZR_JOBS (build jobs), KZR_FUZZ_BUILD_DIR (default build-fuzz),
# KZR_FUZZ_OUT (the run folder), KZR_FUZZ_ARGS (more libFuzzer options).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

list_targets() {
  for f in fuzz/*.cpp; do
    name="$(basename "$f" .cpp)"
    [ "$name" = replay_main ] || echo "$name"
  done
}

if [ "${1:-}" = "--list" ]; then
  list_targets
  exit 0
fi

if [ "${1:-}" = "--seeds" ]; then
  BUILD_DIR="${KZR_BUILD_DIR:-build}"
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR" --parallel "${KZR_JOBS:-$(nproc)}" --target kzr_make_fuzz_seeds
  "$BUILD_DIR/bin/kzr_make_fuzz_seeds" fuzz/corpus
  exit 0
fi

SECONDS_EACH=60
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  SECONDS_EACH="$1"
  shift
fi
if [ $# -gt 0 ]; then
  TARGETS=("$@")
else
  mapfile -t TARGETS < <(list_targets)
fi
for t in "${TARGETS[@]}"; do
  if [ ! -f "fuzz/$t.cpp" ] || [ "$t" = replay_main ]; then
    echo "fuzz.sh: no fuzz target '$t' (scripts/fuzz.sh --list names them)" >&2
    exit 2
  fi
done

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: the fuzz targets need clang (apt-get install clang)" >&2
  exit 2
fi

BUILD_DIR="${KZR_FUZZ_BUILD_DIR:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZR_BUILD_FUZZ=ON \
  >/dev/null
BUILD_TARGETS=()
for t in "${TARGETS[@]}"; do BUILD_TARGETS+=("fuzz_$t"); done
cmake --build "$BUILD_DIR" --parallel "${KZR_JOBS:-$(nproc)}" --target "${BUILD_TARGETS[@]}"

OUT="${KZR_FUZZ_OUT:-$ROOT/fuzz-runs/$(date +%Y%m%d-%H%M%S)}"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
JOBS="${KZR_FUZZ_JOBS:-$(nproc)}"
echo "fuzz.sh: ${#TARGETS[@]} targets, ${SECONDS_EACH} s each, $JOBS at once; results in $OUT"

run_one() {
  local t="$1"
  local dir="$OUT/$t"
  mkdir -p "$dir/corpus" "$dir/crashes"
  local seeds=("$ROOT/fuzz/corpus/$t")
  [ -d "$ROOT/fuzz/regressions/$t" ] && seeds+=("$ROOT/fuzz/regressions/$t")
  # New inputs go into the first folder, the run's own.
  local status=0
  # shellcheck disable=SC2086
  "$ROOT/$BUILD_DIR/bin/fuzz_$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -rss_limit_mb=2560 \
    -timeout=25 -artifact_prefix="$dir/crashes/" ${KZR_FUZZ_ARGS:-} "$dir/corpus" "${seeds[@]}" \
    >"$dir/log.txt" 2>&1 || status=$?
  local execs rate crashes slow added
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log.txt" | tail -1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log.txt" | tail -1)"
  crashes="$(find "$dir/crashes" -type f ! -name 'slow-unit-*' | wc -l)"
  slow="$(find "$dir/crashes" -type f -name 'slow-unit-*' | wc -l)"
  added="$(find "$dir/corpus" -type f | wc -l)"
  printf '%-24s %10s inputs %8s/s %6s new inputs %3s crashes %3s slow inputs\n' "$t" "${execs:-?}" "${rate:-?}" \
    "$added" "$crashes" "$slow" | tee -a "$OUT/summary.txt"
  # A run that ended in error without leaving an input (killed, or unable
  # to start) found nothing, but did not run either.
  if [ "$status" != 0 ] && [ "$crashes" = 0 ]; then
    echo "$t: the fuzzer ended with status $status and left no input: see $dir/log.txt" |
      tee -a "$OUT/summary.txt" "$dir/failed" >&2
  fi
}
export -f run_one
export OUT ROOT BUILD_DIR SECONDS_EACH

: >"$OUT/summary.txt"
printf '%s\n' "${TARGETS[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one "$@"' _ {}

echo "fuzz.sh: results in $OUT"
status=0
if [ -n "$(find "$OUT" -path '*/crashes/*' -type f ! -name 'slow-unit-*' | head -1)" ]; then
  echo "fuzz.sh: crashes found:" >&2
  find "$OUT" -path '*/crashes/*' -type f ! -name 'slow-unit-*' >&2
  status=1
fi
if [ -n "$(find "$OUT" -path '*/crashes/*' -type f -name 'slow-unit-*' | head -1)" ]; then
  echo "fuzz.sh: inputs that took over 10 s (not failures):" >&2
  find "$OUT" -path '*/crashes/*' -type f -name 'slow-unit-*' >&2
fi
if [ -n "$(find "$OUT" -mindepth 2 -maxdepth 2 -name failed | head -1)" ]; then
  echo "fuzz.sh: targets that did not run to the end:" >&2
  find "$OUT" -mindepth 2 -maxdepth 2 -name failed -printf '  %h\n' >&2
  status=1
fi
exit "$status"
