#include "convert/dither_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "convert/conversion.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kpx {
namespace {

struct BuiltinTap {
  int8_t level;
  int8_t offset;
  int8_t weight;
};

struct BuiltinKernel {
  const char* name;
  int divisor;
  bool mirrors;
  int correctionTotal;  // T of the remainder correction, 0 when it has none
  BuiltinTap taps[12];  // current-row taps first; unused entries have weight 0
};

// Kinds 1-9. Mirroring negates every offset: the current-row taps move to
// the left, and the lower rows are either symmetric or (Floyd-Steinberg,
// Sierra Lite) mirrored as well.
constexpr BuiltinKernel kBuiltinKernels[9] = {
    {"Floyd-Steinberg", 16, true, 16, {{0, 1, 7}, {1, -1, 3}, {1, 0, 5}, {1, 1, 1}}},
    {"Jarvis",
     48,
     false,
     0,
     {{0, 1, 7},
      {0, 2, 5},
      {1, -2, 3},
      {1, -1, 5},
      {1, 0, 7},
      {1, 1, 5},
      {1, 2, 3},
      {2, -2, 1},
      {2, -1, 3},
      {2, 0, 5},
      {2, 1, 3},
      {2, 2, 1}}},
    {"Stucki",
     42,
     true,
     0,
     {{0, 1, 8},
      {0, 2, 4},
      {1, -2, 2},
      {1, -1, 4},
      {1, 0, 8},
      {1, 1, 4},
      {1, 2, 2},
      {2, -2, 1},
      {2, -1, 2},
      {2, 0, 4},
      {2, 1, 2},
      {2, 2, 1}}},
    {"Atkinson", 8, true, 0, {{0, 1, 1}, {0, 2, 1}, {1, -1, 1}, {1, 0, 1}, {1, 1, 1}, {2, 0, 1}}},
    {"Burkes",
     32,
     true,
     0,
     {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}},
    {"Sierra",
     32,
     true,
     0,
     {{0, 1, 5},
      {0, 2, 3},
      {1, -2, 2},
      {1, -1, 4},
      {1, 0, 5},
      {1, 1, 4},
      {1, 2, 2},
      {2, -1, 2},
      {2, 0, 3},
      {2, 1, 2}}},
    {"Sierra Two",
     16,
     true,
     0,
     {{0, 1, 4}, {0, 2, 3}, {1, -2, 1}, {1, -1, 2}, {1, 0, 3}, {1, 1, 2}, {1, 2, 1}}},
    {"Sierra Lite", 4, true, 0, {{0, 1, 2}, {1, -1, 1}, {1, 0, 1}}},
    {"Vantrel", 8, true, 8, {{0, 1, 2}, {0, 2, 1}, {1, -1, 1}, {1, 0, 2}, {1, 1, 1}, {2, 0, 1}}},
};

bool IsBuiltin(int kind) {
  return kind >= 1 && kind <= 9;
}

// Fills the taps and share tables of the run's kernel; only the share rows
// of its taps are written.
void PrepareKernel(const RunSettings& settings, const CustomKernel& custom, int32_t bleedDivisor,
                   PreparedKernel& kernel) {
  kernel.tapCount = 0;
  kernel.currentRowTaps = 0;
  kernel.mirrors = false;
  int32_t weights[kMaxKernelTaps] = {};
  int correctionTotal = 0;
  if (IsBuiltin(settings.ditherKind)) {
    const BuiltinKernel& builtin = kBuiltinKernels[settings.ditherKind - 1];
    kernel.mirrors = builtin.mirrors;
    for (const BuiltinTap& tap : builtin.taps) {
      if (tap.weight == 0) break;
      const int i = kernel.tapCount++;
      kernel.taps[i] = {tap.level, tap.offset, static_cast<uint8_t>(i)};
      weights[i] = tap.weight;
      if (tap.level == kCurrentRow) ++kernel.currentRowTaps;
    }
    if (settings.errorSum) correctionTotal = builtin.correctionTotal;
  } else if (settings.ditherKind == kCustomKind) {
    for (int level = 0; level < 3; ++level) {
      for (int j = 0; j < 11; ++j) {
        // A dither file never holds more than 32767; a kernel filled in
        // directly is held to that too, so no product can overflow.
        const int32_t weight = std::min(custom.weights[level][j], int32_t{32767});
        if (weight <= 0) continue;
        const int i = kernel.tapCount++;
        kernel.taps[i] = {static_cast<int8_t>(level), static_cast<int8_t>(j - kKernelReach),
                          static_cast<uint8_t>(i)};
        weights[i] = weight;
        if (level == kCurrentRow) ++kernel.currentRowTaps;
      }
    }
  }
  for (int i = 0; i < kernel.tapCount; ++i) {
    kernel.mirrored[i] = kernel.taps[i];
    if (kernel.mirrors) kernel.mirrored[i].offset = static_cast<int8_t>(-kernel.taps[i].offset);
  }
  // (e * w) / D for every error e without a division each: for e >= 0 the
  // quotient and remainder grow by those of w / D, and a division truncates
  // toward zero, so -e gives the negated share.
  const auto fill = [&](int32_t weight, auto store) {
    const int32_t step = weight / bleedDivisor;
    const int32_t stepRemainder = weight % bleedDivisor;
    int32_t quotient = 0;
    int32_t remainder = 0;
    for (int e = 0; e <= 255; ++e) {
      store(e, quotient);
      if (e > 0) store(-e, -quotient);
      quotient += step;
      remainder += stepRemainder;
      if (remainder >= bleedDivisor) {
        remainder -= bleedDivisor;
        ++quotient;
      }
    }
  };
  std::array<int32_t, kErrorRange> spread{};
  for (int i = 0; i < kernel.tapCount; ++i) {
    fill(weights[i], [&](int e, int32_t share) {
      kernel.shares[i][e + 255] = share;
      spread[e + 255] += share;
    });
  }
  // The remainder of the truncated shares goes to the first current-row
  // tap, so that the whole error is spread.
  if (correctionTotal != 0 && kernel.currentRowTaps > 0) {
    fill(correctionTotal,
         [&](int e, int32_t whole) { kernel.shares[0][e + 255] += whole - spread[e + 255]; });
  }
#if defined(__SSE2__)
  if (settings.ditherKind == 1) {
    // Every share fits 16 bits: at most 7 x 255, with a bleed divisor of 1.
    const auto lane = [&](int tap, int e, int position) {
      return uint64_t{static_cast<uint16_t>(kernel.shares[tap][e + 255])} << (16 * position);
    };
    kernel.pairShares[0] = 0;
    for (int e = -255; e <= 255; ++e) {
      kernel.pairShares[e + 256] = lane(1, e, 0) | lane(2, e, 1) | lane(0, e, 2) | lane(3, e, 3);
    }
  }
#endif
}

void PrintReport(const RunSettings& settings, const RunState& run, OutputSink& out) {
  out.Print("%s\n", settings.outputMono ? "Monochrome Dithered Output:" : "Color Dithered Output:");
  const int kind = settings.ditherKind;
  const char* name = DitherName(kind);
  if (settings.bleed < 100) {
    out.Print("Dither = %d - %s, Color Bleed Increase: %d%%\n", kind, name, 100 - settings.bleed);
  } else if (settings.bleed > 100) {
    out.Print("Dither = %d - %s, Color Bleed Reduction: %d%%\n", kind, name, settings.bleed - 100);
  } else {
    out.Print("Dither = %d - %s\n", kind, name);
  }
  if (run.serpentine) out.Print("Serpentine effect is on!\n");
}

// Working values read as colour channels, limited to 0-255. Values almost
// always lie in that range already, so the test is a branch rather than a
// step in every pixel's chain of dependent operations.
inline uint8_t ToByte(int32_t value) {
  if (static_cast<uint32_t>(value) <= 255) [[likely]]
    return static_cast<uint8_t>(value);
  return value < 0 ? 0 : 255;
}

// Channel `c` of a colour held as one word, red in the low byte (a PackMatch
// or a LimitedSums word).
constexpr uint8_t ChannelOf(uint32_t word, int c) {
  return static_cast<uint8_t>(word >> (8 * c));
}

inline int32_t Clamp255(int32_t value) {
  return value < 0 ? 0 : (value > 255 ? 255 : value);
}

// A current-row tap that adds through the working rows: its row in each
// channel, its shares and its column offset (wide, so that no store of an
// entry can be taken to change it).
struct TapPlan {
  int32_t* rows[3];
  const int32_t* share;  // share[e + 255]
  ptrdiff_t offset;
};

// The lower-row taps of one level side by side from column offset `first`:
// shares[j] adds at first + j. A column between two taps adds kNoShares,
// which changes nothing: a lower row is either never limited or holds only
// limited sums.
struct TapRun {
  int32_t* rows[3];
  ptrdiff_t first = 0;
  int count = 0;
  std::array<const int32_t*, 2 * kKernelReach + 1> shares;
};
constexpr std::array<int32_t, kErrorRange> kNoShares{};

// The taps of one row as the pixel step applies them. The current-row taps
// at +1 and, beside it, +2 add to the pixels ahead, whose values the step
// carries from one pixel to the next instead of storing and reloading them:
// that keeps memory out of the chain of operations that leads from one
// pixel's error to the next pixel's match. The other current-row taps add
// to the working row one by one, the lower rows' taps level by level.
struct RowTaps {
  const int32_t* one = nullptr;  // shares of the tap at +1, share[e + 255]
  const int32_t* two = nullptr;  // of the tap at +2
  std::array<TapPlan, 2 * kKernelReach + 1> current;
  int currentCount = 0;
  std::array<TapRun, 2> lower;
  int lowerCount = 0;
};

// The engine's view of one row.
struct RowWork {
  const PaletteState& palettes;
  ColourMatcher& matcher;
  int tables[2];            // the matching table at even and at odd columns of this row
  DistanceTerms* terms[2];  // their prepared terms (or null)
  int32_t* current[3];
  uint8_t* chosen;  // the colour the pixel step last chose, by column
};

// The pixel step over columns 0 .. width - 1: match the pixel (under
// groups[x], or no group when `groups` is null), store the palette colour
// into its entries and `chosen`, and spread the errors: over every tap, or
// with `currentOnly` over the current row's taps. Additions to the current
// row are limited to 0-255, those to the lower rows when kLowerClamp is set.
// With `magnitudes` the pixel's |eR| + |eG| + |eB| is stored there. kAhead
// tells which carried taps the row has: 0 none, 1 the one at +1, 2 both.
//
// A pixel's entry is only ever matched and diffused as ToByte gives it, so
// `at` holds it as that byte: entries read from memory are limited as they
// are read, sums of the carried taps as they are made.
template <bool kLowerClamp, int kAhead, bool kGroups>
void PixelPass(const RowWork& row, const RowTaps& rowTaps, const PaletteGroup* groups,
               bool currentOnly, int32_t* magnitudes, int width) {
  if (width <= 0) return;
  // Copies of their own, which the stores into the working rows cannot reach.
  const RowWork work = row;
  const int32_t* const one = rowTaps.one;
  const int32_t* const two = rowTaps.two;
  const TapPlan* const current = rowTaps.current.data();
  const int currentCount = rowTaps.currentCount;
  const TapRun* const lower = rowTaps.lower.data();
  const int lowerCount = kGroups && currentOnly ? 0 : rowTaps.lowerCount;
  int32_t* const* cur = work.current;
  int32_t at[3];
  int32_t ahead[3];
  for (int c = 0; c < 3; ++c) {
    at[c] = ToByte(cur[c][0]);
    ahead[c] = kAhead == 2 ? cur[c][1] : 0;
  }
  for (int x = 0; x < width; ++x) {
    const uint8_t red = static_cast<uint8_t>(at[kRedChannel]);
    const uint8_t green = static_cast<uint8_t>(at[kGreenChannel]);
    const uint8_t blue = static_cast<uint8_t>(at[kBlueChannel]);
    // Without limits on the lower rows there is no cross-hatching either,
    // so both parities match on one table.
    const int parity = kLowerClamp ? x & 1 : 0;
    uint32_t match;
    if constexpr (!kGroups) {
      match =
          MatchPackedWith(work.matcher, work.terms[parity], work.tables[parity], red, green, blue);
    } else {
      const int colour = MatchColourWith(work.matcher, work.terms[parity], work.tables[parity],
                                         groups[x], red, green, blue) &
                         15;
      match = PackMatch(work.palettes.work[colour], colour);
    }
    work.chosen[x] = static_cast<uint8_t>(match >> 24);
    int32_t e[3];
    int32_t next[3];  // column x + 1, the next pixel
    int32_t far[3];   // column x + 2
    for (int c = 0; c < 3; ++c) {
      const int32_t chosen = ChannelOf(match, c);
      e[c] = at[c] - chosen;
      cur[c][x] = chosen;
      next[c] = kAhead == 2 ? ahead[c] : kAhead == 1 ? cur[c][x + 1] : ToByte(cur[c][x + 1]);
      far[c] = kAhead == 2 ? cur[c][x + 2] : 0;
      if (kAhead >= 1) next[c] = Clamp255(next[c] + one[e[c] + 255]);
      if (kAhead == 2) far[c] = Clamp255(far[c] + two[e[c] + 255]);
    }
    if (kGroups && magnitudes != nullptr)
      magnitudes[x] = std::abs(e[0]) + std::abs(e[1]) + std::abs(e[2]);
    for (int t = 0; t < currentCount; ++t) {
      const TapPlan& tap = current[t];
      const ptrdiff_t column = x + tap.offset;
      if (column < 0) continue;
      for (int c = 0; c < 3; ++c) ClampAdd(true, tap.rows[c][column], tap.share[e[c] + 255]);
    }
    for (int level = 0; level < lowerCount; ++level) {
      const TapRun& run = lower[level];
      const ptrdiff_t start = x + run.first;
      for (ptrdiff_t j = start < 0 ? -start : 0; j < run.count; ++j) {
        const int32_t* share = run.shares[j] + 255;
        for (int c = 0; c < 3; ++c) ClampAdd(kLowerClamp, run.rows[c][start + j], share[e[c]]);
      }
    }
    for (int c = 0; c < 3; ++c) {
      at[c] = next[c];
      ahead[c] = far[c];
    }
  }
  // Without carried taps the entries past the row were only read.
  for (int c = 0; c < 3; ++c) {
    if (kAhead >= 1) cur[c][width] = at[c];
    if (kAhead == 2) cur[c][width + 1] = ahead[c];
  }
}

template <bool kLowerClamp, bool kGroups>
void RunPixelPass(const RowWork& work, const RowTaps& taps, const PaletteGroup* groups,
                  bool currentOnly, int32_t* magnitudes, int width) {
  if (taps.two != nullptr) {
    PixelPass<kLowerClamp, 2, kGroups>(work, taps, groups, currentOnly, magnitudes, width);
  } else if (taps.one != nullptr) {
    PixelPass<kLowerClamp, 1, kGroups>(work, taps, groups, currentOnly, magnitudes, width);
  } else {
    PixelPass<kLowerClamp, 0, kGroups>(work, taps, groups, currentOnly, magnitudes, width);
  }
}

// The number of taps of built-in kind `kind`.
constexpr int BuiltinTapCount(int kind) {
  int count = 0;
  for (const BuiltinTap& tap : kBuiltinKernels[kind - 1].taps) count += tap.weight != 0 ? 1 : 0;
  return count;
}

// Three passes per row: an orange trial and a green trial with the
// current-row taps only, then the real pass with the group that did better
// in each block of seven columns (orange on equal sums).
template <bool kLowerClamp>
void AltHiresRow(const RowWork& work, const RowTaps& taps, DitherRows& rows, AltHiresData& alt,
                 int width) {
  width = std::min(width, kAltHiresEntries);
  for (int channel = 0; channel < 3; ++channel) {
    std::copy_n(rows.At(channel, kCurrentRow).begin(), kAltHiresEntries,
                alt.saved[channel].begin());
  }
  alt.orangeError.fill(0);
  alt.greenError.fill(0);
  const auto restore = [&] {
    for (int channel = 0; channel < 3; ++channel) {
      std::copy_n(alt.saved[channel].begin(), kAltHiresEntries,
                  rows.At(channel, kCurrentRow).begin());
    }
  };
  alt.groups.fill(PaletteGroup::kOrange);
  RunPixelPass<kLowerClamp, true>(work, taps, alt.groups.data(), true, alt.orangeError.data(),
                                  width);
  restore();
  alt.groups.fill(PaletteGroup::kGreen);
  RunPixelPass<kLowerClamp, true>(work, taps, alt.groups.data(), true, alt.greenError.data(),
                                  width);
  restore();
  for (int start = 0; start < width; start += 7) {
    const int end = std::min(start + 7, width);
    int32_t orange = 0;
    int32_t green = 0;
    for (int x = start; x < end; ++x) {
      orange += alt.orangeError[x];
      green += alt.greenError[x];
    }
    const PaletteGroup group = green < orange ? PaletteGroup::kGreen : PaletteGroup::kOrange;
    for (int x = start; x < end; ++x) alt.groups[x] = group;
  }
  RunPixelPass<kLowerClamp, true>(work, taps, alt.groups.data(), false, nullptr, width);
}

// The passes of one row before the final one.
template <bool kLowerClamp>
void DitherPasses(const RowWork& work, const RowTaps& taps, DitherState& state, bool altHires,
                  int width) {
  if (altHires) {
    AltHiresRow<kLowerClamp>(work, taps, state.rows, state.alt, width);
  } else {
    RunPixelPass<kLowerClamp, false>(work, taps, nullptr, false, nullptr, width);
  }
}

}  // namespace

