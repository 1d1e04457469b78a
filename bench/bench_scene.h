// The picture the whole-run benchmarks convert.
#pragma once

#include <cstdint>
#include <vector>

#include "testing/bmp_writer.h"

namespace kpx::bench {

inline std::vector<uint8_t> Scene(int width, int height) {
  kpx::testing::BmpLayout layout;
  layout.width = width;
  layout.height = height;
  return kpx::testing::MakeBmp24(layout, [&](int x, int y) {
    // Gradients with some flat areas, like a photograph with a sky.
    if (y < height / 4) return kpx::Rgb{40, 90, 200};
    return kpx::Rgb{static_cast<uint8_t>(x * 255 / width), static_cast<uint8_t>(y * 255 / height),
                    static_cast<uint8_t>((x + y) * 127 / (width + height))};
  });
}

}  // namespace kpx::bench
