// A screen added to a disk image, beside the conversion alone, its anchor,
// in one run (targets: at most 1 ms over the conversion for a 140 KB image,
// 5 ms for a 32 MB one). Each run reads the existing image through the
// memory file seam, checks it whole, stores the screen and writes the image
// whole; the images hold a few screens already.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"
#include "bench/bench_scene.h"
#include "convert/conversion.h"
#include "core/memory_file_system.h"
#include "core/output_sink.h"
#include "disk/disk_image.h"

namespace {

std::vector<uint8_t> ImageWithScreens(kpx::DiskFormat format, uint32_t blocks, int screens) {
  kpx::DiskImage image = kpx::DiskImage::Create(format, blocks, "PICS", {});
  const std::vector<uint8_t> screen(16384, 0x55);
  for (int i = 0; i < screens; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "OLD%d.2FC", i);
    image.Add(kpx::DiskFile{name, 0x06, 0x2000, screen}, "", {});
  }
  return image.Bytes();
}

void RunWithImage(benchmark::State& state, const std::string& imageName,
                  const std::vector<uint8_t>& image, std::vector<std::string> options) {
  const std::vector<uint8_t> picture = kpx::bench::Scene(280, 192);
  std::vector<std::string> args = {"kpx", "scene"};
  args.insert(args.end(), options.begin(), options.end());
  for (auto _ : state) {
    state.PauseTiming();
    kpx::MemoryFileSystem files;
    files.SetFile("scene.bmp", picture);
    if (!image.empty()) files.SetFile(imageName, image);
    state.ResumeTiming();
    kpx::DiscardOutput out;
    kpx::Conversion run(files, out);
    const int status = kpx::RunKpx(args, run);
    if (status != 0) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(status);
  }
}

void BM_ConversionAlone(benchmark::State& s) {
  RunWithImage(s, "", {}, {});
}
void BM_OntoExisting140K(benchmark::State& s) {
  static const std::vector<uint8_t> image = ImageWithScreens(kpx::DiskFormat::kProdos, 280, 6);
  RunWithImage(s, "pics.po", image, {"--disk=pics.po", "--quiet"});
}
void BM_OntoExistingDos(benchmark::State& s) {
  static const std::vector<uint8_t> image = ImageWithScreens(kpx::DiskFormat::kDos, 0, 5);
  RunWithImage(s, "pics.dsk", image, {"--disk=pics.dsk", "--quiet"});
}
void BM_OntoExisting32M(benchmark::State& s) {
  static const std::vector<uint8_t> image = ImageWithScreens(kpx::DiskFormat::kProdos, 65535, 50);
  RunWithImage(s, "pics.po", image, {"--disk=pics.po", "--quiet"});
}
void BM_PackedOntoExisting140K(benchmark::State& s) {
  static const std::vector<uint8_t> image = ImageWithScreens(kpx::DiskFormat::kProdos, 280, 6);
  RunWithImage(s, "pics.po", image, {"--disk=pics.po", "--pack", "--quiet"});
}

BENCHMARK(BM_ConversionAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OntoExisting140K)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OntoExistingDos)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OntoExisting32M)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackedOntoExisting140K)->Unit(benchmark::kMicrosecond);

}  // namespace