void DitherRows::Clear(int count) {
  count = std::clamp(count, 0, kDitherRowEntries);
  for (auto& channel : rows) {
    for (Row& row : channel) std::fill_n(row.begin(), count, 0);
  }
}

void DitherRows::Shift(int count) {
  count = std::clamp(count, 0, kDitherRowEntries);
  for (auto& channel : rows) {
    std::copy_n(channel[kNextRow].begin(), count, channel[kCurrentRow].begin());
    std::copy_n(channel[kRowAfterNext].begin(), count, channel[kNextRow].begin());
    std::fill_n(channel[kRowAfterNext].begin(), count, 0);
  }
}

void DitherRows::ShiftTwice(int count) {
  count = std::clamp(count, 0, kDitherRowEntries);
  for (auto& channel : rows) {
    std::copy_n(channel[kRowAfterNext].begin(), count, channel[kCurrentRow].begin());
    std::fill_n(channel[kNextRow].begin(), count, 0);
    std::fill_n(channel[kRowAfterNext].begin(), count, 0);
  }
}

void AddPictureRow(int32_t* entries, const uint8_t* values, int count) {
  int x = 0;
#if defined(__SSE2__)
  // Saturating packs limit the sums: 32 to 16 bits signed, then 16 to 8
  // bits unsigned, together exactly 0-255 for every sum.
  const __m128i zero = _mm_setzero_si128();
  for (; x + 8 <= count; x += 8) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + x));
    const __m128i words = _mm_unpacklo_epi8(bytes, zero);
    __m128i* at = reinterpret_cast<__m128i*>(entries + x);
    const __m128i low = _mm_add_epi32(_mm_loadu_si128(at), _mm_unpacklo_epi16(words, zero));
    const __m128i high = _mm_add_epi32(_mm_loadu_si128(at + 1), _mm_unpackhi_epi16(words, zero));
    const __m128i limited = _mm_packus_epi16(_mm_packs_epi32(low, high), zero);
    const __m128i limitedWords = _mm_unpacklo_epi8(limited, zero);
    _mm_storeu_si128(at, _mm_unpacklo_epi16(limitedWords, zero));
    _mm_storeu_si128(at + 1, _mm_unpackhi_epi16(limitedWords, zero));
  }
