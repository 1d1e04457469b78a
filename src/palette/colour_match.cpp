#include "palette/colour_match.h"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
// Cells may also be worked out with 256-bit registers, chosen when a run
// starts by what the processor has.
#define KPX_WIDE_CELLS 1
#include <immintrin.h>
// The header is C; only GCC takes it in C++ as it stands.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#define KPX_LIBC_CPU_FEATURES 1
#include <sys/platform/x86.h>
#endif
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

#if !defined(__SSE2__)
// The distance of colour i from cell `key`'s reference colour, whose luma
// is `luma`, by the prepared terms.
double ReferenceDistance(const DistanceTerms& terms, int key, double luma, int i) {
  const double dl = terms.luma[i] - luma;
  return (terms.referenceRed[key >> 8][i] + terms.referenceGreen[key >> 4 & 15][i] +
          terms.referenceBlue[key & 15][i]) *
             0.75 +
         dl * dl;
}
#endif

CellDistances WorkOut(const DistanceTerms& terms, int groupSlot, int key) {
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
    distance[i] = ReferenceDistance(terms, key, luma, i) + terms.penalty[groupSlot][i];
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

#if defined(KPX_WIDE_CELLS)
// WorkOut four colours per register, with the same operations on each
// colour in the same order, so every distance and so every result is the
// same. Only called when the processor has the registers.
[[gnu::target("avx2")]] CellDistances WorkOutWide(const DistanceTerms& terms, int groupSlot,
                                                  int key) {
  const double* tr = terms.referenceRed[key >> 8].data();
  const double* tg = terms.referenceGreen[key >> 4 & 15].data();
  const double* tb = terms.referenceBlue[key & 15].data();
  const double* penalty = terms.penalty[groupSlot].data();
  const __m256d l = _mm256_set1_pd(kReferenceLumas[key]);
  const __m256d threeQuarters = _mm256_set1_pd(0.75);
  __m256d d[4];
  for (int k = 0; k < 4; ++k) {
    const __m256d colour =
        _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(tr + 4 * k), _mm256_loadu_pd(tg + 4 * k)),
                      _mm256_loadu_pd(tb + 4 * k));
    const __m256d dl = _mm256_sub_pd(_mm256_loadu_pd(terms.luma.data() + 4 * k), l);
    const __m256d distance =
        _mm256_add_pd(_mm256_mul_pd(colour, threeQuarters), _mm256_mul_pd(dl, dl));
    d[k] = _mm256_add_pd(distance, _mm256_loadu_pd(penalty + 4 * k));
  }
  __m256d smallest = _mm256_min_pd(_mm256_min_pd(d[0], d[1]), _mm256_min_pd(d[2], d[3]));
  smallest = _mm256_min_pd(smallest, _mm256_permute2f128_pd(smallest, smallest, 1));
  smallest = _mm256_min_pd(smallest, _mm256_permute_pd(smallest, 0b0101));
  CellDistances cell;
  unsigned nearest = 0;
  for (int k = 0; k < 4; ++k) {
    nearest |= static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(d[k], smallest, _CMP_EQ_OQ)))
               << (4 * k);
    _mm256_storeu_pd(cell.distance.data() + 4 * k, d[k]);
  }
  const int best = std::countr_zero(nearest);
  const double* lowest = terms.lowest[best].data();
  const __m256d margin = _mm256_set1_pd(kCellMargin);
  unsigned kept = 0;
  for (int k = 0; k < 4; ++k) {
    const __m256d least =
        _mm256_add_pd(_mm256_sub_pd(d[k], smallest), _mm256_loadu_pd(lowest + 4 * k));
    kept |= static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(least, margin, _CMP_NGT_UQ)))
            << (4 * k);
  }
  cell.candidates = static_cast<uint16_t>((kept & terms.distinct[groupSlot]) | 1u << best);
  cell.nearest = best;
  return cell;
}

// The four ToPlaneUnits of one plane at once: k from difference - slope[0],
// then a from slope[1-3]; the same operations on each value.
[[gnu::target("avx2")]] bool PlaneUnitsWide(const std::array<double, 4>& slope, double difference,
                                            int64_t (&units)[4]) {
  const __m256d given = _mm256_load_pd(slope.data());
  const __m256d values =
      _mm256_blend_pd(given, _mm256_sub_pd(_mm256_set1_pd(difference), given), 0b0001);
  const __m256d scaled =
      _mm256_mul_pd(values, _mm256_set1_pd(static_cast<double>(int64_t{1} << kPlaneScale)));
  const __m256d bound =
      _mm256_setr_pd(kPlaneMaxConstant, kPlaneMaxGradient, kPlaneMaxGradient, kPlaneMaxGradient);
  const __m256d negated = _mm256_sub_pd(_mm256_setzero_pd(), bound);
  const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(scaled, negated, _CMP_GE_OQ),
                                       _mm256_cmp_pd(scaled, bound, _CMP_LE_OQ));
  const __m256d held = _mm256_min_pd(_mm256_max_pd(scaled, negated), bound);
  const __m256d half = _mm256_or_pd(_mm256_and_pd(held, _mm256_set1_pd(-0.0)), _mm256_set1_pd(0.5));
  const __m128i truncated = _mm256_cvttpd_epi32(_mm256_add_pd(held, half));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(units), _mm256_cvtepi32_epi64(truncated));
  return _mm256_movemask_pd(inside) == 0b1111;
}
#endif

// The work-out of a cell by the widest registers the terms may use.
CellDistances WorkOutCellDistances(const DistanceTerms& terms, int groupSlot, int key) {
#if defined(KPX_WIDE_CELLS)
  if (terms.wide) return WorkOutWide(terms, groupSlot, key);
#endif
  return WorkOut(terms, groupSlot, key);
}

