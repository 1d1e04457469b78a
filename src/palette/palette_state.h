// The palettes of one run: the catalogue copy, what selection derives from
// it, and the three matching tables. Filled once by the run sequence
// (catalogue changes while the options are read, then SelectPalettes, then
// BuildMatchTables); only read afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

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

// The per-candidate terms of the colour distance for one matching table T,
// worked out once per run so that a pixel's search only adds them up: for
// every channel value v (0-255) and colour i, ((T[i].channel - v) / 255)^2
// times the channel's weight, with exactly the operations the distance uses
// (so every search result is the same as the formula's).
struct DistanceTerms {
  alignas(64) std::array<std::array<double, 16>, 256> red;
  alignas(64) std::array<std::array<double, 16>, 256> green;
  alignas(64) std::array<std::array<double, 16>, 256> blue;
  alignas(64) std::array<double, 16> luma;
};

// Which matching table: the index into MatchSearch::terms.
enum MatchTableIndex { kNormalTable = 0, kDimTable = 1, kBrightTable = 2 };

// What BuildMatchTables prepares for the per-pixel search. Terms are built
// only for the tables the run's settings can choose; a search on a table
// without terms works the distance out directly (same result, slower).
// The terms are never changed once built, so copies may share them.
struct MatchSearch {
  std::array<std::shared_ptr<const DistanceTerms>, 3> terms;
  // For each palette group (none, orange, green) and each 12-bit key of
  // upper nibbles (red << 8 | green << 4 | blue), the lowest candidate index
  // whose exact-match entry has those nibbles, or -1.
  std::array<std::array<int8_t, 4096>, 3> exact;
  MatchSearch() {
    for (auto& group : exact) group.fill(-1);
  }
};

struct PaletteState {
  PaletteCatalogue catalogue;

  // Results of SelectPalettes.
  Palette work{};            // the colours matched against and dithered with
  Palette preview{};         // the colours painted into preview bitmaps
  Palette exactMatch{};      // upper nibbles of `work`, for the exact-match stage
  Palette bitmapColours{};   // copy of `work` before near-black/near-white
  int conversionNumber = 5;  // as selected (out-of-range numbers become 5)
  int previewNumber = 5;

  // Results of BuildMatchTables.
  MatchTable normal{};
  MatchTable dim{};
  MatchTable bright{};
  MatchSearch search;
};

}  // namespace kpx
