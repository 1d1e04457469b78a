// Transparency laid over a background colour, the one rule for every
// picture that carries alpha.
#pragma once

#include <cstdint>

#include "core/colour.h"

namespace kpx {

// Composites one row of RGBA over the background, in place into RGB: each
// channel becomes (colour * alpha + background * (255 - alpha) + 127) / 255.
void CompositeRow(uint8_t* row, uint32_t width, Rgb background);

}  // namespace kpx
