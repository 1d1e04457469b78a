#include "convert/quality_search.h"

#include <algorithm>
#include <limits>

#include "convert/bounded_walk.h"

namespace kpx {
namespace {

// How the search's costs and errors are weighed, measured with
// bench/quality (ntsc after the blur, per pixel in brackets, N = 8; with
// the NTSC decoder of the renderer as the model, whose numbers came out
// within 0.1 of this model's): a half pixel's cost is CIEDE2000 between what
// its two dots show and the wanted colour, plus 20 x the chroma-weighted
// OKLab distance to the wanted colour with half the error of the half
// pixel before it (the error spread along the continuation); the OKLab term
// alone gives 5.99 (12.61), the CIEDE2000 alone 5.55 (12.48), both 5.38
// (12.48). Half the error in linear light goes to the row below (1/4, 1/2,
// 1/4 to the half pixels below-behind, below and below-ahead); more keeps
// the picture closer after the blur and farther per pixel (CIEDE2000
// alone: 0.6 5.40 (13.03), 0.8 5.53 (14.41), none 8.61 (10.83)). The
// error spread is taken from the wanted colour before it is held to 0-1,
// so what a bright or dark area cannot show is not lost (9.64 -> 9.53 for
// hi-res, 5.48 -> 5.47 for double hi-res).
constexpr float kLabWeight = 20, kAhead = 0.5f;
constexpr float kSpread = 0.5f;
// Hi-res, with fewer colours, gains from more (ntsc after the blur, per
// pixel in brackets: 0.5 9.53 (19.68), 0.6 9.44 (20.12), 0.7 9.53 (20.69),
// 0.8 9.67 (21.07)); it has no target per pixel.
constexpr float kHiresSpread = 0.6f;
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

HalfPixels::HalfPixels(const QualityModel& model, float spread, float labWeight)
    : model_(model), spread_(spread), labWeight_(labWeight) {
  for (int phase = 0; phase < 4; ++phase)
    for (int w = 0; w < 64; ++w) pairCie_[phase][w] = CieLabOf(model.pairLinear[phase][w]);
  for (int n = 0; n < 16; ++n) nibbleCie_[n] = CieLabOf(model.nibbleLinear[n]);
}

void HalfPixels::StartRow(const PixelHalves& halves, const int8_t* forced, int count) {
  count = std::clamp(count, 0, kQualityHalves);
  for (int h = 0; h < count; ++h) {
    const int pixel = h >> 1;
    const Linear& t = halves[h & 1][pixel];
    const Linear& e = below_[h + 1];
    wanted_[h] = {Clamp01(t.red + e.red), Clamp01(t.green + e.green), Clamp01(t.blue + e.blue)};
    unclamped_[h] = {t.red + e.red, t.green + e.green, t.blue + e.blue};
    wantedLab_[h] = OkLabOf(wanted_[h]);
    wantedCie_[h] = CieLabOf(wanted_[h]);
    cost_[h].fill(-1);  // worked out when first needed
    fixed_[h] = forced != nullptr && forced[pixel] >= 0;
  }
  below_.fill(Linear{});
}

float HalfPixels::Cost(int h, int phase, int index, OkLab& carry, bool commit) {
  if (fixed_[h]) {  // a mask's pixel replaces the picture and spreads nothing
    carry = {};
    return 0;
  }
  const bool fringes = model_.fringes;
  float& cie = cost_[h][index];
  if (cie < 0)
    cie = DeltaE2000(fringes ? pairCie_[phase][index] : nibbleCie_[index], wantedCie_[h]);
  if (labWeight_ == 0 && spread_ == 0) return cie;  // scored alone: nothing carried or spread
  const OkLab& shown = fringes ? model_.pairLab[phase][index] : model_.nibbleLab[index];
  const OkLab wanted = {wantedLab_[h].l + carry.l * kAhead, wantedLab_[h].a + carry.a * kAhead,
                        wantedLab_[h].b + carry.b * kAhead};
  carry = {wanted.l - shown.l, wanted.a - shown.a, wanted.b - shown.b};
  if (commit) {
    const Linear& w = unclamped_[h];
    const Linear& linear = fringes ? model_.pairLinear[phase][index] : model_.nibbleLinear[index];
    const Linear e = {(w.red - linear.red) * spread_, (w.green - linear.green) * spread_,
                      (w.blue - linear.blue) * spread_};
    Spread(below_[h], e, kBelowBehind);
    Spread(below_[h + 1], e, kBelow);
    Spread(below_[h + 2], e, kBelowAhead);
  }
  return cie + labWeight_ * LabDistance(shown, wanted, model_.chromaWeight);
}

DotSearch::DotSearch(const QualityModel& model, int lookahead, bool bounded, SearchCost scoring)
    : fringes_(model.fringes),
      lookahead_(std::clamp(lookahead, 1, kMaxLookahead)),
      bounded_(bounded),
      halves_(model, scoring == SearchCost::kAlone ? 0 : kSpread,
              scoring == SearchCost::kAlone ? 0 : kLabWeight) {}

float DotSearch::Take(int q, int lit, State& s, bool commit) {
  s.window = s.window >> 1 | static_cast<uint32_t>(lit) << 5;
  if (fringes_) {
    // Dot q settles what dots q - 3 and q - 2 show, half pixel h; the first
    // half's window reaches out of the row and is not scored, nor is the
    // last one's.
    if ((q & 1) == 0 || q < 5) return 0;
    const int h = (q - 3) / 2;
    return halves_.Cost(h, (2 * h) & 3, static_cast<int>(s.window), s.carry, commit);
  }
  if ((q & 3) != 3) return 0;
  const int nibble = static_cast<int>(s.window >> 2), h = (q - 3) / 2;
  const float cost = halves_.Cost(h, 0, nibble, s.carry, commit);
  return cost + halves_.Cost(h + 1, 0, nibble, s.carry, commit);
}

void DotSearch::Row(const PixelHalves& halves, const int8_t* forced, int count, uint8_t* colours) {
  count = std::clamp(count, 0, kQualityPixels);
  dots_ = 4 * count;
  halves_.StartRow(halves, forced, 2 * count);
  for (int q = 0; q < dots_; ++q) {
    const int pixel = q >> 2;
    forced_[q] = static_cast<int8_t>(
        forced[pixel] < 0 ? -1 : (NibbleOfColour(forced[pixel]) >> (q & 3)) & 1);
  }
  std::array<uint8_t, kQualityPixels> nibbles{};
  State s;  // left of the row the screen is black
  auto take = [this](int q, int lit, State& state) { return Take(q, lit, state, false); };
  for (int p = 0; p < dots_; ++p) {
    int last = std::min(p + lookahead_, dots_) - 1;
    // Without fringes nothing is settled before a pixel's fourth dot.
    if (!fringes_) last = std::min(last | 3, dots_ - 1);
    const int lit =
        forced_[p] >= 0 ? forced_[p] : BestFirstDot(p, last, s, forced_.data(), bounded_, take);
    Take(p, lit, s, true);
    nibbles[p >> 2] = static_cast<uint8_t>(nibbles[p >> 2] | lit << (p & 3));
  }
  for (int k = 0; k < count; ++k) colours[k] = static_cast<uint8_t>(ColourOfNibble(nibbles[k]));
}

uint32_t HiresByteDots(int value, int last) {
  uint32_t doubled = 0;
  for (int i = 0; i < 7; ++i)
    if ((value >> i) & 1) doubled |= 3u << (2 * i);
  return value & 0x80 ? ((doubled << 1) | static_cast<uint32_t>(last & 1)) & 0x3FFF : doubled;
}

HiresSearch::HiresSearch(const QualityModel& model, uint8_t groupBit)
    : groupBit_(groupBit), halves_(model, kHiresSpread, kLabWeight) {}

void HiresSearch::Row(const PixelHalves& halves, int count, uint8_t* bytes) {
  count = std::clamp(count, 0, kQualityPixels);
  used_ = 2 * count;  // half pixels of the picture: one per hi-res dot
  halves_.StartRow(halves, nullptr, used_);
  // A first pass takes each byte after to be the same again; the second
  // chooses every byte anew beside the first pass's byte after, and is
  // final.
  std::array<uint8_t, kHiresRowBytes> guess{};
  Pass(nullptr, false, guess.data());
  Pass(guess.data(), true, bytes);
}

void HiresSearch::Pass(const uint8_t* after, bool commit, uint8_t* bytes) {
  // The dots of the 560 so far, the newest in the highest bit: of the bytes
  // before, only the last four count.
  uint32_t before = 0;
  int last = 0;
  OkLab carry;
  // Bits 0-3 the last four dots before byte i, 4-17 the byte's, 18-19 the
  // first two of the byte after (past the row, black).
  const auto stream = [&](int i, int v) {
    const int next = i == kHiresRowBytes - 1 ? -1 : (after != nullptr ? after[i + 1] : v);
    const uint32_t start = next < 0 ? 0 : HiresByteDots(next, (v >> 6) & 1) & 3;
    return before >> 28 | uint64_t{HiresByteDots(v, last)} << 4 | uint64_t{start} << 18;
  };
  for (int i = 0; i < kHiresRowBytes; ++i) {
    const int first = 7 * i - 1;  // the half pixels this byte settles
    const bool end = i == kHiresRowBytes - 1;
    float best = std::numeric_limits<float>::infinity();
    int chosen = 0;
    for (int v = 0; v < 256; ++v) {
      if (groupBit_ != 0xFF && (v & 0x80) != groupBit_) continue;
      const uint64_t dots = stream(i, v);
      OkLab c = carry;
      float cost = 0;
      // Half pixel h is dots 14i + 2(h - first) - 2 .. + 3 of the row, bits
      // 2(h - first) .. + 5 of the stream.
      for (int h = std::max(first, 0); h <= first + 7 && h < used_ && cost < best; ++h) {
        const int window = static_cast<int>((dots >> (2 * (h - first))) & 63);
        cost += halves_.Cost(h, (2 * h + 3) & 3, window, c, false);
      }
      if (cost < best) {
        best = cost;
        chosen = v;
      }
    }
    const uint64_t dots = stream(i, chosen);
    // The last half pixel waits for the byte after, but at the row's end.
    for (int h = std::max(first, 0); h <= first + (end ? 7 : 6) && h < used_; ++h) {
      const int window = static_cast<int>((dots >> (2 * (h - first))) & 63);
      halves_.Cost(h, (2 * h + 3) & 3, window, carry, commit);
    }
    bytes[i] = static_cast<uint8_t>(chosen);
    before = HiresByteDots(chosen, last) << 18;
    last = (chosen >> 6) & 1;
  }
}

int HiresPixelColour(const uint8_t* bytes, int k) {
  const auto lit = [&](int t) { return (bytes[t / 7] >> (t % 7)) & 1; };
  const auto high = [&](int t) { return (bytes[t / 7] & 0x80) != 0; };
  const int even = lit(2 * k), odd = lit(2 * k + 1);
  if (even && odd) return 15;
  if (even) return high(2 * k) ? 6 : 3;      // blue or violet
  if (odd) return high(2 * k + 1) ? 9 : 12;  // orange or green
  return 0;
}

void HiresRowColours(const uint8_t* bytes, uint8_t* colours) {
  for (int k = 0; k < kQualityPixels; ++k)
    colours[k] = static_cast<uint8_t>(HiresPixelColour(bytes, k));
}

}  // namespace kpx
