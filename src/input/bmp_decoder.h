// Every common BMP decoded into RGB: the 12-byte OS/2 header and the
// information headers of versions 3 to 5, bottom-up and top-down rows, 1,
// 4, 8, 16, 24 and 32 bits per pixel, uncompressed, with bit-field masks,
// and run-length encoded (RLE8, RLE4, with their end-of-line, delta and
// end-of-picture escapes; pixels no run sets are black). Alpha is ignored.
// A file that is cut short or does not hold what its header says is
// refused, never padded.
#pragma once

#include <cstdint>
#include <span>

#include "input/decoded_picture.h"

namespace kpx {

// Whether the bytes start with "BM".
bool IsBmp(std::span<const uint8_t> bytes);

DecodedPicture DecodeBmp(std::span<const uint8_t> bytes);

}  // namespace kpx
