// Which pictures lo-res and double lo-res output accepts, and which part of
// them is used.
#pragma once

#include "core/run_state.h"
#include "input/bmp_file.h"

namespace kpx {

// Looks the picture's size up in the lo-res size table: 0 when accepted,
// -1 for 1-bit pictures and sizes not in it (the pipeline then reports the
// wrong format). `layout` comes in as the options left it (`crop` any J
// option, `skipLeft` JL, `skipBottom` JT, -1 when not given). On acceptance
// it may force the mixed screen (40-row sizes) and single lo-res
// (40-pixel-wide pictures), and it settles the placement: `crop` tells
// whether the rescaling applies it, `skipLeft` becomes the pixels skipped at
// the left and `skipBottom` the rows skipped at the bottom (both 0 when
// `crop` ends up off). Out-of-range JL / JT values fall back to the size's
// default.
int PrepareLoresInput(const BmpHeader& header, LoresLayout& layout);

}  // namespace kpx
