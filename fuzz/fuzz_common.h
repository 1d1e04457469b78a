// Shared by the fuzz targets: runs whole conversions in memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/run.h"
#include "convert/conversion.h"
#include "core/memory_file_system.h"
#include "core/output_sink.h"
#include "testing/bmp_writer.h"

namespace kpx::fuzz {

using Bytes = std::vector<uint8_t>;

// Runs `kpx scene <options>` over the files already in `files`, as the
// library runs it: a picture may also be a pixel file.
inline int RunWith(MemoryFileSystem& files, const std::vector<std::string>& options) {
  DiscardOutput out;
  Conversion run(files, out);
  run.settings.pixelFiles = true;
  std::vector<std::string> args = {"kpx", "scene"};
  args.insert(args.end(), options.begin(), options.end());
  return RunKpx(args, run);
}

// A small valid colourful picture, the fixed input beside a fuzzed file.
inline Bytes ValidPicture(int width, int height) {
  kpx::testing::BmpLayout layout;
  layout.width = width;
  layout.height = height;
  return kpx::testing::MakeBmp24(layout, [](int x, int y) {
    return Rgb{static_cast<uint8_t>(x * 9), static_cast<uint8_t>(y * 5),
               static_cast<uint8_t>((x ^ y) * 3)};
  });
}

// A 1-bit picture of the two monochrome screen widths (280 or 560 x 192):
// stripes and a checkerboard, so that the dithering has work to do.
inline Bytes MonoPicture(int width) {
  kpx::testing::BmpLayout layout;
  layout.width = width;
  layout.height = 192;
  layout.bitsPerPixel = 1;
  layout.colourTable = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
  return kpx::testing::MakeIndexedBmp(
      layout, [](int x, int y) { return y < 96 ? (x / 3) & 1 : (x ^ y) & 1; });
}

// A valid 256-colour mask of the given size: bands of palette indexes whose
// colours run through the sixteen screen colours, black and white included.
inline Bytes MaskPicture(int width) {
  kpx::testing::BmpLayout layout;
  layout.width = width;
  layout.height = 192;
  layout.bitsPerPixel = 8;
  for (int i = 0; i < 256; ++i) {
    layout.colourTable.push_back(Rgb{static_cast<uint8_t>(i * 17), static_cast<uint8_t>(i * 5),
                                     static_cast<uint8_t>(255 - i)});
  }
  layout.colourTable[0] = Rgb{0, 0, 0};
  layout.colourTable[1] = Rgb{255, 255, 255};
  return kpx::testing::MakeIndexedBmp(layout, [](int x, int y) { return (x / 10 + y / 12) % 20; });
}

// The number of bytes a reader takes from a bitmap whose header is in
// `data` (colour table and every row), at most `cap`.
inline size_t BytesNeeded(const Bytes& data, size_t cap) {
  if (data.size() < 54) return std::min<size_t>(54, cap);
  const auto le16 = [&](size_t at) { return uint32_t{data[at]} | uint32_t{data[at + 1]} << 8; };
  const uint32_t offset = le16(10) | le16(12) << 16;
  const uint64_t width = le16(18);
  const uint64_t height = le16(22);
  uint32_t bits = le16(28);
  if (bits == 0 || bits > 32) bits = 24;
  uint64_t needed = 54;
  if (bits <= 8) needed += uint64_t{4} << bits;
  const uint64_t row = ((width * bits + 7) / 8 + 3) / 4 * 4;
  needed = std::max<uint64_t>(needed, uint64_t{offset} + row * height);
  return static_cast<size_t>(std::min<uint64_t>(needed, cap));
}

}  // namespace kpx::fuzz
