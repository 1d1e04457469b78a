#!/usr/bin/env bash
# Converts the bundled sample with a few option sets and turns the preview
# bitmaps into PNG files under docs/ for the README's gallery.
# Needs a built kpx (build/release/kpx, or the path in $KPX) and ImageMagick.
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
echo "docs/ updated"