#endif
  for (; x < count; ++x) ClampAdd(true, entries[x], values[x]);
}

const char* DitherName(int kind) {
  if (IsBuiltin(kind)) return kBuiltinKernels[kind - 1].name;
  if (kind == kCustomKind) return "Custom";
  return "None";
}

int32_t KernelDivisor(int kind, const CustomKernel& custom) {
  if (IsBuiltin(kind)) return kBuiltinKernels[kind - 1].divisor;
  if (kind == kCustomKind) return custom.divisor;
  return 1;
}

int32_t BleedDivisor(int32_t kernelDivisor, int bleed) {
  const int64_t divisor = (int64_t{kernelDivisor} * bleed) / 100;
  return divisor < 1 ? 1 : static_cast<int32_t>(std::min<int64_t>(divisor, INT32_MAX));
}

namespace {

// The start of a run: the report, the kernel, and zero working rows.
void Start(DitherContext& context) {
  const RunSettings& settings = context.settings;
  DitherState& state = context.state;
  state.rows.Clear();
  state.preview.fill(0);
  if (settings.messages) PrintReport(settings, context.runState, context.out);
  state.bleedDivisor =
      BleedDivisor(KernelDivisor(settings.ditherKind, state.custom), settings.bleed);
  PrepareKernel(settings, state.custom, state.bleedDivisor, state.kernel);
  for (int c = 0; c < 16; ++c) {
    const Rgb& colour = context.palettes.work[c];
    state.kernel.finalOfChosen[c] = static_cast<uint8_t>(
        NearestColour(context.matcher, PaletteGroup::kNone, colour.red, colour.green, colour.blue));
    state.kernel.pairColours[c] = {colour.red, colour.green, colour.blue};
  }
}

// Monochrome dots and double lo-res pixels are one preview pixel each,
// other pixels two.
bool OnePreviewPixel(const DitherContext& context) {
  const RunSettings& settings = context.settings;
  return settings.outputMono || (settings.outputLores && !context.runState.lores.single);
}

// Rows wider than the working rows and the preview row can hold are cut.
int DitherWidth(const DitherContext& context, int width) {
  return std::clamp(width, 0, OnePreviewPixel(context) ? kMaxDitherWidth : kPreviewRowBytes / 6);
}

// Plots row y's final colours and paints them into the preview row.
void PlotRow(DitherContext& context, int y, int width, const uint8_t* colours) {
  const RunSettings& settings = context.settings;
  if (!settings.outputMono) {
    PlotDhgrRow(context.screen, y, colours, width);
  } else if (width == 280) {
    PlotMono280Row(context.screen, y, colours, width);
  } else {
    PlotMono560Row(context.screen, y, colours, width);
  }
  if (context.runState.preview) {
    PaintPreviewRow(context.palettes.preview, colours, width, OnePreviewPixel(context) ? 1 : 2,
                    context.state.preview);
  }
}

// The colour a mask entry gives its pixel, or -1 when it leaves the pixel
// to the dithering.
int MaskColour(const RunSettings& settings, int masked) {
  const bool keep =
      settings.outputMono ? (masked == 0 || masked == 15) : masked != settings.maskKeyColour;
  return keep && masked >= 0 && masked <= 15 ? masked : -1;
}

// Final pass of row y: every pixel's colour anew from its working values
// `current` (the mask row `mask` may override it), then the whole row
// plotted at once and painted into the preview row. `chosen` holds the
// colour each pixel's step chose; with `chosenHeld` no pixel changed after
// its step.
void FinishRow(DitherContext& context, int y, int width, int32_t* const current[3],
               std::span<const uint8_t> mask, const uint8_t* chosen, bool chosenHeld) {
  const PreparedKernel& kernel = context.state.kernel;
  const int32_t* red = current[kRedChannel];
  const int32_t* green = current[kGreenChannel];
  const int32_t* blue = current[kBlueChannel];
  // The colour of pixel x from its working values: mostly it still holds
  // the colour its step chose, whose nearest colour is known.
  const auto fromValues = [&](int x) {
    const Rgb& p = context.palettes.work[chosen[x]];
    if (chosenHeld || (red[x] == p.red && green[x] == p.green && blue[x] == p.blue)) {
      return static_cast<int>(kernel.finalOfChosen[chosen[x]]);
    }
    return NearestColour(context.matcher, PaletteGroup::kNone, ToByte(red[x]), ToByte(green[x]),
                         ToByte(blue[x]));
  };
  std::array<uint8_t, kMaxDitherWidth> colours;
  const int maskedEnd = std::clamp(static_cast<int>(mask.size()), 0, width);
  for (int x = 0; x < maskedEnd; ++x) {
    const int masked = MaskColour(context.settings, mask[x]);
    colours[x] = static_cast<uint8_t>(masked >= 0 ? masked : fromValues(x));
  }
  if (chosenHeld) {
    for (int x = maskedEnd; x < width; ++x) colours[x] = kernel.finalOfChosen[chosen[x]];
  } else {
    for (int x = maskedEnd; x < width; ++x) colours[x] = static_cast<uint8_t>(fromValues(x));
  }
  PlotRow(context, y, width, colours.data());
}

// The current-row entries of working-row level `level`, by channel.
void RowsAt(DitherRows& rows, int level, int32_t* out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = rows.At(c, level).data();
}

// Row `picture` added to the current working rows, each sum limited to 0-255.
void AddPicture(DitherRows& rows, const PictureRow& picture) {
  AddPictureRow(rows.At(kRedChannel, kCurrentRow).data(), picture.red, picture.count);
  AddPictureRow(rows.At(kGreenChannel, kCurrentRow).data(), picture.green, picture.count);
  AddPictureRow(rows.At(kBlueChannel, kCurrentRow).data(), picture.blue, picture.count);
}

// The taps of Floyd-Steinberg as kind 1 lists them, which the paired scan's
// shares follow.
constexpr const BuiltinKernel& kFloydSteinberg = kBuiltinKernels[0];
static_assert(kFloydSteinberg.taps[0].level == kCurrentRow && kFloydSteinberg.taps[0].offset == 1);
static_assert(kFloydSteinberg.taps[1].level == kNextRow && kFloydSteinberg.taps[1].offset == -1);
static_assert(kFloydSteinberg.taps[2].level == kNextRow && kFloydSteinberg.taps[2].offset == 0);
static_assert(kFloydSteinberg.taps[3].level == kNextRow && kFloydSteinberg.taps[3].offset == 1);
static_assert(BuiltinTapCount(1) == 4);

#if defined(__SSE2__)
// Two-row Floyd-Steinberg in 16-bit lanes: every value of its working rows
// fits 16 bits (an entry holds at most a picture value and the shares of
// three errors, a share at most 7 x 255), so the three channels of a pixel
// go through one vector operation each, and saturating packs give the
// limits to 0-255 of all three at once.

// A pixel of PairRows (its low 64 bits) and back.
inline __m128i PairPixel(const uint64_t* at) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
}
inline void StorePairPixel(uint64_t* at, __m128i pixel) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at), pixel);
}

