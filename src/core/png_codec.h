// PNG pictures in and out: the one place that speaks to the PNG library.
//
// Decoding takes a whole file's bytes and gives 8-bit RGB rows: every
// colour type and bit depth is expanded, 16-bit samples are scaled to 8,
// gamma and colour-space chunks are ignored, and transparency is laid over
// the background colour given. The size is checked against the limits
// before anything is reserved for the pixels, and a file that is cut short
// or corrupt anywhere (pixel data, checksums, the closing chunk) is refused.
// Encoding turns RGB rows into a PNG file's bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/colour.h"

namespace kpx {

// A picture as 8-bit RGB triples, the top row first.
struct RgbPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3 bytes
};

// The largest picture the program reads of any format.
inline constexpr uint32_t kMaxPictureSide = 16384;
inline constexpr uint64_t kMaxPicturePixels = 64ull << 20;

// Whether the bytes start with the PNG signature.
bool IsPng(std::span<const uint8_t> bytes);

struct PngDecodeResult {
  enum class Status { kOk, kNotPng, kTooLarge, kCorrupt };
  Status status = Status::kCorrupt;
  RgbPicture picture;  // filled when kOk
  uint32_t width = 0;  // the header's size, also for kTooLarge
  uint32_t height = 0;
  std::string reason;  // what was wrong, for kCorrupt
};

// Decodes a whole PNG file held in memory.
PngDecodeResult DecodePng(std::span<const uint8_t> bytes, Rgb background);

// How much effort encoding spends on small files. kFast stores the pixels
// without compressing them: even zlib's fastest level takes four times as
// long as rendering and converting a screen together (0.8 ms for a 560 x 384
// NTSC picture, bench/render_bench.cpp), for a file a tenth of the size.
// kSmall compresses as far as zlib goes.
enum class PngEffort { kFast, kSmall };

// Encodes the picture as an 8-bit RGB PNG; empty when it cannot be (no
// pixels, or the library failed).
std::vector<uint8_t> EncodePng(const RgbPicture& picture, PngEffort effort = PngEffort::kFast);

// A picture of at most 256 colours: one palette index per pixel, the top
// row first.
struct IndexedPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Rgb> palette;     // 1-256 colours
  std::vector<uint8_t> pixels;  // width * height indexes into the palette
};

// Encodes the picture as a palette PNG of 1, 2, 4 or 8 bits per pixel, the
// fewest its palette allows; empty when it cannot be (no pixels, a palette
// of no colour or more than 256, an index past the palette's end, or the
// library failed).
std::vector<uint8_t> EncodeIndexedPng(const IndexedPicture& picture,
                                      PngEffort effort = PngEffort::kFast);

}  // namespace kpx
