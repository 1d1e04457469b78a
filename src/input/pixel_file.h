// Pixel files: a picture handed over already decoded, as 8-bit RGBA, by a
// caller of the library (include/kpx.h) that has its own decoders, such as
// a browser. Only the library's runs read them (RunSettings::pixelFiles).
//
// The file is the magic "kpxRGBA" and a zero byte, the width and the height
// as 32-bit little-endian numbers, then width * height pixels of red, green,
// blue and alpha, the top row first; nothing may follow. Transparency is
// laid over the run's background colour as for a PNG.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/colour.h"
#include "input/decoded_picture.h"

namespace kpx {

inline constexpr size_t kPixelFileHeaderSize = 16;

// Whether the bytes start with the magic.
bool IsPixelFile(std::span<const uint8_t> bytes);

// The file of the pixels (width * height * 4 bytes); empty when the size is
// outside the picture limits or `rgba` is not that long.
std::vector<uint8_t> PixelFileOf(std::span<const uint8_t> rgba, uint32_t width, uint32_t height);

DecodedPicture DecodePixelFile(std::span<const uint8_t> bytes, Rgb background);

}  // namespace kpx
