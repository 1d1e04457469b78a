// Test fixtures: bitmaps made by our own writer, independent of the
// program's code, so that tests can build any picture, well-formed or not.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/colour.h"

namespace kpx::testing {

using Bytes = std::vector<uint8_t>;

struct BmpLayout {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 24;  // 1, 4, 8, 16, 24 or 32
  // Colour table for 1, 4 and 8 bits (2, 16 or 256 entries); missing
  // entries are black.
  std::vector<Rgb> colourTable;
  // Extra bytes between the colour table and the pixel data.
  int gapBeforePixels = 0;
  // Overrides written into the header when not negative.
  int64_t planes = 1;
  int64_t compression = 0;
  int64_t colorsUsed = 0;
  std::string signature = "BM";
  // The information header's size: 40, or 52, 56, 108 or 124 (zero-filled
  // beyond the first 40 bytes; the colour table follows the header).
  int infoHeaderSize = 40;
  // Rows stored top row first, with a negative height.
  bool topDown = false;
};

// Pixel source: 24-bit pictures ask for a colour, indexed ones for an index.
using ColourAt = std::function<Rgb(int x, int y)>;  // y = 0 is the top row
using IndexAt = std::function<int(int x, int y)>;

// A 24-bit (or 16/32-bit, written as raw zero-filled rows) bitmap.
Bytes MakeBmp24(const BmpLayout& layout, const ColourAt& colour);
// A 1-, 4- or 8-bit bitmap with the given indexes.
Bytes MakeIndexedBmp(const BmpLayout& layout, const IndexAt& index);
// A run-length encoded 8-bit (RLE8) or 4-bit (RLE4) bitmap of the given
// indexes: each row as runs of equal pixels (long stretches of differing
// ones as literal runs), ended by an end-of-line escape, the picture by the
// end-of-picture escape.
Bytes MakeRleBmp(const BmpLayout& layout, const IndexAt& index);
// A 32-bit BI_RGB (blue, green, red, unused) or 16-bit 5-5-5 picture.
Bytes MakeDeepBmp(const BmpLayout& layout, const ColourAt& colour);
// A bitmap with the 12-byte OS/2 header: 24-bit, or 1/4/8-bit with a table
// of 3-byte entries.
Bytes MakeOs2Bmp(const BmpLayout& layout, const ColourAt& colour, const IndexAt& index);
// A flat 24-bit picture.
Bytes MakeFlatBmp24(int width, int height, Rgb colour);
// A picture of many colours: 24-bit, or 1-, 4- or 8-bit with indexes and a
// colour table that vary across it. For runs that are compared with each
// other rather than with expected bytes.
Bytes MakeVariedBmp(int width, int height, int bitsPerPixel = 24);

// The bytes without their last `count` (none left when there are fewer): a
// picture cut short.
Bytes DropLast(Bytes bytes, size_t count);

// A layout of the given size and depth, all else as BmpLayout starts.
BmpLayout LayoutOf(int width, int height, int bitsPerPixel = 24);

// Little-endian readers for checking written files.
uint32_t ReadLe32(const Bytes& bytes, size_t offset);
uint16_t ReadLe16(const Bytes& bytes, size_t offset);

}  // namespace kpx::testing
