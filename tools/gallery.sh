#!/usr/bin/env bash
# Converts the bundled sample with a few option sets and turns the preview
# bitmaps into PNG files under docs/ for the README's gallery; then, for the
# sample and two of ImageMagick's built-in pictures (rose: and wizard:) in
# each colour kind, renders the screen file on the NTSC monitor (--png),
# keeps the sample's pictures under docs/monitor-*.png and prints the mean
# colour difference (CIE76) of each rendering, scaled to the input's size,
# against the input, and the same with both at a quarter of that size in
# each direction (where the dither has blended).
# Needs a built kpx (build/release/kpx, or the path in $KPX), ImageMagick
# and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
kpx=${KPX:-build/release/kpx}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p docs

shot() {  # name, preview file to keep, options...
  local name=$1 preview=$2
  shift 2
  cp samples/scene.bmp "$work/scene.bmp"
  (cd "$work" && "$OLDPWD/$kpx" scene "$@" >/dev/null)
  convert "BMP:$work/$preview" -scale 200% "docs/scene-$name.png"
  rm -f "$work"/*
}

convert samples/scene.bmp -scale 200% docs/scene-input.png
shot default scene.pmp V
shot d1 scene.pmp D1 V
shot hires scene.pmp H D1 V
shot mono scene.pmp mono V
# The screens on the NTSC monitor. Pictures of 280 x 192 for double hi-res
# and hi-res, 160 x 96 for lo-res and double lo-res.
make_input() {  # name, source picture, width, height
  convert "$2" -resize "$3x$4^" -gravity center -extent "$3x$4" -type TrueColor \
    -compress none "BMP3:$work/$1.bmp"
}
round_trip() {  # kind, input name, options...
  local kind=$1 name=$2
  shift 2
  local size
  size=$(convert "$work/$name.bmp" -format "%wx%h" info:)
  (cd "$work" && "$OLDPWD/$kpx" "$name" "$@" --png >/dev/null)
  local upper
  upper=$(echo "$name" | tr '[:lower:]' '[:upper:]')
  local width=${size%x*} height=${size#*x}
  local quarter="$((width / 4))x$((height / 4))!"
  convert "$work/$upper.png" -filter Box -resize "$size!" "$work/back.ppm"
  convert "$work/$name.bmp" "$work/in.ppm"
  convert "$work/$upper.png" -filter Box -resize "$quarter" "$work/back4.ppm"
  convert "$work/$name.bmp" -filter Box -resize "$quarter" "$work/in4.ppm"
  printf '| %s | %s | %s | %s |\n' "$kind" "$name" \
    "$(python3 tools/colour_difference.py "$work/in.ppm" "$work/back.ppm")" \
    "$(python3 tools/colour_difference.py "$work/in4.ppm" "$work/back4.ppm")"
  if [ "${name%%[0-9]*}" = scene ]; then
    convert "$work/$name.bmp" -scale "$((2 * ${size%x*}))x" "docs/monitor-$kind-input.png"
    convert "$work/$upper.png" "docs/monitor-$kind-ntsc.png"  # kpx stores its pixels; compress them
  fi
}
echo "| Kind | Picture | Mean CIE76 difference | At a quarter of the size |"
echo "|---|---|---|---|"
for picture in scene rose wizard; do
  source=samples/scene.bmp
  [ "$picture" = scene ] || source="$picture:"
  make_input "$picture" "$source" 280 192
  make_input "${picture}96" "$source" 160 96
  round_trip dhgr "$picture" D1
  round_trip hgr "$picture" H D1
  round_trip lores "${picture}96" L D1
  round_trip dlores "${picture}96" DL D1
done
rm -f "$work"/*

# A photograph's stand-in, ImageMagick's plasma fractal as a 1600 x 1200
# JPEG, scaled to the screen by --fit.
convert -size 400x300 -seed 5 plasma:fractal -blur 0x1 -resize 1600x1200! -quality 90 \
  "$work/photo.jpg"
convert "$work/photo.jpg" -resize 280x210 docs/photo-input.png
photo() {  # name, options...
  local name=$1
  shift
  cp "$work/photo.jpg" "$work/keep.jpg"
  (cd "$work" && "$OLDPWD/$kpx" photo.jpg "$@" V >/dev/null)
  convert "BMP:$work/photo.pmp" -scale 200% "docs/photo-$name.png"
  mv "$work/keep.jpg" "$work/photo.jpg"
  rm -f "$work"/PHOTO* "$work"/photo.pmp
}
photo fit-d1 --fit D1
photo crop-mono --fit=crop mono
echo "docs/ updated"
