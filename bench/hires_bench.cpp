// The hi-res colour encoder: one row of a double hi-res picture in the
// hi-res colours turned into dots and palette bits, and a whole page.
#include <benchmark/benchmark.h>

#include <memory>

#include "apple2/hires_encoder.h"
#include "apple2/screen_image.h"
#include "core/run_settings.h"

namespace {

// Every row a mix of the six hi-res colours, runs of different lengths so
// that the palette bits change within rows.
std::unique_ptr<kpx::ScreenImage> HiresPicture() {
  constexpr int kColours[6] = {0, 3, 6, 9, 12, 15};
  auto screen = std::make_unique<kpx::ScreenImage>();
  screen->fill(0);
  for (int y = 0; y < kpx::kScreenRows; ++y) {
    for (int x = 0; x < kpx::kDhgrColumns; ++x) {
      kpx::PlotDhgrPixel(*screen, x, y, kColours[(x / (1 + y % 5) + y) % 6]);
    }
  }
  return screen;
}

void BM_EncodeHiresRow(benchmark::State& state) {
  const auto screen = HiresPicture();
  kpx::RunSettings settings;
  settings.outputHires = true;
  kpx::HiresRowWork work;
  int y = 0;
  for (auto _ : state) {
    kpx::EncodeHiresRow(*screen, y, settings, work);
    benchmark::DoNotOptimize(work.groupBits.data());
    y = (y + 1) % kpx::kScreenRows;
  }
  state.SetItemsProcessed(state.iterations() * kpx::kDhgrColumns);
}

void BM_EncodeHiresPage(benchmark::State& state) {
  const auto screen = HiresPicture();
  kpx::RunSettings settings;
  settings.outputHires = true;
  auto page = std::make_unique<kpx::HiresPage>();
  for (auto _ : state) {
    kpx::EncodeHiresPage(*screen, *page, settings);
    benchmark::DoNotOptimize(page->data());
  }
}

BENCHMARK(BM_EncodeHiresRow);
BENCHMARK(BM_EncodeHiresPage)->Unit(benchmark::kMicrosecond);

}  // namespace
