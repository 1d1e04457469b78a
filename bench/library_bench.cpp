// The library's default conversion and its ntsc picture (what the page runs
// for a picture), beside the same run and view of the command line's code on
// a BMP held in memory, its anchor: the library must add next to nothing.
// (The page itself is measured by web/test/browser_test.mjs.)
#include <benchmark/benchmark.h>
#include <kpx.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "bench/bench_scene.h"
#include "convert/conversion.h"
#include "core/memory_file_system.h"
#include "core/output_sink.h"
#include "input/bmp_decoder.h"

namespace {

// The scene's pixels as the page hands them over.
std::vector<uint8_t> SceneRgba() {
  const kpx::DecodedPicture decoded = kpx::DecodeBmp(kpx::bench::Scene(280, 192));
  std::vector<uint8_t> rgba;
  const std::vector<uint8_t>& rgb = decoded.picture.pixels;
  for (size_t i = 0; i < rgb.size(); i += 3)
    rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return rgba;
}

void BM_LibraryPixelsAndView(benchmark::State& state) {
  const std::vector<uint8_t> rgba = SceneRgba();
  const char* convert[] = {"kpx", "scene.png"};
  const char* view[] = {"kpx", "--view", "SCENE.2FC", "--monitor=ntsc"};
  for (auto _ : state) {
    kpx_session* session = nullptr;
    int status = 1;
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    if (kpx_session_new(&session) != KPX_OK ||
        kpx_set_pixels(session, "scene.png", rgba.data(), 280, 192) != KPX_OK ||
        kpx_run(session, 2, convert, &status) != KPX_OK || status != 0 ||
        kpx_view(session, 4, view, &pixels, &width, &height) != KPX_OK) {
      state.SkipWithError("the library failed");
    }
    benchmark::DoNotOptimize(pixels);
    kpx_session_free(session);
  }
}

bool Run(kpx::MemoryFileSystem& files, const std::vector<std::string>& args) {
  kpx::DiscardOutput out;
  kpx::Conversion run(files, out);
  return kpx::RunKpx(args, run) == 0;
}

void BM_CommandLineBmpAndView(benchmark::State& state) {
  const std::vector<uint8_t> picture = kpx::bench::Scene(280, 192);
  for (auto _ : state) {
    kpx::MemoryFileSystem files;
    files.SetFile("scene.bmp", picture);
    if (!Run(files, {"kpx", "scene"}) ||
        !Run(files, {"kpx", "--view", "SCENE.2FC", "--monitor=ntsc"})) {
      state.SkipWithError("the run failed");
    }
  }
}

}  // namespace

BENCHMARK(BM_CommandLineBmpAndView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryPixelsAndView)->Unit(benchmark::kMillisecond);
