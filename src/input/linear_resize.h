// Resampling of RGB pictures in linear light: the one place that speaks to
// the resampling library. Stored values are sRGB; they are turned to linear
// light, filtered (each pixel the average of the area it covers when
// shrinking, Catmull-Rom cubic when enlarging, edges clamped) and turned
// back, so that a fine black and white pattern shrinks to the grey the eye
// sees (188), not to the average of the stored values (128).
#pragma once

#include <cstdint>

namespace kpx {

// A rectangle of 8-bit RGB pixels inside a larger picture.
struct RgbArea {
  uint8_t* pixels;  // the area's top-left pixel
  int width;
  int height;
  int stride;  // bytes from one row to the next
};

// A part of the source given as fractions of its width and height:
// (left, top) to (right, bottom), 0 to 1.
struct SourceRegion {
  double left = 0;
  double top = 0;
  double right = 1;
  double bottom = 1;
};

// Resamples `region` of the source into the whole of `target`; false when
// the library could not (no memory).
bool ResizeLinearLight(const RgbArea& source, const SourceRegion& region, const RgbArea& target);

}  // namespace kpx
