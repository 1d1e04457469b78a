/*
 * Writes and reads a plain container for RGBA pixels: a 16-byte header with magic, width and
 * height, then the pixels. PixelFileOf builds one, and DecodePixelFile checks it, lays the pixels
 * over a background and returns packed RGB. Both use the same picture limits, so what the first
 * one builds passes the size checks of the second.
 */
#include "input/pixel_file.h"

#include <algorithm>
#include <cstring>

#include "core/composite.h"

namespace kpx {
namespace {

constexpr uint8_t kMagic[8] = {'k', 'p', 'x', 'R', 'G', 'B', 'A', 0};

// Assembled byte by byte, so neither alignment nor the host's byte order matters: 18 01 00 00 in
// hex gives 280.
uint32_t ReadLittle32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void WriteLittle32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

bool IsPixelFile(std::span<const uint8_t> bytes) {
  return bytes.size() >= sizeof kMagic && std::equal(kMagic, kMagic + sizeof kMagic, bytes.begin());
}

std::vector<uint8_t> PixelFileOf(std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
  if (!WithinPictureLimits(width, height) || rgba.size() != uint64_t{width} * height * 4) return {};
  std::vector<uint8_t> file(kPixelFileHeaderSize + rgba.size());
  std::memcpy(file.data(), kMagic, sizeof kMagic);
  WriteLittle32(file.data() + 8, width);
  WriteLittle32(file.data() + 12, height);
  std::memcpy(file.data() + kPixelFileHeaderSize, rgba.data(), rgba.size());
  return file;
}

DecodedPicture DecodePixelFile(std::span<const uint8_t> bytes, Rgb background) {
  // The length test also keeps the subtraction of the header size below from wrapping around.
  if (!IsPixelFile(bytes) || bytes.size() < kPixelFileHeaderSize) {
    return CorruptPicture("it ends inside its header");
  }
  const uint32_t width = ReadLittle32(bytes.data() + 8);
  const uint32_t height = ReadLittle32(bytes.data() + 12);
  if (!WithinPictureLimits(width, height)) {
    if (width == 0 || height == 0) return CorruptPicture("it holds no pixels");
    return TooLargePicture(width, height);
  }
  const uint64_t size = uint64_t{width} * height * 4;
  if (bytes.size() - kPixelFileHeaderSize != size) {
    return CorruptPicture(bytes.size() - kPixelFileHeaderSize < size
                              ? "it ends before its pixels do"
                              : "bytes follow its pixels");
  }
  DecodedPicture result;
  result.status = DecodedPicture::Status::kOk;
  result.width = width;
  result.height = height;
  RgbPicture& picture = result.picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(size);
  // The RGBA pixels are composited and packed inside the result's own buffer, which is cut to
  // three bytes per pixel at the end.
  std::memcpy(picture.pixels.data(), bytes.data() + kPixelFileHeaderSize, size);
  for (uint32_t y = 0; y < height; ++y) {
    // Row y's RGB goes where rows before it ended, never past its own RGBA.
    uint8_t* row = picture.pixels.data() + size_t{y} * width * 4;
    CompositeRow(row, width, background);
    // Rows must go top to bottom, so that a move does not overwrite pixels still to be composited.
    // Source and target can overlap, hence memmove: at width 140, row 1 moves from byte 560 to
    // byte 420 and is 420 bytes long. Row 0 is already in place.
    if (y > 0) std::memmove(picture.pixels.data() + size_t{y} * width * 3, row, size_t{width} * 3);
  }
  picture.pixels.resize(size_t{width} * height * 3);
  return result;
}

}  // namespace kpx
