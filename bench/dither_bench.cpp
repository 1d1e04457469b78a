// The dithering engine on its own: one row of the widest colour picture
// (140 pixels) and of the double hi-res monochrome screen (560 dots).
#include <benchmark/benchmark.h>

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
  kpx::PaletteState palettes;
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
    kpx::BuildMatchTables(palettes, settings);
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
  kpx::DitherContext context{engine.settings, engine.palettes, engine.screen, engine.out,
                             *engine.state};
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

BENCHMARK(BM_DitherRow140FloydSteinberg);
BENCHMARK(BM_DitherRow140Jarvis);
BENCHMARK(BM_DitherRow140Hgr2);
BENCHMARK(BM_DitherRow560Mono);

}  // namespace
