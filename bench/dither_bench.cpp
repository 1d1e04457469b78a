// The dithering engine on its own: one row of the widest colour picture
// (140 pixels) and of the double hi-res monochrome screen (560 dots), and
// Floyd-Steinberg rows two at a time.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "apple2/screen_image.h"
#include "convert/dither_engine.h"
#include "core/output_sink.h"
#include "core/run_settings.h"
#include "palette/match_tables.h"
#include "palette/palette_selection.h"

namespace {

struct Engine {
  kpx::RunSettings settings;
  kpx::RunState run;
  kpx::PaletteState palettes;
  kpx::ColourMatcher matcher;
  kpx::ScreenImage screen{};
  kpx::DiscardOutput out;
  std::unique_ptr<kpx::DitherState> state = std::make_unique<kpx::DitherState>();

  Engine(int kind, bool mono, bool altHires) {
    settings.ditherKind = kind;
    settings.outputMono = mono;
    settings.outputHires = altHires;
    settings.hiresAltNearest = altHires;
    settings.preview = true;
    const int slot = mono ? 4 : 5;
    if (mono) kpx::MakeMonochromePalette(palettes.catalogue);
    kpx::SelectPalettes(palettes, slot, slot, true, settings, out);
    kpx::BuildMatchTables(palettes, matcher, settings);
    run = kpx::StartRunState(settings);
  }

  // A gradient with some texture, loaded the way the pipelines load rows.
  void Load(int width, int y) {
    for (int x = 0; x < width; ++x) {
      const int values[3] = {(x * 255) / width, (y * 7 + x * 3) & 255, ((x ^ y) * 5) & 255};
      for (int channel = 0; channel < 3; ++channel) {
        kpx::ClampAdd(true, state->rows.At(channel, kpx::kCurrentRow)[x], values[channel]);
      }
    }
  }
};

void DitherRows(benchmark::State& bench, int width, int kind, bool mono, bool altHires) {
  Engine engine(kind, mono, altHires);
  kpx::DitherContext context{engine.settings, engine.run, engine.palettes, engine.matcher,
                             engine.screen,   engine.out, *engine.state};
  int y = 0;
  for (auto _ : bench) {
    engine.Load(width, y);
    kpx::DitherRow(context, y, width);
    engine.state->rows.Shift(kpx::kDitherRowEntries);
    benchmark::DoNotOptimize(engine.state->preview.data());
    y = (y + 1) % kpx::kScreenRows;
  }
  bench.SetItemsProcessed(bench.iterations() * width);
}

// Two rows at a time, as the pipelines dither Floyd-Steinberg rows; items
// are pixels, so the rate compares with one row at a time.
void DitherPairs(benchmark::State& bench, int width, bool mono) {
  Engine engine(1, mono, false);
  kpx::DitherContext context{engine.settings, engine.run, engine.palettes, engine.matcher,
                             engine.screen,   engine.out, *engine.state};
  std::array<std::array<uint8_t, kpx::kDitherRowEntries>, 3> picture{};
  int y = 0;
  for (auto _ : bench) {
    engine.Load(width, y);
    for (int x = 0; x < width; ++x) {
      picture[0][x] = static_cast<uint8_t>((x * 255) / width);
      picture[1][x] = static_cast<uint8_t>((y * 7 + 7 + x * 3) & 255);
      picture[2][x] = static_cast<uint8_t>(((x ^ (y + 1)) * 5) & 255);
    }
    kpx::DitherRowPair(
        context, y, width,
        kpx::PictureRow{picture[0].data(), picture[1].data(), picture[2].data(), width});
    kpx::FinishDitheredRow(context, y, width, 0);
    kpx::FinishDitheredRow(context, y + 1, width, 1);
    engine.state->rows.ShiftTwice(kpx::kDitherRowEntries);
    benchmark::DoNotOptimize(engine.state->preview.data());
    y = (y + 2) % kpx::kScreenRows;
  }
  bench.SetItemsProcessed(bench.iterations() * 2 * width);
}

void BM_DitherRow140FloydSteinberg(benchmark::State& s) {
  DitherRows(s, 140, 1, false, false);
}
void BM_DitherRow140Jarvis(benchmark::State& s) {
  DitherRows(s, 140, 2, false, false);
}
void BM_DitherRow140Hgr2(benchmark::State& s) {
  DitherRows(s, 140, 1, false, true);
}
void BM_DitherRow560Mono(benchmark::State& s) {
  DitherRows(s, 560, 1, true, false);
}

void BM_DitherRowPair140FloydSteinberg(benchmark::State& s) {
  DitherPairs(s, 140, false);
}
void BM_DitherRowPair560Mono(benchmark::State& s) {
  DitherPairs(s, 560, true);
}

BENCHMARK(BM_DitherRow140FloydSteinberg);
BENCHMARK(BM_DitherRowPair140FloydSteinberg);
BENCHMARK(BM_DitherRowPair560Mono);
BENCHMARK(BM_DitherRow140Jarvis);
BENCHMARK(BM_DitherRow140Hgr2);
BENCHMARK(BM_DitherRow560Mono);

}  // namespace
