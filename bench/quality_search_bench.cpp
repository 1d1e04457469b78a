// The search of --quality=best alone over 192 rows, bounded and trying
// every continuation, which is how its form was chosen (the whole
// conversions at each lookahead are in conversion_bench.cpp).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

#include "convert/quality_search.h"
#include "palette/palette_state.h"

namespace {

// The search alone: 192 rows of smooth colour with fine texture.
void BM_DotSearch(benchmark::State& s) {
  kpx::PaletteState palettes;
  palettes.work = kpx::PaletteCatalogue().slots[kpx::kHiresMarkSlot];
  const kpx::QualityModel model = kpx::BuildQualityModel(palettes, false, true);
  std::array<std::array<kpx::Linear, kpx::kQualityPixels>, 2> halves{};
  std::array<int8_t, kpx::kQualityPixels> forced;
  forced.fill(-1);
  std::array<uint8_t, kpx::kQualityPixels> colours{};
  for (auto _ : s) {
    kpx::DotSearch search(model, static_cast<int>(s.range(0)), s.range(1) != 0);
    for (int y = 0; y < 192; ++y) {
      for (int k = 0; k < kpx::kQualityPixels; ++k) {
        for (int h = 0; h < 2; ++h) {
          const float x = (2.0f * k + h) / 280;
          halves[h][k] = {x, y / 192.0f, 0.5f + 0.4f * std::sin(0.3f * (2 * k + h + y))};
        }
      }
      search.Row(halves, forced.data(), kpx::kQualityPixels, colours.data());
    }
    benchmark::DoNotOptimize(colours.data());
  }
}

}  // namespace

BENCHMARK(BM_DotSearch)
    ->ArgsProduct({{4, 8, 12}, {1, 0}})
    ->ArgNames({"N", "bounded"})
    ->Unit(benchmark::kMillisecond);
