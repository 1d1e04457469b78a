#!/bin/sh
# Many pictures: 1,000 pictures (half 280 x 192 BMPs, half 640 x 480 JPEGs,
# all with --fit) converted, side by side in one hyperfine run,
#   (a) by one kpx --batch with N workers,
#   (b) by 1,000 single runs one after another (xargs -P 1) and
#   (c) by 1,000 single runs, N at a time (xargs -P N).
# Targets: (a) at least 0.7 x N times as fast as (b), and faster than (c);
# the batch's peak resident memory at most 16 MB + 8 MB per worker.
#
# With MODE=disk, COUNT pictures (default 40) onto one 800K ProDOS image,
# side by side in one hyperfine run:
#   (a) kpx --batch without --disk,
#   (b) the same batch with --disk=pics.po --disk-size=800K (the image made
#       anew each run, written once after the last picture), and
#   (c) COUNT single runs one after another, each adding its files to the
#       image (reading and writing it whole once a picture).
# Target: (b) at most 1.25 x (a) by the median (the image is filled and
# written by one thread after the last picture), and faster than (c). With
# BEFORE set to another kpx binary, (d) that binary's batch with --disk is
# measured beside them.
#
# Run from the repository root after
#   cmake --preset release && cmake --build --preset release
# Environment: KPX (the binary, default build/release/kpx), JOBS (N, default
# the cores available), COUNT (pictures, default 1000), RUNS (runs per
# command, default 5), OPTIONS (default --fit), MODE (disk, or the batch
# against single runs).
set -eu

root=$(pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
kpx=${KPX:-$root/build/release/kpx}
case $kpx in /*) ;; *) kpx=$root/$kpx ;; esac
sample=$root/samples/scene.bmp
jobs=${JOBS:-$(nproc)}
mode=${MODE:-}
if [ "$mode" = disk ]; then count=${COUNT:-40}; else count=${COUNT:-1000}; fi
runs=${RUNS:-5}
options=${OPTIONS:---fit}
magick=/usr/bin/convert  # the real ImageMagick, not a wrapper earlier in PATH
time_v=/usr/bin/time

require_tools batch.sh "imagemagick and time" "$kpx" "$magick" "$time_v"

work=$(mktemp -d "${TMPDIR:-/tmp}/kpx_batch.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
mkdir pictures

# Ten different pictures of each kind, copied under new names: the sample
# with its colours turned, and plasma photographs.
for i in 0 1 2 3 4 5 6 7 8 9; do
  "$magick" "$sample" -modulate 100,100,$((i * 20)) -type TrueColor BMP3:base$i.bmp
  "$magick" -size 160x120 -seed "$i" plasma:fractal -resize 640x480! -quality 90 base$i.jpg
done
i=0
while [ "$i" -lt "$count" ]; do
  kind=bmp
  [ $((i % 2)) -eq 1 ] && kind=jpg
  cp "base$((i / 2 % 10)).$kind" "pictures/p$i.$kind"
  echo "pictures/p$i.$kind" >> list
  i=$((i + 1))
done

echo "kpx: $kpx"
echo "$count pictures ($((count - count / 2)) BMPs 280 x 192, $((count / 2)) JPEGs 640 x 480), options: $options, N = $jobs"
echo

if [ "$mode" = disk ]; then
  disk="--out-dir=out --disk=out/pics.po --disk-size=800K"
  set -- -n batch "$kpx --batch $options --out-dir=out --jobs=$jobs --files-from=list" \
    -n batch-disk "$kpx --batch $options $disk --jobs=$jobs --files-from=list" \
    -n single-disk "xargs -P 1 -I{} $kpx {} $options $disk < list > /dev/null 2>&1"
  if [ -n "${BEFORE:-}" ]; then
    set -- "$@" -n before-disk "$BEFORE --batch $options $disk --jobs=$jobs --files-from=list"
  fi
  hyperfine --style basic --runs "$runs" --warmup 1 --export-csv times.csv \
    --prepare "rm -rf out; mkdir out" "$@"
  batch=$(stat batch 4)
  disk=$(stat batch-disk 4)
  single=$(stat single-disk 4)
  echo
  echo "By the median: batch $(ratio "$batch" 0.001) ms, batch with --disk $(ratio "$disk" 0.001) ms," \
    "single runs onto the image $(ratio "$single" 0.001) ms"
  echo "    batch with --disk vs without: $(ratio "$disk" "$batch") x (<= 1.25: $(check "$(ratio "$disk" "$batch")" "<=" 1.25))"
  echo "    single runs onto the image vs batch with --disk: $(ratio "$single" "$disk") x (> 1: $(check "$(ratio "$single" "$disk")" ">=" 1.0001))"
  if [ -n "${BEFORE:-}" ]; then
    echo "    $BEFORE's batch with --disk: $(ratio "$(stat before-disk 4)" 0.001) ms," \
      "$(ratio "$(stat before-disk 4)" "$disk") x this one's"
  fi
  rm -rf out
  mkdir out
  # shellcheck disable=SC2086
  peak=$("$time_v" -v "$kpx" --batch $options $disk --jobs="$jobs" --files-from=list 2>&1 >/dev/null |
    awk -F: '/Maximum resident/ { gsub(/ /, "", $2); print $2 }')
  echo "    peak RSS of the batch with --disk: $peak KB"
  exit 0
fi

# Before every run the outputs go, so that each run writes new files.
# shellcheck disable=SC2086  # the options are separate words
hyperfine --style basic --runs "$runs" --warmup 1 --export-csv times.csv \
  --prepare "rm -rf out; mkdir out" \
  -n batch "$kpx --batch $options --out-dir=out --jobs=$jobs --files-from=list" \
  -n sequential "xargs -P 1 -I{} $kpx {} $options --out-dir=out < list > /dev/null" \
  -n xargs-P "xargs -P $jobs -I{} $kpx {} $options --out-dir=out < list > /dev/null"

batch=$(stat batch 4)
sequential=$(stat sequential 4)
parallel=$(stat xargs-P 4)
speedup=$(ratio "$sequential" "$batch")
needed=$(awk -v n="$jobs" 'BEGIN { printf "%.2f", 0.7 * n }')
echo
echo "By the median: batch $(ratio "$batch" 1) s, one after another $(ratio "$sequential" 1) s," \
  "xargs -P $jobs $(ratio "$parallel" 1) s"
echo "    batch vs one after another: $speedup x (>= $needed: $(check "$speedup" ">=" "$needed"))"
echo "    batch vs xargs -P $jobs: $(ratio "$parallel" "$batch") x (> 1: $(check "$(ratio "$parallel" "$batch")" ">=" 1.0001))"

rm -rf out
mkdir out
# shellcheck disable=SC2086
peak=$("$time_v" -v "$kpx" --batch $options --out-dir=out --jobs="$jobs" --files-from=list 2>&1 >/dev/null |
  awk -F: '/Maximum resident/ { gsub(/ /, "", $2); print $2 }')
limit=$((16384 + 8192 * jobs))
echo "    peak RSS of the batch: $peak KB (<= $limit KB: $(check "$peak" "<=" "$limit"))"
