// Lo-res (40 x 48 blocks) and double lo-res (80 x 48) output. The colour
// pipeline leaves one colour index per block in the first 40 or 80 colour
// pixels of rows 0-47 of ScreenImage; this writer packs two block rows per
// byte, as the text/lo-res page stores them, into a compact file with a
// two-byte size header or, with `auxBinPair`, into exact page images.
#pragma once

#include <array>
#include <cstdint>

#include "apple2/screen_image.h"
#include "apple2/screen_output.h"

namespace kpx {

// Auxiliary memory holds each colour code rotated right by one bit within
// four bits.
constexpr std::array<uint8_t, 16> LoresRotateTable = {0, 8,  1, 9,  2, 10, 3, 11,
                                                      4, 12, 5, 13, 6, 14, 7, 15};

// Puts the colour's low four bits into the work area for block column x and
// block row y (0-47): the low half of the byte for an even row, the high half
// for an odd one. In file order the byte is at (y / 2) * 80 + x (x 0-79), in
// screen order at the text row's page offset + x (x 0-39). Anything outside
// those ranges is ignored.
void PlotLoresPixel(HiresPage& work, int colour, int x, int y, bool fileOrder);

// The extension of the compact file: ".SLO", ".STO" (mixed), ".DLO" or
// ".DTO".
inline const char* CompactLoresExtension(bool single, bool mixed) {
  return single ? (mixed ? ".STO" : ".SLO") : (mixed ? ".DTO" : ".DLO");
}

// Writes "%s.SLO" / "%s.STO" / "%s.DLO" / "%s.DTO" (compact), or with
// `auxBinPair` "%s.DL1" and "%s.DL2" (double) or "%s.SL2" (single), named
// from the output base, and prints "%s Saved!" (no line break) for each
// when `messages` is on.
// A file that cannot be created ends the writer silently; a file that cannot
// be written completely is deleted with "Error Writing %s!\n" (when
// `messages` is on). Page images already written stay. 0 or -1.
int WriteLoresFiles(ScreenOutput& output);

}  // namespace kpx