inline uint64_t PairLanes(int32_t red, int32_t green, int32_t blue) {
  return uint64_t{static_cast<uint16_t>(red)} | uint64_t{static_cast<uint16_t>(green)} << 16 |
         uint64_t{static_cast<uint16_t>(blue)} << 32;
}
inline int32_t PairLane(uint64_t pixel, int c) {
  return static_cast<int16_t>(static_cast<uint16_t>(pixel >> (16 * c)));
}

// Columns 0 .. count - 1 of the working rows `channels` as pair pixels at
// out[0 .. count - 1], with the pair pixels held[0 .. count - 1] added
// (unless null) and then the picture's values within the picture; with
// kLimit the sums with the picture are limited to 0-255, as AddPictureRow
// limits them.
template <bool kLimit>
void ToPairPixels(int32_t* const channels[3], const uint64_t* held, const PictureRow& picture,
                  int count, uint64_t* out) {
  const uint8_t* const values[3] = {picture.red, picture.green, picture.blue};
  const __m128i zero = _mm_setzero_si128();
  const auto load = [](const int32_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  const auto bytes = [](const uint8_t* at) {
    uint32_t four;
    std::memcpy(&four, at, sizeof four);
    return _mm_cvtsi32_si128(static_cast<int>(four));
  };
  // Four columns from x: red and green (lanes 0-3, 4-7) and blue (0-3) in
  // 16 bits, interleaved into four pixels.
  const auto four = [&](int x, bool withPicture) {
    __m128i redGreen = _mm_packs_epi32(load(channels[0] + x), load(channels[1] + x));
    __m128i blue = _mm_packs_epi32(load(channels[2] + x), zero);
    if (withPicture) {
      redGreen = _mm_add_epi16(
          redGreen,
          _mm_unpacklo_epi8(_mm_unpacklo_epi32(bytes(values[0] + x), bytes(values[1] + x)), zero));
      blue = _mm_add_epi16(blue, _mm_unpacklo_epi8(bytes(values[2] + x), zero));
    }
    const __m128i pairs = _mm_unpacklo_epi16(redGreen, _mm_unpackhi_epi64(redGreen, redGreen));
    const __m128i blues = _mm_unpacklo_epi16(blue, zero);
    __m128i low = _mm_unpacklo_epi32(pairs, blues);  // columns x and x + 1
    __m128i high = _mm_unpackhi_epi32(pairs, blues);
    if (held != nullptr) {
      low = _mm_add_epi16(low, _mm_loadu_si128(reinterpret_cast<const __m128i*>(held + x)));
      high = _mm_add_epi16(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(held + x + 2)));
    }
    if (kLimit && withPicture) {
      const __m128i limited = _mm_packus_epi16(low, high);
      low = _mm_unpacklo_epi8(limited, zero);
      high = _mm_unpackhi_epi8(limited, zero);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 2), high);
  };
  const auto one = [&](int x, bool withPicture) {
    int32_t sums[3];
    for (int c = 0; c < 3; ++c) {
      sums[c] = channels[c][x] + (held != nullptr ? PairLane(held[x], c) : 0);
      if (withPicture) sums[c] = kLimit ? Clamp255(sums[c] + values[c][x]) : sums[c] + values[c][x];
    }
    out[x] = PairLanes(sums[0], sums[1], sums[2]);
  };
  const int pictured = std::clamp(picture.count, 0, count);
  int x = 0;
  for (; x + 4 <= pictured; x += 4) four(x, true);
  for (; x < pictured; ++x) one(x, true);
  for (; x + 4 <= count; x += 4) four(x, false);
  for (; x < count; ++x) one(x, false);
}

