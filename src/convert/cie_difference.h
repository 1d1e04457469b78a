// CIELAB (D65) and the CIEDE2000 colour difference, in floats and fast
// enough for the search of --quality=best, which compares every half pixel
// with each of the 64 colours its dots may show.
#pragma once

#include <cmath>

#include "convert/quality_dither.h"

namespace kpx {

struct CieLab {
  float l = 0, a = 0, b = 0;
};

CieLab CieLabOf(const Linear& colour);

// CIEDE2000 (kL = kC = kH = 1).
float DeltaE2000(const CieLab& x, const CieLab& y);

// CIEDE2000 near a colour as a quadratic form in linear light: for a small
// change d, DeltaE2000 of the colour and the colour + d is about
// sqrt(d' M d). The terms of the symmetric M.
struct CieMetric {
  float rr = 0, gg = 0, bb = 0, rg = 0, rb = 0, gb = 0;
};
CieMetric CieMetricAt(const Linear& colour);

// sqrt(d' M d).
inline float MetricDistance(const CieMetric& m, float r, float g, float b) {
  const float q =
      m.rr * r * r + m.gg * g * g + m.bb * b * b + 2 * (m.rg * r * g + m.rb * r * b + m.gb * g * b);
  return q > 0 ? std::sqrt(q) : 0;
}

}  // namespace kpx
