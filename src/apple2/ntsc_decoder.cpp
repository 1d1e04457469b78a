#include "apple2/ntsc_decoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kpx {
namespace {

constexpr double kWeights[kNtscWindowDots] = {0.5, 1, 1, 1, 0.5};
constexpr double kWindowSum = 4;  // one cycle of the subcarrier
constexpr double kReferenceDegrees = 143;
constexpr double kChromaGain = 0.64;

uint8_t ToByte(double value) {
  return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

}  // namespace

Rgb NtscColour(int phase, uint32_t window) {
  // The subcarrier at the four positions of a cycle, each a quarter turn on:
  // exact negations of each other, so that a pattern without a 3.58 MHz
  // part (grey) cancels to no colour at all.
  const double reference = kReferenceDegrees * std::numbers::pi / 180;
  const double c = std::cos(reference), s = std::sin(reference);
  const double cosine[4] = {c, -s, -c, s};
  const double sine[4] = {s, c, -s, -c};
  double y = 0, i = 0, q = 0;
  for (int k = 0; k < kNtscWindowDots; ++k) {
    if (((window >> k) & 1) == 0) continue;
    const int position = (phase + k + 2) & 3;  // phase + k - 2, mod 4
    y += kWeights[k];
    i += kWeights[k] * cosine[position];
    q += kWeights[k] * sine[position];
  }
  y /= kWindowSum;
  i *= 2 * kChromaGain / kWindowSum;
  q *= 2 * kChromaGain / kWindowSum;
  return {ToByte(y + 0.956 * i + 0.621 * q), ToByte(y - 0.272 * i - 0.647 * q),
          ToByte(y - 1.106 * i + 1.703 * q)};
}

}  // namespace kpx
