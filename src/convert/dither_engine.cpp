#include "convert/dither_engine.h"

#include <algorithm>
#include <cstdlib>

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

// Fills the taps and share tables of the run's kernel.
void PrepareKernel(const RunSettings& settings, const CustomKernel& custom, int32_t bleedDivisor,
                   PreparedKernel& kernel) {
  kernel = PreparedKernel{};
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
        kernel.taps[i] = {static_cast<int8_t>(level), static_cast<int8_t>(j - 5),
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
  for (int e = -255; e <= 255; ++e) {
    int32_t spread = 0;
    for (int i = 0; i < kernel.tapCount; ++i) {
      const int32_t share = (e * weights[i]) / bleedDivisor;
      kernel.shares[i][e + 255] = share;
      spread += share;
    }
    // The remainder of the truncated shares goes to the first current-row
    // tap, so that the whole error is spread.
    if (correctionTotal != 0 && kernel.currentRowTaps > 0) {
      kernel.shares[0][e + 255] += (e * correctionTotal) / bleedDivisor - spread;
    }
  }
}

void PrintReport(const RunSettings& settings, OutputSink& out) {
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
  if (settings.serpentine) out.Print("Serpentine effect is on!\n");
}

inline uint8_t ToByte(int32_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// The engine's view of one row.
struct RowWork {
  const PaletteState& palettes;
  MatchMode mode;
  DitherRows& rows;
  const PreparedKernel& kernel;
  bool lowerClamp;
  int y;
};

// The pixel step at column x: match, store the palette colour, spread the
// error over `tapCount` taps. Returns |eR| + |eG| + |eB|.
inline int32_t PixelStep(const RowWork& work, int x, PaletteGroup group, const KernelTap* taps,
                         int tapCount) {
  int32_t* current[3] = {work.rows.At(kRedChannel, kCurrentRow).data(),
                         work.rows.At(kGreenChannel, kCurrentRow).data(),
                         work.rows.At(kBlueChannel, kCurrentRow).data()};
  const uint8_t red = ToByte(current[kRedChannel][x]);
  const uint8_t green = ToByte(current[kGreenChannel][x]);
  const uint8_t blue = ToByte(current[kBlueChannel][x]);
  const int colour = MatchColourAt(work.palettes, work.mode, group, red, green, blue, x, work.y);
  const Rgb& chosen = work.palettes.work[colour & 15];
  const int32_t errors[3] = {red - chosen.red, green - chosen.green, blue - chosen.blue};
  current[kRedChannel][x] = chosen.red;
  current[kGreenChannel][x] = chosen.green;
  current[kBlueChannel][x] = chosen.blue;
  // Taps outside, channels inside: each tap's clamp rule and share row are
  // fetched once for the three channels.
  const int redIndex = errors[kRedChannel] + 255;
  const int greenIndex = errors[kGreenChannel] + 255;
  const int blueIndex = errors[kBlueChannel] + 255;
  auto& rows = work.rows.rows;
  for (int t = 0; t < tapCount; ++t) {
    const KernelTap& tap = taps[t];
    const int column = x + tap.offset;
    if (column < 0) continue;
    const bool clamp = tap.level == kCurrentRow || work.lowerClamp;
    const auto& share = work.kernel.shares[tap.table];
    ClampAdd(clamp, rows[kRedChannel][tap.level][column], share[redIndex]);
    ClampAdd(clamp, rows[kGreenChannel][tap.level][column], share[greenIndex]);
    ClampAdd(clamp, rows[kBlueChannel][tap.level][column], share[blueIndex]);
  }
  return std::abs(errors[0]) + std::abs(errors[1]) + std::abs(errors[2]);
}

// Three passes per row: an orange trial and a green trial with the
// current-row taps only, then the real pass with the group that did better
// in each block of seven columns (orange on equal sums).
void AltHiresRow(const RowWork& work, AltHiresData& alt, int width) {
  width = std::min(width, kAltHiresEntries);
  const KernelTap* taps = work.kernel.taps.data();
  for (int channel = 0; channel < 3; ++channel) {
    std::copy_n(work.rows.At(channel, kCurrentRow).begin(), kAltHiresEntries,
                alt.saved[channel].begin());
  }
  alt.orangeError.fill(0);
  alt.greenError.fill(0);
  alt.groups.fill(PaletteGroup::kNone);
  const auto restore = [&] {
    for (int channel = 0; channel < 3; ++channel) {
      std::copy_n(alt.saved[channel].begin(), kAltHiresEntries,
                  work.rows.At(channel, kCurrentRow).begin());
    }
  };
  for (int x = 0; x < width; ++x) {
    alt.orangeError[x] =
        PixelStep(work, x, PaletteGroup::kOrange, taps, work.kernel.currentRowTaps);
  }
  restore();
  for (int x = 0; x < width; ++x) {
    alt.greenError[x] = PixelStep(work, x, PaletteGroup::kGreen, taps, work.kernel.currentRowTaps);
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
  for (int x = 0; x < width; ++x) {
    PixelStep(work, x, alt.groups[x], taps, work.kernel.tapCount);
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

void DitherRow(DitherContext& context, int y, int width) {
  RunSettings& settings = context.settings;
  DitherState& state = context.state;
  const bool altHires = settings.hiresAltNearest && settings.outputHires;
  if (!state.started) {
    state.started = true;
    if (altHires) settings.serpentine = false;
    if (settings.messages) PrintReport(settings, context.out);
    state.bleedDivisor =
        BleedDivisor(KernelDivisor(settings.ditherKind, state.custom), settings.bleed);
    PrepareKernel(settings, state.custom, state.bleedDivisor, state.kernel);
  }

  const bool mono = settings.outputMono;
  const bool onePreviewPixel = mono || (settings.outputLores && !settings.loresSingle);
  width = std::clamp(width, 0, onePreviewPixel ? kMaxDitherWidth : kPreviewRowBytes / 6);

  const PreparedKernel& kernel = state.kernel;
  const RowWork work{context.palettes,
                     MatchModeOf(settings),
                     state.rows,
                     kernel,
                     settings.crossHatch != 0 || settings.clampAll,
                     y};
  if (altHires) {
    AltHiresRow(work, state.alt, width);
  } else {
    const bool mirrored = settings.serpentine && (y & 1) != 0;
    const KernelTap* taps = mirrored ? kernel.mirrored.data() : kernel.taps.data();
    for (int x = 0; x < width; ++x) PixelStep(work, x, PaletteGroup::kNone, taps, kernel.tapCount);
  }

  // Final pass: every pixel's colour anew from its working values.
  const DitherRows& rows = state.rows;
  const int32_t* red = rows.At(kRedChannel, kCurrentRow).data();
  const int32_t* green = rows.At(kGreenChannel, kCurrentRow).data();
  const int32_t* blue = rows.At(kBlueChannel, kCurrentRow).data();
  const int maskLength = context.maskRow != nullptr ? context.maskLength : 0;
  const bool preview = settings.preview;
  uint8_t* out = state.preview.data();
  for (int x = 0; x < width; ++x) {
    int colour = -1;
    if (x < maskLength) {
      const int masked = context.maskRow[x];
      if (mono ? (masked == 0 || masked == 15) : masked != settings.maskKeyColour) colour = masked;
    }
    if (colour < 0 || colour > 15) {
      colour = NearestColour(context.palettes, PaletteGroup::kNone, ToByte(red[x]),
                             ToByte(green[x]), ToByte(blue[x]));
    }
    if (!mono) {
      PlotDhgrPixel(context.screen, x, y, colour);
    } else if (width == 280) {
      PlotMono280(context.screen, x, y, colour != 0);
    } else {
      PlotMono560(context.screen, x, y, colour != 0);
    }
    if (preview) {
      const Rgb& shown = context.palettes.preview[colour & 15];
      for (int copy = onePreviewPixel ? 1 : 2; copy > 0; --copy) {
        *out++ = shown.blue;
        *out++ = shown.green;
        *out++ = shown.red;
      }
    }
  }
}

}  // namespace kpx
