// Colours as the program stores them.
#pragma once

#include <array>
#include <cstdint>

namespace kpx {

// One palette entry, red, green, blue.
struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// Sixteen entries in the Apple II colour order: 0 black, 1 red, 2 dark blue,
// 3 purple, 4 dark green, 5 dark grey, 6 medium blue, 7 light blue, 8 brown,
// 9 orange, 10 light grey, 11 pink, 12 light green, 13 yellow, 14 aqua,
// 15 white.
using Palette = std::array<Rgb, 16>;

}  // namespace kpx
