// The preview bitmaps of a run ("%s.pmp", "%s.vmp") again as PNG pictures,
// for --png: each is read back as the run wrote it, so the PNG shows
// exactly what the bitmap does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "convert/conversion.h"
#include "core/png_codec.h"

namespace kpx {

// The picture of one of the program's own preview bitmaps: version 3
// headers, uncompressed, 1, 4 or 24 bits per pixel with the colour table
// after the headers, rows from the bottom, at most 640 x 480. Nullopt for
// anything else, or a file cut short.
std::optional<RgbPicture> DecodePreviewBitmap(std::span<const uint8_t> bytes);

// With --png after a successful run: "%s-pmp.png" beside "%s.pmp" when the
// run wrote it, and "%s-vmp.png" beside "%s.vmp" likewise (named from the
// base name). A preview the run did not write has no picture. 0, or -1
// when a picture could not be written.
int WritePreviewPictures(Conversion& run);

}  // namespace kpx
