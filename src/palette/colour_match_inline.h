// The inline half of the colour matcher (palette/colour_match.h, which
// includes it; include that instead): the per-pixel path, inline because
// most pixels end at a table look-up, and the layout of what it reads.
// Everything here belongs to the matcher; callers use only colour_match.h.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "palette/colour_match.h"

namespace kpx {

// Colours are grouped into cells of 16 x 16 x 16, keyed like the exact-match
// stage by their upper nibbles (red << 8 | green << 4 | blue).
constexpr int kMatchCells = 4096;
constexpr int8_t kSearchCell = -1;
constexpr int8_t kUnknownCell = -2;

// How the match in one cell under no palette group comes down to the signs
// of two planes over the pixel's low nibbles (colour_match_internal.h
// explains them). No member initialisers: PlaneCell{} is all zero.
struct PlaneCell {
  int64_t k;
  std::array<int64_t, 3> a;        // red, green, blue
  std::array<uint32_t, 3> result;  // PackMatch of c, the first other, the second other
  uint32_t extra;                  // 1 + the index of the cell's ExtraPlanes, or 0
};
// A comparison of plane values decides only by more than this.
constexpr int32_t kPlaneMargin = 64;

// What the matcher knows of one matching table's cells, as the per-pixel
// path reads it. Made only by the matcher, as part of the rest of the
// table's terms (colour_match_internal.h); written as cells are learned.
struct DistanceTerms {
  // What a pixel of each cell comes to, for each palette group (none,
  // orange, green): the result when the exact-match stage or a single
  // candidate decides it, kSearchCell when its pixels need the distance
  // search, and kUnknownCell until one of its pixels is first matched.
  std::array<std::array<int8_t, kMatchCells>, 3> direct;
  // Whether each cell's planes (planeCells) are known, 1, or still to be
  // learned, 0.
  std::array<uint8_t, kMatchCells> planeKnown;
  // For each cell under no palette group, valid where planeKnown is 1.
  const PlaneCell* planeCells;
  // PackMatch of each colour of the working palette.
  std::array<uint32_t, 16> packed;
  // For each palette group and cell: the candidates that can be nearest to
  // some colour of the cell (bit i for index i), 0 until worked out.
  std::array<std::array<uint16_t, kMatchCells>, 3> cells;

