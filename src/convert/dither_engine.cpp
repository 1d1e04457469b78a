#include "convert/dither_engine.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <utility>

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

// Fills the taps and share tables of the run's kernel, once per run: on a
// kernel as DitherState starts it (no taps yet).
void PrepareKernel(const RunSettings& settings, const CustomKernel& custom, int32_t bleedDivisor,
                   PreparedKernel& kernel) {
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

// One tap as the rows of this call apply it.
struct TapPlan {
  int32_t* rows[3];      // the tap's row in each channel
  const int32_t* share;  // share[e + 255]
  int offset;
};

// The engine's view of one row.
struct RowWork {
  const PaletteState& palettes;
  ColourMatcher& matcher;
  int tables[2];  // the matching table at even and at odd columns of this row
  int32_t* current[3];
  const TapPlan* taps;
  int currentRowTaps;  // taps[0 .. currentRowTaps - 1] add to the current row
  uint8_t* chosen;     // the colour the pixel step last chose, by column
};

// The match of the pixel step at column x: the chosen colour is stored
// into the current row and the errors returned.
struct PixelErrors {
  int32_t red, green, blue;
};
[[gnu::always_inline]] inline PixelErrors MatchPixel(const RowWork& work, int x,
                                                     PaletteGroup group) {
  int32_t* const* current = work.current;
  const uint8_t red = ToByte(current[kRedChannel][x]);
  const uint8_t green = ToByte(current[kGreenChannel][x]);
  const uint8_t blue = ToByte(current[kBlueChannel][x]);
  const int colour = MatchColourIn(work.matcher, work.tables[x & 1], group, red, green, blue);
  const Rgb& chosen = work.palettes.work[colour & 15];
  work.chosen[x] = static_cast<uint8_t>(colour & 15);
  current[kRedChannel][x] = chosen.red;
  current[kGreenChannel][x] = chosen.green;
  current[kBlueChannel][x] = chosen.blue;
  return PixelErrors{red - chosen.red, green - chosen.green, blue - chosen.blue};
}

// One tap of the pixel step at column x: the error shares of the three
// channels, limited to 0-255 when `clamp` is set. Every tap of a pixel adds
// to entries of its own, so the order of the taps does not matter.
inline void ApplyTap(const TapPlan& tap, bool clamp, int x, const PixelErrors& e) {
  const int column = x + tap.offset;
  if (column < 0) return;
  ClampAdd(clamp, tap.rows[kRedChannel][column], tap.share[e.red + 255]);
  ClampAdd(clamp, tap.rows[kGreenChannel][column], tap.share[e.green + 255]);
  ClampAdd(clamp, tap.rows[kBlueChannel][column], tap.share[e.blue + 255]);
}

// The pixel step at column x: match, store the palette colour, spread the
// error over `tapCount` taps (the current-row taps first). Additions to the
// current row are always limited to 0-255, those to the lower rows when
// kLowerClamp is set. Returns |eR| + |eG| + |eB|.
template <bool kLowerClamp>
inline int32_t PixelStep(const RowWork& work, int x, PaletteGroup group, int tapCount) {
  const PixelErrors e = MatchPixel(work, x, group);
  for (int t = 0; t < tapCount; ++t) {
    ApplyTap(work.taps[t], kLowerClamp || t < work.currentRowTaps, x, e);
  }
  return std::abs(e.red) + std::abs(e.green) + std::abs(e.blue);
}

// The number of taps of built-in kind `kind`.
constexpr int BuiltinTapCount(int kind) {
  int count = 0;
  for (const BuiltinTap& tap : kBuiltinKernels[kind - 1].taps) count += tap.weight != 0 ? 1 : 0;
  return count;
}

inline int32_t Clamp255(int32_t value) {
  return value < 0 ? 0 : (value > 255 ? 255 : value);
}

// Whether built-in kind `kind` has a current-row tap at column offset
// `offset` (with its offsets negated when `flip` is set).
constexpr bool HasCurrentRowTap(int kind, bool flip, int offset) {
  for (const BuiltinTap& tap : kBuiltinKernels[kind - 1].taps) {
    if (tap.weight != 0 && tap.level == kCurrentRow &&
        (flip ? -tap.offset : tap.offset) == offset) {
      return true;
    }
  }
  return false;
}

// The pixel step over a whole row with built-in kind kKind, everything about
// its taps known when compiling. The shares of the prepared kernel hold the
// bleed divisor and the remainder correction.
//
// The current row's entries ahead of the pixel (the taps at +1 and +2) are
// carried in registers from one pixel to the next instead of going through
// memory, which keeps the store and reload out of the chain of operations
// that leads from one pixel's error to the next pixel's match; the values
// they end with are stored for the two columns past the row. All other taps
// (the lower rows, and the current-row taps of mirrored rows, which add to
// pixels already decided) add to the working rows in turn.
template <int kKind, bool kMirrored, bool kLowerClamp>
void BuiltinPass(const RowWork& row, DitherRows& rows, const PreparedKernel& kernel, int width) {
  // A copy of its own, which the stores into the working rows cannot reach.
  const RowWork work = row;
  if (width <= 0) return;
  constexpr const BuiltinKernel& kKernel = kBuiltinKernels[kKind - 1];
  constexpr bool kFlip = kMirrored && kKernel.mirrors;
  constexpr bool kOneAhead = HasCurrentRowTap(kKind, kFlip, 1);
  constexpr bool kTwoAhead = HasCurrentRowTap(kKind, kFlip, 2);
  static_assert(kOneAhead || !kTwoAhead);
  // Without limits on the lower rows there is no cross-hatching either, so
  // every pixel of the row is matched on the same table (DitherPasses sees
  // to it).
  constexpr bool kOneTable = !kLowerClamp;
  auto& r = rows.rows;
  // The pixel's own entries, and those one column ahead when the kind
  // reaches two ahead. A pixel's entry is only ever matched and diffused as
  // ToByte gives it, so `at` holds it as that byte: entries read from memory
  // are limited as they are read, sums of the taps ahead as they are made.
  int32_t at[3];
  int32_t ahead[3];
  for (int c = 0; c < 3; ++c) {
    at[c] = ToByte(r[c][kCurrentRow][0]);
    ahead[c] = kTwoAhead ? r[c][kCurrentRow][1] : 0;
  }
  DistanceTerms* const terms[2] = {TermsOf(work.matcher, work.tables[0]),
                                   TermsOf(work.matcher, work.tables[1])};
  for (int x = 0; x < width; ++x) {
    const uint8_t red = static_cast<uint8_t>(at[kRedChannel]);
    const uint8_t green = static_cast<uint8_t>(at[kGreenChannel]);
    const uint8_t blue = static_cast<uint8_t>(at[kBlueChannel]);
    const int parity = kOneTable ? 0 : x & 1;
    const uint32_t match =
        MatchPackedWith(work.matcher, terms[parity], work.tables[parity], red, green, blue);
    const int32_t chosen[3] = {ChannelOf(match, 0), ChannelOf(match, 1), ChannelOf(match, 2)};
    work.chosen[x] = static_cast<uint8_t>(match >> 24);
    for (int c = 0; c < 3; ++c) r[c][kCurrentRow][x] = chosen[c];
    const int32_t e[3] = {red - chosen[0], green - chosen[1], blue - chosen[2]};
    int32_t next[3];  // column x + 1, the next pixel
    int32_t far[3];   // column x + 2
    for (int c = 0; c < 3; ++c) {
      // Without a tap one ahead nothing limits the entry read, so it is
      // limited here.
      next[c] = kTwoAhead   ? ahead[c]
                : kOneAhead ? r[c][kCurrentRow][x + 1]
                            : ToByte(r[c][kCurrentRow][x + 1]);
      far[c] = kTwoAhead ? r[c][kCurrentRow][x + 2] : 0;
    }

    const auto tap = [&](auto index) {
      constexpr size_t kT = decltype(index)::value;
      constexpr int kLevel = kKernel.taps[kT].level;
      constexpr int kOffset = kFlip ? -kKernel.taps[kT].offset : kKernel.taps[kT].offset;
      constexpr bool kClamp = kLowerClamp || kLevel == kCurrentRow;
      const int32_t* share = kernel.shares[kT].data() + 255;
      if constexpr (kLevel == kCurrentRow && kOffset == 1) {
        for (int c = 0; c < 3; ++c) next[c] = Clamp255(next[c] + share[e[c]]);
      } else if constexpr (kLevel == kCurrentRow && kOffset == 2) {
        for (int c = 0; c < 3; ++c) far[c] = Clamp255(far[c] + share[e[c]]);
      } else if (kOffset >= 0 || x + kOffset >= 0) {
        for (int c = 0; c < 3; ++c) ClampAdd(kClamp, r[c][kLevel][x + kOffset], share[e[c]]);
      }
    };
    [&]<size_t... kT>(std::index_sequence<kT...>) {
      (tap(std::integral_constant<size_t, kT>{}), ...);
    }
    (std::make_index_sequence<BuiltinTapCount(kKind)>{});

    for (int c = 0; c < 3; ++c) {
      at[c] = next[c];
      ahead[c] = far[c];
    }
  }
  // Without taps ahead the entries past the row were only read.
  for (int c = 0; c < 3; ++c) {
    if (kOneAhead) r[c][kCurrentRow][width] = at[c];
    if (kTwoAhead) r[c][kCurrentRow][width + 1] = ahead[c];
  }
}

template <bool kMirrored, bool kLowerClamp>
void BuiltinRow(int kind, const RowWork& work, DitherRows& rows, const PreparedKernel& kernel,
                int width) {
  switch (kind) {
    case 1:
      return BuiltinPass<1, kMirrored, kLowerClamp>(work, rows, kernel, width);
    case 2:
      return BuiltinPass<2, false, kLowerClamp>(work, rows, kernel, width);
    case 3:
      return BuiltinPass<3, kMirrored, kLowerClamp>(work, rows, kernel, width);
    case 4:
      return BuiltinPass<4, kMirrored, kLowerClamp>(work, rows, kernel, width);
    case 5:
      return BuiltinPass<5, kMirrored, kLowerClamp>(work, rows, kernel, width);
    case 6:
      return BuiltinPass<6, kMirrored, kLowerClamp>(work, rows, kernel, width);
    case 7:
      return BuiltinPass<7, kMirrored, kLowerClamp>(work, rows, kernel, width);
    case 8:
      return BuiltinPass<8, kMirrored, kLowerClamp>(work, rows, kernel, width);
    default:
      return BuiltinPass<9, kMirrored, kLowerClamp>(work, rows, kernel, width);
  }
}

// Three passes per row: an orange trial and a green trial with the
// current-row taps only, then the real pass with the group that did better
// in each block of seven columns (orange on equal sums).
template <bool kLowerClamp>
void AltHiresRow(const RowWork& work, DitherRows& rows, AltHiresData& alt, int width,
                 int tapCount) {
  width = std::min(width, kAltHiresEntries);
  for (int channel = 0; channel < 3; ++channel) {
    std::copy_n(rows.At(channel, kCurrentRow).begin(), kAltHiresEntries,
                alt.saved[channel].begin());
  }
  alt.orangeError.fill(0);
  alt.greenError.fill(0);
  alt.groups.fill(PaletteGroup::kNone);
  const auto restore = [&] {
    for (int channel = 0; channel < 3; ++channel) {
      std::copy_n(alt.saved[channel].begin(), kAltHiresEntries,
                  rows.At(channel, kCurrentRow).begin());
    }
  };
  for (int x = 0; x < width; ++x) {
    alt.orangeError[x] =
        PixelStep<kLowerClamp>(work, x, PaletteGroup::kOrange, work.currentRowTaps);
  }
  restore();
  for (int x = 0; x < width; ++x) {
    alt.greenError[x] = PixelStep<kLowerClamp>(work, x, PaletteGroup::kGreen, work.currentRowTaps);
  }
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
  for (int x = 0; x < width; ++x) PixelStep<kLowerClamp>(work, x, alt.groups[x], tapCount);
}

// The passes of one row before the final one.
template <bool kLowerClamp>
void DitherPasses(const RowWork& work, DitherState& state, int kind, bool altHires, bool mirrored,
                  int width) {
  const PreparedKernel& kernel = state.kernel;
  if (altHires) {
    AltHiresRow<kLowerClamp>(work, state.rows, state.alt, width, kernel.tapCount);
  } else if (IsBuiltin(kind) && (kLowerClamp || work.tables[0] == work.tables[1])) {
    if (mirrored) {
      BuiltinRow<true, kLowerClamp>(kind, work, state.rows, kernel, width);
    } else {
      BuiltinRow<false, kLowerClamp>(kind, work, state.rows, kernel, width);
    }
  } else {
    for (int x = 0; x < width; ++x) {
      PixelStep<kLowerClamp>(work, x, PaletteGroup::kNone, kernel.tapCount);
    }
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

// The first call of a run prints the report and prepares the kernel.
void Start(DitherContext& context) {
  const RunSettings& settings = context.settings;
  DitherState& state = context.state;
  if (state.started) return;
  state.started = true;
  if (settings.messages) PrintReport(settings, context.runState, context.out);
  state.bleedDivisor =
      BleedDivisor(KernelDivisor(settings.ditherKind, state.custom), settings.bleed);
  PrepareKernel(settings, state.custom, state.bleedDivisor, state.kernel);
  for (int c = 0; c < 16; ++c) {
    const Rgb& colour = context.palettes.work[c];
    state.kernel.finalOfChosen[c] = static_cast<uint8_t>(
        NearestColour(context.matcher, PaletteGroup::kNone, colour.red, colour.green, colour.blue));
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

// Final pass of row y: every pixel's colour anew from its working values
// `current` (a mask may override it), then the whole row plotted at once
// and painted into the preview row. `chosen` holds the colour each pixel's
// step chose; with `chosenHeld` no pixel changed after its step.
void FinishRow(DitherContext& context, int y, int width, int32_t* const current[3],
               const uint8_t* chosen, bool chosenHeld) {
  const RunSettings& settings = context.settings;
  const PreparedKernel& kernel = context.state.kernel;
  const bool mono = settings.outputMono;
  const int32_t* red = current[kRedChannel];
  const int32_t* green = current[kGreenChannel];
  const int32_t* blue = current[kBlueChannel];
  const int maskLength = context.maskRow != nullptr ? context.maskLength : 0;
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
  const int maskedEnd = std::clamp(maskLength, 0, width);
  for (int x = 0; x < maskedEnd; ++x) {
    const int masked = context.maskRow[x];
    const bool keep = mono ? (masked == 0 || masked == 15) : masked != settings.maskKeyColour;
    colours[x] = static_cast<uint8_t>(keep && masked >= 0 && masked <= 15 ? masked : fromValues(x));
  }
  if (chosenHeld) {
    for (int x = maskedEnd; x < width; ++x) colours[x] = kernel.finalOfChosen[chosen[x]];
  } else {
    for (int x = maskedEnd; x < width; ++x) colours[x] = static_cast<uint8_t>(fromValues(x));
  }
  if (!mono) {
    PlotDhgrRow(context.screen, y, colours.data(), width);
  } else if (width == 280) {
    PlotMono280Row(context.screen, y, colours.data(), width);
  } else {
    PlotMono560Row(context.screen, y, colours.data(), width);
  }
  if (context.runState.preview) {
    PaintPreviewRow(context.palettes.preview, colours.data(), width,
                    OnePreviewPixel(context) ? 1 : 2, context.state.preview);
  }
}

// The current-row entries of working-row level `level`, by channel.
void RowsAt(DitherRows& rows, int level, int32_t* out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = rows.At(c, level).data();
}

// The three channels' sums ahead[c] + share[c], each limited to 0-255, as
// one word (red in bits 0-7, green 8-15, blue 16-23); with kLimitAhead each
// ahead[c] is limited to 0-255 first. Floyd-Steinberg's values all fit 16
// bits (an entry holds at most a picture value and the shares of three
// errors, a share at most 7 x 255), so the three limits are done together
// by saturating packs of 16-bit lanes.
template <bool kLimitAhead>
[[gnu::always_inline]] inline uint32_t LimitedSums(const int32_t (&ahead)[3],
                                                   const int32_t (&share)[3]) {
#if defined(__SSE2__)
  const auto lanes = [](const int32_t(&v)[3]) {
    // Lanes 0-2: the values' low 16 bits; lane 3 the high bits of the third
    // value (0 or all ones, which the limits make 0), the rest past the word.
    // Three loads side by side rather than one after the other.
    return _mm_unpacklo_epi32(_mm_unpacklo_epi16(_mm_cvtsi32_si128(v[0]), _mm_cvtsi32_si128(v[1])),
                              _mm_cvtsi32_si128(v[2]));
  };
  __m128i sum = lanes(ahead);
  if (kLimitAhead) sum = _mm_unpacklo_epi8(_mm_packus_epi16(sum, sum), _mm_setzero_si128());
  sum = _mm_add_epi16(sum, lanes(share));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
#else
  uint32_t word = 0;
  for (int c = 0; c < 3; ++c) {
    const int32_t base = kLimitAhead ? Clamp255(ahead[c]) : ahead[c];
    word |= static_cast<uint32_t>(Clamp255(base + share[c])) << (8 * c);
  }
  return word;
#endif
}

// Rows y (A) and y + 1 (B) of Floyd-Steinberg, unmirrored and without limits
// on the lower rows, in one scan, B three pixels behind A. Two behind would
// do for every entry B reads to have had all of A's additions; the third
// keeps the two pixels of a step from waiting for each other.
//
// A's current row is level 0 and adds to level 1; B's current row is level 1
// and adds to level 2. B's entries get row y + 1's picture before the scan
// and are limited as the pipelines' ClampAdd would when B reads them:
// nothing else reads them. The steps do not store their colours back into
// their own rows, which the final passes do not read and the two shifts drop.
void FloydSteinbergPair(DistanceTerms& terms, DitherRows& rows, const PreparedKernel& kernel,
                        const PictureRow& picture, DitherState& state, int width) {
  if (width <= 0) return;
  // Everything the steps reach through one base each (the working rows, the
  // shares, the chosen colours), so that the two rows' carried values stay
  // in registers.
  // The taps as kind 1 lists them, which `share` is indexed by.
  constexpr const BuiltinKernel& kFloydSteinberg = kBuiltinKernels[0];
  static_assert(kFloydSteinberg.taps[0].level == kCurrentRow &&
                kFloydSteinberg.taps[0].offset == 1);
  static_assert(kFloydSteinberg.taps[1].level == kNextRow && kFloydSteinberg.taps[1].offset == -1);
  static_assert(kFloydSteinberg.taps[2].level == kNextRow && kFloydSteinberg.taps[2].offset == 0);
  static_assert(kFloydSteinberg.taps[3].level == kNextRow && kFloydSteinberg.taps[3].offset == 1);
  static_assert(BuiltinTapCount(1) == 4);
  auto& r = rows.rows;
  const auto& share = kernel.shares;  // share[t][e + 255]
  uint8_t* const chosen = state.chosen.data();
  constexpr int kSecondRow = kDitherRowEntries;  // state.chosenNext follows state.chosen
  static_assert(offsetof(DitherState, chosenNext) == offsetof(DitherState, chosen) + kSecondRow);
  const int count = std::clamp(picture.count, 0, width + 1);
  const uint8_t* const pictureChannels[3] = {picture.red, picture.green, picture.blue};
  for (int c = 0; c < 3; ++c) {
    for (int x = 0; x < count; ++x) r[c][kNextRow][x] += pictureChannels[c][x];
  }
  constexpr int kLag = 3;

  // B's entry at column x as the pipelines load it: limited to 0-255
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
    chosen[kLevel * kSecondRow + x] = static_cast<uint8_t>(match >> 24);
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
}

}  // namespace

void DitherRow(DitherContext& context, int y, int width) {
  const RunSettings& settings = context.settings;
  DitherState& state = context.state;
  Start(context);
  const bool altHires = settings.hiresAltNearest && settings.outputHires;
  width = DitherWidth(context, width);

  const PreparedKernel& kernel = state.kernel;
  DitherRows& rows = state.rows;
  const bool mirrored = !altHires && context.runState.serpentine && (y & 1) != 0;
  const KernelTap* taps = mirrored ? kernel.mirrored.data() : kernel.taps.data();
  std::array<TapPlan, kMaxKernelTaps> plan;
  for (int t = 0; t < kernel.tapCount; ++t) {
    for (int channel = 0; channel < 3; ++channel) {
      plan[t].rows[channel] = rows.At(channel, taps[t].level).data();
    }
    plan[t].share = kernel.shares[taps[t].table].data();
    plan[t].offset = taps[t].offset;
  }
  const MatchMode mode = MatchModeOf(settings);
  const RowWork work{
      context.palettes,
      context.matcher,
      {MatchTableAt(mode, 0, y), MatchTableAt(mode, 1, y)},
      {rows.At(kRedChannel, kCurrentRow).data(), rows.At(kGreenChannel, kCurrentRow).data(),
       rows.At(kBlueChannel, kCurrentRow).data()},
      plan.data(),
      kernel.currentRowTaps,
      state.chosen.data()};
  if (settings.crossHatch != 0 || settings.clampAll) {
    DitherPasses<true>(work, state, settings.ditherKind, altHires, mirrored, width);
  } else {
    DitherPasses<false>(work, state, settings.ditherKind, altHires, mirrored, width);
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
  FinishRow(context, y, width, current, state.chosen.data(), chosenHeld);
}

bool CanDitherRowPair(const DitherContext& context, int y) {
  const RunSettings& s = context.settings;
  if (s.ditherKind != 1 || context.runState.serpentine || s.crossHatch != 0 || s.clampAll) {
    return false;
  }
  if (s.hiresAltNearest && s.outputHires) return false;
  const MatchMode mode = MatchModeOf(s);
  const int table = MatchTableAt(mode, 0, y);
  return MatchTableAt(mode, 1, y) == table && MatchTableAt(mode, 0, y + 1) == table &&
         MatchTableAt(mode, 1, y + 1) == table && TermsOf(context.matcher, table) != nullptr;
}

void DitherRowPair(DitherContext& context, int y, int width, const PictureRow& next) {
  DitherState& state = context.state;
  Start(context);
  width = DitherWidth(context, width);
  const int table = MatchTableAt(MatchModeOf(context.settings), 0, y);
  FloydSteinbergPair(*TermsOf(context.matcher, table), state.rows, state.kernel, next, state,
                     width);
}

void FinishDitheredRow(DitherContext& context, int y, int width, int which) {
  DitherState& state = context.state;
  // Every pixel holds its step's colour, so the pass reads only the chosen
  // colours, not the row's entries (which the pair leaves unset).
  int32_t* current[3];
  RowsAt(state.rows, which == 0 ? kCurrentRow : kNextRow, current);
  FinishRow(context, y, DitherWidth(context, width), current,
            which == 0 ? state.chosen.data() : state.chosenNext.data(), true);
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