// Whether `bits` has more than `count` bits set.
constexpr bool MoreBitsThan(unsigned bits, int count) {
  for (int i = 0; i < count && bits != 0; ++i) bits &= bits - 1;
  return bits != 0;
}

// Makes `planes` those of a cell of two or more candidates (no group), from
// its distances.
void SetPlanes(const DistanceTerms& terms, const CellDistances& cell, PlaneCell& planes) {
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
#if defined(KPX_WIDE_CELLS)
    if (terms.wide) {
      fits &= PlaneUnitsWide(slope, difference, units[j]);
    } else
#endif
    {
      fits &= ToPlaneUnits(difference - slope[0], kPlaneMaxConstant, units[j][0]);
      for (int c = 1; c < 4; ++c) fits &= ToPlaneUnits(slope[c], kPlaneMaxGradient, units[j][c]);
    }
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
    match_internal::PlaneValues(planes.k[w], planes.a[w],
                                match_internal::ColourWord(red, green, blue), value[2 * w],
                                value[2 * w + 1]);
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

}  // namespace

double Luma(double red, double green, double blue) {
  return (red * 299 + green * 587 + blue * 114) / 255000;
}

int NearestInTable(const MatchTable& table, PaletteGroup group, uint8_t red, uint8_t green,
                   uint8_t blue) {
  return NearestAmong(table, kGroupCandidates[GroupSlot(group)], red, green, blue);
}

namespace match_internal {

bool WideCellsAvailable() {
#if defined(KPX_WIDE_CELLS) && defined(KPX_LIBC_CPU_FEATURES)
  // What the C library found when the program started (and the system
  // allows): no further look at the processor, which costs a little in a
  // virtual machine.
  return CPU_FEATURE_ACTIVE(AVX2);
#elif defined(KPX_WIDE_CELLS)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

uint16_t WorkOutCell(const DistanceTerms& terms, int groupSlot, int key) {
  const uint16_t candidates = WorkOutCellDistances(terms, groupSlot, key).candidates;
  terms.cells[groupSlot][key] = candidates;
  return candidates;
}

int SearchCandidates(const DistanceTerms& terms, uint16_t candidates, uint8_t red, uint8_t green,
                     uint8_t blue) {
  return NearestAmong(terms.table, candidates, red, green, blue);
}

int SearchUndecided(const DistanceTerms& terms, int key, uint8_t red, uint8_t green, uint8_t blue) {
  const uint32_t extra = terms.planeCells[key].extra;
  uint32_t word;
  if (extra != 0 && ExtraPick(terms.extraPlanes[extra - 1], red, green, blue, word)) {
    return static_cast<int>(word >> 24);
  }
  return SearchCandidates(terms, terms.cells[0][key], red, green, blue);
}

namespace {

// Records a cell's candidates, and what `direct` makes of them; returns that.
int RecordCell(const DistanceTerms& terms, int groupSlot, int key, uint16_t candidates) {
  terms.cells[groupSlot][key] = candidates;
  const int8_t direct = (candidates & (candidates - 1)) == 0
                            ? static_cast<int8_t>(std::countr_zero(candidates))
                            : kSearchCell;
  terms.direct[groupSlot][key] = direct;
  return direct;
}

// LearnPlanes for the one cell.
void LearnOnePlaneCell(const DistanceTerms& terms, int key) {
  const int direct = terms.direct[0][key];
  if (direct >= 0) {
    SetSingleResult(terms.learned->planes[key], terms.packed[direct]);
  } else {
    // The planes need the distances that work out the cell, so a cell not
    // yet known is worked out here as well (as LearnCell would).
    const CellDistances cell = WorkOutCellDistances(terms, 0, key);
    if (direct == kUnknownCell) RecordCell(terms, 0, key, cell.candidates);
    if ((cell.candidates & (cell.candidates - 1)) == 0) {
      SetSingleResult(terms.learned->planes[key], terms.packed[cell.nearest]);
    } else {
      SetPlanes(terms, cell, terms.learned->planes[key]);
    }
  }
  terms.planeKnown[key] = 1;
}

}  // namespace

void LearnPlanes(const DistanceTerms& terms, int key) {
  if (terms.learned == nullptr) return;  // the built-in cells are all known
  LearnOnePlaneCell(terms, key);
  const int neighbour = key ^ 1;
  if (terms.planeKnown[neighbour] == 0) LearnOnePlaneCell(terms, neighbour);
}

void LearnAllCells(const DistanceTerms& terms) {
  for (int key = 0; key < kMatchCells; ++key) {
    if (terms.planeKnown[key] == 0) LearnPlanes(terms, key);
    if (terms.cells[0][key] == 0) WorkOutCell(terms, 0, key);
  }
}

int LearnCell(const DistanceTerms& terms, int groupSlot, int key) {
  const uint16_t known = terms.cells[groupSlot][key];
  return RecordCell(terms, groupSlot, key,
                    known != 0 ? known : WorkOutCellDistances(terms, groupSlot, key).candidates);
}

int MatchInCell(const DistanceTerms& terms, int groupSlot, int key, uint8_t red, uint8_t green,
                uint8_t blue) {
  int direct = terms.direct[groupSlot][key];
  if (direct == kUnknownCell) direct = LearnCell(terms, groupSlot, key);
  if (direct >= 0) return direct;
  return SearchTwoOrMore(terms, groupSlot, key, terms.cells[groupSlot][key], red, green, blue);
}

int SearchDirect(const PaletteState& p, int table, PaletteGroup group, uint8_t red, uint8_t green,
                 uint8_t blue) {
  const MatchTable& t = table == kDimTable ? p.dim : table == kBrightTable ? p.bright : p.normal;
  return NearestInTable(t, group, red, green, blue);
}

}  // namespace match_internal
}  // namespace kpx
