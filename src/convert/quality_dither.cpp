#include "convert/quality_dither.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "apple2/ntsc_decoder.h"
#include "convert/quality_search.h"

namespace kpx {
namespace {

// The share of each error that is spread on: a little less than all of it
// keeps the patterns finer where the picture lies far from the palette
// (measured with bench/quality: 0.8 beats 0.7, 0.9 and 1).
constexpr float kSpread = 0.8f;

// How much a pixel's own distance to its picture pixels counts beside the
// distance to the wanted colour, and in hi-res. More keeps the patterns
// nearer the picture pixel by pixel, at some cost to what is seen from a
// distance. Measured with bench/quality (ntsc, rgb after the blur, per pixel
// in brackets): 0 5.66 (13.73), 6.13 (14.54); 0.5 5.85 (13.10), 6.22
// (13.87); 0.85 6.02 (12.88), 6.36 (13.66); 1 6.09 (12.79), 6.43 (13.59).
// 0.85 keeps the picture within 0.85 x a plain Floyd-Steinberg remap after
// the blur on both monitors and within a plain nearest-colour remap per
// pixel on ntsc. Hi-res spreads in linear light and leaves the term out
// (OKLab costs it 10.29 -> 10.48 ntsc).
constexpr float kPixelWeight = 0.85f, kHiresPixelWeight = 0;

// How the error is spread, in sixteenths: to the next pixel of the row, and
// below-behind, below and below-ahead. Most of it goes down: the pixel
// ahead is chosen with this one's fringes in view already, and weights of
// 3, 2, 10, 1 beat Floyd-Steinberg's 7, 3, 5, 1 on every monitor (measured
// with bench/quality: 8.16 -> 8.03 ntsc, 6.50 -> 6.18 rgb, hi-res 12.55 ->
// 11.99).
constexpr float kAhead = 3.0f / 16, kBelowBehind = 2.0f / 16, kBelow = 10.0f / 16,
                kBelowAhead = 1.0f / 16;

// The linear light of the 256 channel values, worked out once.
struct LinearTable {
  std::array<float, 256> values{};
  LinearTable() {
    for (int i = 0; i < 256; ++i) values[i] = LinearOfLevel(static_cast<float>(i / 255.0));
  }
};

Linear LinearOf(const Rgb& c) {
  return {LinearOfByte(c.red), LinearOfByte(c.green), LinearOfByte(c.blue)};
}

// Distance in OKLab with chroma counted several times: the palette's
// colours lie far apart in hue, and a pattern that keeps the hue right looks
// closer than one that keeps the lightness right. Measured with
// bench/quality, 4 is best for double hi-res (of 2-7: 8.03 -> 7.95 ntsc,
// 6.18 -> 6.01 rgb against 3) and 3 for hi-res, whose fewer colours lie
// farther apart.
constexpr float kChromaWeight = 4, kHiresChromaWeight = 3;

float Clamp01(float v) {
  return v < 0 ? 0 : (v > 1 ? 1 : v);
}
float ClampChroma(float v) {  // OKLab a or b, well beyond any screen colour's
  return std::clamp(v, -0.5f, 0.5f);
}
// A wanted colour held to what a screen can show near.
Spreadable Clamped(const Spreadable& c, bool okLab) {
  if (okLab) return {Clamp01(c.x), ClampChroma(c.y), ClampChroma(c.z)};
  return {Clamp01(c.x), Clamp01(c.y), Clamp01(c.z)};
}
Spreadable Minus(const Spreadable& a, const Spreadable& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Spreadable Scaled(const Spreadable& e, float w) {
  return {e.x * w, e.y * w, e.z * w};
}
void Spread(Spreadable& entry, const Spreadable& e, float w) {
  entry.x += e.x * w;
  entry.y += e.y * w;
  entry.z += e.z * w;
}
void Spread(Linear& entry, const Linear& e, float w) {
  entry.red += e.red * w;
  entry.green += e.green * w;
  entry.blue += e.blue * w;
}
Spreadable SpreadableOf(const Linear& c, bool okLab) {
  if (!okLab) return {c.red, c.green, c.blue};
  const OkLab lab = OkLabOf(c);
  return {lab.l, lab.a, lab.b};
}
OkLab LabOf(const Spreadable& c, bool okLab) {
  return okLab ? OkLab{c.x, c.y, c.z} : OkLabOf(Linear{c.x, c.y, c.z});
}

// The colours the monitor shows for the 16 dot patterns: the working
// palette, and where hi-res output has blacked an entry out, the entry of
// the palette it was chosen from (fringes show those colours all the same).
Palette ShownColours(const PaletteState& palettes, bool hires) {
  Palette shown = palettes.work;
  if (!hires) return shown;
  const int n = palettes.conversionNumber;
  const Palette full = n == kHiresMarkSlot || n < 0 || n >= kPaletteSlots
                           ? PaletteCatalogue().slots[kHiresMarkSlot]
                           : palettes.catalogue.slots[n];
  for (int i = 1; i < 15; ++i) {
    if (shown[i] == Rgb{}) shown[i] = full[i];
  }
  return shown;
}

// The candidates of each palette group among the working palette's
// distinct colours.
constexpr uint16_t kGroupColours[3] = {0xFFFF, 1 << 0 | 1 << 3 | 1 << 12 | 1 << 15,
                                       1 << 0 | 1 << 6 | 1 << 9 | 1 << 15};

}  // namespace

float LinearOfLevel(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float LinearOfByte(uint8_t value) {
  static const LinearTable table;  // constant once made
  return table.values[value];
}

// The cube root of v (0 to a little over 1) to about 1e-4: a first guess
// from the float's exponent, then Newton's steps; std::cbrt costs several
// times as much, and every pixel needs two OKLab colours.
float CubeRoot(float v) {
  if (v <= 0) return 0;
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits = bits / 3 + 709921077u;
  float r;
  std::memcpy(&r, &bits, sizeof r);
  for (int i = 0; i < 2; ++i) r = (2 * r + v / (r * r)) / 3;
  return r;
}

OkLab OkLabOf(const Linear& c) {
  const float l =
      CubeRoot(0.4122214708f * c.red + 0.5363325363f * c.green + 0.0514459929f * c.blue);
  const float m =
      CubeRoot(0.2119034982f * c.red + 0.6806995451f * c.green + 0.1073969566f * c.blue);
  const float s =
      CubeRoot(0.0883024619f * c.red + 0.2817188376f * c.green + 0.6299787005f * c.blue);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

QualityModel BuildQualityModel(const PaletteState& palettes, bool hires, bool fringes) {
  QualityModel model;
  model.chromaWeight = hires ? kHiresChromaWeight : kChromaWeight;
  model.spreadInOkLab = !hires;
  model.pixelWeight = hires ? kHiresPixelWeight : kPixelWeight;
  const Palette shown = ShownColours(palettes, hires);
  // A dot shows the mean of the two four-dot windows around it, mixed as
  // the signal is, before the screen's gamma. `dots` holds dots -4 .. 7 of
  // three pixels, bit i + 4 for dot i.
  std::array<std::array<Linear, 16>, 16> mixes;  // of the windows' nibbles
  for (int n1 = 0; n1 < 16; ++n1) {
    for (int n2 = 0; n2 < 16; ++n2) {
      const Rgb a = shown[ColourOfNibble(n1)], b = shown[ColourOfNibble(n2)];
      mixes[n1][n2] = {LinearOfLevel((a.red + b.red) / 510.0f),
                       LinearOfLevel((a.green + b.green) / 510.0f),
                       LinearOfLevel((a.blue + b.blue) / 510.0f)};
    }
  }
  const auto dotView = [&](uint32_t dots, int p) {
    const auto window = [&](int from) {
      int nibble = 0;
      for (int i = from; i < from + 4; ++i) nibble |= ((dots >> (i + 4)) & 1) << (i & 3);
      return nibble;
    };
    return mixes[window(p - 2)][window(p - 1)];
  };
  model.fringes = fringes;
  for (int phase = 0; phase < 4; ++phase) {
    for (uint32_t window = 0; window < 32; ++window) {
      const Rgb c = NtscColour(phase, window);
      model.ntscDot[phase][window] = {LinearOfByte(c.red), LinearOfByte(c.green),
                                      LinearOfByte(c.blue)};
    }
  }
  for (int phase = 0; phase < 4; ++phase) {
    for (uint32_t window = 0; window < 64; ++window) {
      // A dot at place `at` of the cycle from its five dots, x - 2 .. x + 2
      // (bits x + 2 .. x + 6 of `dots`); double hi-res takes the NTSC
      // decoder's dots (finer on fine patterns: bench/quality, ntsc after
      // the blur, 5.45 (12.66) -> 5.37 (12.60); flat fields of the palette's
      // colours still come out as them), hi-res the palette's mixes (no
      // better by the decoder, 9.53 either way).
      const auto dot = [&](int at, uint32_t five) {
        return hires ? dotView(five << (at + 2), at) : model.ntscDot[at][five & 31];
      };
      Linear pair = dot(phase, window & 31);
      Spread(pair, dot((phase + 1) & 3, window >> 1), 1);
      pair = {pair.red / 2, pair.green / 2, pair.blue / 2};
      model.pairLinear[phase][window] = pair;
      model.pairLab[phase][window] = OkLabOf(pair);
    }
  }
  for (int nibble = 0; nibble < 16; ++nibble) {
    model.nibbleLinear[nibble] = LinearOf(palettes.work[ColourOfNibble(nibble)]);
    model.nibbleLab[nibble] = OkLabOf(model.nibbleLinear[nibble]);
  }
  for (int left = 0; left < 16; ++left) {
    for (int colour = 0; colour < 16; ++colour) {
      for (int right = 0; right < 16; ++right) {
        Linear view = LinearOf(palettes.work[colour]);
        std::array<Linear, 2> halves = {view, view};
        const bool fringed = fringes && !(left == colour && right == colour);
        if (fringed) {
          const uint32_t dots = uint32_t(NibbleOfColour(left)) |
                                uint32_t(NibbleOfColour(colour)) << 4 |
                                uint32_t(NibbleOfColour(right)) << 8;
          view = {};
          halves = {};
          for (int p = 0; p < 4; ++p) {
            Spread(view, dotView(dots, p), 0.25f);
            Spread(halves[p / 2], dotView(dots, p), 0.5f);
          }
        }
        const int at = PixelIndex(left, colour, right);
        model.pixelLinear[at] = view;
        const OkLab lab = OkLabOf(view);
        model.pixelLab[at] = lab;
        for (int h = 0; h < 2; ++h) model.halfLab[h][at] = fringed ? OkLabOf(halves[h]) : lab;
        model.pixelSpread[at] = model.spreadInOkLab ? Spreadable{lab.l, lab.a, lab.b}
                                                    : Spreadable{view.red, view.green, view.blue};
      }
    }
  }
  for (int group = 0; group < 3; ++group) {
    for (int i = 0; i < 16; ++i) {
      bool repeated = false;
      for (int j = 0; j < i; ++j) repeated = repeated || palettes.work[j] == palettes.work[i];
      if (!repeated && (kGroupColours[group] >> i & 1))
        model.candidates[group][model.candidateCount[group]++] = static_cast<uint8_t>(i);
    }
  }
  return model;
}

QualityDither::QualityDither(const RunSettings& settings, const RunState& state,
                             const PaletteState& palettes, bool onePass)
    : settings_(settings),
      model_(std::make_unique<QualityModel>(BuildQualityModel(
          palettes, state.outputHires,
          !settings.outputLores && settings.longOptions.monitor != LongOptions::Monitor::kRgb))),
      hires_(state.outputHires) {
  const LongOptions& o = settings.longOptions;
  if (!o.qualityBest || onePass) return;
  keepsHalves_ = true;
  // Lo-res blocks show their own colours: the search sees the blocks ahead.
  // A double hi-res screen without a mask then descends, which dithers it
  // (convert/screen_descent.h): the descent starts best from dots chosen
  // for each half pixel alone.
  searchesAlone_ = !hires_ && !settings.outputLores && !state.maskLoaded;
  if (!hires_)
    search_ = std::make_unique<DotSearch>(
        *model_, o.lookahead, true, searchesAlone_ ? SearchCost::kAlone : SearchCost::kDithered);
  else if (model_->fringes && !state.maskLoaded)
    hiresSearch_ = std::make_unique<HiresSearch>(*model_, settings.hiresGroupBit);
}

QualityDither::~QualityDither() = default;

void QualityDither::Row(const uint8_t* pixels, int width, bool halfScale, const uint8_t* maskRow,
                        int maskLength, int maskKey, uint8_t* colours, int count) {
  count = std::clamp(count, 0, kQualityPixels);
  Targets(pixels, width, halfScale, count);
  for (int x = 0; x < count; ++x) {
    const bool masked =
        maskRow != nullptr && x < maskLength && maskRow[x] != maskKey && maskRow[x] <= 15;
    forced_[x] = static_cast<int8_t>(masked ? maskRow[x] : -1);
  }
  if (search_ != nullptr) {
    search_->Row(halfLinear_, forced_.data(), count, colours);
    return;
  }
  if (hiresSearch_ != nullptr) {
    hiresSearch_->Row(halfLinear_, count, hiresBytes_.data());
    std::array<uint8_t, kQualityPixels> all;
    HiresRowColours(hiresBytes_.data(), all.data());
    std::copy(all.begin(), all.begin() + count, colours);
    return;
  }
  Pending pending;
  if (!hires_) {
    Pixels(0, count, 0, pending, colours);
  } else {
    // "hgro" and "hgrg" leave one group; otherwise each block tries both.
    const uint8_t bit = settings_.hiresGroupBit;
    for (int from = 0; from < count; from += kHiresBlock) {
      const int to = std::min(from + kHiresBlock, count);
      if (bit != 0xFF) {
        Pixels(from, to, bit == 0x80 ? 2 : 1, pending, colours);
        continue;
      }
      // The block with each group, from the same start; the better stays.
      // A block changes the next row's entries from - 1 .. to + 1.
      const int first = std::max(from - 1, 0), last = to + 2;
      Spreadable* below = error_[1 - current_].data();
      std::array<Spreadable, kHiresBlock + 3> start, low;
      std::array<uint8_t, kHiresBlock> lowColours;
      std::copy(below + first, below + last, start.begin());
      Pending lowPending = pending;
      const float lowCost = Pixels(from, to, 1, lowPending, colours);
      std::copy(below + first, below + last, low.begin());
      std::copy(colours + from, colours + to, lowColours.begin());
      std::copy(start.begin(), start.begin() + (last - first), below + first);
      const float highCost = Pixels(from, to, 2, pending, colours);
      if (lowCost <= highCost) {
        pending = lowPending;
        std::copy(low.begin(), low.begin() + (last - first), below + first);
        std::copy(lowColours.begin(), lowColours.begin() + (to - from), colours + from);
      }
    }
  }
  FinishRow(pending, count);
}

void QualityDither::Targets(const uint8_t* pixels, int width, bool halfScale, int count) {
  const QualityModel& m = *model_;
  if (width <= 0) {
    target_.fill(SpreadableOf(Linear{}, m.spreadInOkLab));
    halfTarget_[0].fill(OkLab{});
    halfTarget_[1].fill(OkLab{});
    halfLinear_[0].fill(Linear{});
    halfLinear_[1].fill(Linear{});
    return;
  }
  const auto at = [&](int i) {
    const uint8_t* p = pixels + 3 * std::min(i, width - 1);
    return Linear{LinearOfByte(p[2]), LinearOfByte(p[1]), LinearOfByte(p[0])};
  };
  for (int x = 0; x < count; ++x) {
    const Linear a = at(halfScale ? 2 * x : x), b = halfScale ? at(2 * x + 1) : a;
    target_[x] = SpreadableOf({(a.red + b.red) / 2, (a.green + b.green) / 2, (a.blue + b.blue) / 2},
                              m.spreadInOkLab);
    if (keepsHalves_) halfLinear_[0][x] = a, halfLinear_[1][x] = b;
    if (m.pixelWeight > 0) {
      halfTarget_[0][x] = OkLabOf(a);
      halfTarget_[1][x] = halfScale ? OkLabOf(b) : halfTarget_[0][x];
    }
  }
}

float QualityDither::OwnDistance(int index, int x) const {
  const QualityModel& m = *model_;
  if (m.pixelWeight <= 0) return 0;
  return 0.5f * m.pixelWeight *
         (LabDistance(m.halfLab[0][index], halfTarget_[0][x], m.chromaWeight) +
          LabDistance(m.halfLab[1][index], halfTarget_[1][x], m.chromaWeight));
}

float QualityDither::Pixels(int from, int to, int group, Pending& p, uint8_t* colours) {
  const Spreadable* here = error_[current_].data();
  Spreadable* below = error_[1 - current_].data();
  const QualityModel& m = *model_;
  const bool okLab = m.spreadInOkLab;
  float total = 0;
  for (int x = from; x < to; ++x) {
    Spreadable wanted = target_[x];
    Spread(wanted, here[x + 1], 1);
    if (x > 0) Spread(wanted, p.guess, kAhead);
    wanted = Clamped(wanted, okLab);
    int colour = forced_[x];
    float best = 0;
    const OkLab lab = LabOf(wanted, okLab);
    if (colour < 0) {
      best = 1e30f;
      for (int i = 0; i < m.candidateCount[group]; ++i) {
        const int c = m.candidates[group][i];
        // Left of the first pixel the picture is taken to go on as it.
        const int self = PixelIndex(x > 0 ? p.left : c, c, c);
        const int left = PixelIndex(p.before, p.left, c);
        float d = LabDistance(m.pixelLab[self], lab, m.chromaWeight);
        if (x > 0) d += LabDistance(m.pixelLab[left], p.lab, m.chromaWeight);
        // The own distances only add: a candidate already no better is out.
        if (d >= best) continue;
        d += OwnDistance(self, x);
        if (x > 0) d += OwnDistance(left, x - 1);
        if (d < best) {
          best = d;
          colour = c;
        }
      }
    }
    total += best;
    if (x > 0) {
      // The left pixel is final: its error goes right and to the next row.
      // A forced pixel replaces the picture there and spreads nothing.
      const Spreadable e =
          p.forced ? Spreadable{}
                   : Scaled(Minus(p.wanted, m.pixelSpread[PixelIndex(p.before, p.left, colour)]),
                            kSpread);
      Spread(wanted, Minus(e, p.guess), kAhead);
      wanted = Clamped(wanted, okLab);
      Spread(below[x - 1], e, kBelowBehind);
      Spread(below[x], e, kBelow);
      Spread(below[x + 1], e, kBelowAhead);
    }
    colours[x] = static_cast<uint8_t>(colour);
    if (x == 0) p.before = p.left = colour;
    p.forced = forced_[x] >= 0;
    p.guess = p.forced ? Spreadable{}
                       : Scaled(Minus(wanted, m.pixelSpread[PixelIndex(p.left, colour, colour)]),
                                kSpread);
    p.before = p.left;
    p.left = colour;
    p.wanted = wanted;
    p.lab = LabOf(wanted, okLab);
  }
  return total;
}

// Right of the last pixel, too, the picture is taken to go on as it.
void QualityDither::FinishRow(const Pending& p, int count) {
  Spreadable* below = error_[1 - current_].data();
  if (count > 0 && !p.forced) {
    const Spreadable e =
        Scaled(Minus(p.wanted, model_->pixelSpread[PixelIndex(p.before, p.left, p.left)]), kSpread);
    Spread(below[count - 1], e, kBelowBehind);
    Spread(below[count], e, kBelow);
    Spread(below[count + 1], e, kBelowAhead);
  }
  std::fill(error_[current_].begin(), error_[current_].end(), Spreadable{});
  current_ = 1 - current_;
}

}  // namespace kpx
