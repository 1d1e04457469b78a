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
// How far apart two candidates' distances must be to be ordered without
// computing them: distances are at most 1.75 and each is computed within a
// few units of 1e-16 of its true value, as are the bounds of a cell, so a
// gap this wide orders the computed distances the same way.
constexpr double kCellMargin = 1e-9;

// A matched colour as one word: the working palette's red in bits 0-7,
// green in 8-15, blue in 16-23, and the colour's index in 24-31.
inline uint32_t PackMatch(const Rgb& colour, int index) {
  return uint32_t{colour.red} | uint32_t{colour.green} << 8 | uint32_t{colour.blue} << 16 |
         static_cast<uint32_t>(index) << 24;
}

// How matching in one cell of a table (under no palette group) comes down
// to the signs of at most two planes, evaluated without a branch.
//
// For each of the cell's other candidates i, D_i - D_c is an affine function
// of the pixel (the squares of its own channels and luma cancel), kept as a
// plane in whole units of 2^-kPlaneScale from the cell's lowest colour
// (channels n * 16): value = k + a_red * (red & 15) + a_green * (green & 15)
// + a_blue * (blue & 15). The two planes share each word, the first in its
// low 32 bits and the second above, k = k1 + k2 * 2^32 and so on, so one
// multiply-add of the words gives both values. The result is the candidate
// of least value (c's being 0): the first other where value 1 is below 0,
// then the second where value 2 is below the least so far.
//
// Every coefficient is within half a unit of the true plane (and the plane
// of the computed distances within about 1e-15 of that), so over the 15 steps
// per channel of a cell a value is within 23 units of the true difference,
// and the least so far within as much: when both comparisons are decided by
// more than kPlaneMargin, they are those of the computed distances, with no
// tie. Otherwise the pixel is searched.
//
// A cell of one candidate has two planes of kPlaneFar and no slope, which
// always give result[0]; one of two candidates a second plane of kPlaneFar.
// A cell of more candidates, or whose planes would not fit, has all zero, so
// that the pixel step leaves its pixels to the search; the search then
// tries the cell's ExtraPlanes, when it has them, before any distance.
constexpr int kPlaneScale = 24;
constexpr int32_t kPlaneMargin = 64;
constexpr int32_t kPlaneFar = int32_t{1} << 28;
// The largest |k| and |a| kept, so that no value or difference of values
// can leave 32 bits.
constexpr int32_t kPlaneMaxConstant = int32_t{1} << 27;
constexpr int32_t kPlaneMaxGradient = int32_t{1} << 20;
// The most other candidates a cell's planes are kept for, in the cell and
// apart from it, and the most cells of a table whose planes are kept apart.
constexpr int kPlaneOthers = 2;
constexpr int kExtraPlaneOthers = 4;
constexpr int kMaxExtraPlanes = 256;

// No member initialisers, so that a table of them can be made without
// writing it; PlaneCell{} is all zero.
struct PlaneCell {
  int64_t k;
  std::array<int64_t, 3> a;        // red, green, blue
  std::array<uint32_t, 3> result;  // PackMatch of c, the first other, the second other
  uint32_t extra;                  // 1 + the index of the cell's ExtraPlanes, or 0
};

// The planes of a cell of three or four other candidates: planes 1 and 2
// in the first words, 3 and 4 in the second, as PlaneCell holds them (the
// missing ones kPlaneFar); the result is the candidate of least value in the
// same way, one plane after the other.
struct ExtraPlanes {
  std::array<int64_t, 2> k;
  std::array<std::array<int64_t, 3>, 2> a;
  std::array<uint32_t, kExtraPlaneOthers + 1> result;  // c's, then the others'
};

// Makes `cell` the cell of one candidate, whose PackMatch word is `word`.
// Member by member: the table's cells are written in place.
inline void SetSingleResult(PlaneCell& cell, uint32_t word) {
  cell.k = kPlaneFar + kPlaneFar * (int64_t{1} << 32);
  cell.a = {};
  cell.result = {word, 0, 0};
  cell.extra = 0;
}

// Where a run learns the planes of its cells (DistanceTerms::planeCells),
// and their ExtraPlanes in the order they were made. Pictures make a few
// dozen ExtraPlanes; cells past the last are searched.
struct LearnedPlanes {
  std::array<PlaneCell, kMatchCells> planes;
  std::array<ExtraPlanes, kMaxExtraPlanes> extra;
};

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
// distance at all, and most others are decided by the planes of PlaneCell.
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
  // slope[c][i]: how D_i - D_c changes per unit of red, green and blue
  // (entries 1-3), and 8 times their sum (entry 0), what it loses from a
  // cell's reference colour to its lowest.
  alignas(32) std::array<std::array<std::array<double, 4>, 16>, 16> slope;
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
  // Whether each cell's planes (below) are known, 1, or still to be
  // learned, 0.
  mutable std::array<uint8_t, kMatchCells> planeKnown;
  // PackMatch of each colour of the working palette.
  std::array<uint32_t, 16> packed;
  // Whether cells are worked out four colours per register instead of two
  // (the same results; only where the processor can).
  bool wide;
  // For each cell under no palette group, valid where planeKnown is 1: its
  // match (that of MatchColourWith) as the planes of PlaneCell, and the
  // ExtraPlanes that PlaneCell::extra numbers. Read through these two:
  // either those `learned` holds, or the built-in cells of the default
  // palette (BuiltinCells), all known, when the table is theirs.
  const PlaneCell* planeCells;
  const ExtraPlanes* extraPlanes;
  // Where the cells are learned: null with the built-in cells, which are all
  // known. The first extraCount of its ExtraPlanes are valid.
  std::unique_ptr<LearnedPlanes> learned;
  mutable int extraCount;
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
