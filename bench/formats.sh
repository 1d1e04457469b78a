#!/bin/sh
# Whole-process times of kpx on the picture formats, side by side in one
# hyperfine run:
#   (a) the bundled sample as a 24-bit BMP, as a PNG and as a GIF (the PNG
#       and the GIF must convert within 1.3 x the BMP's time);
#   (b) a 4000 x 3000 JPEG photograph with --fit D1, against djpeg -scale 1/8
#       decoding it alone (within 1.5 x) and ImageMagick scaling, dithering
#       and remapping it to kpx's palette (at least 20 x faster);
# then the peak resident memory of the photograph's run (under 24 MB) and of
# pictures whose headers claim absurd sizes (under 16 MB each).
#
# Run from the repository root after
#   cmake --preset release && cmake --build --preset release
# Environment: KPX (the binary, default build/release/kpx), RUNS (minimum
# runs per command, default 30), WARMUP (default 5).
set -eu

root=$(pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
kpx=${KPX:-$root/build/release/kpx}
case $kpx in /*) ;; *) kpx=$root/$kpx ;; esac
sample=$root/samples/scene.bmp
runs=${RUNS:-30}
warmup=${WARMUP:-5}
magick=/usr/bin/convert  # the real ImageMagick, not a wrapper earlier in PATH
djpeg=/usr/bin/djpeg
time_v=/usr/bin/time

require_tools formats.sh "imagemagick, libjpeg-turbo-progs and time" "$kpx" "$magick" "$djpeg" "$time_v"
command -v python3 >/dev/null || { echo "formats.sh: python3 not found" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kpx_formats.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
cp "$sample" scene.bmp
"$magick" scene.bmp scene.png
"$magick" scene.bmp scene.gif
# A stand-in for a photograph: a plasma fractal of 4000 x 3000.
"$magick" -size 1000x750 -seed 11 plasma:fractal -resize 4000x3000! -quality 90 photo.jpg

write_palette_ppm palette.ppm

# Pictures whose headers claim sizes kpx must refuse before reserving
# anything: a 100000 x 100000 PNG (its header's checksum mended), a GIF with
# a 65535 x 65535 logical screen, a JPEG claiming 65500 x 65500.
python3 - <<'PY'
import struct, zlib
png = open("scene.png", "rb").read()
ihdr = bytearray(png[12:29])
ihdr[4:12] = struct.pack(">II", 100000, 100000)
open("huge.png", "wb").write(png[:12] + bytes(ihdr) + struct.pack(">I", zlib.crc32(bytes(ihdr))) + png[33:])
gif = bytearray(open("scene.gif", "rb").read())
gif[6:10] = b"\xff\xff\xff\xff"
open("huge.gif", "wb").write(gif)
jpg = bytearray(open("photo.jpg", "rb").read())
for marker in (b"\xff\xc0", b"\xff\xc2", b"\xff\xc1"):
    at = jpg.find(marker)
    if at >= 0:
        jpg[at + 5:at + 9] = struct.pack(">HH", 65500, 65500)
        break
open("huge.jpg", "wb").write(jpg)
PY

echo "kpx: $kpx"
echo "sample: samples/scene.bmp as BMP ($(wc -c < scene.bmp) bytes), PNG ($(wc -c < scene.png)), GIF ($(wc -c < scene.gif));" \
  "photo.jpg 4000 x 3000 ($(wc -c < photo.jpg) bytes)"
echo
hyperfine -N --style basic --warmup "$warmup" --min-runs "$runs" --export-csv times.csv \
  --prepare "rm -f SCENE.2FC PHOTO.2FC small.ppm remapped.bmp" \
  -n bmp "$kpx scene" \
  -n png "$kpx scene.png" \
  -n gif "$kpx scene.gif" \
  -n jpeg-fit-D1 "$kpx photo.jpg --fit D1" \
  -n djpeg-eighth "$djpeg -scale 1/8 -outfile small.ppm photo.jpg" \
  -n imagemagick "$magick photo.jpg -resize 280x192 -dither FloydSteinberg -remap palette.ppm remapped.bmp"


for statistic in median:4 minimum:7; do
  label=${statistic%%:*}
  column=${statistic##*:}
  bmp=$(stat bmp "$column")
  png=$(stat png "$column")
  gif=$(stat gif "$column")
  jpeg=$(stat jpeg-fit-D1 "$column")
  djpeg_t=$(stat djpeg-eighth "$column")
  magick_t=$(stat imagemagick "$column")
  echo
  echo "By the $label (ms): BMP $(ratio "$bmp" 0.001), PNG $(ratio "$png" 0.001), GIF $(ratio "$gif" 0.001);" \
    "JPEG --fit D1 $(ratio "$jpeg" 0.001), djpeg -scale 1/8 $(ratio "$djpeg_t" 0.001), ImageMagick $(ratio "$magick_t" 0.001)"
  echo "    PNG / BMP $(ratio "$png" "$bmp") (<= 1.3: $(check "$(ratio "$png" "$bmp")" "<=" 1.3));" \
    "GIF / BMP $(ratio "$gif" "$bmp") (<= 1.3: $(check "$(ratio "$gif" "$bmp")" "<=" 1.3))"
  echo "    JPEG / djpeg $(ratio "$jpeg" "$djpeg_t") (<= 1.5: $(check "$(ratio "$jpeg" "$djpeg_t")" "<=" 1.5));" \
    "ImageMagick / JPEG $(ratio "$magick_t" "$jpeg") (>= 20: $(check "$(ratio "$magick_t" "$jpeg")" ">=" 20))"
done

echo
photo=$(rss "photo.jpg --fit D1")
echo "peak RSS KB: photo.jpg --fit D1 $photo (<= 24576: $(check "$photo" "<=" 24576))"
for huge in huge.png huge.gif huge.jpg; do
  kb=$(rss "$huge --fit")
  echo "peak RSS KB: $huge --fit $kb (<= 16384: $(check "$kb" "<=" 16384))"
done
