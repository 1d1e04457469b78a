// Rendering a double hi-res screen to PNG beside converting the picture
// that made it, both whole runs in process through the memory file seam:
// `kpx --view SCENE.2FC` must take at most as long as `kpx scene D1`. A
// sprite of the picture (`kpx scene F`, 80 x 192 bytes) is placed on a
// screen first and must cost no more than viewing the screen file of the
// same picture (`kpx scene`).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "bench/bench_scene.h"
#include "convert/conversion.h"
#include "core/memory_file_system.h"
#include "core/output_sink.h"
#include "core/png_codec.h"
#include "render/screen_render.h"

namespace {

std::vector<std::string> Args(std::initializer_list<const char*> words) {
  return std::vector<std::string>(words.begin(), words.end());
}

// One whole run of `args` over `files`, with `name` holding `bytes`; false
// when it fails.
bool RunOnce(kpx::MemoryFileSystem& files, const std::string& name,
             const std::vector<uint8_t>& bytes, const std::vector<std::string>& args) {
  files.SetFile(name, bytes);
  kpx::DiscardOutput out;
  kpx::Conversion run(files, out);
  return kpx::RunKpx(args, run) == 0;
}

const std::vector<std::string> kConvert = Args({"kpx", "scene", "D1"});

// The screen file the dithered conversion of the scene writes.
std::vector<uint8_t> ConvertedScreen() {
  kpx::MemoryFileSystem files;
  RunOnce(files, "scene.bmp", kpx::bench::Scene(280, 192), kConvert);
  return files.FileContents("SCENE.2FC");
}

void BM_ConvertDhgrD1(benchmark::State& state) {
  const std::vector<uint8_t> picture = kpx::bench::Scene(280, 192);
  for (auto _ : state) {
    kpx::MemoryFileSystem files;
    if (!RunOnce(files, "scene.bmp", picture, kConvert)) state.SkipWithError("conversion failed");
  }
}

// The file `kpx scene OPTIONS` writes under `name`: the sprite of "F", and
// the screen of the same picture without options, its anchor.
std::vector<uint8_t> Converted(const char* option, const std::string& name) {
  kpx::MemoryFileSystem files;
  std::vector<std::string> args = Args({"kpx", "scene"});
  if (*option != '\0') args.push_back(option);
  RunOnce(files, "scene.bmp", kpx::bench::Scene(280, 192), args);
  return files.FileContents(name);
}

void ViewFile(benchmark::State& state, const std::string& name, const std::vector<uint8_t>& bytes,
              const char* monitor) {
  const std::vector<std::string> args = Args({"kpx", "--view", name.c_str(), monitor});
  size_t pngBytes = 0;
  for (auto _ : state) {
    kpx::MemoryFileSystem files;
    if (!RunOnce(files, name, bytes, args)) state.SkipWithError("view failed");
    pngBytes = files.FileContents(name + ".png").size();
  }
  state.counters["png_bytes"] = static_cast<double>(pngBytes);
}

void RunView(benchmark::State& state, const char* monitor) {
  const std::vector<uint8_t> screen = ConvertedScreen();
  if (screen.size() != 16384) state.SkipWithError("no screen file");
  ViewFile(state, "SCENE.2FC", screen, monitor);
}

void BM_ViewDhgrNtsc(benchmark::State& s) {
  RunView(s, "--monitor=ntsc");
}
void BM_ViewDhgrRgb(benchmark::State& s) {
  RunView(s, "--monitor=rgb");
}
void BM_ViewDhgrMono(benchmark::State& s) {
  RunView(s, "--monitor=mono");
}
void BM_ViewDhgrUnditheredNtsc(benchmark::State& state) {
  ViewFile(state, "SCENE.2FC", Converted("", "SCENE.2FC"), "--monitor=ntsc");
}
void BM_ViewDhrSpriteNtsc(benchmark::State& state) {
  const std::vector<uint8_t> sprite = Converted("F", "SCENE.DHR");
  if (sprite.size() != 5 + 80 * 192) state.SkipWithError("no sprite file");
  ViewFile(state, "SCENE.DHR", sprite, "--monitor=ntsc");
}

// The two halves of a view: the picture, and its PNG.
void BM_RenderDhgrNtsc(benchmark::State& state) {
  const std::vector<uint8_t> screen = ConvertedScreen();
  kpx::RenderOptions options;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kpx::RenderScreen(screen, kpx::ScreenKind::kDoubleHires, options));
  }
}

void BM_EncodeDhgrNtscPng(benchmark::State& state) {
  kpx::RenderOptions options;
  const kpx::IndexedPicture picture =
      *kpx::RenderScreen(ConvertedScreen(), kpx::ScreenKind::kDoubleHires, options);
  for (auto _ : state) benchmark::DoNotOptimize(kpx::EncodeIndexedPng(picture));
}

BENCHMARK(BM_ConvertDhgrD1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewDhgrNtsc)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewDhgrRgb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewDhgrMono)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewDhgrUnditheredNtsc)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewDhrSpriteNtsc)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderDhgrNtsc)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeDhgrNtscPng)->Unit(benchmark::kMicrosecond);

}  // namespace
