// The hi-res colour encoder: turns the double hi-res colour picture in
// ScreenImage (140 colour pixels per row, only the hi-res colours in use)
// into a hi-res page. Each colour pixel becomes two of the row's 280 dots;
// the encoder decides which dots are lit and the palette bit (bit 7) of
// each of the row's 40 bytes.
#pragma once

#include <array>
#include <cstdint>

#include "apple2/screen_image.h"
#include "core/run_settings.h"

namespace kpx {

constexpr int kHiresRowDots = 280;
constexpr int kHiresRowBytes = 40;

// Pixel codes: what a dot shows once lit.
constexpr uint8_t kHiresBlack = 0;
constexpr uint8_t kHiresGreen = 1;   // odd column, palette bit 0
constexpr uint8_t kHiresViolet = 2;  // even column, palette bit 0
constexpr uint8_t kHiresOrange = 3;  // odd column, palette bit 1
constexpr uint8_t kHiresBlue = 4;    // even column, palette bit 1
constexpr uint8_t kHiresWhite = 5;   // both columns

// Pixel code of each colour index; every colour hi-res cannot show is black.
constexpr std::array<uint8_t, 16> HiresCodeTable = {0, 0, 0, 2, 0, 0, 4, 0, 0, 3, 0, 0, 1, 0, 0, 5};

// One row's working state, overwritten for every row.
struct HiresRowWork {
  std::array<uint8_t, kHiresRowDots> codes;       // pixel code per dot
  std::array<uint8_t, kHiresRowDots> bits;        // 1 for a lit dot
  std::array<uint8_t, kHiresRowBytes> groupBits;  // 0x00 or 0x80 per byte
};

// Encodes row y (0-191) of the screen into `work`, following the settings'
// hi-res options (single-dot alignment, white and black pairs, palette bit
// rules).
void EncodeHiresRow(const ScreenImage& screen, int y, const RunSettings& settings,
                    HiresRowWork& work);

// The palette-bit step of EncodeHiresRow on its own: sets work.groupBits
// from work.codes.
void ChooseHiresGroupBits(const RunSettings& settings, HiresRowWork& work);

// Stores the 40 bytes of the row just encoded into row y of the page.
void StoreHiresRow(const HiresRowWork& work, int y, HiresPage& page);

// Clears the whole page to zero and encodes rows 0-191 into it.
void EncodeHiresPage(const ScreenImage& screen, HiresPage& page, const RunSettings& settings);

}  // namespace kpx
