/*
 * Blends RGBA pixels with a background and packs them as RGB in the same buffer.
 */
#include "core/composite.h"

namespace kpx {

void CompositeRow(uint8_t* row, uint32_t width, Rgb background) {
  const uint8_t bg[3] = {background.red, background.green, background.blue};
  // Must run left to right: writes at 3x + c never pass the read at 4x + c.
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* p = row + x * 4;
    const unsigned alpha = p[3];
    for (int c = 0; c < 3; ++c) {
      row[x * 3 + c] = static_cast<uint8_t>((p[c] * alpha + bg[c] * (255 - alpha) + 127) / 255);
    }
  }
}

}  // namespace kpx