// Adds pair pixels in[0 .. count - 1] to columns 0 .. count - 1 of the
// working rows `channels`.
void AddPairPixels(const uint64_t* in, int count, int32_t* const channels[3]) {
  const auto add = [](int32_t* at, __m128i words) {
    // Each 16-bit value is in the upper half of a 32-bit lane, shifted down
    // with its sign.
    __m128i* const entries = reinterpret_cast<__m128i*>(at);
    _mm_storeu_si128(entries, _mm_add_epi32(_mm_loadu_si128(entries), _mm_srai_epi32(words, 16)));
  };
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 2));
    // Columns x, x + 2 and x + 1, x + 3 side by side, then lanes 0-3 red,
    // 4-7 green, and blue in lanes 0-3 of `blue`.
    const __m128i even = _mm_unpacklo_epi16(first, second);
    const __m128i odd = _mm_unpackhi_epi16(first, second);
    const __m128i redGreen = _mm_unpacklo_epi16(even, odd);
    const __m128i blue = _mm_unpackhi_epi16(even, odd);
    add(channels[0] + x, _mm_unpacklo_epi16(redGreen, redGreen));
    add(channels[1] + x, _mm_unpackhi_epi16(redGreen, redGreen));
    add(channels[2] + x, _mm_unpacklo_epi16(blue, blue));
  }
  for (; x < count; ++x) {
    for (int c = 0; c < 3; ++c) channels[c][x] += PairLane(in[x], c);
  }
}

// Row y's picture for a pair of rows y and y + 1 `width` wide, before row
// y + 1 is read: row y's entries (level 0, with the additions of the pair
// before when `held`, and the picture added and limited) as the pair's scan
// reads them. Level 0 itself is left as it is: the shift after the pair
// writes every entry that would change.
void LoadPairFirst(DitherState& state, const PictureRow& picture, int width, bool held) {
  width = std::min(width, kMaxDitherWidth);
  if (width <= 0) return;
  int32_t* current[3];
  RowsAt(state.rows, kCurrentRow, current);
  ToPairPixels<true>(current, held ? state.pair.below.data() + 1 : nullptr, picture, width + 1,
                     state.pair.first.data() + 1);
}

// Adds the additions a pair held back (FloydSteinbergPair) to the current
// working row, once the rows have shifted after it.
void ReleasePairBelow(DitherState& state, int width) {
  width = std::min(width, kMaxDitherWidth);
  if (width <= 0) return;
  int32_t* current[3];
  RowsAt(state.rows, kCurrentRow, current);
  AddPairPixels(state.pair.below.data() + 1, width + 1, current);
}

