// The monochrome pipeline ("mono", "reverse"): a double hi-res monochrome
// screen of 560 x 192 dots or a hi-res monochrome screen of 280 x 192 dots,
// chosen by the picture's size alone. Every pixel goes through the
// dithering engine; the keywords that select monochrome also select a
// kernel.
//
// Accepted pictures: 560 x 192 at 1 bit (expanded to 560 x 384 with every
// row twice), 560 x 384 at any other depth (row pairs averaged) and
// 280 x 192 at any depth. 1-, 4- and 8-bit pictures are expanded to 24 bits
// first.
#pragma once

#include "convert/conversion.h"

namespace kpx {

// 0 on success, -1 on failure (the reason has been printed). Sets
// `state.outputHires` for the 280-dot output and clears it for the 560-dot
// one.
int ConvertMonochrome(Conversion& run);

}  // namespace kpx
