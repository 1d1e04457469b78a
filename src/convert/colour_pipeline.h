// The colour pipeline: every conversion that is not monochrome (double
// hi-res and hi-res colour, lo-res and double lo-res, sprites).
//
// It opens the input picture, lets the preprocessing stages bring it to a
// 24-bit picture of a size it converts directly (lo-res preparation,
// indexed expansion, classic-size rescaling, smoothing), picks full or half
// scale, and converts it row by row from the top into the double hi-res
// screen image, pixel by pixel or through the dithering engine, writing the
// conversion preview on request. Every output kind is built as double
// hi-res colour pixels first; the writers derive their files from them.
#pragma once

#include "convert/conversion.h"

namespace kpx {

// The widest and highest pictures the colour rows take: 140 pixels at full
// scale, 280 at half scale, 192 rows.
constexpr int kFullScaleWidth = 140;
constexpr int kHalfScaleWidth = 280;

// 0 on success, -1 on failure (the reason has been printed). Needs the
// screen buffers reserved and the palettes and matching tables ready.
int ConvertColour(Conversion& run);

}  // namespace kpx
