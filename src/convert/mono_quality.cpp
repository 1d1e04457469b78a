/*
 * Chooses the dots of a monochrome row by comparing the lightness of the blurred dots with that of
 * the picture. Row turns the pixels into linear luminance, then settles each dot in turn:
 * BestFirstDot tries continuations through Take without committing, and one committed Take fixes
 * the choice. Unit prices a single dot of the 560 and passes its error on. The error rows `here_`
 * and `below_` link successive rows, so rows must come in order.
 */
#include "convert/mono_quality.h"

#include <algorithm>
#include <cmath>

#include "convert/bounded_walk.h"
#include "convert/quality_dither.h"

namespace kpx {
namespace {

// The four shares add up to 16/16, so the error is passed on whole.
constexpr float kAhead = 7.0f / 16, kBelowBehind = 3.0f / 16, kBelow = 5.0f / 16,
                kBelowAhead = 1.0f / 16;

// What the monitor shows for each window of five dots, x - 2 .. x + 2 in
// bits 0-4, and its lightness.
struct Blur {
  std::array<float, 32> luminance{}, lightness{};
  Blur() {
    constexpr float kWeights[5] = {0.5f, 1, 1, 1, 0.5f};
    for (int w = 0; w < 32; ++w) {
      float y = 0;
      // The weights add up to 4, so five lit dots give 1; bits 0-2 alone give (0.5 + 1 + 1) / 4 =
      // 0.625.
      for (int k = 0; k < 5; ++k) y += (w >> k & 1) * kWeights[k] / 4;
      luminance[w] = y;
      lightness[w] = Lightness(y);
    }
  }
};
const Blur& TheBlur() {
  static const Blur blur;  // constant once made
  return blur;
}

}  // namespace

float Lightness(float y) {
  constexpr float kDelta = 6.0f / 29;
  // The straight piece meets the cube root at y = (6/29)^3, where both give 6/29, and avoids the
  // root's steepness near black. At y = 0 it gives 116 * 4/29 - 16 = 0.
  const float f =
      y > kDelta * kDelta * kDelta ? std::cbrt(y) : y / (3 * kDelta * kDelta) + 4.0f / 29;
  return 116 * f - 16;
}

MonoSearch::MonoSearch(int wide, int lookahead)
    : wide_(wide == 2 ? 2 : 1), lookahead_(std::clamp(lookahead, 1, 12)) {}

// Prices dot `u`, whose window must be complete. The lightness is compared with `wanted` clamped
// to 0-1, but the carry keeps the unclamped difference, so no error is lost. Trials change only
// their State; `below_` is written on commit alone. Its indices are one ahead: entry `u` is dot u
// - 1.
float MonoSearch::Unit(int u, State& s, bool commit) {
  const float wanted = target_[u] + here_[u + 1] + kAhead * s.carry;
  const Blur& blur = TheBlur();
  const float shown = blur.luminance[s.window];
  const float d = blur.lightness[s.window] - Lightness(std::clamp(wanted, 0.0f, 1.0f));
  s.carry = wanted - shown;
  if (commit) {
    below_[u] += s.carry * kBelowBehind;
    below_[u + 1] += s.carry * kBelow;
    below_[u + 2] += s.carry * kBelowAhead;
  }
  return d * d;
}

float MonoSearch::Take(int q, int lit, State& s, bool commit) {
  float cost = 0;
  for (int i = 0; i < wide_; ++i) {
    const int f = wide_ * q + i;  // the dot of the 560; it settles dot f - 2
    s.window = s.window >> 1 | static_cast<uint32_t>(lit) << 4;
    // Dot f - 2 is in the window's middle once dot f has entered. From f = 4 on, all five dots lie
    // inside the row.
    if (f >= 4) cost += Unit(f - 2, s, commit);
  }
  return cost;
}

void MonoSearch::Row(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int count,
                     const uint8_t* forced, int forcedLength, uint8_t* dots) {
  count = std::clamp(count, 0, kMonoDots / wide_);
  fine_ = wide_ * count;
  for (int x = 0; x < count; ++x) {
    const float y = 0.2126f * LinearOfByte(red[x]) + 0.7152f * LinearOfByte(green[x]) +
                    0.0722f * LinearOfByte(blue[x]);
    for (int i = 0; i < wide_; ++i) target_[wide_ * x + i] = y;
    const int m = x < forcedLength ? forced[x] : -1;
    forced_[x] = static_cast<int8_t>(m == 0 ? 0 : (m == 15 ? 1 : -1));
  }
  // Copy first, then clear: `below_` still holds what the row above left for this one.
  here_ = below_;
  below_.fill(0);
  State s;  // left of the row the screen is black
  auto take = [this](int q, int lit, State& state) { return Take(q, lit, state, false); };
  for (int p = 0; p < count; ++p) {
    // The search stops at the row's end: with 560 dots and a lookahead of 4, dot 558 looks no
    // further than 559.
    const int last = std::min(p + lookahead_, count) - 1;
    const int lit =
        forced_[p] >= 0 ? forced_[p] : BestFirstDot(p, last, s, forced_.data(), true, take);
    Take(p, lit, s, true);
    dots[p] = static_cast<uint8_t>(lit ? 15 : 0);
  }
}

}  // namespace kpx
