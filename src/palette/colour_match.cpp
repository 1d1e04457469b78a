#include "palette/colour_match.h"

#include <bit>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kpx {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Added to the distance of every non-candidate so that it never wins: a
// candidate's distance plus 0 is itself, and index 0 (always a candidate)
// is finite.
constexpr std::array<std::array<double, 16>, 3> MakePenalties() {
  std::array<std::array<double, 16>, 3> penalties{};
  for (int group = 0; group < 3; ++group) {
    for (int i = 0; i < 16; ++i) {
      penalties[group][i] = (kGroupCandidates[group] >> i & 1) != 0 ? 0.0 : kInfinity;
    }
  }
  return penalties;
}
constexpr std::array<std::array<double, 16>, 3> kPenalties = MakePenalties();

// The distance of the pixel to one table entry, exactly as defined:
// ((dr^2 * 0.299 + dg^2 * 0.587 + db^2 * 0.114) * 0.75) + dL^2.
double Distance(const MatchEntry& e, double red, double green, double blue, double luma) {
  const double dr = (e.red - red) / 255;
  const double dg = (e.green - green) / 255;
  const double db = (e.blue - blue) / 255;
  const double dl = e.luma - luma;
  return (dr * dr * 0.299 + dg * dg * 0.587 + db * db * 0.114) * 0.75 + dl * dl;
}

#if defined(__SSE2__)
// All 16 distances at once from the prepared terms, two per register, then
// the lowest index holding the smallest: the index the in-order
// strictly-smaller scan keeps. The pixel's luma comes from the exact
// integer sum of its weighted channels, the same double Luma forms.
template <bool kRestricted>
int SearchTerms(const DistanceTerms& terms, int groupSlot, uint8_t red, uint8_t green,
                uint8_t blue) {
  const int weighted = red * 299 + green * 587 + blue * 114;
  const __m128d luma = _mm_set1_pd(static_cast<double>(weighted) / 255000);
  const double* tr = terms.red[red].data();
  const double* tg = terms.green[green].data();
  const double* tb = terms.blue[blue].data();
  const double* penalty = kPenalties[groupSlot].data();
  const __m128d threeQuarters = _mm_set1_pd(0.75);
  __m128d d[8];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    const __m128d colour = _mm_add_pd(
        _mm_add_pd(_mm_loadu_pd(tr + 2 * k), _mm_loadu_pd(tg + 2 * k)), _mm_loadu_pd(tb + 2 * k));
    const __m128d dl = _mm_sub_pd(_mm_loadu_pd(terms.luma.data() + 2 * k), luma);
    d[k] = _mm_add_pd(_mm_mul_pd(colour, threeQuarters), _mm_mul_pd(dl, dl));
    if (kRestricted) d[k] = _mm_add_pd(d[k], _mm_loadu_pd(penalty + 2 * k));
  }
  const __m128d m01 = _mm_min_pd(_mm_min_pd(d[0], d[1]), _mm_min_pd(d[2], d[3]));
  const __m128d m23 = _mm_min_pd(_mm_min_pd(d[4], d[5]), _mm_min_pd(d[6], d[7]));
  __m128d smallest = _mm_min_pd(m01, m23);
  smallest = _mm_min_pd(smallest, _mm_unpackhi_pd(smallest, smallest));
  smallest = _mm_unpacklo_pd(smallest, smallest);
  unsigned hits[8];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    hits[k] = static_cast<unsigned>(_mm_movemask_pd(_mm_cmpeq_pd(d[k], smallest))) << (2 * k);
  }
  return std::countr_zero(((hits[0] | hits[1]) | (hits[2] | hits[3])) |
                          ((hits[4] | hits[5]) | (hits[6] | hits[7])));
}
#endif

int Search(const PaletteState& p, int table, PaletteGroup group, uint8_t red, uint8_t green,
           uint8_t blue) {
#if defined(__SSE2__)
  if (const DistanceTerms* terms = p.search.terms[table].get(); terms != nullptr) {
    const int slot = GroupSlot(group);
    return slot == 0 ? SearchTerms<false>(*terms, 0, red, green, blue)
                     : SearchTerms<true>(*terms, slot, red, green, blue);
  }
#endif
  const MatchTable& t = table == kDimTable ? p.dim : table == kBrightTable ? p.bright : p.normal;
  return NearestInTable(t, group, red, green, blue);
}

int TableFor(const MatchMode& mode, int x, int y) {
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

}  // namespace

double Luma(double red, double green, double blue) {
  return (red * 299 + green * 587 + blue * 114) / 255000;
}

int NearestInTable(const MatchTable& table, PaletteGroup group, uint8_t red, uint8_t green,
                   uint8_t blue) {
  const double r = red;
  const double g = green;
  const double b = blue;
  const double luma = Luma(r, g, b);
  const uint16_t candidates = kGroupCandidates[GroupSlot(group)];
  int best = 0;
  double bestDistance = Distance(table[0], r, g, b, luma);
  for (int i = 1; i < 16; ++i) {
    if ((candidates >> i & 1) == 0) continue;
    const double d = Distance(table[i], r, g, b, luma);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

int NearestColour(const PaletteState& palettes, PaletteGroup group, uint8_t red, uint8_t green,
                  uint8_t blue) {
  return Search(palettes, kNormalTable, group, red, green, blue);
}

int MatchColourAt(const PaletteState& palettes, const MatchMode& mode, PaletteGroup group,
                  uint8_t red, uint8_t green, uint8_t blue, int x, int y) {
  const int key = (red >> 4) << 8 | (green >> 4) << 4 | (blue >> 4);
  const int exact = palettes.search.exact[GroupSlot(group)][key];
  if (exact >= 0) return exact;
  return Search(palettes, TableFor(mode, x, y), group, red, green, blue);
}

}  // namespace kpx