 protected:
  DistanceTerms() = default;  // default-initialised: the matcher fills it
};

namespace match_detail {

// 0 none, 1 orange, 2 green: any group value other than none and orange
// acts as green.
constexpr int GroupSlot(PaletteGroup group) {
  return group == PaletteGroup::kNone ? 0 : group == PaletteGroup::kOrange ? 1 : 2;
}

inline int CellKey(uint8_t red, uint8_t green, uint8_t blue) {
  // (red >> 4) << 8 | (green >> 4) << 4 | blue >> 4, in fewer steps.
  return (int{red} & 0xF0) << 4 | (int{green} & 0xF0) | int{blue} >> 4;
}
// CellKey of the colour red | green << 8 | blue << 16. One multiply
// gathers the three upper nibbles: the copies of the colour shifted by 0, 12
// and 24 bits share no bit, and bits 20-31 of their sum are blue's, green's
// and red's upper nibbles.
constexpr int CellKeyOf(uint32_t colour) {
  return static_cast<int>((colour & 0xF0F0F0) * 0x1001001u >> 20);
}
static_assert(CellKeyOf(0xABCDEF) == 0xECA);  // red EF, green CD, blue AB
static_assert(CellKeyOf(0xFFF0F0F0) == 0xFFF && CellKeyOf(0xFF0F0F0F) == 0);  // bits 24-31 unused

// The pixel red | green << 8 | blue << 16 as one word.
constexpr uint32_t ColourWord(uint8_t red, uint8_t green, uint8_t blue) {
  return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16;
}

// The values of the two planes held in one word (k and a) at the pixel
// `colour` (a ColourWord; bits 24-31 are not read). The channels' low
// nibbles are taken from the word in its own width.
[[gnu::always_inline]] inline void PlaneValues(int64_t k, const std::array<int64_t, 3>& a,
                                               uint32_t colour, int32_t& first, int32_t& second) {
  const int64_t both = k + a[0] * int64_t{colour & 15} + a[1] * int64_t{colour >> 8 & 15} +
                       a[2] * int64_t{colour >> 16 & 15};
  first = static_cast<int32_t>(both);
  second = static_cast<int32_t>((both - first) >> 32);
}

// The PackMatch word that a cell's planes pick for the pixel `colour` (a
// ColourWord), and whether the planes decide it; written without branches,
// which the compiler may still use where they predict well.
[[gnu::always_inline]] inline bool PlanePick(const PlaneCell& cell, uint32_t colour,
                                             uint32_t& word) {
  int32_t first;
  int32_t second;
  PlaneValues(cell.k, cell.a, colour, first, second);
  const int32_t least = first < 0 ? first : 0;
  const uint32_t nearer = first < 0 ? cell.result[1] : cell.result[0];
  word = second < least ? cell.result[2] : nearer;
  constexpr uint32_t kWidth = 2 * kPlaneMargin;
  return static_cast<uint32_t>(first + kPlaneMargin) > kWidth &&
         static_cast<uint32_t>(second - least + kPlaneMargin) > kWidth;
}

// The slow paths, each of which may learn.
// NearestColour for a pixel whose cell has two or more candidates, or whose
// candidates are not worked out yet.
int NearestInCell(DistanceTerms& terms, int groupSlot, int key, uint8_t red, uint8_t green,
                  uint8_t blue);
// MatchColourWith for a pixel whose cell `direct` does not decide.
int MatchInCell(DistanceTerms& terms, int groupSlot, int key, uint8_t red, uint8_t green,
                uint8_t blue);
// MatchPackedIn for a pixel whose cell's planes are not known or do not
// decide it.
uint32_t MatchPackedInCell(DistanceTerms& terms, int key, uint32_t colour);
// MatchColourWith and MatchPackedWith on a table without terms.
int SearchDirect(ColourMatcher& matcher, int table, PaletteGroup group, uint8_t red, uint8_t green,
                 uint8_t blue);
uint32_t PackedDirect(ColourMatcher& matcher, int table, uint8_t red, uint8_t green, uint8_t blue);

}  // namespace match_detail

inline DistanceTerms* TermsOf(ColourMatcher& matcher, int table) {
  return matcher.Terms(table);
}

inline int NearestColour(ColourMatcher& matcher, PaletteGroup group, uint8_t red, uint8_t green,
                         uint8_t blue) {
  DistanceTerms& terms = *matcher.Terms(kNormalTable);  // always prepared
  const int slot = match_detail::GroupSlot(group);
  const int key = match_detail::CellKey(red, green, blue);
  const unsigned candidates = terms.cells[slot][key];
  if (candidates != 0 && (candidates & (candidates - 1)) == 0) return std::countr_zero(candidates);
  return match_detail::NearestInCell(terms, slot, key, red, green, blue);
}

inline int MatchTableAt(const MatchMode& mode, int x, int y) {
  if (mode.matchBrightness != 0) {
    return mode.matchBrightness == 1   ? kBrightTable
           : mode.matchBrightness == 3 ? kDimTable
                                       : kNormalTable;
  }
  if (mode.crossHatch == 0) return kNormalTable;
  // Unsigned, so that the parity is right for any x and y.
  const bool odd = ((static_cast<unsigned>(x) + static_cast<unsigned>(y)) & 1) != 0;
  switch (mode.crossHatchPattern) {
    case 1:
      return odd ? kNormalTable : kBrightTable;
    case 3:
      return odd ? kNormalTable : kDimTable;
    default:
      return odd ? kBrightTable : kDimTable;
  }
}

inline int MatchColourAt(ColourMatcher& matcher, const MatchMode& mode, PaletteGroup group,
                         uint8_t red, uint8_t green, uint8_t blue, int x, int y) {
  return MatchColourIn(matcher, MatchTableAt(mode, x, y), group, red, green, blue);
}

inline int MatchColourWith(ColourMatcher& matcher, DistanceTerms* terms, int table,
                           PaletteGroup group, uint8_t red, uint8_t green, uint8_t blue) {
  if (terms == nullptr) return match_detail::SearchDirect(matcher, table, group, red, green, blue);
  const int key = match_detail::CellKey(red, green, blue);
  const int slot = match_detail::GroupSlot(group);
  // One look-up holds both the exact-match stage and single-candidate cells.
  const int direct = terms->direct[slot][key];
  if (direct >= 0) return direct;
  uint32_t word;
  if (slot == 0 && direct == kSearchCell && terms->planeKnown[key] != 0 &&
      match_detail::PlanePick(terms->planeCells[key], match_detail::ColourWord(red, green, blue),
                              word)) {
    return static_cast<int>(word >> 24);
  }
  return match_detail::MatchInCell(*terms, slot, key, red, green, blue);
}

inline int MatchColourIn(ColourMatcher& matcher, int table, PaletteGroup group, uint8_t red,
                         uint8_t green, uint8_t blue) {
  return MatchColourWith(matcher, TermsOf(matcher, table), table, group, red, green, blue);
}

inline uint32_t MatchPackedIn(DistanceTerms& terms, uint32_t colour) {
  const int key = match_detail::CellKeyOf(colour);
  uint32_t word;
  if (terms.planeKnown[key] != 0 && match_detail::PlanePick(terms.planeCells[key], colour, word))
      [[likely]] {
    return word;
  }
  return match_detail::MatchPackedInCell(terms, key, colour);
}

inline uint32_t MatchPackedIn(DistanceTerms& terms, uint8_t red, uint8_t green, uint8_t blue) {
  return MatchPackedIn(terms, match_detail::ColourWord(red, green, blue));
}

inline uint32_t MatchPackedWith(ColourMatcher& matcher, DistanceTerms* terms, int table,
                                uint8_t red, uint8_t green, uint8_t blue) {
  if (terms != nullptr) [[likely]]
    return MatchPackedIn(*terms, red, green, blue);
  return match_detail::PackedDirect(matcher, table, red, green, blue);
}

}  // namespace kpx
