// Whole conversions in process, through the memory file seam: what one run
// of the program costs apart from starting it and touching the disk.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "bench/bench_scene.h"
#include "convert/conversion.h"
#include "core/memory_file_system.h"
#include "core/output_sink.h"

namespace {

void RunConversion(benchmark::State& state, int width, int height,
                   std::vector<std::string> options) {
  const std::vector<uint8_t> picture = kpx::bench::Scene(width, height);
  std::vector<std::string> args = {"kpx", "scene"};
  args.insert(args.end(), options.begin(), options.end());
  for (auto _ : state) {
    kpx::MemoryFileSystem files;
    files.SetFile("scene.bmp", picture);
    kpx::DiscardOutput out;
    kpx::Conversion run(files, out);
    const int status = kpx::RunKpx(args, run);
    if (status != 0) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(status);
  }
}

void BM_Default280(benchmark::State& s) {
  RunConversion(s, 280, 192, {});
}
void BM_FloydSteinberg280(benchmark::State& s) {
  RunConversion(s, 280, 192, {"D1"});
}
// --quality beside D1, its anchor (target: the whole process in at most
// 10 ms, bench/compare.sh).
void BM_Quality280(benchmark::State& s) {
  RunConversion(s, 280, 192, {"--quality"});
}
// --quality=best at each lookahead beside it (target: the whole process on
// samples/scene.bmp within 1.5 s at N = 8).
void BM_QualityBest280(benchmark::State& s) {
  RunConversion(s, 280, 192, {"--quality=best", "--lookahead=" + std::to_string(s.range(0))});
}
void BM_HiresQualityBest280(benchmark::State& s) {
  RunConversion(s, 280, 192, {"H", "--quality=best"});
}
void BM_HiresQuality280(benchmark::State& s) {
  RunConversion(s, 280, 192, {"H", "--quality"});
}
void BM_Hgr280(benchmark::State& s) {
  RunConversion(s, 280, 192, {"hgr"});
}
void BM_Hgr2_280(benchmark::State& s) {
  RunConversion(s, 280, 192, {"hgr2", "D1"});
}
void BM_Mono560x384(benchmark::State& s) {
  RunConversion(s, 560, 384, {"mono"});
}
void BM_Lores640x480(benchmark::State& s) {
  RunConversion(s, 640, 480, {"DL"});
}
void BM_Classic320x200Smoothed(benchmark::State& s) {
  RunConversion(s, 320, 200, {"E4"});
}

BENCHMARK(BM_Default280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloydSteinberg280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Quality280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HiresQuality280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QualityBest280)->DenseRange(1, 12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HiresQualityBest280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hgr280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hgr2_280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mono560x384)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lores640x480)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Classic320x200Smoothed)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
