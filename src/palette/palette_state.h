// The palettes of one run: the catalogue copy, what selection derives from
// it, and the three matching tables. Filled once by the run sequence
// (catalogue changes while the options are read, then SelectPalettes, then
// BuildMatchTables); only read afterwards.
#pragma once

#include <array>
#include <cstdint>

#include "core/colour.h"

namespace kpx {

constexpr int kPaletteSlots = 17;

// Catalogue slot numbers with a role of their own.
constexpr int kMonochromeSlot = 4;
constexpr int kHiresMarkSlot = 5;  // the default; H options black out its non-hi-res colours
constexpr int kImportedSlot = 6;
constexpr int kPseudoSlot = 15;

// The 17 palettes as a run starts with them. Slots 4, 5, 6 and 15 change
// during a run, so each run works on its own copy.
struct PaletteCatalogue {
  std::array<Palette, kPaletteSlots> slots;
  PaletteCatalogue();  // the built-in contents
};

// The printable name of catalogue slot `number` (0-16).
const char* PaletteName(int number);

// One colour of a matching table, channels not limited to whole numbers.
struct MatchEntry {
  double red = 0;
  double green = 0;
  double blue = 0;
  double luma = 0;
};
using MatchTable = std::array<MatchEntry, 16>;

struct PaletteState {
  PaletteCatalogue catalogue;

  // Results of SelectPalettes.
  Palette work{};            // the colours matched against and dithered with
  Palette preview{};         // the colours painted into preview bitmaps
  Palette exactMatch{};      // upper nibbles of `work`, for the exact-match stage
  Palette bitmapColours{};   // copy of `work` before near-black/near-white
  int conversionNumber = 5;  // as selected (out-of-range numbers become 5)
  int previewNumber = 5;

  // Results of BuildMatchTables (which also prepares the run's
  // ColourMatcher from them).
  MatchTable normal{};
  MatchTable dim{};
  MatchTable bright{};
};

}  // namespace kpx
