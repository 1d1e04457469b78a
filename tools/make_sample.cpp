// Draws the bundled sample picture: a 280 x 192 24-bit scene of gradients,
// flat areas and every Apple II colour as a flat swatch.
//
//   make_sample [output.bmp]      (default sample.bmp)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "testing/bmp_writer.h"

namespace {

using kpx::Rgb;

constexpr int kWidth = 280;
constexpr int kHeight = 192;

// The sixteen colours of the default conversion palette, RRGGBB, in the
// Apple II colour order, so that each swatch converts to exactly its colour.
constexpr uint32_t kAppleColours[16] = {
    0x000000, 0x940C7D, 0x2036D4, 0xBC37FF, 0x336F00, 0x7E7E7E, 0x07A8E1, 0x9EACFF,
    0x634D00, 0xF9561D, 0x7E7E7E, 0xFF81EC, 0x43C800, 0xDDCE17, 0x5DF885, 0xFFFFFF,
};

Rgb FromHex(uint32_t hex) {
  return Rgb{static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8),
             static_cast<uint8_t>(hex)};
}

uint8_t Channel(double value) {
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

Rgb Blend(Rgb a, Rgb b, double t) {
  return Rgb{Channel(a.red + (b.red - a.red) * t), Channel(a.green + (b.green - a.green) * t),
             Channel(a.blue + (b.blue - a.blue) * t)};
}

// Fully saturated hue, 0 <= h < 1.
Rgb Hue(double h) {
  const double r = std::clamp(std::fabs(h * 6 - 3) - 1, 0.0, 1.0);
  const double g = std::clamp(2 - std::fabs(h * 6 - 2), 0.0, 1.0);
  const double b = std::clamp(2 - std::fabs(h * 6 - 4), 0.0, 1.0);
  return Rgb{Channel(r * 255), Channel(g * 255), Channel(b * 255)};
}

Rgb SceneAt(int x, int y) {
  const double u = static_cast<double>(x) / (kWidth - 1);
  // Rows 0-31: a rainbow that darkens towards the bottom.
  if (y < 32) return Blend(Hue(u * 0.999), Rgb{0, 0, 0}, y / 48.0);
  // Rows 32-47: a grey ramp from black to white.
  if (y < 48) return Blend(Rgb{0, 0, 0}, Rgb{255, 255, 255}, u);
  // Rows 48-127: a landscape of flat areas under a gradient sky.
  if (y < 128) {
    const double sunX = x - 220.0, sunY = y - 70.0;
    if (sunX * sunX + sunY * sunY < 14.0 * 14.0) return FromHex(kAppleColours[13]);  // sun
    const double hill = 104 + 14 * std::sin(x / 23.0) + 6 * std::sin(x / 7.0);
    if (y >= 120) return FromHex(kAppleColours[8]);                         // ground
    if (y >= hill) return FromHex(kAppleColours[(x / 70) % 2 ? 12 : 4]);    // hills
    if (x >= 30 && x < 70 && y >= 84) {                                     // a house
      if (x >= 44 && x < 56 && y >= 100) return FromHex(kAppleColours[9]);  // door
      return FromHex(kAppleColours[1]);
    }
    return Blend(Rgb{40, 70, 200}, Rgb{190, 220, 255}, (y - 48) / 79.0);  // sky
  }
  // Rows 128-143: a red to yellow gradient, then a green to aqua one.
  if (y < 136) return Blend(Rgb{255, 0, 0}, Rgb{255, 255, 0}, u);
  if (y < 144) return Blend(Rgb{0, 128, 0}, Rgb{0, 255, 255}, u);
  // Rows 144-191: the sixteen colours, two rows of eight swatches 35 wide.
  const int swatch = (y < 168 ? 0 : 8) + x / 35;
  return FromHex(kAppleColours[swatch]);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "sample.bmp";
  kpx::testing::BmpLayout layout;
  layout.width = kWidth;
  layout.height = kHeight;
  const kpx::testing::Bytes bytes = kpx::testing::MakeBmp24(layout, SceneAt);
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "make_sample: cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("%s written (%d x %d, 24-bit)\n", path.c_str(), kWidth, kHeight);
  return 0;
}
