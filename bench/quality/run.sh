#!/bin/sh
# The quality instrument: makes the 12 pictures at 280 x 192 (ImageMagick's
# built-in rose:, logo:, wizard:, netscape: and granite:, two plasma
# pictures, two gradients, and our own scene, sweep and rings), converts
# each with kpx (default, D1, --quality, --quality=best, H D1, H --quality,
# H --quality=best; the four --quality kinds again with --monitor=rgb; mono,
# mono --quality, mono --quality=best) and with
# ImageMagick's -remap to the 16 colours of palette 5 at 140 x 192 (without
# dithering and with Floyd-Steinberg, then kpx for the screen), finds the
# limit per pixel of each (quality_table limit) and the limit after the
# blur (quality_table blurred), and prints
# quality_table's tables: what the ntsc and the rgb monitor show, against the
# input. Exit status 0 when every target is met.
#
# Environment: KPX, QUALITY_TABLE, MAKE_SAMPLE (the built programs; defaults
# under build/release), KEEP (a directory to keep the pictures and screens
# in), GALLERY (a directory for the README's gallery row: the input, D1,
# --quality, --quality=best and ImageMagick's Floyd-Steinberg remap of some pictures, as the
# ntsc monitor shows them, in PNG files).
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
kpx=${KPX:-$root/build/release/kpx}
table=${QUALITY_TABLE:-$root/build/release/bench/quality/quality_table}
sample=${MAKE_SAMPLE:-$root/build/release/make_sample}
magick=/usr/bin/convert  # the real ImageMagick
for tool in "$kpx" "$table" "$sample" "$magick"; do
  if [ ! -x "$tool" ]; then
    echo "run.sh: $tool not found (build first; ImageMagick is needed)" >&2
    exit 2
  fi
done

work=${KEEP:-}
if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/kpx_quality.XXXXXX")
  trap 'rm -rf "$work"' EXIT INT TERM
fi
mkdir -p "$work"
cd "$work"

size=280x192
picture() {  # name, ImageMagick arguments that make it
  name=$1
  shift
  "$magick" "$@" -resize "$size!" -type truecolor "BMP3:$name.bmp"
}
picture rose rose:
picture logo logo:
picture wizard wizard:
picture netscape netscape:
picture granite granite:
picture plasma1 -seed 1 -size $size plasma:
picture plasma2 -seed 2 -size $size plasma:fractal
picture gradient1 -size $size gradient:red-blue
picture gradient2 -size $size radial-gradient:yellow-purple
"$sample" scene.bmp >/dev/null
"$table" pictures .
names="rose logo wizard netscape granite plasma1 plasma2 gradient1 gradient2 scene sweep rings"

"$table" palette palette.ppm
convert_one() {  # name, variant file, kpx output file, kpx options...
  name=$1 variant=$2 made=$3
  shift 3
  cp "$name.bmp" p.bmp
  "$kpx" p "$@" >/dev/null 2>&1
  mv "$made" "$name-$variant"
  rm -f p.bmp
}
remap() {  # name, variant file, dither
  "$magick" "$1.bmp" -resize "140x192!" -dither "$3" -remap palette.ppm -type truecolor BMP3:p.bmp
  "$kpx" p >/dev/null 2>&1
  mv P.2FC "$1-$2"
  rm -f p.bmp
}
for name in $names; do
  convert_one "$name" default.2FC P.2FC
  convert_one "$name" d1.2FC P.2FC D1
  convert_one "$name" quality.2FC P.2FC --quality
  convert_one "$name" best.2FC P.2FC --quality=best
  convert_one "$name" hd1.HGR P H D1
  convert_one "$name" hquality.HGR P H --quality
  convert_one "$name" hbest.HGR P H --quality=best
  convert_one "$name" qualityrgb.2FC P.2FC --quality --monitor=rgb
  convert_one "$name" bestrgb.2FC P.2FC --quality=best --monitor=rgb
  convert_one "$name" hqualityrgb.HGR P H --quality --monitor=rgb
  convert_one "$name" hbestrgb.HGR P H --quality=best --monitor=rgb
  convert_one "$name" mono.HGR P mono
  convert_one "$name" monoq.HGR P mono --quality
  convert_one "$name" monob.HGR P mono --quality=best
  remap "$name" im.2FC None
  remap "$name" imfs.2FC FloydSteinberg
done

# The limit per pixel (an exact search per line through the ntsc monitor).
# shellcheck disable=SC2086  # the names are words
"$table" limit . $names
# The limit after the blur (a descent from the --quality=best screens,
# minutes), six pictures at a time.
# shellcheck disable=SC2086  # the names are words
printf '%s\n' $names | xargs -P 6 -I NAME "$table" blurred . NAME 2>/dev/null

if [ -n "${GALLERY:-}" ]; then
  mkdir -p "$GALLERY"
  for name in rose scene; do
    "$magick" "$name.bmp" -scale 200% "$GALLERY/quality-$name-input.png"
    for variant in d1 quality best imfs; do
      "$table" show "$name-$variant.2FC" dhgr ntsc view.bmp
      "$magick" view.bmp "$GALLERY/quality-$name-$variant.png"
    done
  done
  rm -f view.bmp
fi

# shellcheck disable=SC2086  # the names are words
"$table" measure . $names
