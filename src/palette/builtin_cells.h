// The matching cells of the default palette's normal table, worked out in
// full by the same code that learns cells during a run (LearnAllCells) and
// kept as data in builtin_cells_data.cpp: tools/make_builtin_cells writes
// that file, and a test checks that it is what the code learns. A run whose
// normal table is that one starts with every cell under no palette group
// known, instead of learning the two thousand or so that a picture visits
// one by one as it goes.
#pragma once

#include <array>
#include <cstdint>

#include "palette/colour_match_internal.h"
#include "palette/palette_state.h"

namespace kpx {

struct BuiltinCells {
  // What the cells were made from: a run's terms may use them only when its
  // table, working palette and exact-match nibbles are these, bit for bit.
  MatchTable table;
  std::array<uint32_t, 16> packed;
  Palette exactMatch;
  // The cells: DistanceTerms::planes, cells[0] and direct[0] as they are
  // once every cell is known, and the first extraCount ExtraPlanes.
  const std::array<PlaneCell, kMatchCells>* planes;
  const std::array<uint16_t, kMatchCells>* candidates;
  const std::array<int8_t, kMatchCells>* direct;
  const ExtraPlanes* extra;
  int extraCount;
};

// The built-in cells.
const BuiltinCells* DefaultPaletteCells();

// Whether `cells` were made for this table, working palette and exact-match
// nibbles.
bool CellsMadeFor(const BuiltinCells& cells, const MatchTable& table, const Palette& work,
                  const Palette& exactMatch);

}  // namespace kpx