// Rows y (A) and y + 1 (B) of Floyd-Steinberg, unmirrored and without limits
// on the lower rows, in one scan, B three pixels behind A. Two behind would
// do for every entry B reads to have had all of A's additions; the third
// keeps the two pixels of a step from waiting for each other.
//
// The scan works on pair pixels (PairRows): A's current row (as
// LoadPairFirst left it), B's (level 1 with row y + 1's picture added) and
// B's additions to the row under it. B's entries are limited as loading a
// row alone would limit them (within the picture) when B reads them:
// nothing else reads them. Each step's three additions to the row below are
// gathered in `pending` and each entry of that row is written once, when
// its last addition is known (under B it is only stored). The steps do not
// store their colours back into their own rows, which the final passes do
// not read and the two shifts drop; level 1 is left as it was, which the
// shifts clear.
//
// Returns whether B's additions are held back in state.pair.below instead
// of added to level 2: then they belong to the current row once the rows
// have shifted twice (columns 0 .. width, which the shift always reaches),
// and the next pair's LoadPairFirst or a ReleasePairBelow adds them.
bool FloydSteinbergPair(DistanceTerms& terms, DitherRows& rows, const PreparedKernel& kernel,
                        const PictureRow& picture, DitherState& state, int width) {
  width = std::min(width, kMaxDitherWidth);
  if (width <= 0) return false;
  auto& chosen = state.chosen;  // [0] for A, [1] for B: the final colours of the choices
  const int count = std::clamp(picture.count, 0, width + 1);
  // Both rows read their entries up to column `width`, and B adds up to it.
  const int columns = width + 1;
  int32_t* levels[3][3];
  for (int level = 0; level < 3; ++level) RowsAt(rows, level, levels[level]);
  uint64_t* const first = state.pair.first.data();
  uint64_t* const second = state.pair.second.data();
  uint64_t* const below = state.pair.below.data();
  ToPairPixels<false>(levels[kNextRow], nullptr, picture, columns, second + 1);
  constexpr int kLag = 3;

  const __m128i zero = _mm_setzero_si128();
  const __m128i plus256 = _mm_set1_epi8(1);  // a high byte of 1 in each 16-bit lane
  const uint64_t* const shares = kernel.pairShares.data();
  // The pixel step at column x of A (kLevel 0) or B (1). `sum` holds the
  // pixel's values before their limits (lanes 0-2), and the next pixel's on
  // return; `pending` the additions so far to columns x - 1 and x of the
  // row below (lanes 0-3, 4-7). With kLimitAhead the next pixel's entries
  // are limited before its share is added.
  const auto step = [&](auto level, int x, __m128i& sum, __m128i& pending, auto limitAhead) {
    constexpr int kLevel = decltype(level)::value;
    const uint64_t* const row = kLevel == kCurrentRow ? first : second;
    uint64_t* const under = kLevel == kCurrentRow ? second : below;
    const __m128i values = _mm_packus_epi16(sum, sum);  // the pixel as 0-255 bytes
    const uint32_t colour =
        MatchPackedIn(terms, static_cast<uint32_t>(_mm_cvtsi128_si32(values))) >> 24;
    chosen[kLevel][x] = kernel.finalOfChosen[colour];
    // The errors + 256, indexes into pairShares.
    const __m128i index = _mm_sub_epi16(
        _mm_unpacklo_epi8(values, plus256),
        _mm_load_si128(reinterpret_cast<const __m128i*>(kernel.pairColours[colour].data())));
    const __m128i red = PairPixel(shares + _mm_extract_epi16(index, 0));
    const __m128i green = PairPixel(shares + _mm_extract_epi16(index, 1));
    const __m128i blue = PairPixel(shares + _mm_extract_epi16(index, 2));
    // Lanes 0-3: red and green of the taps in pairShares' order.
    const __m128i redGreen = _mm_unpacklo_epi16(red, green);
    const __m128i blues = _mm_unpacklo_epi16(blue, zero);
    const __m128i belowLeft = _mm_unpacklo_epi32(redGreen, blues);  // columns x - 1 and x below
    const __m128i ahead = _mm_unpackhi_epi32(redGreen, blues);      // x + 1 here, x + 1 below
    pending = _mm_add_epi16(pending, belowLeft);
    if constexpr (kLevel == kCurrentRow) {
      StorePairPixel(under + x, _mm_add_epi16(PairPixel(under + x), pending));
    } else {
      StorePairPixel(under + x, pending);
    }
    pending = _mm_unpackhi_epi64(pending, ahead);
    __m128i next = PairPixel(row + x + 2);
    if constexpr (decltype(limitAhead)::value) {
      next = _mm_unpacklo_epi8(_mm_packus_epi16(next, next), zero);
    }
    sum = _mm_add_epi16(next, ahead);
  };
  // The additions still pending after A's last step, at columns width - 1
  // and width of B's row.
  const auto flushA = [&](__m128i pending) {
    StorePairPixel(second + width, _mm_add_epi16(PairPixel(second + width), pending));
    StorePairPixel(second + width + 1, _mm_add_epi16(PairPixel(second + width + 1),
                                                     _mm_unpackhi_epi64(pending, pending)));
  };
  using RowA = std::integral_constant<int, kCurrentRow>;
  using RowB = std::integral_constant<int, kNextRow>;
  using Limited = std::true_type;
  using Raw = std::false_type;

  __m128i sumA = PairPixel(first + 1);
  __m128i pendingA = zero;
  const int lead = std::min(width, kLag);
  int x = 0;
  for (; x < lead; ++x) step(RowA{}, x, sumA, pendingA, Raw{});
  if (lead == width) flushA(pendingA);
  // A has finished B's first column.
  __m128i sumB = PairPixel(second + 1);
  __m128i pendingB = zero;
  // B's next column is within the picture while x - kLag + 1 < count.
  const int limitedEnd = std::clamp(count + kLag - 1, x, width);
  for (; x < limitedEnd; ++x) {
    step(RowA{}, x, sumA, pendingA, Raw{});
    step(RowB{}, x - kLag, sumB, pendingB, Limited{});
  }
  for (; x < width; ++x) {
    step(RowA{}, x, sumA, pendingA, Raw{});
    step(RowB{}, x - kLag, sumB, pendingB, Raw{});
  }
  if (lead < width) flushA(pendingA);
  for (int last = std::max(width - kLag, 0); last < width; ++last) {
    if (last + 1 < count) {
      step(RowB{}, last, sumB, pendingB, Limited{});
    } else {
      step(RowB{}, last, sumB, pendingB, Raw{});
    }
  }
  StorePairPixel(below + width, pendingB);
  StorePairPixel(below + width + 1, _mm_unpackhi_epi64(pendingB, pendingB));
  return true;
}
#else
void LoadPairFirst(DitherState& state, const PictureRow& picture, int, bool) {
  AddPicture(state.rows, picture);
}
// This scan holds nothing back.
void ReleasePairBelow(DitherState&, int) {}

// The three channels' sums ahead[c] + share[c], each limited to 0-255, as
// one word (red in bits 0-7, green 8-15, blue 16-23); with kLimitAhead each
// ahead[c] is limited to 0-255 first.
template <bool kLimitAhead>
[[gnu::always_inline]] inline uint32_t LimitedSums(const int32_t (&ahead)[3],
                                                   const int32_t (&share)[3]) {
  uint32_t word = 0;
  for (int c = 0; c < 3; ++c) {
    const int32_t base = kLimitAhead ? Clamp255(ahead[c]) : ahead[c];
    word |= static_cast<uint32_t>(Clamp255(base + share[c])) << (8 * c);
  }
  return word;
}

