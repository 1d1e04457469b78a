// The search of --quality=best alone over 192 rows, bounded and trying
// every continuation, which is how its form was chosen, and the descent
// over the screen that follows it, beside the search at N = 8, and the
// hi-res page's descent on either monitor (the whole
// conversions at each lookahead are in conversion_bench.cpp).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "convert/quality_search.h"
#include "convert/screen_descent.h"
#include "palette/palette_state.h"

namespace {

// The search alone: 192 rows of smooth colour with fine texture.
using Halves = std::array<std::array<kpx::Linear, kpx::kQualityPixels>, 2>;

// Row y of the picture.
void PictureRow(int y, Halves& halves) {
  for (int k = 0; k < kpx::kQualityPixels; ++k) {
    for (int h = 0; h < 2; ++h) {
      const float x = (2.0f * k + h) / 280;
      halves[h][k] = {x, y / 192.0f, 0.5f + 0.4f * std::sin(0.3f * (2 * k + h + y))};
    }
  }
}

kpx::QualityModel NtscModel(bool hires = false, bool fringes = true) {
  kpx::PaletteState palettes;
  palettes.work = kpx::PaletteCatalogue().slots[kpx::kHiresMarkSlot];
  return kpx::BuildQualityModel(palettes, hires, fringes);
}

void BM_DotSearch(benchmark::State& s) {
  const kpx::QualityModel model = NtscModel();
  Halves halves{};
  std::array<int8_t, kpx::kQualityPixels> forced;
  forced.fill(-1);
  std::array<uint8_t, kpx::kQualityPixels> colours{};
  for (auto _ : s) {
    kpx::DotSearch search(model, static_cast<int>(s.range(0)), s.range(1) != 0);
    for (int y = 0; y < 192; ++y) {
      PictureRow(y, halves);
      search.Row(halves, forced.data(), kpx::kQualityPixels, colours.data());
    }
    benchmark::DoNotOptimize(colours.data());
  }
}

// The descent alone (its sweeps of whole lines, then of groups), from the
// search's screen (N = 8, each half pixel scored alone, as --quality=best
// starts it) of the same picture.
void BM_ScreenDescent(benchmark::State& s) {
  const kpx::QualityModel model = NtscModel();
  std::array<int8_t, kpx::kQualityPixels> forced;
  forced.fill(-1);
  kpx::DotSearch search(model, 8, true, kpx::SearchCost::kAlone);
  std::vector<Halves> picture(192);
  std::vector<std::array<uint8_t, kpx::kQualityPixels>> colours(192);
  for (int y = 0; y < 192; ++y) {
    PictureRow(y, picture[y]);
    search.Row(picture[y], forced.data(), kpx::kQualityPixels, colours[y].data());
  }
  for (auto _ : s) {
    kpx::ScreenDescent descent(model, kpx::kQualityPixels, 192);
    for (int y = 0; y < 192; ++y)
      descent.SetRow(y, colours[y].data(), picture[y][0].data(), picture[y][1].data());
    benchmark::DoNotOptimize(descent.Run(8));
  }
}

// The hi-res descent from the byte search's page of the same picture, on
// the composite monitor and (fringes:0) on the one where each colour pixel
// shows its own colour.
void BM_HiresDescent(benchmark::State& s) {
  const kpx::QualityModel ntsc = NtscModel(true, true);
  const kpx::QualityModel model = NtscModel(true, s.range(0) != 0);
  kpx::HiresSearch search(ntsc, kpx::ScreenDescent::kBothGroups);
  std::vector<Halves> picture(192);
  std::vector<std::array<uint8_t, kpx::kHiresRowBytes>> page(192);
  for (int y = 0; y < 192; ++y) {
    PictureRow(y, picture[y]);
    search.Row(picture[y], kpx::kQualityPixels, page[y].data());
  }
  for (auto _ : s) {
    kpx::ScreenDescent descent(model, kpx::kQualityPixels, 192, kpx::ScreenDescent::kBothGroups);
    for (int y = 0; y < 192; ++y)
      descent.SetHiresRow(y, page[y].data(), picture[y][0].data(), picture[y][1].data());
    benchmark::DoNotOptimize(descent.Run(8));
  }
}

}  // namespace

BENCHMARK(BM_ScreenDescent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HiresDescent)->Arg(1)->Arg(0)->ArgName("fringes")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DotSearch)
    ->ArgsProduct({{4, 8, 12}, {1, 0}})
    ->ArgNames({"N", "bounded"})
    ->Unit(benchmark::kMillisecond);
