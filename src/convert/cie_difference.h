// CIELAB (D65) and the CIEDE2000 colour difference, in floats and fast
// enough for the search of --quality=best, which compares every half pixel
// with each of the 64 colours its dots may show.
#pragma once

#include "convert/quality_dither.h"

namespace kpx {

struct CieLab {
  float l = 0, a = 0, b = 0;
};

CieLab CieLabOf(const Linear& colour);

// CIEDE2000 (kL = kC = kH = 1).
float DeltaE2000(const CieLab& x, const CieLab& y);

}  // namespace kpx