// Rows y (A) and y + 1 (B) of Floyd-Steinberg, unmirrored and without limits
// on the lower rows, in one scan, B three pixels behind A. Two behind would
// do for every entry B reads to have had all of A's additions; the third
// keeps the two pixels of a step from waiting for each other.
//
// A's current row is level 0 and adds to level 1; B's current row is level 1
// and adds to level 2. B's entries get row y + 1's picture before the scan
// and are limited as loading a row alone would limit them, when B reads them:
// nothing else reads them. The steps do not store their colours back into
// their own rows, which the final passes do not read and the two shifts drop.
bool FloydSteinbergPair(DistanceTerms& terms, DitherRows& rows, const PreparedKernel& kernel,
                        const PictureRow& picture, DitherState& state, int width) {
  if (width <= 0) return false;
  // Everything the steps reach through one base each (the working rows, the
  // shares, the chosen colours), so that the two rows' carried values stay
  // in registers.
  auto& r = rows.rows;
  const auto& share = kernel.shares;  // share[t][e + 255]
  auto& chosen = state.chosen;        // [0] for A, [1] for B: the final colours of the choices
  const int count = std::clamp(picture.count, 0, width + 1);
  const uint8_t* const pictureChannels[3] = {picture.red, picture.green, picture.blue};
  for (int c = 0; c < 3; ++c) {
    for (int x = 0; x < count; ++x) r[c][kNextRow][x] += pictureChannels[c][x];
  }
  constexpr int kLag = 3;

  // B's entry at column x as a row loaded alone holds it: limited to 0-255
  // within the picture, as it is past it.
  const auto loaded = [&](int c, int x) {
    const int32_t entry = r[c][kNextRow][x];
    return x < count ? Clamp255(entry) : entry;
  };
  // The pixel step at column x of the row whose current row is `level`;
  // `at` carries its values (a LimitedSums word) from one pixel to the
  // next. With `inside` set, x is not the first column and, for B, x + 1 is
  // within the picture.
  const auto step = [&](auto level, int x, uint32_t& at, auto inside) {
    constexpr int kLevel = decltype(level)::value;
    constexpr bool kInside = decltype(inside)::value;
    const uint8_t red = ChannelOf(at, kRedChannel);
    const uint8_t green = ChannelOf(at, kGreenChannel);
    const uint8_t blue = ChannelOf(at, kBlueChannel);
    const uint32_t match = MatchPackedIn(terms, at);
    chosen[kLevel][x] = kernel.finalOfChosen[match >> 24];
    // The errors as indexes into the shares (e + 255, never below 0), in
    // the width of an address.
    const size_t e[3] = {size_t{red} + 255 - ChannelOf(match, 0),
                         size_t{green} + 255 - ChannelOf(match, 1),
                         size_t{blue} + 255 - ChannelOf(match, 2)};
    int32_t ahead[3];
    int32_t first[3];
    for (int c = 0; c < 3; ++c) {
      ahead[c] = kLevel == kNextRow && !kInside ? loaded(c, x + 1) : r[c][kLevel][x + 1];
      first[c] = share[0][e[c]];
      if (kInside || x > 0) r[c][kLevel + 1][x - 1] += share[1][e[c]];
      r[c][kLevel + 1][x] += share[2][e[c]];
      r[c][kLevel + 1][x + 1] += share[3][e[c]];
    }
    constexpr bool kLimitAhead = kLevel == kNextRow && kInside;
    at = LimitedSums<kLimitAhead>(ahead, first);
  };
  using RowA = std::integral_constant<int, kCurrentRow>;
  using RowB = std::integral_constant<int, kNextRow>;
  using Inside = std::true_type;
  using Edge = std::false_type;

  const auto firstWord = [](auto value) {
    uint32_t word = 0;
    for (int c = 0; c < 3; ++c) word |= uint32_t{ToByte(value(c))} << (8 * c);
    return word;
  };
  uint32_t atA = firstWord([&](int c) { return r[c][kCurrentRow][0]; });
  const int lead = std::min(width, kLag);
  for (int x = 0; x < lead; ++x) step(RowA{}, x, atA, Edge{});
  uint32_t atB = firstWord([&](int c) { return loaded(c, 0); });
  // B is inside from its second column until its next column leaves the
  // picture.
  const int insideEnd = std::min(std::max(count + kLag - 1, lead + 1), width);
  const auto both = [&](int x, auto inside) {
    step(RowA{}, x, atA, Inside{});
    step(RowB{}, x - kLag, atB, inside);
  };
  int x = lead;
  if (x < width) both(x++, Edge{});
  for (; x < insideEnd; ++x) both(x, Inside{});
  for (; x < width; ++x) both(x, Edge{});
  for (int last = std::max(width - kLag, 0); last < width; ++last) {
    step(RowB{}, last, atB, Edge{});
  }
  return false;
}

#endif

}  // namespace

