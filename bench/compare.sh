#!/bin/sh
# Whole-process times of kpx on the bundled sample, side by side in one
# hyperfine run with
#   (a) the floor: one process that only reads the same input and writes the
#       same output bytes (like cat), linked statically as kpx is, so that
#       it is the least such a process can cost,
#   (b) the netpbm pipeline  bmptopnm | pnmremap -fs -mapfile=...  and
#   (c) ImageMagick  convert ... -dither FloydSteinberg -remap ...,
# both to the 16 colours of kpx's default palette 5. Prints the ratios and
# the peak resident memory of each kpx run.
#
# Run from the repository root after
#   cmake --preset release && cmake --build --preset release
# Environment: KPX (the binary, default build/release/kpx), RUNS (minimum
# runs per command, default 50), WARMUP (default 10), CC (C compiler for the
# floor, default cc).
set -eu

root=$(pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
kpx=${KPX:-$root/build/release/kpx}
case $kpx in /*) ;; *) kpx=$root/$kpx ;; esac
sample=$root/samples/scene.bmp
runs=${RUNS:-50}
warmup=${WARMUP:-10}
netpbm_in=/usr/bin/bmptopnm
netpbm_remap=/usr/bin/pnmremap
magick=/usr/bin/convert  # the real ImageMagick, not a wrapper earlier in PATH
time_v=/usr/bin/time

require_tools compare.sh "netpbm, imagemagick and time" "$kpx" "$netpbm_in" "$netpbm_remap" "$magick" "$time_v"

work=$(mktemp -d "${TMPDIR:-/tmp}/kpx_compare.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
cp "$sample" scene.bmp

write_palette_ppm palette.ppm

# The floor: reads the whole input, then writes the bytes kpx wrote (taken
# from a copy of kpx's own output) to the file kpx writes.
cat > floor.c <<'EOF'
#include <stdio.h>
static unsigned char input[1 << 20], output[1 << 16];
int main(int argc, char** argv) {
  if (argc != 4) return 2;
  FILE* in = fopen(argv[1], "rb");
  if (in == NULL) return 1;
  size_t n = fread(input, 1, sizeof input, in);
  fclose(in);
  FILE* ref = fopen(argv[2], "rb");
  if (ref == NULL) return 1;
  size_t m = fread(output, 1, sizeof output, ref);
  fclose(ref);
  FILE* out = fopen(argv[3], "wb");
  if (out == NULL) return 1;
  size_t w = fwrite(output, 1, m, out);
  return (fclose(out) != 0 || w != m || n == 0) ? 1 : 0;
}
EOF
# Static, as kpx is where it can be: the floor pays for no dynamic loader.
${CC:-cc} -O2 -static -o floor.linked floor.c
# Both programs are timed as copies written in one go, as an installed
# program is. A file the linker has just written sits in the page cache in
# small pieces, and mapping those at every start costs a run of kpx some
# 10-15 % more on the development machine (the smaller floor less): that
# would measure how the file was written, not the program.
cat floor.linked > floor && chmod +x floor
built=$kpx
cat "$built" > kpx && chmod +x kpx
kpx=$work/kpx

# What each kpx run writes, kept as the floor's reference bytes.
"$kpx" scene > /dev/null && cp SCENE.2FC default.ref
"$kpx" scene D1 > /dev/null && cp SCENE.2FC d1.ref
"$kpx" scene mono > /dev/null && cp SCENE mono.ref

echo "kpx: $built (timed as a copy)"
echo "input: samples/scene.bmp ($(wc -c < scene.bmp) bytes); palette: kpx palette 5"
echo
# No shell between hyperfine and the programs (-N): the kpx runs take about
# as long as starting a shell. The netpbm pipeline needs one to connect its
# two processes; "shell" measures that shell alone, and its time is taken
# off the pipeline's in the ratios below. Before every run the output files
# are removed, so that no command pays for a file system that writes a
# file out at once when an existing one is emptied and rewritten.
hyperfine -N --style basic --warmup "$warmup" --min-runs "$runs" --export-csv times.csv \
  --prepare "rm -f SCENE.2FC SCENE remapped.ppm remapped.bmp" \
  -n floor-2fc "./floor scene.bmp default.ref SCENE.2FC" \
  -n floor-mono "./floor scene.bmp mono.ref SCENE" \
  -n kpx-default "$kpx scene" \
  -n kpx-D1 "$kpx scene D1" \
  -n kpx-quality "$kpx scene --quality" \
  -n kpx-mono "$kpx scene mono" \
  -n shell "sh -c :" \
  -n netpbm "sh -c '$netpbm_in scene.bmp 2>/dev/null | $netpbm_remap -fs -mapfile=palette.ppm 2>/dev/null > remapped.ppm'" \
  -n imagemagick "$magick scene.bmp -dither FloydSteinberg -remap palette.ppm remapped.bmp"

difference() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a - b }'
}

rss_default=$(rss scene)
rss_d1=$(rss "scene D1")
rss_quality=$(rss "scene --quality")
rss_mono=$(rss "scene mono")

for statistic in median:4 minimum:7; do
  label=${statistic%%:*}
  column=${statistic##*:}
  floor2fc=$(stat floor-2fc "$column")
  floormono=$(stat floor-mono "$column")
  netpbm=$(difference "$(stat netpbm "$column")" "$(stat shell "$column")")
  magick_t=$(stat imagemagick "$column")
  echo
  echo "By the $label: floor $(ratio "$floor2fc" 0.001) ms (2FC), $(ratio "$floormono" 0.001) ms (mono);" \
    "netpbm $(ratio "$netpbm" 0.001) ms (without its shell); ImageMagick $(ratio "$magick_t" 0.001) ms"
  printf '%-12s %9s %10s %12s %12s %14s\n' run ms "x floor" "netpbm/kpx" "magick/kpx" "peak RSS KB"
  for run in default D1 quality mono; do
    t=$(stat "kpx-$run" "$column")
    floor=$floor2fc
    memory=$rss_default
    case $run in
      D1) memory=$rss_d1 ;;
      quality) memory=$rss_quality ;;
      mono) floor=$floormono; memory=$rss_mono ;;
    esac
    x=$(ratio "$t" "$floor")
    n=$(ratio "$netpbm" "$t")
    m=$(ratio "$magick_t" "$t")
    printf '%-12s %9s %10s %12s %12s %14s\n' "kpx $run" "$(ratio "$t" 0.001)" "$x" "$n" "$m" "$memory"
    if [ "$run" = quality ]; then
      echo "    within 10 ms: $(check "$(ratio "$t" 0.001)" "<=" 10); RSS <= 8192 KB: $(check "$memory" "<=" 8192)"
    elif [ "$run" != mono ]; then
      echo "    within 1.5 x floor: $(check "$x" "<=" 1.5); >= 6 x faster than netpbm: $(check "$n" ">=" 6);" \
        ">= 40 x faster than ImageMagick: $(check "$m" ">=" 40); RSS <= 4096 KB: $(check "$memory" "<=" 4096)"
    else
      echo "    RSS <= 4096 KB: $(check "$memory" "<=" 4096)"
    fi
  done
done
