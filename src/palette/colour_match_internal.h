// The inside of the colour matcher (palette/colour_match.h): what it
// prepares for each matching table, and how it learns the cells. Only the
// palette code, its tests and its tools include this.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "palette/colour_match.h"
#include "palette/palette_state.h"

namespace kpx {

// The candidate indexes of the groups none, orange and green as bit masks
// (bit i for index i), in the order GroupSlot numbers them.
inline constexpr std::array<uint16_t, 3> kGroupCandidates = {
    0xFFFF,
    (1u << 0) | (1u << 6) | (1u << 9) | (1u << 15),
    (1u << 0) | (1u << 3) | (1u << 12) | (1u << 15),
};

// How far apart two candidates' distances must be to be ordered without
// computing them: distances are at most 1.75 and each is computed within a
// few units of 1e-16 of its true value, as are the bounds of a cell, so a
// gap this wide orders the computed distances the same way.
constexpr double kCellMargin = 1e-9;

// How matching in one cell of a table (under no palette group) comes down
// to the signs of at most two planes, evaluated without a branch
// (PlaneCell, match_detail::PlanePick).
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

// Everything the matcher holds for one matching table T: what the search
// works from, prepared once per run, and the cells learned so far.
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
struct TableTerms : DistanceTerms {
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
  // The ExtraPlanes that PlaneCell::extra numbers. The planes are either
  // those `learned` holds, or the built-in cells of the default palette
  // (BuiltinCells), all known, when the table is theirs.
  const ExtraPlanes* extraPlanes;
  // Where the cells are learned: null with the built-in cells. The first
  // extraCount of its ExtraPlanes are valid.
  std::unique_ptr<LearnedPlanes> learned;
  int extraCount;
};

// The terms the matcher made `terms` as.
inline TableTerms& Full(DistanceTerms& terms) {
  return static_cast<TableTerms&>(terms);
}

// What BuildMatchTables prepares for a run's matcher. Terms are made only
// for the tables the run's settings can pick.
struct MatcherParts {
  std::array<MatchTable, 3> tables;  // by MatchTableIndex
  Palette work;                      // the working palette
  // For each palette group (none, orange, green) and each 12-bit key of
  // upper nibbles (red << 8 | green << 4 | blue), the lowest candidate index
  // whose exact-match entry has those nibbles, or -1.
  std::array<std::array<int8_t, kMatchCells>, 3> exact;
  std::array<std::unique_ptr<TableTerms>, 3> terms;
};

// The candidates of a cell for a group, worked out and remembered.
uint16_t WorkOutCell(TableTerms& terms, int groupSlot, int key);

// Learns every cell under no palette group, in the order of their keys:
// their planes and their candidates, as a run that visits every colour
// would.
void LearnAllCells(TableTerms& terms);

}  // namespace kpx
