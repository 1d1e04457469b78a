#include "palette/colour_match.h"

#include <algorithm>
#include <bit>
#include <limits>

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

}  // namespace

double Luma(double red, double green, double blue) {
  return (red * 299 + green * 587 + blue * 114) / 255000;
}

int NearestInTable(const MatchTable& table, PaletteGroup group, uint8_t red, uint8_t green,
                   uint8_t blue) {
  return NearestAmong(table, kGroupCandidates[GroupSlot(group)], red, green, blue);
}

namespace match_internal {

uint16_t WorkOutCell(const DistanceTerms& terms, int groupSlot, int key) {
  // The distances at the cell's reference colour. Any candidate c of the
  // group serves as the one the others are measured against (the nearest
  // there leaves out the most); a candidate i whose D_i - D_c stays above
  // kCellMargin over the whole cell can never be the result there.
  const int red = (key >> 8) * 16 + 8;
  const int green = (key >> 4 & 15) * 16 + 8;
  const int blue = (key & 15) * 16 + 8;
  const double luma = static_cast<double>(red * 299 + green * 587 + blue * 114) / 255000;
  const double* tr = terms.referenceRed[key >> 8].data();
  const double* tg = terms.referenceGreen[key >> 4 & 15].data();
  const double* tb = terms.referenceBlue[key & 15].data();
  const uint16_t group = terms.distinct[groupSlot];
  uint16_t candidates;
#if defined(__SSE2__)
  // Two candidates per register; colours outside the group are pushed to
  // infinity so that they are never the nearest and always left out.
  const __m128d l = _mm_set1_pd(luma);
  const __m128d threeQuarters = _mm_set1_pd(0.75);
  const double* penalty = terms.penalty[groupSlot].data();
  __m128d d[8];
  __m128d smallest = _mm_set1_pd(std::numeric_limits<double>::infinity());
  for (int k = 0; k < 8; ++k) {
    const __m128d colour = _mm_add_pd(
        _mm_add_pd(_mm_loadu_pd(tr + 2 * k), _mm_loadu_pd(tg + 2 * k)), _mm_loadu_pd(tb + 2 * k));
    const __m128d dl = _mm_sub_pd(_mm_loadu_pd(terms.luma.data() + 2 * k), l);
    const __m128d distance = _mm_add_pd(_mm_mul_pd(colour, threeQuarters), _mm_mul_pd(dl, dl));
    d[k] = _mm_add_pd(distance, _mm_load_pd(penalty + 2 * k));
    smallest = _mm_min_pd(smallest, d[k]);
  }
  smallest = _mm_min_pd(smallest, _mm_unpackhi_pd(smallest, smallest));
  smallest = _mm_unpacklo_pd(smallest, smallest);
  unsigned nearest = 0;
  std::array<double, 16> distance;
  for (int k = 0; k < 8; ++k) {
    nearest |= static_cast<unsigned>(_mm_movemask_pd(_mm_cmpeq_pd(d[k], smallest))) << (2 * k);
    _mm_storeu_pd(distance.data() + 2 * k, d[k]);
  }
  const int best = std::countr_zero(nearest);
  const double* lowest = terms.lowest[best].data();
  const __m128d margin = _mm_set1_pd(kCellMargin);
  unsigned kept = 0;
  for (int k = 0; k < 8; ++k) {
    const __m128d least = _mm_add_pd(_mm_sub_pd(d[k], smallest), _mm_loadu_pd(lowest + 2 * k));
    kept |= static_cast<unsigned>(_mm_movemask_pd(_mm_cmpngt_pd(least, margin))) << (2 * k);
  }
  candidates = static_cast<uint16_t>((kept & group) | 1u << best);
#else
  std::array<double, 16> distance;
  for (int i = 0; i < 16; ++i) {
    const double dl = terms.luma[i] - luma;
    distance[i] = (tr[i] + tg[i] + tb[i]) * 0.75 + dl * dl;
  }
  int best = 0;  // index 0 is a candidate of every group
  for (int i = 1; i < 16; ++i) {
    if ((group >> i & 1) != 0 && distance[i] < distance[best]) best = i;
  }
  candidates = static_cast<uint16_t>(1u << best);
  const double* lowest = terms.lowest[best].data();
  for (int i = 0; i < 16; ++i) {
    if ((group >> i & 1) == 0 || i == best) continue;
    if (!(distance[i] - distance[best] + lowest[i] > kCellMargin)) {
      candidates = static_cast<uint16_t>(candidates | 1u << i);
    }
  }
#endif
  terms.cells[groupSlot][key] = candidates;
  if (groupSlot == 0 && (candidates & (candidates - 1)) != 0) {
    DistanceTerms::CellSums& sums = terms.sums[key];
    sums.reference = static_cast<uint8_t>(best);
    sums.others = 0;
    for (unsigned rest = candidates & ~(1u << best); rest != 0; rest &= rest - 1) {
      const int i = std::countr_zero(rest);
      if (sums.others < kDecidedOthers) {
        const auto& a = terms.gradient[best][i];
        sums.index[sums.others] = static_cast<uint8_t>(i);
        sums.plane[sums.others] = {
            distance[i] - distance[best] - (a[0] * red + a[1] * green + a[2] * blue), a[0], a[1],
            a[2]};
      }
      ++sums.others;
    }
  }
  return candidates;
}

int SearchCell(const DistanceTerms& terms, int groupSlot, int key, uint16_t candidates, uint8_t red,
               uint8_t green, uint8_t blue) {
  if (groupSlot != 0) return SearchCandidates(terms, candidates, red, green, blue);
  const DistanceTerms::CellSums& sums = terms.sums[key];
  if (sums.others > 1 && sums.others <= kDecidedOthers) {
    // D_i - D_c at the pixel for every other candidate i (0 for c itself).
    // Which one is nearest depends on the pixel, so the choices are made
    // without branches.
    int best = sums.reference;
    double least = 0;
    double next = std::numeric_limits<double>::infinity();
    for (int j = 0; j < sums.others; ++j) {
      const double v = PlaneAt(sums.plane[j], red, green, blue);
      const bool nearer = v < least;
      next = nearer ? least : std::min(v, next);
      best = nearer ? sums.index[j] : best;
      least = nearer ? v : least;
    }
    if (next - least > kCellMargin) return best;
  }
  return SearchCandidates(terms, candidates, red, green, blue);
}

int SearchCandidates(const DistanceTerms& terms, uint16_t candidates, uint8_t red, uint8_t green,
                     uint8_t blue) {
  return NearestAmong(terms.table, candidates, red, green, blue);
}

int MatchInCell(const DistanceTerms& terms, int groupSlot, int key, uint8_t red, uint8_t green,
                uint8_t blue) {
  uint16_t candidates = terms.cells[groupSlot][key];
  if (candidates == 0) candidates = WorkOutCell(terms, groupSlot, key);
  if ((candidates & (candidates - 1)) == 0) {
    const int only = std::countr_zero(candidates);
    terms.direct[groupSlot][key] = static_cast<int8_t>(only);
    return only;
  }
  terms.direct[groupSlot][key] = kSearchCell;
  return SearchTwoOrMore(terms, groupSlot, key, candidates, red, green, blue);
}

int SearchDirect(const PaletteState& p, int table, PaletteGroup group, uint8_t red, uint8_t green,
                 uint8_t blue) {
  const MatchTable& t = table == kDimTable ? p.dim : table == kBrightTable ? p.bright : p.normal;
  return NearestInTable(t, group, red, green, blue);
}

}  // namespace match_internal
}  // namespace kpx
