// Writes the cases that tools/same_output.sh runs two kpx binaries over:
//
//   make_equivalence_cases DIR RANDOM_CASES [SEED]
//
// Each case is a directory DIR/<n> holding the picture and the side files a
// run may read, and DIR/<n>.args with kpx's arguments, one a line (the
// program name left out). First come the fixed cases: every option list of
// the picture fuzz target with pictures of several sizes and depths of the
// kind it converts, and the command lines of the end-to-end tests. Then
// RANDOM_CASES random ones: random pictures (every depth, free, classic,
// lo-res, monochrome and sprite sizes, some cut short or with a damaged
// header; a few as PNG files) under random mixes of those lists and single options. Every
// picture comes from our own fixture writer; the same seed gives the same
// cases.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/png_codec.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/picture_option_lists.h"
#include "testing/bmp_writer.h"

namespace {

namespace fs = std::filesystem;
using kpx::Rgb;
using kpx::fuzz::PictureKind;
using kpx::testing::BmpLayout;
using kpx::testing::Bytes;

// One run: the files of its directory and its arguments.
struct Case {
  std::vector<std::pair<std::string, Bytes>> files;
  std::vector<std::string> args;

  void Put(const std::string& name, const Bytes& bytes) { files.emplace_back(name, bytes); }
  void Put(const std::string& name, const std::string& text) {
    files.emplace_back(name, Bytes(text.begin(), text.end()));
  }
};

fs::path root;
int written = 0;

void Save(const Case& c) {
  const fs::path dir = root / std::to_string(written);
  fs::create_directories(dir);
  for (const auto& [name, bytes] : c.files) {
    fs::create_directories((dir / name).parent_path());
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  std::ofstream args(root / (std::to_string(written) + ".args"), std::ios::trunc);
  for (const std::string& arg : c.args) args << arg << '\n';
  ++written;
}

std::mt19937_64 rng;

int Between(int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}
bool Chance(int percent) {
  return Between(0, 99) < percent;
}
template <typename T>
const T& PickOf(const std::vector<T>& items) {
  return items[static_cast<size_t>(Between(0, static_cast<int>(items.size()) - 1))];
}

// Pixel sources of several characters: smooth, noisy, flat, stripes, and
// the sixteen screen colours in blocks.
kpx::testing::ColourAt ColourSource(int style, uint64_t salt) {
  switch (style) {
    case 0:
      return [](int x, int y) {
        return Rgb{static_cast<uint8_t>(x * 37 + y * 3), static_cast<uint8_t>(y * 29 + 40),
                   static_cast<uint8_t>((x * 11) ^ (y * 7))};
      };
    case 1:
      return [salt](int x, int y) {
        uint64_t h =
            (uint64_t(x) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(y) * 0xC2B2AE3D27D4EB4Full) ^ salt;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return Rgb{static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8),
                   static_cast<uint8_t>(h >> 16)};
      };
    case 2: {
      const auto v = static_cast<uint8_t>(salt);
      return [v](int, int) {
        return Rgb{v, static_cast<uint8_t>(v * 3), static_cast<uint8_t>(~v)};
      };
    }
    case 3:
      return [](int x, int y) {
        const uint8_t v = ((x / 2) + (y / 3)) % 2 ? 255 : 0;
        return Rgb{v, v, v};
      };
    default:
      return [](int x, int y) {
        static constexpr uint32_t kColours[16] = {
            0x000000, 0x940C7D, 0x2036D4, 0xBC37FF, 0x336F00, 0x7E7E7E, 0x07A8E1, 0x9EACFF,
            0x634D00, 0xF9561D, 0x7E7E7E, 0xFF81EC, 0x43C800, 0xDDCE17, 0x5DF885, 0xFFFFFF};
        const uint32_t c = kColours[(x / 7 + y / 5 * 3) % 16];
        return Rgb{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                   static_cast<uint8_t>(c)};
      };
  }
}

// A picture of the given size and depth (16 and 32 bits: zero rows).
Bytes Picture(int width, int height, int bits, int style) {
  BmpLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bitsPerPixel = bits;
  const uint64_t salt = rng();
  if (bits == 24 || bits == 16 || bits == 32) {
    return kpx::testing::MakeBmp24(layout, ColourSource(style, salt));
  }
  const int entries = 1 << bits;
  if (bits == 1 && style % 2 == 0) {
    layout.colourTable = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
  } else {
    const auto colour = ColourSource(style == 3 ? 0 : style, salt);
    for (int i = 0; i < entries; ++i) layout.colourTable.push_back(colour(i * 3, i));
  }
  return kpx::testing::MakeIndexedBmp(layout, [bits, style](int x, int y) {
    if (style == 3) return ((x / 2) + (y / 3)) % 2;
    return (x / (1 + style) + y / 3 * 5 + x * y) % (1 << bits);
  });
}

// The same kind of picture as a PNG file, from our own encoder.
Bytes PngPicture(int width, int height, int style) {
  const auto colour = ColourSource(style, rng());
  kpx::RgbPicture picture;
  picture.width = static_cast<uint32_t>(width);
  picture.height = static_cast<uint32_t>(height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      picture.pixels.insert(picture.pixels.end(), {c.red, c.green, c.blue});
    }
  }
  return kpx::EncodePng(picture);
}

