/*
 * Checks the palette catalogue in two ways: a name and a position-weighted sum for each slot, then
 * a few entries spelled out byte by byte and some slots compared with each other. The sums cover
 * whole palettes compactly, while the explicit entries pin down the channel order. Both tests
 * build their own PaletteCatalogue, so nothing carries over between them.
 */
#include <gtest/gtest.h>

#include <string>

#include "palette/palette_state.h"

namespace kpx {
namespace {

// Position-weighted sum of a slot's 48 bytes, sum of (k + 1) * byte k: any
// wrong, missing or swapped byte changes it.
int64_t WeightedSum(const Palette& palette) {
  int64_t sum = 0;
  int k = 0;
  for (const Rgb& c : palette) {
    // Byte k weighs k + 1 and each colour takes three bytes, so exchanging neighbouring bytes 10
    // and 20 changes the sum by 10.
    sum += (k + 1) * int64_t{c.red} + (k + 2) * int64_t{c.green} + (k + 3) * int64_t{c.blue};
    k += 3;
  }
  return sum;
}

TEST(PaletteCatalogue, HoldsTheSeventeenTabledPalettesByName) {
  // Names and weighted byte sums taken from the catalogue table.
  struct Slot {
    const char* name;
    int64_t weightedSum;
  } slots[] = {
      {"Kegs32 RGB", 167365},
      {"CiderPress RGB", 170884},
      {"Old AppleWin NTSC", 173103},
      {"New AppleWin NTSC", 180747},
      {"Wikipedia NTSC", 177591},
      {"tohgr NTSC DHGR", 173696},
      {"Imported", 0},
      {"Legacy Canvas", 173103},
      {"Legacy Win16", 171996},
      {"Legacy Win32", 163113},
      {"Legacy VGA BIOS", 204327},
      {"Legacy VGA PCX", 190230},
      {"Super Convert RGB", 167365},
      {"Jace NTSC", 173221},
      {"Quarnelixo-Belvar NTSC", 198980},
      {"Pseudo Palette", 170322},
      {"tohgr NTSC HGR", 175185},
  };
  const PaletteCatalogue catalogue;
  for (int n = 0; n < kPaletteSlots; ++n) {
    EXPECT_STREQ(PaletteName(n), slots[n].name) << n;
    EXPECT_EQ(WeightedSum(catalogue.slots[n]), slots[n].weightedSum) << n;
  }
  EXPECT_STREQ(PaletteName(17), "");
  EXPECT_STREQ(PaletteName(-1), "");
}

TEST(PaletteCatalogue, EntriesAreRedGreenBlueInColourOrder) {
  const PaletteCatalogue catalogue;
  EXPECT_EQ(catalogue.slots[5][1], (Rgb{0x94, 0x0C, 0x7D}));
  EXPECT_EQ(catalogue.slots[5][9], (Rgb{0xF9, 0x56, 0x1D}));
  EXPECT_EQ(catalogue.slots[5][5], catalogue.slots[5][10]);  // both greys 7E7E7E
  EXPECT_EQ(catalogue.slots[14][9], (Rgb{0xFF, 0x6A, 0x3C}));
  EXPECT_EQ(catalogue.slots[15][1], (Rgb{0xB8, 0x06, 0x58}));
  EXPECT_EQ(catalogue.slots[16][10], (Rgb{0x7F, 0x7E, 0x77}));
  // Equal sums, such as 167365 for slots 0 and 12, do not prove equal bytes, so these palettes are
  // compared entry by entry.
  EXPECT_EQ(catalogue.slots[0], catalogue.slots[12]);
  EXPECT_EQ(catalogue.slots[2], catalogue.slots[7]);
  for (const Rgb& c : catalogue.slots[kImportedSlot]) EXPECT_EQ(c, (Rgb{0, 0, 0}));
}

}  // namespace
}  // namespace kpx
