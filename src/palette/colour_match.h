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
// MatchColourWith with no palette group, as the PackMatch word of the
// result: the same colour, with fewer branches that depend on the pixel.
inline uint32_t MatchPackedWith(const PaletteState& palettes, const DistanceTerms* terms, int table,
                                uint8_t red, uint8_t green, uint8_t blue);
// MatchPackedWith on a table whose terms are prepared.
inline uint32_t MatchPackedIn(const DistanceTerms& terms, uint8_t red, uint8_t green, uint8_t blue);
// MatchPackedIn for the colour red | green << 8 | blue << 16.
inline uint32_t MatchPackedIn(const DistanceTerms& terms, uint32_t colour);

// The per-pixel path is inline: most pixels end at a table look-up.
namespace match_internal {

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

// Whether this processor can work out cells four colours at a time
// (DistanceTerms::wide).
bool WideCellsAvailable();

// The candidates of a cell for a group, worked out and remembered on first
// use.
uint16_t WorkOutCell(const DistanceTerms& terms, int groupSlot, int key);
// The nearest of two or more `candidates`, their distances worked out as
// NearestInTable does.
int SearchCandidates(const DistanceTerms& terms, uint16_t candidates, uint8_t red, uint8_t green,
                     uint8_t blue);

// The nearest of the two or more candidates of a cell under no group whose
// planes are known but do not decide the pixel: by the cell's ExtraPlanes
// when it has them and they decide, otherwise by SearchCandidates.
int SearchUndecided(const DistanceTerms& terms, int key, uint8_t red, uint8_t green, uint8_t blue);

// Makes the planes of a cell under no group, and the cell itself first when
// `direct` does not know it yet; then those of its neighbour in blue (key ^ 1)
// if they are not known yet. Pictures mostly visit both, and the two
// work-outs, which do not wait for each other, overlap.
void LearnPlanes(const DistanceTerms& terms, int key);

// Learns every cell under no palette group, in the order of their keys:
// their planes (LearnPlanes) and their candidates (WorkOutCell), as a run
// that visits every colour would.
void LearnAllCells(const DistanceTerms& terms);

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
// ColourWord), and whether the planes decide it (see PlaneCell); written
// without branches, which the compiler may still use where they predict
// well.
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

// The nearest of the two or more `candidates` of the pixel's cell: by the
// cell's planes when they decide it (learning them first), otherwise as
// SearchUndecided; under a group by SearchCandidates.
inline int SearchTwoOrMore(const DistanceTerms& terms, int groupSlot, int key, uint16_t candidates,
                           uint8_t red, uint8_t green, uint8_t blue) {
  // The planes are those of MatchColourWith, which the exact-match stage
  // decides in some cells; where it does, `direct` never says kSearchCell.
  if (groupSlot == 0 && terms.direct[0][key] == kSearchCell) {
    if (terms.planeKnown[key] == 0) LearnPlanes(terms, key);
    uint32_t word;
    if (PlanePick(terms.planeCells[key], ColourWord(red, green, blue), word)) {
      return static_cast<int>(word >> 24);
    }
    return SearchUndecided(terms, key, red, green, blue);
  }
  return SearchCandidates(terms, candidates, red, green, blue);
}

// NearestInTable on table `table` of `palettes` (no terms prepared for it).
int SearchDirect(const PaletteState& palettes, int table, PaletteGroup group, uint8_t red,
                 uint8_t green, uint8_t blue);
// Works out a cell that `direct` does not know yet for a group and records
// what it makes of it there; returns that.
int LearnCell(const DistanceTerms& terms, int groupSlot, int key);
// MatchColourWith for a pixel whose cell `direct` does not decide.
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
    uint32_t word;
    if (slot == 0 && direct == kSearchCell && terms->planeKnown[key] != 0 &&
        match_internal::PlanePick(terms->planeCells[key],
                                  match_internal::ColourWord(red, green, blue), word)) {
      return static_cast<int>(word >> 24);
    }
    return match_internal::MatchInCell(*terms, slot, key, red, green, blue);
  }
  const int exact = palettes.search.exact[slot][key];
  if (exact >= 0) return exact;
  return match_internal::SearchDirect(palettes, table, group, red, green, blue);
}

namespace match_internal {
// MatchPackedIn of the colour `colour` (a ColourWord) of cell `key`.
[[gnu::always_inline]] inline uint32_t MatchPackedInCell(const DistanceTerms& terms, int key,
                                                         uint32_t colour) {
  if (terms.planeKnown[key] == 0) [[unlikely]]
    match_internal::LearnPlanes(terms, key);
  uint32_t word;
  if (match_internal::PlanePick(terms.planeCells[key], colour, word)) [[likely]] {
    return word;
  }
  return terms.packed[match_internal::SearchUndecided(terms, key, static_cast<uint8_t>(colour),
                                                      static_cast<uint8_t>(colour >> 8),
                                                      static_cast<uint8_t>(colour >> 16))];
}
}  // namespace match_internal

inline uint32_t MatchPackedIn(const DistanceTerms& terms, uint8_t red, uint8_t green,
                              uint8_t blue) {
  return match_internal::MatchPackedInCell(terms, match_internal::CellKey(red, green, blue),
                                           match_internal::ColourWord(red, green, blue));
}

inline uint32_t MatchPackedIn(const DistanceTerms& terms, uint32_t colour) {
  return match_internal::MatchPackedInCell(terms, match_internal::CellKeyOf(colour), colour);
}

inline uint32_t MatchPackedWith(const PaletteState& palettes, const DistanceTerms* terms, int table,
                                uint8_t red, uint8_t green, uint8_t blue) {
  if (terms != nullptr) [[likely]]
    return MatchPackedIn(*terms, red, green, blue);
  const int colour =
      MatchColourWith(palettes, nullptr, table, PaletteGroup::kNone, red, green, blue) & 15;
  return PackMatch(palettes.work[colour], colour);
}

inline const DistanceTerms* TermsOf(const PaletteState& palettes, int table) {
  return palettes.search.terms[table].get();
}

inline int MatchColourIn(const PaletteState& palettes, int table, PaletteGroup group, uint8_t red,
                         uint8_t green, uint8_t blue) {
  return MatchColourWith(palettes, TermsOf(palettes, table), table, group, red, green, blue);
}

}  // namespace kpx
