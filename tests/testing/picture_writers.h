// Test fixtures in the other formats kpx reads, written by the libraries'
// own encoders: GIF (first frame placed anywhere on a logical screen, with
// an optional transparent index, optionally interlaced) and JPEG (colour,
// greyscale or CMYK, baseline or progressive). PNG fixtures come from
// core/png_codec.h's encoder.
#pragma once

#include <cstdint>
#include <vector>

#include "core/colour.h"
#include "core/png_codec.h"
#include "testing/bmp_writer.h"

namespace kpx::testing {

struct GifLayout {
  int screenWidth = 0;
  int screenHeight = 0;
  int left = 0;  // the frame's place and size on the screen
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<Rgb> colours;  // at most 256
  int transparent = -1;      // an index, or -1
  bool interlaced = false;
  int frames = 1;  // more frames repeat the first
};

Bytes MakeGif(const GifLayout& layout, const IndexAt& index);

// An 8-bit RGB PNG of one colour, by core/png_codec.h's encoder.
Bytes MakeFlatPng(int width, int height, Rgb colour);

enum class JpegKind { kColour, kGrey, kCmyk };
struct JpegLayout {
  int width = 0;
  int height = 0;
  JpegKind kind = JpegKind::kColour;
  bool progressive = false;
  int quality = 95;
};

// Colour and grey pictures take the colour's red, green and blue (grey
// takes red); CMYK pictures are stored as the Adobe-marked inverted CMYK of
// that colour with no black.
Bytes MakeJpeg(const JpegLayout& layout, const ColourAt& colour);

// The pixels of a picture, for core/png_codec.h's encoder.
RgbPicture PictureOf(int width, int height, const ColourAt& colour);

}  // namespace kpx::testing
