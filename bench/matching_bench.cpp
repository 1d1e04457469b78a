// Colour matching, the per-pixel cost of every conversion.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/output_sink.h"
#include "core/run_settings.h"
#include "palette/colour_match.h"
#include "palette/match_tables.h"
#include "palette/palette_selection.h"

namespace {

// The palettes of a run and its matcher.
struct Matching : kpx::PaletteState {
  kpx::ColourMatcher matcher;
};

Matching Palettes(const kpx::RunSettings& settings, bool builtinCells = true) {
  Matching palettes;
  kpx::DiscardOutput out;
  kpx::SelectPalettes(palettes, settings.conversionPalette, settings.previewPalette, true, settings,
                      out);
  kpx::BuildMatchTables(palettes, palettes.matcher, settings, builtinCells);
  return palettes;
}

// Pixels that no palette entry matches at 4-bit precision, so every call
// goes through the distance search.
std::vector<kpx::Rgb> OffPalettePixels() {
  std::vector<kpx::Rgb> pixels;
  for (int i = 0; i < 4096; ++i) {
    pixels.push_back(kpx::Rgb{static_cast<uint8_t>(i * 37 + 3), static_cast<uint8_t>(i * 91 + 7),
                              static_cast<uint8_t>(i * 53 + 11)});
  }
  return pixels;
}

void MatchAt(benchmark::State& state, kpx::RunSettings settings) {
  Matching palettes = Palettes(settings);
  const kpx::MatchMode mode = kpx::MatchModeOf(settings);
  const std::vector<kpx::Rgb> pixels = OffPalettePixels();
  size_t i = 0;
  for (auto _ : state) {
    const kpx::Rgb& p = pixels[i++ & 4095];
    benchmark::DoNotOptimize(kpx::MatchColourAt(palettes.matcher, mode, kpx::PaletteGroup::kNone,
                                                p.red, p.green, p.blue, static_cast<int>(i % 140),
                                                3));
  }
}

void BM_MatchColourAtExactHit(benchmark::State& state) {
  kpx::RunSettings settings;
  Matching palettes = Palettes(settings);
  const kpx::MatchMode mode = kpx::MatchModeOf(settings);
  int i = 0;
  for (auto _ : state) {
    const kpx::Rgb& p = palettes.work[i++ & 15];
    benchmark::DoNotOptimize(kpx::MatchColourAt(palettes.matcher, mode, kpx::PaletteGroup::kNone,
                                                p.red, p.green, p.blue, i, 0));
  }
}

void BM_MatchColourAtDistance(benchmark::State& state) {
  MatchAt(state, kpx::RunSettings{});
}

void BM_MatchColourAtCrossHatch(benchmark::State& state) {
  kpx::RunSettings settings;
  settings.crossHatch = 25;
  settings.crossHatchPattern = static_cast<int>(state.range(0));
  MatchAt(state, settings);
}

void BM_MatchColourAtBrightness(benchmark::State& state) {
  kpx::RunSettings settings;
  settings.matchBrightness = static_cast<int>(state.range(0));
  MatchAt(state, settings);
}

void BM_NearestColour(benchmark::State& state) {
  Matching palettes = Palettes(kpx::RunSettings{});
  const std::vector<kpx::Rgb> pixels = OffPalettePixels();
  size_t i = 0;
  for (auto _ : state) {
    const kpx::Rgb& p = pixels[i++ & 4095];
    benchmark::DoNotOptimize(
        kpx::NearestColour(palettes.matcher, kpx::PaletteGroup::kNone, p.red, p.green, p.blue));
  }
}

// A run's first pixel in every cell under the default palette: preparing
// the tables and matching one colour of each cell, which learns every cell,
// against the same with the built-in cells, which are all known from the
// start (a picture visits about half of the cells).
void FirstPixelOfEveryCell(benchmark::State& state, bool builtinCells) {
  for (auto _ : state) {
    Matching palettes = Palettes(kpx::RunSettings{}, builtinCells);
    kpx::DistanceTerms& terms = *kpx::TermsOf(palettes.matcher, kpx::kNormalTable);
    uint32_t sum = 0;
    for (uint32_t key = 0; key < 4096; ++key) {
      // Red, green and blue upper nibbles from the key, low nibbles 7.
      sum += kpx::MatchPackedIn(
          terms, (key >> 8) << 4 | ((key >> 4) & 15) << 12 | (key & 15) << 20 | 0x070707u);
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_FirstPixelOfEveryCellLearning(benchmark::State& state) {
  FirstPixelOfEveryCell(state, false);
}

void BM_FirstPixelOfEveryCellBuiltin(benchmark::State& state) {
  FirstPixelOfEveryCell(state, true);
}

BENCHMARK(BM_MatchColourAtExactHit);
BENCHMARK(BM_MatchColourAtDistance);
BENCHMARK(BM_MatchColourAtCrossHatch)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(BM_MatchColourAtBrightness)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(BM_NearestColour);
BENCHMARK(BM_FirstPixelOfEveryCellLearning)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstPixelOfEveryCellBuiltin)->Unit(benchmark::kMicrosecond);

}  // namespace
