#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz", clang) and runs them.
#
#   fuzz/run.sh SECONDS     fuzz each target for SECONDS, one after another
#   fuzz/run.sh --replay    run every committed seed once, nothing else
#
# New inputs found while fuzzing go to build/fuzz/corpus/<target> (the
# committed seeds in fuzz/corpus/<target> are only read); crashes, leaks and
# hangs are written to build/fuzz/artifacts/ and make the script fail.
# FUZZ_TARGETS limits the targets, FUZZ_JOBS runs that many processes per
# target in parallel (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: fuzz/run.sh SECONDS | --replay" >&2
  exit 2
}
[ $# -eq 1 ] || usage
mode=$1
if [ "$mode" != "--replay" ] && ! [[ "$mode" =~ ^[0-9]+$ ]]; then usage; fi

targets=${FUZZ_TARGETS:-"picture mask palette dither overlay options batch view disk png jpeg gif bmp pixels"}
jobs=${FUZZ_JOBS:-1}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done) >/dev/null

# The largest input each target is given: the picture target completes short
# pictures itself; the largest mask seed is a 560 x 192 256-colour bitmap.
max_len() {
  case $1 in
    picture) echo 200000 ;;
    png | jpeg | gif | bmp | pixels) echo 65536 ;;
    mask) echo 131072 ;;
    overlay) echo 8192 ;;
    view) echo 20000 ;;
    disk) echo 150000 ;;
    *) echo 4096 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
build=$PWD/build/fuzz
artifacts=$build/artifacts
mkdir -p "$artifacts"
status=0

for target in $targets; do
  binary=$build/fuzz_$target
  seeds=$PWD/fuzz/corpus/$target
  # An input may run for a minute: a whole --quality=best conversion takes
  # some 15 s under this build, and the limit is there to find hangs.
  common=(-rss_limit_mb=2048 -timeout=60 "-max_len=$(max_len "$target")"
    "-artifact_prefix=$artifacts/$target-")
  if [ "$mode" = "--replay" ]; then
    echo "== replaying $(find "$seeds" -type f | wc -l) seeds of $target"
    # Each seed is run once, whole, as a file argument.
    if ! find "$seeds" -type f -print0 | xargs -0 "$binary" "${common[@]}" \
      >"$build/replay-$target.log" 2>&1; then
      echo "FAILED: $target (see $build/replay-$target.log)"
      tail -40 "$build/replay-$target.log"
      status=1
    fi
  else
    found=$build/corpus/$target
    mkdir -p "$found"
    log=$build/fuzz-$target.log
    parallel=()
    [ "$jobs" -gt 1 ] && parallel=("-jobs=$jobs" "-workers=$jobs")
    echo "== fuzzing $target for $mode s ($jobs process(es))"
    # Run inside the build folder: with -jobs libFuzzer writes fuzz-N.log there.
    rm -f "$build"/fuzz-[0-9]*.log
    if ! (cd "$build" && "$binary" "${common[@]}" "-max_total_time=$mode" -print_final_stats=1 \
      "${parallel[@]}" "$found" "$seeds" >"$log" 2>&1); then
      echo "FAILED: $target (see $log and $artifacts)"
      cat "$log" "$build"/fuzz-[0-9]*.log 2>/dev/null |
        grep -A30 -E '^==[0-9]+==|runtime error|SUMMARY' | head -60 || true
      status=1
    fi
    cat "$log" "$build"/fuzz-[0-9]*.log 2>/dev/null | grep -E 'stat::number_of_executed_units' |
      awk -v t="$target" '{n += $2} END {print "   " t ": " n " executions"}' || true
  fi
done
exit $status
