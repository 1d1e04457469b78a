#include "testing/bmp_writer.h"

#include <algorithm>
#include <cstddef>

namespace kpx::testing {
namespace {

void PutLe16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

size_t RowBytes(int width, int bits) {
  const size_t used = (static_cast<size_t>(width) * bits + 7) / 8;
  return (used + 3) / 4 * 4;
}

Bytes Header(const BmpLayout& layout, size_t tableEntries, size_t imageSize) {
  const size_t offset = 54 + tableEntries * 4 + layout.gapBeforePixels;
  Bytes b(offset, 0);
  for (size_t i = 0; i < 2 && i < layout.signature.size(); ++i) b[i] = layout.signature[i];
  PutLe32(b, 2, static_cast<uint32_t>(offset + imageSize));
  PutLe32(b, 10, static_cast<uint32_t>(offset));
  PutLe32(b, 14, 40);
  PutLe32(b, 18, static_cast<uint32_t>(layout.width));
  PutLe32(b, 22, static_cast<uint32_t>(layout.height));
  PutLe16(b, 26, static_cast<uint32_t>(layout.planes));
  PutLe16(b, 28, static_cast<uint32_t>(layout.bitsPerPixel));
  PutLe32(b, 30, static_cast<uint32_t>(layout.compression));
  PutLe32(b, 34, static_cast<uint32_t>(imageSize));
  PutLe32(b, 46, static_cast<uint32_t>(layout.colorsUsed));
  for (size_t i = 0; i < tableEntries; ++i) {
    const Rgb c = i < layout.colourTable.size() ? layout.colourTable[i] : Rgb{};
    b[54 + 4 * i] = c.blue;
    b[54 + 4 * i + 1] = c.green;
    b[54 + 4 * i + 2] = c.red;
  }
  return b;
}

}  // namespace

Bytes MakeBmp24(const BmpLayout& layout, const ColourAt& colour) {
  const size_t row = RowBytes(layout.width, layout.bitsPerPixel);
  Bytes b = Header(layout, 0, row * layout.height);
  for (int stored = 0; stored < layout.height; ++stored) {
    const int y = layout.height - 1 - stored;
    Bytes line(row, 0);
    if (layout.bitsPerPixel == 24) {
      for (int x = 0; x < layout.width; ++x) {
        const Rgb c = colour(x, y);
        line[3 * x] = c.blue;
        line[3 * x + 1] = c.green;
        line[3 * x + 2] = c.red;
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

Bytes MakeIndexedBmp(const BmpLayout& layout, const IndexAt& index) {
  const size_t entries = size_t{1} << layout.bitsPerPixel;
  const size_t row = RowBytes(layout.width, layout.bitsPerPixel);
  Bytes b = Header(layout, entries, row * layout.height);
  for (int stored = 0; stored < layout.height; ++stored) {
    const int y = layout.height - 1 - stored;
    Bytes line(row, 0);
    for (int x = 0; x < layout.width; ++x) {
      const int v = index(x, y);
      switch (layout.bitsPerPixel) {
        case 8:
          line[x] = static_cast<uint8_t>(v);
          break;
        case 4:
          line[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 == 0 ? 4 : 0));
          break;
        case 1:
          if (v & 1) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
          break;
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

Bytes MakeFlatBmp24(int width, int height, Rgb colour) {
  return MakeBmp24(LayoutOf(width, height), [&](int, int) { return colour; });
}

Bytes DropLast(Bytes bytes, size_t count) {
  // Erased rather than resized: g++ 12 with the sanitizers sees a fill of
  // an impossible size in the growing branch of resize and warns.
  bytes.erase(bytes.end() - static_cast<std::ptrdiff_t>(std::min(count, bytes.size())),
              bytes.end());
  return bytes;
}

Bytes MakeVariedBmp(int width, int height, int bitsPerPixel) {
  BmpLayout layout = LayoutOf(width, height, bitsPerPixel);
  if (bitsPerPixel == 24) {
    return MakeBmp24(layout, [](int x, int y) {
      return Rgb{static_cast<uint8_t>(x * 23 + y * 5), static_cast<uint8_t>(200 - y * 11),
                 static_cast<uint8_t>((x * y * 7) & 255)};
    });
  }
  for (int i = 0; i < (1 << bitsPerPixel); ++i) {
    layout.colourTable.push_back(Rgb{static_cast<uint8_t>(i * 41), static_cast<uint8_t>(i * 13),
                                     static_cast<uint8_t>(255 - i * 29)});
  }
  return MakeIndexedBmp(layout,
                        [bitsPerPixel](int x, int y) { return (x * 3 + y) % (1 << bitsPerPixel); });
}

BmpLayout LayoutOf(int width, int height, int bitsPerPixel) {
  BmpLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bitsPerPixel = bitsPerPixel;
  return layout;
}

uint32_t ReadLe32(const Bytes& bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

uint16_t ReadLe16(const Bytes& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace kpx::testing