// Sometimes a picture cut short or with a damaged header byte.
Bytes MaybeDamaged(Bytes bytes) {
  if (Chance(4) && bytes.size() > 1) {
    bytes.resize(static_cast<size_t>(Between(0, static_cast<int>(bytes.size()) - 1)));
  } else if (Chance(3) && bytes.size() >= 54) {
    bytes[static_cast<size_t>(Between(0, 53))] = static_cast<uint8_t>(Between(0, 255));
  }
  return bytes;
}

struct Size {
  int width, height;
};

const std::vector<Size> kClassicSizes = {{320, 200}, {640, 400}, {640, 480}, {560, 384}};
const std::vector<Size> kLoresSizes = {{40, 40},   {80, 40},   {40, 48},   {80, 48},   {88, 52},
                                       {160, 80},  {160, 96},  {176, 104}, {320, 160}, {320, 192},
                                       {320, 200}, {560, 320}, {560, 384}, {640, 400}, {640, 480}};
const std::vector<Size> kMonoSizes = {{280, 192}, {560, 192}, {560, 384}};

// A picture for a list of this kind; now and then one of another kind or a
// size the list refuses.
Bytes PictureFor(PictureKind kind) {
  static const std::vector<int> depths = {24, 24, 24, 8, 4, 1};
  int bits = PickOf(depths);
  Size size{};
  if (Chance(8)) kind = static_cast<PictureKind>(Between(0, 3));
  switch (kind) {
    case PictureKind::kColour:
      if (Chance(12)) {
        size = PickOf(kClassicSizes);
      } else if (Chance(20)) {
        size = {PickOf(std::vector<int>{140, 280}), 192};
      } else if (Chance(6)) {
        size = {Between(1, 300), Between(1, 200)};
      } else {
        size = {Between(1, 280), Between(1, 192)};
      }
      break;
    case PictureKind::kMono:
      size = PickOf(kMonoSizes);
      if (size.width == 560 && size.height == 192) bits = Chance(80) ? 1 : bits;
      if (Chance(5)) size = {Between(270, 570), Between(190, 390)};
      break;
    case PictureKind::kLores:
      size = PickOf(kLoresSizes);
      if (Chance(5)) size.height += Between(-2, 2);
      break;
    case PictureKind::kSprite:
      size = {Between(1, 80), Between(1, 64)};
      break;
  }
  if (Chance(2)) bits = PickOf(std::vector<int>{16, 32});
  return MaybeDamaged(Picture(size.width, size.height, bits, Between(0, 4)));
}

