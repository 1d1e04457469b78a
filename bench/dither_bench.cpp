// The dithering engine on its own: whole pictures of the widest colour row
// (140 pixels) and of the double hi-res monochrome screen (560 dots), 192
// rows each, from a row source in memory. Every kind runs the fastest way
// the engine has for it; Floyd-Steinberg also, side by side, with every row
// on its own (path 1), which shows what dithering two rows in one scan
// earns.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "apple2/screen_image.h"
#include "convert/dither_engine.h"
#include "core/output_sink.h"
#include "core/run_settings.h"
#include "core/run_state.h"
#include "palette/match_tables.h"
#include "palette/palette_selection.h"

namespace {

constexpr int kRows = kpx::kScreenRows;

// A gradient with some texture, as three channels per row.
class Picture final : public kpx::DitherRowSource, public kpx::DitherRowSink {
 public:
  explicit Picture(int width) : width_(width) {
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < width; ++x) {
        channels_[y][0][x] = static_cast<uint8_t>((x * 255) / width);
        channels_[y][1][x] = static_cast<uint8_t>((y * 7 + x * 3) & 255);
        channels_[y][2][x] = static_cast<uint8_t>(((x ^ y) * 5) & 255);
      }
    }
  }

  kpx::PictureRow ReadRow(int y) override {
    const auto& row = channels_[y];
    return kpx::PictureRow{row[0].data(), row[1].data(), row[2].data(), width_};
  }
  std::span<const uint8_t> MaskRow(int) override { return {}; }
  void RowDone(int, const kpx::PreviewRow& preview) override {
    benchmark::DoNotOptimize(preview.data());
  }

 private:
  int width_;
  std::array<std::array<std::array<uint8_t, kpx::kMaxDitherWidth>, 3>, kRows> channels_{};
};

struct Engine {
  kpx::RunSettings settings;
  kpx::RunState run;
  kpx::PaletteState palettes;
  kpx::ColourMatcher matcher;
  kpx::ScreenImage screen{};
  kpx::DiscardOutput out;
  std::unique_ptr<kpx::DitherState> state = std::make_unique<kpx::DitherState>();

  Engine(int kind, bool mono, bool altHires, bool serpentine) {
    settings.ditherKind = kind;
    settings.outputMono = mono;
    settings.outputHires = altHires;
    settings.hiresAltNearest = altHires;
    settings.serpentine = serpentine;
    settings.preview = true;
    const int slot = mono ? 4 : 5;
    if (mono) kpx::MakeMonochromePalette(palettes.catalogue);
    kpx::SelectPalettes(palettes, slot, slot, true, settings, out);
    kpx::BuildMatchTables(palettes, matcher, settings);
    run = kpx::StartRunState(settings);
    // A custom kernel spread like Stucki's.
    state->custom.divisor = 42;
    state->custom.weights[0] = {0, 0, 0, 0, 0, 0, 8, 4, 0, 0, 0};
    state->custom.weights[1] = {0, 0, 0, 2, 4, 8, 4, 2, 0, 0, 0};
    state->custom.weights[2] = {0, 0, 0, 1, 2, 4, 2, 1, 0, 0, 0};
  }
};

void DitherPictures(benchmark::State& bench, int width, int kind, bool mono, bool altHires,
                    bool serpentine, kpx::DitherPath path) {
  Engine engine(kind, mono, altHires, serpentine);
  auto picture = std::make_unique<Picture>(width);
  for (auto _ : bench) {
    kpx::DitherContext context{engine.settings, engine.run, engine.palettes, engine.matcher,
                               engine.screen,   engine.out, *engine.state};
    context.path = path;
    kpx::DitherPicture(context, width, kRows, *picture, *picture);
    benchmark::DoNotOptimize(engine.screen.data());
  }
  bench.SetItemsProcessed(bench.iterations() * width * kRows);
}

kpx::DitherPath PathOf(int64_t arg) {
  return arg == 0 ? kpx::DitherPath::kFastest : kpx::DitherPath::kSingleRows;
}

// Arguments: kind (1-9 built in, 10 custom), serpentine, path (0 fastest,
// 1 single rows).
void BM_DitherPicture140(benchmark::State& s) {
  DitherPictures(s, 140, static_cast<int>(s.range(0)), false, false, s.range(1) != 0,
                 PathOf(s.range(2)));
}
void BM_DitherPicture560Mono(benchmark::State& s) {
  DitherPictures(s, 560, 1, true, false, false, PathOf(s.range(0)));
}
void BM_DitherPicture140Hgr2(benchmark::State& s) {
  DitherPictures(s, 140, 1, false, true, false, kpx::DitherPath::kFastest);
}

void Kinds(benchmark::internal::Benchmark* b) {
  for (int kind = 1; kind <= 10; ++kind) {
    for (int serpentine = 0; serpentine <= 1; ++serpentine) {
      // Jarvis and custom kernels are never mirrored.
      if (serpentine == 0 || (kind != 2 && kind != 10)) b->Args({kind, serpentine, 0});
    }
  }
  b->Args({1, 0, 1});
}

BENCHMARK(BM_DitherPicture140)
    ->Apply(Kinds)
    ->ArgNames({"kind", "serpentine", "path"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DitherPicture560Mono)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"path"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DitherPicture140Hgr2)->Unit(benchmark::kMicrosecond);

}  // namespace
