#include "convert/quality_search.h"

#include <algorithm>
#include <limits>

namespace kpx {
namespace {

// How the search's costs and errors are weighed, measured with
// bench/quality (ntsc after the blur, per pixel in brackets, N = 8): a
// half pixel's cost is CIEDE2000 between what its two dots show and the
// wanted colour, plus 20 x the chroma-weighted OKLab distance to the wanted
// colour with half the error of the half pixel before it (the error spread
// along the continuation); the OKLab term alone gives 5.99 (12.61), the
// CIEDE2000 alone 5.55 (12.48), both 5.38 (12.48). Half the error in linear
// light goes to the row below (1/4, 1/2, 1/4 to the half pixels below-behind,
// below and below-ahead): 0.3 gives 6.17 (11.69), 0.6 5.24 (12.96), and
// without it 8.61 (10.83).
constexpr float kLabWeight = 20, kAhead = 0.5f;
constexpr float kSpread = 0.5f;
constexpr float kBelowBehind = 0.25f, kBelow = 0.5f, kBelowAhead = 0.25f;

float Clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}
void Spread(Linear& entry, const Linear& e, float w) {
  entry.red += e.red * w;
  entry.green += e.green * w;
  entry.blue += e.blue * w;
}

}  // namespace

DotSearch::DotSearch(const QualityModel& model, int lookahead, bool bounded)
    : model_(model), lookahead_(std::clamp(lookahead, 1, kMaxLookahead)), bounded_(bounded) {
  for (int half = 0; half < 2; ++half)
    for (int w = 0; w < 64; ++w) pairCie_[half][w] = CieLabOf(model.pairLinear[half][w]);
  for (int n = 0; n < 16; ++n) nibbleCie_[n] = CieLabOf(model.nibbleLinear[n]);
}

float DotSearch::Half(int h, int index, State& s, bool commit) {
  if (fixed_[h]) {  // a mask's pixel replaces the picture and spreads nothing
    s.carry = {};
    return 0;
  }
  const bool fringes = model_.fringes;
  const int phase = h & 1;
  float& cie = cost_[h][index];
  if (cie < 0)
    cie = DeltaE2000(fringes ? pairCie_[phase][index] : nibbleCie_[index], wantedCie_[h]);
  const OkLab& shown = fringes ? model_.pairLab[phase][index] : model_.nibbleLab[index];
  const OkLab wanted = {wantedLab_[h].l + s.carry.l * kAhead, wantedLab_[h].a + s.carry.a * kAhead,
                        wantedLab_[h].b + s.carry.b * kAhead};
  s.carry = {wanted.l - shown.l, wanted.a - shown.a, wanted.b - shown.b};
  if (commit) {
    const Linear& w = wanted_[h];
    const Linear& linear = fringes ? model_.pairLinear[phase][index] : model_.nibbleLinear[index];
    const Linear e = {(w.red - linear.red) * kSpread, (w.green - linear.green) * kSpread,
                      (w.blue - linear.blue) * kSpread};
    Spread(below_[h], e, kBelowBehind);
    Spread(below_[h + 1], e, kBelow);
    Spread(below_[h + 2], e, kBelowAhead);
  }
  return cie + kLabWeight * LabDistance(shown, wanted, model_.chromaWeight);
}

float DotSearch::Take(int q, int lit, State& s, bool commit) {
  s.window = s.window >> 1 | static_cast<uint32_t>(lit) << 5;
  if (model_.fringes) {
    // Dot q settles what dots q - 3 and q - 2 show, half pixel h; the first
    // half's window reaches out of the row and is not scored, nor is the
    // last one's.
    if ((q & 1) == 0 || q < 5) return 0;
    return Half((q - 3) / 2, static_cast<int>(s.window), s, commit);
  }
  if ((q & 3) != 3) return 0;
  const int nibble = static_cast<int>(s.window >> 2), h = (q - 3) / 2;
  return Half(h, nibble, s, commit) + Half(h + 1, nibble, s, commit);
}

void DotSearch::Walk(int q, int last, const State& s, float cost) {
  std::array<State, 2> child = {s, s};
  std::array<float, 2> total{};
  const int lo = forced_[q] == 1 ? 1 : 0, hi = forced_[q] == 0 ? 0 : 1;
  for (int lit = lo; lit <= hi; ++lit) total[lit] = cost + Take(q, lit, child[lit], false);
  // The cheaper dot first: its continuations set a low bound early.
  const bool swap = bounded_ && lo == 0 && hi == 1 && total[1] < total[0];
  for (int i = lo; i <= hi; ++i) {
    const int lit = swap ? 1 - i : i;
    if (q == start_) first_ = lit;
    if (q == last) {
      if (total[lit] < bound_) {
        bound_ = total[lit];
        bestFirst_ = first_;
      }
    } else if (!bounded_ || total[lit] < bound_) {
      Walk(q + 1, last, child[lit], total[lit]);
    }
  }
}

void DotSearch::Row(const std::array<std::array<Linear, kQualityPixels>, 2>& halves,
                    const int8_t* forced, int count, uint8_t* colours) {
  count = std::clamp(count, 0, kQualityPixels);
  dots_ = 4 * count;
  for (int h = 0; h < 2 * count; ++h) {
    const int pixel = h >> 1;
    const Linear& t = halves[h & 1][pixel];
    const Linear& e = below_[h + 1];
    wanted_[h] = {Clamp01(t.red + e.red), Clamp01(t.green + e.green), Clamp01(t.blue + e.blue)};
    wantedLab_[h] = OkLabOf(wanted_[h]);
    wantedCie_[h] = CieLabOf(wanted_[h]);
    cost_[h].fill(-1);  // worked out when first needed
    fixed_[h] = forced[pixel] >= 0;
  }
  for (int q = 0; q < dots_; ++q) {
    const int pixel = q >> 2;
    forced_[q] = static_cast<int8_t>(
        forced[pixel] < 0 ? -1 : (NibbleOfColour(forced[pixel]) >> (q & 3)) & 1);
  }
  below_.fill(Linear{});
  std::array<uint8_t, kQualityPixels> nibbles{};
  State s;  // left of the row the screen is black
  for (int p = 0; p < dots_; ++p) {
    int last = std::min(p + lookahead_, dots_) - 1;
    // Without fringes nothing is settled before a pixel's fourth dot.
    if (!model_.fringes) last = std::min(last | 3, dots_ - 1);
    int lit = forced_[p];
    if (lit < 0) {
      bound_ = std::numeric_limits<float>::infinity();
      start_ = p;
      Walk(p, last, s, 0);
      lit = bestFirst_;
    }
    Take(p, lit, s, true);
    nibbles[p >> 2] = static_cast<uint8_t>(nibbles[p >> 2] | lit << (p & 3));
  }
  for (int k = 0; k < count; ++k) colours[k] = static_cast<uint8_t>(ColourOfNibble(nibbles[k]));
}

}  // namespace kpx