constexpr const char* kWideKernel =
    "42\n0,0,0,0,0,*,8,4,0,0,0\n0,0,0,2,4,8,4,2,0,0,0\n1,0,0,1,2,4,2,1,0,0,1\n";

std::string OverlayText() {
  static const std::vector<std::string> lines = {
      "HELLO",
      "",
      "# comment",
      "World #2",
      "0123456789 !\"$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
      "a much longer line than the screen is wide, cut where it ends",
      "\r",
      "x"};
  std::string text;
  for (int n = Between(1, 14); n > 0; --n) text += PickOf(lines) + "\n";
  return text;
}

// The side files every case may use: kernels, palettes, masks of the three
// widths, and the overlay text for the lists that ask for it.
void PutSideFiles(Case& c, bool overlay) {
  c.Put("k.txt", std::string(kpx::fuzz::kKernelFile));
  c.Put("w.txt", std::string(kWideKernel));
  c.Put("pal.txt", std::string(kpx::fuzz::kPaletteFile));
  c.Put("mask.bmp", kpx::fuzz::MaskPicture(140));
  c.Put("mmask.bmp", kpx::fuzz::MaskPicture(280));
  c.Put("wmask.bmp", kpx::fuzz::MaskPicture(560));
  if (overlay) c.Put("scene.txt", std::string(kpx::fuzz::kOverlayFile));
}

// Single options to mix in: previews, scaling, file kinds, colours,
// palettes, matching, dithering, masks, hi-res forms and the program's own.
const std::vector<std::string> kExtraOptions = {
    "V",        "vbmp",   "S",      "S1",   "S2",       "M",        "Q",        "A",
    "BIN",      "debug",  "plain",  "base", "B0",       "B5",       "B15",      "B16",
    "P0",       "P3",     "P16",    "P99",  "V2",       "Y1",       "Y2",       "Y3",
    "X1",       "X2",     "X3",     "Z10",  "Z50",      "R0",       "R50",      "R150",
    "R200",     "R999",   "C",      "E",    "E2",       "E4",       "J",        "JL5",
    "JT3",      "JL-1",   "Omask",  "O3",   "Ommask",   "Owmask",   "Omissing", "Dk.txt",
    "Dw.txt",   "DX3",    "D0",     "D10",  "sum",      "photo",    "art",      "both",
    "CP",       "CV",     "PP2",    "PP5",  "Ppal.txt", "Vpal.txt", "hgr",      "H",
    "HO",       "HGclip", "hgr2",   "hgrs", "hgrw",     "TOP",      "L",        "DL",
    "F",        "FM",     "sprite", "mono", "reverse",  "TGR",      "xyz",      "--quiet",
    "--quality"};

std::vector<std::string> RandomOptions(const kpx::fuzz::OptionList& base) {
  const auto& lists = kpx::fuzz::PictureOptionLists();
  std::vector<std::string> options = base.options;
  if (Chance(15)) {
    const auto& other = PickOf(lists).options;
    options.insert(options.end(), other.begin(), other.end());
  }
  for (int n = Between(0, 3); n > 0; --n) options.push_back(PickOf(kExtraOptions));
  // The order of options matters to the parser: shuffle some.
  if (Chance(30)) std::shuffle(options.begin(), options.end(), rng);
  return options;
}

// The input argument and where the picture goes.
struct InputName {
  std::string argument;
  std::string file;
};
InputName RandomInputName() {
  static const std::vector<InputName> names = {
      {"scene", "scene.bmp"},         {"scene", "scene.bmp"},
      {"scene.bmp", "scene.bmp"},     {"scene280", "scene280.bmp"},
      {"sub/scene", "sub/scene.bmp"}, {"My Scene.Pic", "My Scene.bmp"}};
  return PickOf(names);
}

