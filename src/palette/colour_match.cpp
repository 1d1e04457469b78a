#include "palette/colour_match.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "palette/colour_match_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kpx {
namespace {

// The distance of the pixel to one table entry, exactly as defined:
// ((dr^2 * 0.299 + dg^2 * 0.587 + db^2 * 0.114) * 0.75) + dL^2.
double Distance(const MatchEntry& e, double red, double green, double blue, double luma) {
  const double dr = (e.red - red) / 255;
  const double dg = (e.green - green) / 255;
  const double db = (e.blue - blue) / 255;
  const double dl = e.luma - luma;
  return (dr * dr * 0.299 + dg * dg * 0.587 + db * db * 0.114) * 0.75 + dl * dl;
}

// The nearest of `candidates` (at least one) in `table`: the lowest index
// first, a later one only when strictly nearer.
int NearestAmong(const MatchTable& table, uint16_t candidates, uint8_t red, uint8_t green,
                 uint8_t blue) {
  const double r = red;
  const double g = green;
  const double b = blue;
  const double luma = Luma(r, g, b);
  unsigned rest = candidates;
  int best = std::countr_zero(rest);
  double bestDistance = Distance(table[best], r, g, b, luma);
  for (rest &= rest - 1; rest != 0; rest &= rest - 1) {
    const int i = std::countr_zero(rest);
    const double d = Distance(table[i], r, g, b, luma);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// The luma of each cell's reference colour (channels n * 16 + 8), formed
// from the exact integer sum as Luma forms it. A table made when compiling
// (the division is the same, correctly rounded), so that working out a cell
// does not begin by waiting for one.
constexpr std::array<double, kMatchCells> kReferenceLumas = [] {
  std::array<double, kMatchCells> lumas{};
  for (int key = 0; key < kMatchCells; ++key) {
    const int red = (key >> 8) * 16 + 8;
    const int green = (key >> 4 & 15) * 16 + 8;
    const int blue = (key & 15) * 16 + 8;
    lumas[key] = static_cast<double>(red * 299 + green * 587 + blue * 114) / 255000;
  }
  return lumas;
}();
static_assert(kReferenceLumas[0] == 8.0 / 255 && kReferenceLumas[kMatchCells - 1] == 248.0 / 255);

// `value` in whole units of 2^-kPlaneScale (to within half a unit), when its
// magnitude is at most `limit`. Without a branch: the signs of the values
// follow the palette, and a cell makes up to sixteen of them.
bool ToPlaneUnits(double value, int32_t limit, int64_t& units) {
  constexpr double kUnitsPerOne = static_cast<double>(int64_t{1} << kPlaneScale);
  const double scaled = value * kUnitsPerOne;  // exact: a power of two
  const double bound = limit;
  const bool fits = (scaled >= -bound) & (scaled <= bound);
  // Held within the limit so that the conversion is always defined; the
  // half away from zero rounds to the nearest unit (-0.5 for -0, still 0).
  const double held = std::min(std::max(scaled, -bound), bound);
  units = static_cast<int64_t>(held + std::copysign(0.5, held));
  return fits;
}

// Plane 1 in the low 32 bits, plane 2 in the high.
int64_t JoinPlanes(int64_t first, int64_t second) {
  return first + second * (int64_t{1} << 32);
}

// The distances of the 16 colours from a cell's reference colour under a
// palette group (infinity for colours that are not its distinct
// candidates), the lowest index of least distance, and the candidates that
// the distances leave the cell.
struct CellDistances {
  alignas(16) std::array<double, 16> distance;
  int nearest;
  uint16_t candidates;
};

CellDistances WorkOut(const TableTerms& terms, int groupSlot, int key) {
  // The distances at the cell's reference colour. Any candidate c of the
  // group serves as the one the others are measured against (the nearest
  // there leaves out the most); a candidate i whose D_i - D_c stays above
  // kCellMargin over the whole cell can never be the result there.
  const double luma = kReferenceLumas[key];
  const double* tr = terms.referenceRed[key >> 8].data();
  const double* tg = terms.referenceGreen[key >> 4 & 15].data();
  const double* tb = terms.referenceBlue[key & 15].data();
  const uint16_t group = terms.distinct[groupSlot];
  CellDistances cell;
#if defined(__SSE2__)
  // Two candidates per register; colours outside the group are pushed to
  // infinity so that they are never the nearest and always left out.
  const __m128d l = _mm_set1_pd(luma);
  const __m128d threeQuarters = _mm_set1_pd(0.75);
  const double* penalty = terms.penalty[groupSlot].data();
  __m128d d[8];
  for (int k = 0; k < 8; ++k) {
    const __m128d colour = _mm_add_pd(
        _mm_add_pd(_mm_loadu_pd(tr + 2 * k), _mm_loadu_pd(tg + 2 * k)), _mm_loadu_pd(tb + 2 * k));
    const __m128d dl = _mm_sub_pd(_mm_loadu_pd(terms.luma.data() + 2 * k), l);
    const __m128d distance = _mm_add_pd(_mm_mul_pd(colour, threeQuarters), _mm_mul_pd(dl, dl));
    d[k] = _mm_add_pd(distance, _mm_load_pd(penalty + 2 * k));
  }
  // The least distance as a tree of minimums (no distance is a NaN or -0,
  // so the order does not matter), not a chain of eight.
  const __m128d quarter[4] = {_mm_min_pd(d[0], d[1]), _mm_min_pd(d[2], d[3]),
                              _mm_min_pd(d[4], d[5]), _mm_min_pd(d[6], d[7])};
  __m128d smallest =
      _mm_min_pd(_mm_min_pd(quarter[0], quarter[1]), _mm_min_pd(quarter[2], quarter[3]));
  smallest = _mm_min_pd(smallest, _mm_unpackhi_pd(smallest, smallest));
  smallest = _mm_unpacklo_pd(smallest, smallest);
  unsigned nearest = 0;
  for (int k = 0; k < 8; ++k) {
    nearest |= static_cast<unsigned>(_mm_movemask_pd(_mm_cmpeq_pd(d[k], smallest))) << (2 * k);
    _mm_store_pd(cell.distance.data() + 2 * k, d[k]);
  }
  const int best = std::countr_zero(nearest);
  const double* lowest = terms.lowest[best].data();
  const __m128d margin = _mm_set1_pd(kCellMargin);
  unsigned kept = 0;
  for (int k = 0; k < 8; ++k) {
    const __m128d least = _mm_add_pd(_mm_sub_pd(d[k], smallest), _mm_loadu_pd(lowest + 2 * k));
    kept |= static_cast<unsigned>(_mm_movemask_pd(_mm_cmpngt_pd(least, margin))) << (2 * k);
  }
  cell.candidates = static_cast<uint16_t>((kept & group) | 1u << best);
#else
  double* distance = cell.distance.data();
  for (int i = 0; i < 16; ++i) {
    // The same operations, in the same order, as two colours at a time.
    const double dl = terms.luma[i] - luma;
    distance[i] = ((tr[i] + tg[i]) + tb[i]) * 0.75 + dl * dl + terms.penalty[groupSlot][i];
  }
  int best = 0;  // index 0 is a candidate of every group
  for (int i = 1; i < 16; ++i) {
    if ((group >> i & 1) != 0 && distance[i] < distance[best]) best = i;
  }
  unsigned candidates = 1u << best;
  const double* lowest = terms.lowest[best].data();
  for (int i = 0; i < 16; ++i) {
    if ((group >> i & 1) == 0 || i == best) continue;
    if (!(distance[i] - distance[best] + lowest[i] > kCellMargin)) {
      candidates |= 1u << i;
    }
  }
  cell.candidates = static_cast<uint16_t>(candidates);
#endif
  cell.nearest = best;
  return cell;
}

// Whether `bits` has more than `count` bits set.
constexpr bool MoreBitsThan(unsigned bits, int count) {
  for (int i = 0; i < count && bits != 0; ++i) bits &= bits - 1;
  return bits != 0;
}

// Makes `planes` those of a cell of two or more candidates (no group), from
// its distances.
void SetPlanes(TableTerms& terms, const CellDistances& cell, PlaneCell& planes) {
  // Measured against the candidate nearest to the reference colour, the one
  // the candidates were worked out against.
  const int reference = cell.nearest;
  const double* distance = cell.distance.data();
  const unsigned others = cell.candidates & ~(1u << reference);
  // Each plane's units: k, then a for red, green and blue. Filled one by
  // one rather than zeroed first, which would cost more than the rest.
  int64_t units[kExtraPlaneOthers][4];
  uint32_t result[kExtraPlaneOthers + 1] = {terms.packed[reference]};
  const bool apart = MoreBitsThan(others, kPlaneOthers);
  bool fits = !MoreBitsThan(others, kExtraPlaneOthers) &&
              !(apart && terms.extraCount >= static_cast<int>(terms.learned->extra.size()));
  int j = 0;
  for (unsigned rest = fits ? others : 0; rest != 0; rest &= rest - 1, ++j) {
    const int i = std::countr_zero(rest);
    const auto& slope = terms.slope[reference][i];
    // At the reference colour; k is at the cell's lowest (n * 16).
    const double difference = distance[i] - distance[reference];
    fits &= ToPlaneUnits(difference - slope[0], kPlaneMaxConstant, units[j][0]);
    for (int c = 1; c < 4; ++c) fits &= ToPlaneUnits(slope[c], kPlaneMaxGradient, units[j][c]);
    result[1 + j] = terms.packed[i];
  }
  for (; j < kExtraPlaneOthers; ++j) {
    units[j][0] = kPlaneFar;
    for (int c = 1; c < 4; ++c) units[j][c] = 0;
  }
  planes.extra = 0;
  if (!fits || apart) {
    planes.k = 0;
    planes.a = {};
    planes.result = {};
  }
  if (!fits) return;
  if (apart) {
    ExtraPlanes& more = terms.learned->extra[terms.extraCount++];
    for (int w = 0; w < 2; ++w) {
      more.k[w] = JoinPlanes(units[2 * w][0], units[2 * w + 1][0]);
      for (int c = 0; c < 3; ++c) {
        more.a[w][c] = JoinPlanes(units[2 * w][1 + c], units[2 * w + 1][1 + c]);
      }
    }
    std::copy_n(result, kExtraPlaneOthers + 1, more.result.begin());
    planes.extra = static_cast<uint32_t>(terms.extraCount);
    return;
  }
  planes.k = JoinPlanes(units[0][0], units[1][0]);
  for (int c = 0; c < 3; ++c) planes.a[c] = JoinPlanes(units[0][1 + c], units[1][1 + c]);
  planes.result = {result[0], result[1], result[2]};
}

// The PackMatch word that a cell's ExtraPlanes pick for the pixel, and
// whether they decide it: each comparison with the least value so far by
// more than kPlaneMargin, as PlanePick decides its two.
bool ExtraPick(const ExtraPlanes& planes, uint8_t red, uint8_t green, uint8_t blue,
               uint32_t& word) {
  int32_t value[kExtraPlaneOthers];
  for (int w = 0; w < 2; ++w) {
    match_detail::PlaneValues(planes.k[w], planes.a[w], match_detail::ColourWord(red, green, blue),
                              value[2 * w], value[2 * w + 1]);
  }
  constexpr uint32_t kWidth = 2 * kPlaneMargin;
  int32_t least = 0;
  word = planes.result[0];
  bool decided = true;
  for (int j = 0; j < kExtraPlaneOthers; ++j) {
    decided = decided && static_cast<uint32_t>(value[j] - least + kPlaneMargin) > kWidth;
    if (value[j] < least) {
      least = value[j];
      word = planes.result[1 + j];
    }
  }
  return decided;
}

// The nearest of two or more `candidates`, their distances worked out as
// NearestInTable does.
int SearchCandidates(const TableTerms& terms, uint16_t candidates, uint8_t red, uint8_t green,
                     uint8_t blue) {
  return NearestAmong(terms.table, candidates, red, green, blue);
}

// The nearest of the two or more candidates of a cell under no group whose
// planes are known but do not decide the pixel: by the cell's ExtraPlanes
// when it has them and they decide, otherwise by SearchCandidates.
int SearchUndecided(const TableTerms& terms, int key, uint8_t red, uint8_t green, uint8_t blue) {
  const uint32_t extra = terms.planeCells[key].extra;
  uint32_t word;
  if (extra != 0 && ExtraPick(terms.extraPlanes[extra - 1], red, green, blue, word)) {
    return static_cast<int>(word >> 24);
  }
  return SearchCandidates(terms, terms.cells[0][key], red, green, blue);
}

// Records a cell's candidates, and what `direct` makes of them; returns that.
int RecordCell(TableTerms& terms, int groupSlot, int key, uint16_t candidates) {
  terms.cells[groupSlot][key] = candidates;
  const int8_t direct = (candidates & (candidates - 1)) == 0
                            ? static_cast<int8_t>(std::countr_zero(candidates))
                            : kSearchCell;
  terms.direct[groupSlot][key] = direct;
  return direct;
}

// LearnPlanes for the one cell.
void LearnOnePlaneCell(TableTerms& terms, int key) {
  const int direct = terms.direct[0][key];
  if (direct >= 0) {
    SetSingleResult(terms.learned->planes[key], terms.packed[direct]);
  } else {
    // The planes need the distances that work out the cell, so a cell not
    // yet known is worked out here as well (as LearnCell would).
    const CellDistances cell = WorkOut(terms, 0, key);
    if (direct == kUnknownCell) RecordCell(terms, 0, key, cell.candidates);
    if ((cell.candidates & (cell.candidates - 1)) == 0) {
      SetSingleResult(terms.learned->planes[key], terms.packed[cell.nearest]);
    } else {
      SetPlanes(terms, cell, terms.learned->planes[key]);
    }
  }
  terms.planeKnown[key] = 1;
}

// Makes the planes of a cell under no group, and the cell itself first when
// `direct` does not know it yet; then those of its neighbour in blue (key ^ 1)
// if they are not known yet. Pictures mostly visit both, and the two
// work-outs, which do not wait for each other, overlap.
void LearnPlanes(TableTerms& terms, int key) {
  if (terms.learned == nullptr) return;  // the built-in cells are all known
  LearnOnePlaneCell(terms, key);
  const int neighbour = key ^ 1;
  if (terms.planeKnown[neighbour] == 0) LearnOnePlaneCell(terms, neighbour);
}

// Works out a cell that `direct` does not know yet for a group and records
// what it makes of it there; returns that.
int LearnCell(TableTerms& terms, int groupSlot, int key) {
  const uint16_t known = terms.cells[groupSlot][key];
  return RecordCell(terms, groupSlot, key,
                    known != 0 ? known : WorkOut(terms, groupSlot, key).candidates);
}

// The nearest of the two or more `candidates` of the pixel's cell: by the
// cell's planes when they decide it (learning them first), otherwise as
// SearchUndecided; under a group by SearchCandidates.
int SearchTwoOrMore(TableTerms& terms, int groupSlot, int key, uint16_t candidates, uint8_t red,
                    uint8_t green, uint8_t blue) {
  // The planes are those of MatchColourWith, which the exact-match stage
  // decides in some cells; where it does, `direct` never says kSearchCell.
  if (groupSlot == 0 && terms.direct[0][key] == kSearchCell) {
    if (terms.planeKnown[key] == 0) LearnPlanes(terms, key);
    uint32_t word;
    if (match_detail::PlanePick(terms.planeCells[key], match_detail::ColourWord(red, green, blue),
                                word)) {
      return static_cast<int>(word >> 24);
    }
    return SearchUndecided(terms, key, red, green, blue);
  }
  return SearchCandidates(terms, candidates, red, green, blue);
}

}  // namespace

double Luma(double red, double green, double blue) {
  return (red * 299 + green * 587 + blue * 114) / 255000;
}

int NearestInTable(const MatchTable& table, PaletteGroup group, uint8_t red, uint8_t green,
                   uint8_t blue) {
  return NearestAmong(table, kGroupCandidates[match_detail::GroupSlot(group)], red, green, blue);
}

ColourMatcher::ColourMatcher() = default;
ColourMatcher::~ColourMatcher() = default;
ColourMatcher::ColourMatcher(ColourMatcher&&) noexcept = default;
ColourMatcher& ColourMatcher::operator=(ColourMatcher&&) noexcept = default;

void ColourMatcher::Reset(std::unique_ptr<MatcherParts> parts) {
  parts_ = std::move(parts);
  for (int t = 0; t < 3; ++t) terms_[t] = parts_->terms[t].get();
}

uint16_t WorkOutCell(TableTerms& terms, int groupSlot, int key) {
  const uint16_t candidates = WorkOut(terms, groupSlot, key).candidates;
  terms.cells[groupSlot][key] = candidates;
  return candidates;
}

void LearnAllCells(TableTerms& terms) {
  for (int key = 0; key < kMatchCells; ++key) {
    if (terms.planeKnown[key] == 0) LearnPlanes(terms, key);
    if (terms.cells[0][key] == 0) WorkOutCell(terms, 0, key);
  }
}

namespace match_detail {

int NearestInCell(DistanceTerms& base, int groupSlot, int key, uint8_t red, uint8_t green,
                  uint8_t blue) {
  TableTerms& terms = Full(base);
  uint16_t candidates = terms.cells[groupSlot][key];
  if (candidates == 0) candidates = WorkOutCell(terms, groupSlot, key);
  if ((candidates & (candidates - 1)) == 0) return std::countr_zero(candidates);
  return SearchTwoOrMore(terms, groupSlot, key, candidates, red, green, blue);
}

int MatchInCell(DistanceTerms& base, int groupSlot, int key, uint8_t red, uint8_t green,
                uint8_t blue) {
  TableTerms& terms = Full(base);
  int direct = terms.direct[groupSlot][key];
  if (direct == kUnknownCell) direct = LearnCell(terms, groupSlot, key);
  if (direct >= 0) return direct;
  return SearchTwoOrMore(terms, groupSlot, key, terms.cells[groupSlot][key], red, green, blue);
}

uint32_t MatchPackedInCell(DistanceTerms& base, int key, uint32_t colour) {
  TableTerms& terms = Full(base);
  if (terms.planeKnown[key] == 0) LearnPlanes(terms, key);
  uint32_t word;
  if (PlanePick(terms.planeCells[key], colour, word)) return word;
  return terms.packed[SearchUndecided(terms, key, static_cast<uint8_t>(colour),
                                      static_cast<uint8_t>(colour >> 8),
                                      static_cast<uint8_t>(colour >> 16))];
}

int SearchDirect(ColourMatcher& matcher, int table, PaletteGroup group, uint8_t red, uint8_t green,
                 uint8_t blue) {
  const MatcherParts& parts = matcher.Parts();
  const int exact = parts.exact[GroupSlot(group)][CellKey(red, green, blue)];
  if (exact >= 0) return exact;
  return NearestInTable(parts.tables[table], group, red, green, blue);
}

uint32_t PackedDirect(ColourMatcher& matcher, int table, uint8_t red, uint8_t green, uint8_t blue) {
  const int colour = SearchDirect(matcher, table, PaletteGroup::kNone, red, green, blue) & 15;
  return PackMatch(matcher.Parts().work[colour], colour);
}

}  // namespace match_detail
}  // namespace kpx
