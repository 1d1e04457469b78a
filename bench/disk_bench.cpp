// A screen added to a disk image, beside the conversion alone, its anchor,
// in one run (targets: at most 1 ms over the conversion for a 140 KB image,
// 5 ms for a 32 MB one). The runs work on real files in a fresh folder
// under /tmp, as the program does: a memory file system would have to hold
// a 32 MB image whole, which the program never does. Before each run the
// image is put back as it was (not timed); it holds a few screens already.
// Medians of 7 repetitions are what doc/DEVELOPING.md reports.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "bench/bench_scene.h"
#include "convert/conversion.h"
#include "core/output_sink.h"
#include "core/real_file_system.h"
#include "disk/disk_image.h"

namespace {

namespace fs = std::filesystem;

void Save(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own with the picture and, unless `blocks` is 0, an image
// of that format holding `screens` double hi-res screens.
struct Workspace {
  Workspace(kpx::DiskFormat format, uint32_t blocks, int screens, const char* imageName) {
    char pattern[] = "/tmp/kpx-disk-bench-XXXXXX";
    folder = mkdtemp(pattern);
    Save(folder / "scene.bmp", kpx::bench::Scene(280, 192));
    image = (folder / imageName).string();
    if (imageName[0] == '\0') return;
    kpx::DiskImage disk = kpx::DiskImage::Create(format, blocks, "PICS", {});
    const std::vector<uint8_t> screen(16384, 0x55);
    for (int i = 0; i < screens; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "OLD%d.2FC", i);
      disk.Add(kpx::DiskFile{name, 0x06, 0x2000, screen}, "", {});
    }
    pristine = (folder / "pristine").string();
    Save(pristine, disk.Bytes());
  }
  ~Workspace() { fs::remove_all(folder); }

  fs::path folder;
  std::string image;
  std::string pristine;
};

void RunWithImage(benchmark::State& state, const Workspace& w, std::vector<std::string> options) {
  std::vector<std::string> args = {"kpx", (w.folder / "scene").string()};
  if (!w.pristine.empty()) args.push_back("--disk=" + w.image);
  args.insert(args.end(), options.begin(), options.end());
  kpx::RealFileSystem files;
  for (auto _ : state) {
    if (!w.pristine.empty()) {
      state.PauseTiming();
      // The image as it was, as a second name of the untouched copy: the
      // run replaces the name and never writes the file it names.
      unlink(w.image.c_str());
      if (link(w.pristine.c_str(), w.image.c_str()) != 0) state.SkipWithError("no image");
      state.ResumeTiming();
    }
    kpx::DiscardOutput out;
    kpx::Conversion run(files, out);
    const int status = kpx::RunKpx(args, run);
    if (status != 0) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(status);
  }
}

void BM_ConversionAlone(benchmark::State& s) {
  const Workspace w(kpx::DiskFormat::kProdos, 0, 0, "");
  RunWithImage(s, w, {"--quiet"});
}
void BM_OntoExisting140K(benchmark::State& s) {
  const Workspace w(kpx::DiskFormat::kProdos, 280, 6, "pics.po");
  RunWithImage(s, w, {"--quiet"});
}
void BM_OntoExistingDos(benchmark::State& s) {
  const Workspace w(kpx::DiskFormat::kDos, 0, 5, "pics.dsk");
  RunWithImage(s, w, {"--quiet"});
}
void BM_OntoExisting32M(benchmark::State& s) {
  const Workspace w(kpx::DiskFormat::kProdos, 65535, 50, "pics.po");
  RunWithImage(s, w, {"--quiet"});
}
void BM_PackedOntoExisting140K(benchmark::State& s) {
  const Workspace w(kpx::DiskFormat::kProdos, 280, 6, "pics.po");
  RunWithImage(s, w, {"--pack", "--quiet"});
}

BENCHMARK(BM_ConversionAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OntoExisting140K)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OntoExistingDos)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OntoExisting32M)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackedOntoExisting140K)->Unit(benchmark::kMicrosecond);

}  // namespace