// A PNG picture in place of the BMP one, under its own name.
void PngCase() {
  static const std::vector<Size> sizes = {{140, 192}, {280, 192}, {40, 48}, {80, 48},
                                          {560, 384}, {320, 200}, {9, 5}};
  const Size size = Chance(50) ? PickOf(sizes) : Size{Between(1, 300), Between(1, 200)};
  Case c;
  c.Put("scene.png", MaybeDamaged(PngPicture(size.width, size.height, Between(0, 4))));
  PutSideFiles(c, Chance(20));
  c.args = {"scene.png"};
  const std::vector<std::string> options = RandomOptions(PickOf(kpx::fuzz::PictureOptionLists()));
  c.args.insert(c.args.end(), options.begin(), options.end());
  Save(c);
}

void FixedCases() {
  const auto& lists = kpx::fuzz::PictureOptionLists();
  for (const auto& list : lists) {
    // Pictures of the list's kind of several sizes and depths.
    std::vector<Bytes> pictures;
    switch (list.kind) {
      case PictureKind::kColour:
        pictures = {Picture(30, 20, 24, 0), Picture(140, 192, 8, 1), Picture(280, 192, 24, 4),
                    Picture(77, 150, 4, 0), Picture(320, 200, 24, 0)};
        break;
      case PictureKind::kMono:
        pictures = {Picture(280, 192, 1, 0), Picture(560, 192, 1, 3), Picture(560, 384, 24, 1),
                    Picture(280, 192, 8, 0)};
        break;
      case PictureKind::kLores:
        pictures = {Picture(80, 48, 8, 0), Picture(40, 40, 24, 1), Picture(160, 96, 24, 4),
                    Picture(640, 480, 24, 0), Picture(88, 52, 4, 0)};
        break;
      case PictureKind::kSprite:
        pictures = {Picture(9, 5, 24, 0), Picture(1, 1, 24, 1), Picture(64, 33, 8, 4)};
        break;
    }
    for (const Bytes& picture : pictures) {
      Case c;
      c.Put("scene.bmp", picture);
      PutSideFiles(c, list.overlayText);
      c.args = {"scene"};
      c.args.insert(c.args.end(), list.options.begin(), list.options.end());
      Save(c);
    }
  }

  // The command lines of the end-to-end tests.
  const Bytes half = kpx::testing::MakeBmp24(kpx::testing::LayoutOf(280, 192), [](int x, int) {
    return x < 140 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
  });
  const std::vector<std::vector<std::string>> lines = {
      {},          {"--help"}, {"-h"}, {"--version"}, {"scene"}, {"scene.bmp"}, {"dir/scene"},
      {"missing"}, {"scene32"}};
  for (const auto& args : lines) {
    Case c;
    c.Put("scene.bmp", half);
    c.Put("dir/scene.bmp", half);
    c.Put("scene32.bmp", Picture(140, 192, 32, 0));
    c.args = args;
    Save(c);
  }
}

void RandomCase() {
  const auto& lists = kpx::fuzz::PictureOptionLists();
  const kpx::fuzz::OptionList& base = PickOf(lists);
  const InputName name = RandomInputName();
  Case c;
  c.Put(name.file, PictureFor(base.kind));
  PutSideFiles(c, false);
  if (base.overlayText || Chance(10)) {
    const std::string stem = name.file.substr(0, name.file.size() - 4);
    c.Put(stem + ".txt", OverlayText());
  }
  if (Chance(3)) c.Put("kpx.txt", OverlayText());
  c.args = {name.argument};
  const std::vector<std::string> options = RandomOptions(base);
  c.args.insert(c.args.end(), options.begin(), options.end());
  Save(c);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_equivalence_cases DIR RANDOM_CASES [SEED]\n");
    return 2;
  }
  root = argv[1];
  const int randomCases = std::atoi(argv[2]);
  rng.seed(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  fs::create_directories(root);
  FixedCases();
  for (int i = 0; i < randomCases; ++i) {
    if (Chance(5)) {
      PngCase();
    } else {
      RandomCase();
    }
  }
  std::printf("%d cases in %s\n", written, root.c_str());
  return 0;
}
