// Writes the pictures the page's browser test (web/test/browser_test.mjs)
// hands the page and the command line alike, one of each format kpx reads:
//   scene.png    samples/scene.bmp's pixels as PNG (280 x 192)
//   photo.png    a 400 x 300 picture of gradients and edges (for --fit)
//   logo.gif     a 7-colour frame with a transparent colour, placed inside a
//                larger logical screen (200 x 150)
//   indexed.bmp  an 8-bit BMP of 320 x 200, the classic size kpx rescales
//   photo.jpg    photo.png's picture as JPEG (browsers' decoders differ)
//
//   make_web_fixtures SCENE.bmp FOLDER
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/png_codec.h"
#include "input/bmp_decoder.h"
#include "testing/bmp_writer.h"
#include "testing/picture_writers.h"

namespace {

using kpx::Rgb;
using kpx::testing::Bytes;

bool Save(const std::string& folder, const char* name, const Bytes& bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return !bytes.empty() && static_cast<bool>(out);
}

Rgb Photo(int x, int y) {
  const double r = std::sin(x * 0.031) * 0.5 + 0.5;
  const double g = std::cos(y * 0.027 + x * 0.004) * 0.5 + 0.5;
  const bool edge = ((x / 37) + (y / 29)) % 5 == 0;
  return Rgb{static_cast<uint8_t>(r * 255), static_cast<uint8_t>(edge ? 240 : g * 200),
             static_cast<uint8_t>((x * y / 97) & 255)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_web_fixtures SCENE.bmp FOLDER\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const Bytes scene{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const kpx::DecodedPicture decoded = kpx::DecodeBmp(scene);
  if (decoded.status != kpx::DecodedPicture::Status::kOk) {
    std::fprintf(stderr, "make_web_fixtures: %s is no BMP kpx reads\n", argv[1]);
    return 1;
  }
  const std::string folder = argv[2];
  std::vector<Rgb> colours;
  for (int i = 0; i < 7; ++i) colours.push_back(Photo(i * 50, i * 40));
  kpx::testing::BmpLayout indexed = kpx::testing::LayoutOf(320, 200, 8);
  for (int i = 0; i < 256; ++i) indexed.colourTable.push_back(Photo(i, 255 - i));

  const bool ok =
      Save(folder, "scene.png", kpx::EncodePng(decoded.picture, kpx::PngEffort::kSmall)) &&
      Save(folder, "photo.png",
           kpx::EncodePng(kpx::testing::PictureOf(400, 300, Photo), kpx::PngEffort::kSmall)) &&
      Save(folder, "logo.gif",
           kpx::testing::MakeGif({200, 150, 30, 20, 140, 110, colours, 3, false, 1},
                                 [](int x, int y) { return (x / 9 + y / 7) % 7; })) &&
      Save(folder, "indexed.bmp",
           kpx::testing::MakeIndexedBmp(indexed, [](int x, int y) { return (x + y * 3) & 255; })) &&
      Save(folder, "photo.jpg", kpx::testing::MakeJpeg({400, 300}, Photo));
  if (!ok) {
    std::fprintf(stderr, "make_web_fixtures: could not write the pictures into %s\n", argv[2]);
    return 1;
  }
  return 0;
}