namespace {

// Row y on its own, loaded into the current working rows: its passes, then
// its final pass with the mask row `mask`.
void DitherOneRow(DitherContext& context, int y, int width, std::span<const uint8_t> mask) {
  const RunSettings& settings = context.settings;
  DitherState& state = context.state;
  const bool altHires = settings.hiresAltNearest && settings.outputHires;
  const PreparedKernel& kernel = state.kernel;
  DitherRows& rows = state.rows;
  const bool mirrored = !altHires && context.runState.serpentine && (y & 1) != 0;
  const KernelTap* taps = mirrored ? kernel.mirrored.data() : kernel.taps.data();
  // The carried taps, then the other current-row taps, then the rest.
  RowTaps plan;
  for (int t = 0; t < kernel.tapCount; ++t) {
    const KernelTap& tap = taps[t];
    const int32_t* share = kernel.shares[tap.table].data();
    if (tap.level == kCurrentRow && tap.offset == 1) plan.one = share;
  }
  for (int t = 0; t < kernel.tapCount; ++t) {
    const KernelTap& tap = taps[t];
    const int32_t* share = kernel.shares[tap.table].data();
    if (tap.level == kCurrentRow && plan.one != nullptr && tap.offset == 2) plan.two = share;
  }
  for (int t = 0; t < kernel.tapCount; ++t) {
    const KernelTap& tap = taps[t];
    const int32_t* share = kernel.shares[tap.table].data();
    if (tap.level != kCurrentRow || share == plan.one || share == plan.two) continue;
    TapPlan& other = plan.current[plan.currentCount++];
    for (int channel = 0; channel < 3; ++channel) {
      other.rows[channel] = rows.At(channel, kCurrentRow).data();
    }
    other.share = share;
    other.offset = tap.offset;
  }
  for (const int level : {kNextRow, kRowAfterNext}) {
    int first = kKernelReach + 1;
    int last = -kKernelReach - 1;
    for (int t = 0; t < kernel.tapCount; ++t) {
      if (taps[t].level != level) continue;
      first = std::min<int>(first, taps[t].offset);
      last = std::max<int>(last, taps[t].offset);
    }
    if (first > last) continue;
    TapRun& run = plan.lower[plan.lowerCount++];
    for (int channel = 0; channel < 3; ++channel)
      run.rows[channel] = rows.At(channel, level).data();
    run.first = first;
    run.count = last - first + 1;
    run.shares.fill(kNoShares.data());
    for (int t = 0; t < kernel.tapCount; ++t) {
      if (taps[t].level == level)
        run.shares[taps[t].offset - first] = kernel.shares[taps[t].table].data();
    }
  }
  const MatchMode mode = MatchModeOf(settings);
  const int tables[2] = {MatchTableAt(mode, 0, y), MatchTableAt(mode, 1, y)};
  const RowWork work{
      context.palettes,
      context.matcher,
      {tables[0], tables[1]},
      {TermsOf(context.matcher, tables[0]), TermsOf(context.matcher, tables[1])},
      {rows.At(kRedChannel, kCurrentRow).data(), rows.At(kGreenChannel, kCurrentRow).data(),
       rows.At(kBlueChannel, kCurrentRow).data()},
      state.chosen[0].data()};
  if (settings.crossHatch != 0 || settings.clampAll) {
    DitherPasses<true>(work, plan, state, altHires, width);
  } else {
    DitherPasses<false>(work, plan, state, altHires, width);
  }

  // When every current-row tap of the row's last pass adds to the right, no
  // pixel changes after its step has stored the chosen colour, so each
  // still holds it.
  bool chosenHeld = true;
  for (int t = 0; t < kernel.currentRowTaps; ++t) {
    if (taps[t].offset <= 0) chosenHeld = false;
  }
  int32_t* current[3];
  RowsAt(rows, kCurrentRow, current);
  FinishRow(context, y, width, current, mask, state.chosen[0].data(), chosenHeld);
}

// Whether rows y and y + 1 can be dithered in one scan: Floyd-Steinberg
// without serpentine, cross-hatch or limits on every spread value, not
// "hgr2", and both rows matched on one table with prepared terms.
bool CanPairRows(const DitherContext& context, int y) {
  const RunSettings& s = context.settings;
  if (context.path != DitherPath::kFastest) return false;
  if (s.ditherKind != 1 || context.runState.serpentine || s.crossHatch != 0 || s.clampAll) {
    return false;
  }
  if (s.hiresAltNearest && s.outputHires) return false;
  const MatchMode mode = MatchModeOf(s);
  const int table = MatchTableAt(mode, 0, y);
  return MatchTableAt(mode, 1, y) == table && MatchTableAt(mode, 0, y + 1) == table &&
         MatchTableAt(mode, 1, y + 1) == table && TermsOf(context.matcher, table) != nullptr;
}

// The final pass of one row of a pair, `level` its current row: its scan
// left each pixel's final colour in its chosen colours (no pixel changes
// after its step), which the mask row may override.
void FinishPairedRow(DitherContext& context, int y, int width, int level,
                     std::span<const uint8_t> mask) {
  const uint8_t* const finals = context.state.chosen[level].data();
  const int maskedEnd = std::clamp(static_cast<int>(mask.size()), 0, width);
  if (maskedEnd == 0) {
    PlotRow(context, y, width, finals);
    return;
  }
  std::array<uint8_t, kMaxDitherWidth> colours;
  for (int x = 0; x < maskedEnd; ++x) {
    const int masked = MaskColour(context.settings, mask[x]);
    colours[x] = static_cast<uint8_t>(masked >= 0 ? masked : finals[x]);
  }
  std::copy(finals + maskedEnd, finals + width, colours.begin() + maskedEnd);
  PlotRow(context, y, width, colours.data());
}

}  // namespace

void DitherPicture(DitherContext& context, int width, int height, DitherRowSource& source,
                   DitherRowSink& sink) {
  if (height <= 0) return;
  Start(context);
  DitherState& state = context.state;
  const int cut = DitherWidth(context, width);
  // Whether the current row still lacks the additions the last pair held
  // back.
  bool held = false;
  for (int y = 0; y < height; ++y) {
    const PictureRow picture = source.ReadRow(y);
    const bool pair = y + 1 < height && CanPairRows(context, y);
    if (pair) {
      LoadPairFirst(state, picture, cut, held);
    } else {
      if (held) ReleasePairBelow(state, cut);
      held = false;
      AddPicture(state.rows, picture);
    }
    std::span<const uint8_t> mask = source.MaskRow(y);
    if (pair) {
      // Row y + 1's picture goes to the pair as it is; the scan loads it.
      const PictureRow next = source.ReadRow(y + 1);
      const int table = MatchTableAt(MatchModeOf(context.settings), 0, y);
      held = FloydSteinbergPair(*TermsOf(context.matcher, table), state.rows, state.kernel, next,
                                state, cut);
      FinishPairedRow(context, y, cut, kCurrentRow, mask);
      sink.RowDone(y, state.preview);
      ++y;
      mask = source.MaskRow(y);
      FinishPairedRow(context, y, cut, kNextRow, mask);
      sink.RowDone(y, state.preview);
      state.rows.ShiftTwice(DitherEntries(std::max({picture.count, next.count, width})));
    } else {
      DitherOneRow(context, y, cut, mask);
      sink.RowDone(y, state.preview);
      state.rows.Shift(DitherEntries(std::max(picture.count, width)));
    }
  }
  if (held) ReleasePairBelow(state, cut);
}

DitherContext MakeDitherContext(Conversion& run) {
  return DitherContext{run.settings,        run.state, run.palettes, run.matcher,
                       *run.screens.screen, run.out,   run.dither};
}

std::span<const uint8_t> FetchMaskRow(Conversion& run, int y) {
  if (!run.state.maskLoaded) return {};
  ReadMaskRow(run.mask, run.state, y);
  return {run.mask.row.data(),
          static_cast<size_t>(std::clamp<int>(run.mask.rowLength, 0, run.mask.row.size()))};
}

void PaintPreviewRow(const Palette& preview, const uint8_t* colours, int count, int copies,
                     PreviewRow& row) {
  count = std::clamp(count, 0, kPreviewRowBytes / (3 * std::max(copies, 1)));
  uint8_t* out = row.data();
  for (int x = 0; x < count; ++x) {
    const Rgb& shown = preview[colours[x] & 15];
    for (int copy = 0; copy < copies; ++copy) {
      *out++ = shown.blue;
      *out++ = shown.green;
      *out++ = shown.red;
    }
  }
}

}  // namespace kpx
