// Whole conversions of the picture formats in process, through the memory
// file seam, side by side with the same picture as a 24-bit BMP: what
// decoding costs apart from starting the program and touching the disk.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "convert/conversion.h"
#include "core/memory_file_system.h"
#include "core/output_sink.h"
#include "core/png_codec.h"
#include "testing/bmp_writer.h"
#include "testing/picture_writers.h"

namespace {

using kpx::Rgb;
using kpx::testing::Bytes;

// Gradients with a flat sky, like the sample; 16 colours where a GIF needs
// them.
Rgb Scene(int x, int y, int width, int height) {
  // Integer division makes the flat part rows 0-47 of a 192-row picture.
  if (y < height / 4) return Rgb{40, 90, 200};
  // Each product comes before its division, so the integers keep the slope; at x = 279 of 280 the
  // red is 279 * 255 / 280 = 254, so no channel overflows its byte.
  return Rgb{static_cast<uint8_t>(x * 255 / width), static_cast<uint8_t>(y * 255 / height),
             static_cast<uint8_t>((x + y) * 127 / (width + height))};
}

kpx::RgbPicture Pixels(int width, int height) {
  kpx::RgbPicture picture;
  picture.width = width;
  picture.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = Scene(x, y, width, height);
      picture.pixels.insert(picture.pixels.end(), {c.red, c.green, c.blue});
    }
  }
  return picture;
}

void Convert(benchmark::State& state, const std::string& name, const Bytes& picture,
             std::vector<std::string> options) {
  std::vector<std::string> args = {"kpx", name};
  args.insert(args.end(), options.begin(), options.end());
  for (auto _ : state) {
    // A new file system for each pass, so no run meets the files an earlier one wrote; storing the
    // picture in it is part of the measured time.
    kpx::MemoryFileSystem files;
    // The bare name goes to the program without an extension, while the file behind it is stored
    // as a BMP.
    files.SetFile(name == "scene" ? "scene.bmp" : name, picture);
    kpx::DiscardOutput out;
    kpx::Conversion run(files, out);
    const int status = kpx::RunKpx(args, run);
    if (status != 0) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(status);
  }
}

void BM_Sample24BitBmp(benchmark::State& s) {
  Convert(s, "scene",
          kpx::testing::MakeBmp24(kpx::testing::LayoutOf(280, 192),
                                  [](int x, int y) { return Scene(x, y, 280, 192); }),
          {});
}
void BM_SamplePng(benchmark::State& s) {
  // The PNG is encoded while the arguments are evaluated, before the timed loop starts, so only
  // reading it counts.
  Convert(s, "scene.png", kpx::EncodePng(Pixels(280, 192), kpx::PngEffort::kSmall), {});
}
void BM_SampleGif(benchmark::State& s) {
  kpx::testing::GifLayout layout{280, 192, 0, 0, 280, 192, {}, -1, false, 1};
  // Samples run from (0, 48) to (255, 183). Row 48 is the first below the sky, so the red rises
  // with i and the 16 colours all differ.
  for (int i = 0; i < 16; ++i) layout.colours.push_back(Scene(i * 17, 48 + i * 9, 280, 192));
  Convert(s, "scene.gif",
          kpx::testing::MakeGif(layout, [](int x, int y) { return (x / 18 + y / 12) % 16; }), {});
}
void BM_Photo4000x3000FitD1(benchmark::State& s) {
  // Static because the benchmark library may call this function several times while it settles the
  // iteration count; the large JPEG is then encoded just once.
  static const Bytes photo =
      kpx::testing::MakeJpeg({4000, 3000, kpx::testing::JpegKind::kColour, false, 90},
                             [](int x, int y) { return Scene(x, y, 4000, 3000); });
  Convert(s, "photo.jpg", photo, {"--fit", "D1"});
}

BENCHMARK(BM_Sample24BitBmp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SamplePng)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleGif)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Photo4000x3000FitD1)->Unit(benchmark::kMillisecond);

}  // namespace
