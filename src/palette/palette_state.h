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

// Colours are grouped into cells of 16 x 16 x 16, keyed like the exact-match
// stage by their upper nibbles (red << 8 | green << 4 | blue).
constexpr int kMatchCells = 4096;
// The most other candidates a cell's planes are kept for (CellSums).
constexpr int kDecidedOthers = 2;
// How far apart two candidates' distances must be to be ordered without
// computing them: distances are at most 1.75 and each is computed within a
// few units of 1e-16 of its true value, as are the bounds and planes of a
// cell, so a gap this wide orders the computed distances the same way.
constexpr double kCellMargin = 1e-9;

// What the search of one matching table T works from, prepared once per
// run.
//
// The difference of two candidates' distances, D_i - D_c, is an affine
// function of the pixel (the squares of the pixel's own channels and luma
// cancel), so over a cell it stays within known bounds of its value at one
// colour of the cell, the cell's reference colour (channels n * 16 + 8). A
// candidate whose distance stays above another's by a wide margin over the
// whole cell can never be the nearest there, and the search leaves it out;
// most cells keep a single candidate, which is then the result without any
// distance at all, and most others are decided by the planes of CellSums.
// Only the rare pixel within a hair of a tie has its distances computed, by
// the formula itself.
struct DistanceTerms {
  MatchTable table;  // the entries searched
  // For the reference value v = n * 16 + 8 of each channel and colour i,
  // ((T[i].channel - v) / 255)^2 times the channel's weight, with exactly
  // the operations the distance uses.
  alignas(64) std::array<std::array<double, 16>, 16> referenceRed;
  alignas(64) std::array<std::array<double, 16>, 16> referenceGreen;
  alignas(64) std::array<std::array<double, 16>, 16> referenceBlue;
  alignas(64) std::array<double, 16> luma;
  // gradient[c][i]: how D_i - D_c changes per unit of red, green and blue.
  std::array<std::array<std::array<double, 3>, 16>, 16> gradient;
  // lowest[c][i]: the least that D_i - D_c can change from its value at a
  // cell's reference colour (channels n * 16 + 8) to any colour of the cell.
  std::array<std::array<double, 16>, 16> lowest;
  // For each palette group, its candidates without those whose entry equals
  // a lower candidate's (an equal distance always goes to the lower index).
  std::array<uint16_t, 3> distinct;
  // 0 for the distinct candidates of each group, infinity for the others.
  alignas(16) std::array<std::array<double, 16>, 3> penalty;
  // For each palette group (none, orange, green) and cell: the candidates
  // that can be nearest to some colour of the cell (bit i for index i), 0
  // until a pixel of the cell is first searched. A memo of what the table
  // gives, filled as the pixels come, so it never changes a result.
  mutable std::array<std::array<uint16_t, kMatchCells>, 3> cells;
  // What MatchColourAt makes of a cell on this table, for each palette
  // group: the result when the exact-match stage or a single candidate
  // decides it, kSearchCell when its pixels need the distance search, and
  // kUnknownCell until one of its pixels is first matched.
  mutable std::array<std::array<int8_t, kMatchCells>, 3> direct;
  // For a cell with several candidates under no palette group (valid once
  // `cells` says so): the candidate c nearest to the cell's reference colour
  // and, for up to kDecidedOthers others i, D_i - D_c as the plane k + a_red
  // * red + a_green * green + a_blue * blue. It gives D_i - D_c at any colour
  // of the cell to within far less than kCellMargin, which decides most
  // pixels without their distances. (Kept for the common case only, to keep
  // the memory small.)
  struct CellSums {
    uint8_t reference;
    uint8_t others;  // how many; more than kDecidedOthers: not kept
    std::array<uint8_t, kDecidedOthers> index;
    std::array<std::array<double, 4>, kDecidedOthers> plane;  // k, a_red, a_green, a_blue
  };
  mutable std::array<CellSums, kMatchCells> sums;
};

constexpr int8_t kSearchCell = -1;
constexpr int8_t kUnknownCell = -2;

// Which matching table: the index into MatchSearch::terms.
enum MatchTableIndex { kNormalTable = 0, kDimTable = 1, kBrightTable = 2 };

// What BuildMatchTables prepares for the per-pixel search. Terms are built
// only for the tables the run's settings can choose; a search on a table
// without terms works the distance out directly (same result, slower).
// The terms are never changed once built (their cell memo only remembers
// results), so copies may share them.
struct MatchSearch {
  std::array<std::shared_ptr<const DistanceTerms>, 3> terms;
  // For each palette group (none, orange, green) and each 12-bit key of
  // upper nibbles (red << 8 | green << 4 | blue), the lowest candidate index
  // whose exact-match entry has those nibbles, or -1.
  std::array<std::array<int8_t, kMatchCells>, 3> exact;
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
