// Nearest-colour matching: the exact-match stage and the luminance-weighted
// distance search over the matching tables. Allocation-free; ties go to the
// lower colour index.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "core/run_settings.h"
#include "palette/palette_state.h"

namespace kpx {

// Restricts the candidate colours (the dithering engine's hi-res mode).
enum class PaletteGroup : uint8_t {
  kNone = 0,
  kOrange = 'O',  // 0, 6, 9, 15
  kGreen = 'G',   // 0, 3, 12, 15
};

// The candidate indexes of the groups none, orange and green as bit masks
// (bit i for index i), in the order GroupSlot numbers them.
inline constexpr std::array<uint16_t, 3> kGroupCandidates = {
    0xFFFF,
    (1u << 0) | (1u << 6) | (1u << 9) | (1u << 15),
    (1u << 0) | (1u << 3) | (1u << 12) | (1u << 15),
};

// 0 none, 1 orange, 2 green: any group value other than none and orange
// acts as green.
constexpr int GroupSlot(PaletteGroup group) {
  return group == PaletteGroup::kNone ? 0 : group == PaletteGroup::kOrange ? 1 : 2;
}

// How MatchColourAt picks a matching table (from RunSettings).
struct MatchMode {
  int crossHatch = 0;         // 0 off
  int crossHatchPattern = 0;  // 1, 2 or 3
  int matchBrightness = 0;    // 0 off, 1 bright, 2 normal, 3 dim
};

inline MatchMode MatchModeOf(const RunSettings& s) {
  return MatchMode{s.crossHatch, s.crossHatchPattern, s.matchBrightness};
}

// (r * 299 + g * 587 + b * 114) / 255000 in double precision.
double Luma(double red, double green, double blue);

// The candidate of `group` nearest to the pixel in `table`: index 0 first,
// then 1-15 in order, a later one only when strictly nearer. Works the
// distance out directly from the table.
int NearestInTable(const MatchTable& table, PaletteGroup group, uint8_t red, uint8_t green,
                   uint8_t blue);

// NearestInTable on the normal table (through the prepared terms).
inline int NearestColour(const PaletteState& palettes, PaletteGroup group, uint8_t red,
                         uint8_t green, uint8_t blue);

// The exact-match stage (lowest candidate whose exact-match nibbles equal
// the pixel's), then the nearest candidate in the table the mode picks:
// Y1 bright, Y2 normal, Y3 dim for every pixel; otherwise with cross-hatch
// by the parity of x + y (pattern 1: odd normal, even bright; 3: odd
// normal, even dim; else odd bright, even dim); otherwise normal.
// Needs BuildMatchTables.
inline int MatchColourAt(const PaletteState& palettes, const MatchMode& mode, PaletteGroup group,
                         uint8_t red, uint8_t green, uint8_t blue, int x, int y);

// The two halves of MatchColourAt, for callers that match many pixels under
// one mode: the table it picks at (x, y), which depends only on whether
// x + y is odd, and the match on a given table (a MatchTableIndex).
inline int MatchTableAt(const MatchMode& mode, int x, int y);
inline int MatchColourIn(const PaletteState& palettes, int table, PaletteGroup group, uint8_t red,
                         uint8_t green, uint8_t blue);
// MatchColourIn with the table's prepared terms (TermsOf) fetched by the
// caller, once for many pixels.
inline const DistanceTerms* TermsOf(const PaletteState& palettes, int table);
inline int MatchColourWith(const PaletteState& palettes, const DistanceTerms* terms, int table,
                           PaletteGroup group, uint8_t red, uint8_t green, uint8_t blue);

// The per-pixel path is inline: most pixels end at a table look-up.
namespace match_internal {

inline int CellKey(uint8_t red, uint8_t green, uint8_t blue) {
  // (red >> 4) << 8 | (green >> 4) << 4 | blue >> 4, in fewer steps.
  return (int{red} & 0xF0) << 4 | (int{green} & 0xF0) | int{blue} >> 4;
}

// The candidates of a cell for a group, worked out and remembered on first use.
uint16_t WorkOutCell(const DistanceTerms& terms, int groupSlot, int key);
// The nearest of two or more `candidates`, their distances worked out as
// NearestInTable does.
int SearchCandidates(const DistanceTerms& terms, uint16_t candidates, uint8_t red, uint8_t green,
                     uint8_t blue);
// The nearest of the two or more `candidates` of the pixel's cell when
// SearchTwoOrMore's single plane has not decided it: by the cell's sums
// when they hold several planes, otherwise by SearchCandidates.
int SearchCell(const DistanceTerms& terms, int groupSlot, int key, uint16_t candidates, uint8_t red,
               uint8_t green, uint8_t blue);

inline double PlaneAt(const std::array<double, 4>& plane, uint8_t red, uint8_t green,
                      uint8_t blue) {
  return plane[0] + plane[1] * red + plane[2] * green + plane[3] * blue;
}

// The nearest of the two or more `candidates` of the pixel's cell: its
// common case, two candidates and so one plane, inline; the rest by
// SearchCell.
inline int SearchTwoOrMore(const DistanceTerms& terms, int groupSlot, int key, uint16_t candidates,
                           uint8_t red, uint8_t green, uint8_t blue) {
  const DistanceTerms::CellSums& sums = terms.sums[key];
  if (groupSlot == 0 && sums.others == 1) {
    const double v = PlaneAt(sums.plane[0], red, green, blue);
    const int nearer = v < 0 ? sums.index[0] : sums.reference;
    if (v > kCellMargin || v < -kCellMargin) return nearer;
  }
  return SearchCell(terms, groupSlot, key, candidates, red, green, blue);
}

// NearestInTable on table `table` of `palettes` (no terms prepared for it).
int SearchDirect(const PaletteState& palettes, int table, PaletteGroup group, uint8_t red,
                 uint8_t green, uint8_t blue);
// MatchColourIn for a pixel whose cell is not yet worked out.
int MatchInCell(const DistanceTerms& terms, int groupSlot, int key, uint8_t red, uint8_t green,
                uint8_t blue);

// `key` is CellKey(red, green, blue).
inline int Search(const PaletteState& palettes, int table, PaletteGroup group, uint8_t red,
                  uint8_t green, uint8_t blue, int key) {
  const DistanceTerms* terms = TermsOf(palettes, table);
  if (terms == nullptr) return SearchDirect(palettes, table, group, red, green, blue);
  const int slot = GroupSlot(group);
  uint16_t candidates = terms->cells[slot][key];
  if (candidates == 0) candidates = WorkOutCell(*terms, slot, key);
  if ((candidates & (candidates - 1)) == 0) return std::countr_zero(candidates);
  return SearchTwoOrMore(*terms, slot, key, candidates, red, green, blue);
}

inline int TableFor(const MatchMode& mode, int x, int y) {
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

}  // namespace match_internal

inline int NearestColour(const PaletteState& palettes, PaletteGroup group, uint8_t red,
                         uint8_t green, uint8_t blue) {
  return match_internal::Search(palettes, kNormalTable, group, red, green, blue,
                                match_internal::CellKey(red, green, blue));
}

inline int MatchTableAt(const MatchMode& mode, int x, int y) {
  return match_internal::TableFor(mode, x, y);
}

inline int MatchColourAt(const PaletteState& palettes, const MatchMode& mode, PaletteGroup group,
                         uint8_t red, uint8_t green, uint8_t blue, int x, int y) {
  return MatchColourIn(palettes, MatchTableAt(mode, x, y), group, red, green, blue);
}

inline int MatchColourWith(const PaletteState& palettes, const DistanceTerms* terms, int table,
                           PaletteGroup group, uint8_t red, uint8_t green, uint8_t blue) {
  const int key = match_internal::CellKey(red, green, blue);
  const int slot = GroupSlot(group);
  if (terms != nullptr) {
    // One look-up holds both the exact-match stage and single-candidate cells.
    const int direct = terms->direct[slot][key];
    if (direct >= 0) return direct;
    if (direct == kSearchCell) {
      return match_internal::SearchTwoOrMore(*terms, slot, key, terms->cells[slot][key], red, green,
                                             blue);
    }
    return match_internal::MatchInCell(*terms, slot, key, red, green, blue);
  }
  const int exact = palettes.search.exact[slot][key];
  if (exact >= 0) return exact;
  return match_internal::SearchDirect(palettes, table, group, red, green, blue);
}

inline const DistanceTerms* TermsOf(const PaletteState& palettes, int table) {
  return palettes.search.terms[table].get();
}

inline int MatchColourIn(const PaletteState& palettes, int table, PaletteGroup group, uint8_t red,
                         uint8_t green, uint8_t blue) {
  return MatchColourWith(palettes, TermsOf(palettes, table), table, group, red, green, blue);
}

}  // namespace kpx
