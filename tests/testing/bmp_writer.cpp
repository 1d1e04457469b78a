/*
 * Builds bitmap files in memory for tests that need a picture whose pixels they know. A maker
 * takes a BmpLayout and a callback giving the colour or index at (x, y), then puts the encoded
 * rows behind a header and colour table. The header stores the pixel offset and file size, so the
 * length of the pixel data must be known before it is written. The OS/2 maker writes its own
 * shorter header; the other makers share one helper.
 */
#include "testing/bmp_writer.h"

#include <algorithm>
#include <cstddef>

namespace kpx::testing {
namespace {

void PutLe16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Negative values arrive cast to unsigned and land as two's complement: -2 becomes FE FF FF FF.
void PutLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Rounds the row up to whole bytes, then to the multiple of 4 that BMP requires. Three 24-bit
// pixels use 9 bytes and take 12; five 1-bit pixels use 1 byte and take 4.
size_t RowBytes(int width, int bits) {
  const size_t used = (static_cast<size_t>(width) * bits + 7) / 8;
  return (used + 3) / 4 * 4;
}

// Returns everything that precedes the pixels, so callers can append rows straight after it. With
// a 40-byte information header, 256 table entries and no gap, the pixels start at 14 + 40 + 1024 =
// 1078. The fields reach byte 49, so the buffer must hold at least 50 bytes.
Bytes Header(const BmpLayout& layout, size_t tableEntries, size_t imageSize) {
  const size_t table = 14 + layout.infoHeaderSize;
  const size_t offset = table + tableEntries * 4 + layout.gapBeforePixels;
  Bytes b(offset, 0);
  for (size_t i = 0; i < 2 && i < layout.signature.size(); ++i) b[i] = layout.signature[i];
  PutLe32(b, 2, static_cast<uint32_t>(offset + imageSize));
  PutLe32(b, 10, static_cast<uint32_t>(offset));
  PutLe32(b, 14, static_cast<uint32_t>(layout.infoHeaderSize));
  PutLe32(b, 18, static_cast<uint32_t>(layout.width));
  PutLe32(b, 22, static_cast<uint32_t>(layout.topDown ? -layout.height : layout.height));
  PutLe16(b, 26, static_cast<uint32_t>(layout.planes));
  PutLe16(b, 28, static_cast<uint32_t>(layout.bitsPerPixel));
  PutLe32(b, 30, static_cast<uint32_t>(layout.compression));
  PutLe32(b, 34, static_cast<uint32_t>(imageSize));
  PutLe32(b, 46, static_cast<uint32_t>(layout.colorsUsed));
  for (size_t i = 0; i < tableEntries; ++i) {
    const Rgb c = i < layout.colourTable.size() ? layout.colourTable[i] : Rgb{};
    b[table + 4 * i] = c.blue;
    b[table + 4 * i + 1] = c.green;
    b[table + 4 * i + 2] = c.red;
  }
  return b;
}

}  // namespace

Bytes MakeBmp24(const BmpLayout& layout, const ColourAt& colour) {
  const size_t row = RowBytes(layout.width, layout.bitsPerPixel);
  Bytes b = Header(layout, 0, row * layout.height);
  for (int stored = 0; stored < layout.height; ++stored) {
    // A bottom-up file starts with the lowest row: with height 3, stored row 0 is y = 2.
    const int y = layout.topDown ? stored : layout.height - 1 - stored;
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
    const int y = layout.topDown ? stored : layout.height - 1 - stored;
    Bytes line(row, 0);
    for (int x = 0; x < layout.width; ++x) {
      const int v = index(x, y);
      switch (layout.bitsPerPixel) {
        case 8:
          line[x] = static_cast<uint8_t>(v);
          break;
        case 4:
          // The left pixel of a pair takes the high half of the byte. OR keeps the neighbour
          // already there, which relies on the line starting as zeros.
          line[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 == 0 ? 4 : 0));
          break;
        case 1:
          // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
          if (v & 1) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
          break;
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

// Encodes the rows first, because the header needs the length of the data. Indexes must fit the
// depth, as they are not masked here. The 8-bit row 1 2 3 3 3 3 becomes 00 03 01 02 03 00, a
// padded literal of three, then 03 03, a run of three.
Bytes MakeRleBmp(const BmpLayout& layout, const IndexAt& index) {
  const bool four = layout.bitsPerPixel == 4;
  BmpLayout header = layout;
  header.compression = four ? 2 : 1;
  Bytes data;
  const auto pack = [&](const std::vector<int>& pixels) {
    // Literal pixels, two to a byte for RLE4, padded to a 16-bit word.
    Bytes bytes;
    for (size_t i = 0; i < pixels.size(); ++i) {
      if (!four) {
        bytes.push_back(static_cast<uint8_t>(pixels[i]));
      } else if (i % 2 == 0) {
        bytes.push_back(static_cast<uint8_t>(pixels[i] << 4));
      } else {
        bytes.back() |= static_cast<uint8_t>(pixels[i]);
      }
    }
    if (bytes.size() % 2 != 0) bytes.push_back(0);
    return bytes;
  };
  for (int stored = 0; stored < layout.height; ++stored) {
    const int y = layout.height - 1 - stored;
    int x = 0;
    while (x < layout.width) {
      int run = 1;
      while (x + run < layout.width && run < 255 && index(x + run, y) == index(x, y)) ++run;
      // Fewer than 3 remaining pixels go out as runs even when they differ. A literal can't be
      // that short: after a zero byte, the counts 0, 1 and 2 mean end of line, end of picture and
      // a position jump.
      if (run >= 3 || layout.width - x < 3) {
        const int v = index(x, y);
        data.push_back(static_cast<uint8_t>(run));
        data.push_back(static_cast<uint8_t>(four ? (v << 4 | v) : v));
        x += run;
        continue;
      }
      // A literal run of at least 3 pixels up to the next run of 3.
      std::vector<int> literal;
      while (x < layout.width && literal.size() < 254) {
        // Stops for a run only once the literal has 3 pixels. At least 3 were left in the row on
        // entry, so the count written below is 3 to 254 and fits its byte.
        if (x + 2 < layout.width && index(x, y) == index(x + 1, y) &&
            index(x, y) == index(x + 2, y) && literal.size() >= 3) {
          break;
        }
        literal.push_back(index(x, y));
        ++x;
      }
      data.push_back(0);
      data.push_back(static_cast<uint8_t>(literal.size()));
      const Bytes packed = pack(literal);
      data.insert(data.end(), packed.begin(), packed.end());
    }
    data.push_back(0);
    data.push_back(stored + 1 == layout.height ? 1 : 0);
  }
  const size_t entries = size_t{1} << layout.bitsPerPixel;
  Bytes b = Header(header, entries, data.size());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes MakeDeepBmp(const BmpLayout& layout, const ColourAt& colour) {
  const int bits = layout.bitsPerPixel;
  const size_t row = RowBytes(layout.width, bits);
  Bytes b = Header(layout, 0, row * layout.height);
  for (int stored = 0; stored < layout.height; ++stored) {
    const int y = layout.topDown ? stored : layout.height - 1 - stored;
    Bytes line(row, 0);
    for (int x = 0; x < layout.width; ++x) {
      const Rgb c = colour(x, y);
      if (bits == 32) {
        line[4 * x] = c.blue;
        line[4 * x + 1] = c.green;
        line[4 * x + 2] = c.red;
        line[4 * x + 3] = 0x5A;  // alpha, ignored
      } else {
        // Keeps the top 5 bits of each channel. Red 255, green 128 and blue 8 give 31, 16 and 1,
        // so v is 0x7E01, stored as 01 7E.
        const uint32_t v = (c.red >> 3) << 10 | (c.green >> 3) << 5 | (c.blue >> 3);
        PutLe16(line, 2 * x, v);
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

// Uses the layout's size, depth and colour table; its signature, gap, planes, compression and
// topDown have no effect here. Width and height are 16-bit fields in this header, so they must
// stay below 65536.
Bytes MakeOs2Bmp(const BmpLayout& layout, const ColourAt& colour, const IndexAt& index) {
  const int bits = layout.bitsPerPixel;
  const size_t entries = bits <= 8 ? size_t{1} << bits : 0;
  const size_t offset = 26 + 3 * entries;
  const size_t row = RowBytes(layout.width, bits);
  Bytes b(offset, 0);
  b[0] = 'B';
  b[1] = 'M';
  PutLe32(b, 2, static_cast<uint32_t>(offset + row * layout.height));
  PutLe32(b, 10, static_cast<uint32_t>(offset));
  PutLe32(b, 14, 12);
  PutLe16(b, 18, static_cast<uint32_t>(layout.width));
  PutLe16(b, 20, static_cast<uint32_t>(layout.height));
  PutLe16(b, 22, 1);
  PutLe16(b, 24, static_cast<uint32_t>(bits));
  for (size_t i = 0; i < entries; ++i) {
    const Rgb c = i < layout.colourTable.size() ? layout.colourTable[i] : Rgb{};
    b[26 + 3 * i] = c.blue;
    b[26 + 3 * i + 1] = c.green;
    b[26 + 3 * i + 2] = c.red;
  }
  for (int stored = 0; stored < layout.height; ++stored) {
    const int y = layout.height - 1 - stored;
    Bytes line(row, 0);
    for (int x = 0; x < layout.width; ++x) {
      if (bits == 24) {
        const Rgb c = colour(x, y);
        line[3 * x] = c.blue;
        line[3 * x + 1] = c.green;
        line[3 * x + 2] = c.red;
      } else if (bits == 8) {
        line[x] = static_cast<uint8_t>(index(x, y));
      } else if (bits == 4) {
        line[x / 2] |= static_cast<uint8_t>((index(x, y) & 15) << (x % 2 == 0 ? 4 : 0));
      } else if (index(x, y) & 1) {
        line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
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

// The picture depends on the arguments alone, so equal calls give equal bytes. Channel values
// outside 0 to 255 wrap in the casts: for i = 9, 255 - 261 = -6 is stored as 250.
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
  // The remainder keeps indexes inside the table: at 4 bits, x = 5 and y = 2 give 17 % 16 = 1.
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

// Widens each byte before shifting, since a top byte of 0x80 or more would reach the sign bit of
// an int. Bounds aren't checked: offset + 3 must lie inside the buffer.
uint32_t ReadLe32(const Bytes& bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

uint16_t ReadLe16(const Bytes& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace kpx::testing
