// GIF pictures decoded into RGB: the one place that speaks to the GIF
// library. The first frame is laid on the logical screen; what the frame
// leaves uncovered and its transparent pixels take the background colour
// given. The screen's and the frame's sizes are checked against the limits
// before anything is reserved for the pixels; a frame that is cut short or
// corrupt is refused.
#pragma once

#include <cstdint>
#include <span>

#include "core/colour.h"
#include "input/decoded_picture.h"

namespace kpx {

// Whether the bytes start with "GIF87a" or "GIF89a".
bool IsGif(std::span<const uint8_t> bytes);

DecodedPicture DecodeGif(std::span<const uint8_t> bytes, Rgb background);

}  // namespace kpx
