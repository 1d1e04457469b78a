#!/usr/bin/env bash
# Installs the build into a fresh prefix, builds tests/library/convert_sample.c
# against it through the CMake package and through pkg-config, and checks
# that both turn samples/scene.bmp, as a file and as RGBA pixels, into the
# same files and messages as the command line.
#   install_test.sh BUILD_DIR SOURCE_DIR KPX
set -euo pipefail
build=$1 source=$2 kpx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source/tests/library" -B "$work/package" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/package" >/dev/null
cc -std=c99 -Wall -Wextra -Werror "$source/tests/library/convert_sample.c" -o "$work/pkg-config" \
  $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs kpx)

mkdir "$work/command"
cp "$source/samples/scene.bmp" "$work/command/"
(cd "$work/command" && "$kpx" scene >stdout)
rm "$work/command/scene.bmp"

for program in "$work/package/convert_sample" "$work/pkg-config"; do
  for mode in file pixels; do
    out="$work/out-$(basename "$program")-$mode"
    mkdir "$out"
    flag=()
    [ "$mode" = pixels ] && flag=(--pixels)
    "$program" "$source/samples/scene.bmp" "$out" "${flag[@]}" >"$out/stdout"
    if ! diff -r "$work/command" "$out"; then
      echo "FAILED: $program ($mode) differs from the command line" >&2
      exit 1
    fi
  done
done
echo "library_install: the installed library converts as the command line does"
