// JPEG pictures decoded into RGB: the one place that speaks to the JPEG
// library. Baseline and progressive, colour, greyscale and CMYK. The size
// the header claims is checked against the limits before anything is
// reserved for the pixels; every warning the library gives (a file cut
// short, corrupt data) counts as an error, so a damaged picture is refused
// rather than converted with made-up rows.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "input/decoded_picture.h"

namespace kpx {

// Whether the bytes start with a JPEG's start-of-image marker.
bool IsJpeg(std::span<const uint8_t> bytes);

// Given the picture's full size, the decoder's own reduction to use while
// decoding: 1, 2, 4 or 8 (each side divided by it, rounded up).
using JpegReduction = std::function<int(uint32_t width, uint32_t height)>;

// Decodes a whole JPEG file held in memory; `reduction` may be empty (1).
// The result's width and height are the full size the file claims.
DecodedPicture DecodeJpeg(std::span<const uint8_t> bytes, const JpegReduction& reduction = {});

}  // namespace kpx
