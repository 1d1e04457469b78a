// Pictures no conversion can take, under every output kind: each gives its
// one clear message, one line on standard error saying why, exit status 1
// and no file besides the picture itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/run.h"
#include "core/memory_file_system.h"
#include "core/output_sink.h"
#include "testing/bmp_writer.h"

namespace kpx {
namespace {

using testing::Bytes;

// Which sizes an output kind converts: every absurd picture is made at a
// size the kind would otherwise accept, so that only its flaw is refused.
enum class Family { kColour, kLores, kMono };

// One way of calling kpx: the arguments typed after the picture's name, and the family that
// settles both the picture's size and which of the three messages is expected.
struct OutputKind {
  std::vector<std::string> options;
  Family family;
};

// Writes the lowest byte first, so 65535 becomes FF FF 00 00. There is no bounds check: at + 4
// must not exceed the size of bytes.
void PutLe32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

int WidthOf(Family family) {
  return family == Family::kColour ? 20 : family == Family::kLores ? 40 : 280;
}
int HeightOf(Family family) {
  return family == Family::kColour ? 12 : family == Family::kLores ? 48 : 192;
}

// A sound picture for the makers below to damage. Depths 1, 4 and 8 get a full colour table; any
// other depth falls through to 24-bit pixels.
Bytes Picture(Family family, int bits) {
  testing::BmpLayout layout;
  layout.width = WidthOf(family);
  layout.height = HeightOf(family);
  layout.bitsPerPixel = bits;
  if (bits == 1 || bits == 4 || bits == 8) {
    for (int i = 0; i < (1 << bits); ++i) {
      layout.colourTable.push_back(Rgb{static_cast<uint8_t>(i), 90, static_cast<uint8_t>(255 - i)});
    }
    // Only indices 0 and 1 are used, which are valid even at 1 bit per pixel.
    return testing::MakeIndexedBmp(layout, [](int x, int y) { return (x + y) & 1; });
  }
  return testing::MakeBmp24(layout, [](int x, int y) {
    return Rgb{static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 3), 77};
  });
}

// The header of a picture too large to build, with its colour table.
Bytes HeaderOnly(uint32_t width, uint32_t height, int bits) {
  // A 1 x 1 picture is built and its header altered afterwards, so no memory is ever needed for
  // the size claimed.
  testing::BmpLayout layout;
  layout.width = 1;
  layout.height = 1;
  layout.bitsPerPixel = bits;
  Bytes bytes = bits <= 8 ? testing::MakeIndexedBmp(layout, [](int, int) { return 0; })
                          : testing::MakeBmp24(layout, [](int, int) { return Rgb{}; });
  // 54 bytes are the file header (14) and the info header (40). A table has four bytes a colour,
  // so 8 bits gives 54 + 1024 = 1078 bytes, while 24 and 32 bits keep 54.
  bytes.resize(54 + (bits <= 8 ? (size_t{4} << bits) : 0));
  // Width sits at offset 18 of a BMP and height at 22; the makers below patch the same two fields.
  PutLe32(bytes, 18, width);
  PutLe32(bytes, 22, height);
  return bytes;
}

constexpr const char* kWrongFormat = "scene.bmp is in the wrong format!\n";
constexpr const char* kUnsupported = "scene.bmp is not a supported size!\n";
constexpr const char* kCutShort = "Error Reading scene.bmp!\n";
constexpr const char* kMonoSize = "Invalid size for Monochrome conversion!\n";

struct Absurd {
  const char* label;
  // A plain function pointer, so the lambdas in the table cannot capture anything; what depends on
  // the output kind has to come from the family passed in.
  Bytes (*make)(Family);
  // The message for colour (full screen and sprite), lo-res and monochrome
  // output.
  const char* colour;
  const char* lores;
  const char* mono;
  // The end of the reason on standard error, a line that begins with
  // "scene.bmp: ".
  const char* reason;
};

// Compared as the end of the line only, so the words before it are left unchecked.
constexpr const char* kNoPixels = " holds no pixels\n";
constexpr const char* kBmpCutShort = "the BMP is cut short\n";

const Absurd kAbsurd[] = {
    {"65535 x 65535, 24-bit header only", [](Family) { return HeaderOnly(65535, 65535, 24); },
     kWrongFormat, kWrongFormat, kMonoSize,
     "65535 x 65535 is larger than kpx reads (64 megapixels, 16384 pixels a side)\n"},
    {"65535 x 65535, 256 colours, header and table only",
     [](Family) { return HeaderOnly(65535, 65535, 8); }, kUnsupported, kWrongFormat, kMonoSize,
     "65535 x 65535 is larger than kpx reads (64 megapixels, 16384 pixels a side)\n"},
    {"zero width",
     [](Family f) {
       Bytes b = Picture(f, 24);
       // The pixel bytes all stay in place, so the zero in the header is the only flaw.
       PutLe32(b, 18, 0);
       return b;
     },
     kWrongFormat, kWrongFormat, kMonoSize, kNoPixels},
    {"zero height",
     [](Family f) {
       Bytes b = Picture(f, 24);
       PutLe32(b, 22, 0);
       return b;
     },
     kWrongFormat, kWrongFormat, kMonoSize, kNoPixels},
    {"zero size, 256 colours",
     [](Family f) {
       Bytes b = Picture(f, 8);
       PutLe32(b, 18, 0);
       PutLe32(b, 22, 0);
       return b;
     },
     kWrongFormat, kWrongFormat, kMonoSize, kNoPixels},
    {"top-down rows, cut short",
     [](Family f) {
       Bytes b = Picture(f, 24);
       // A negative height marks rows stored top-down: -12 is written as F4 FF FF FF.
       PutLe32(b, 22, static_cast<uint32_t>(-HeightOf(f)));
       b.resize(b.size() - 1);
       return b;
     },
     kWrongFormat, kWrongFormat, kMonoSize, kBmpCutShort},
    {"pixel data offset past the end",
     [](Family f) {
       Bytes b = Picture(f, 24);
       // Offset 10 holds where the pixels start. The value is close to the 32-bit limit: adding
       // the 720 bytes of a 20 x 12 picture would wrap to 464 in 32-bit arithmetic and seem to lie
       // inside the file.
       PutLe32(b, 10, 0xFFFFFF00u);
       return b;
     },
     kCutShort, kCutShort, kCutShort, kBmpCutShort},
    {"pixel data offset past the end, 256 colours",
     [](Family f) {
       Bytes b = Picture(f, 8);
       // The boundary case: an offset equal to the file's size points just past its last byte.
       PutLe32(b, 10, static_cast<uint32_t>(b.size()));
       return b;
     },
     kCutShort, kCutShort, kCutShort, kBmpCutShort},
    {"colour table cut short",
     [](Family f) {
       Bytes b = Picture(f, 8);
       // The full table takes 1024 bytes, so the last six of its 256 colours are missing.
       b.resize(54 + 1000);
       return b;
     },
     kCutShort, kCutShort, kCutShort, kBmpCutShort},
    {"16-colour table cut short",
     [](Family f) {
       Bytes b = Picture(f, 4);
       // Sixteen colours need 64 bytes; 40 leave ten of them.
       b.resize(54 + 40);
       return b;
     },
     kCutShort, kCutShort, kCutShort, kBmpCutShort},
    {"last row one byte short",
     [](Family f) {
       // The last row needs only its pixel bytes, not its filler.
       const size_t filler = (4 - (WidthOf(f) * 3) % 4) % 4;
       // Every family's width is a multiple of 4, so filler is 0 here (20 * 3 = 60) and one pixel
       // byte goes. A width of 21 would give 63 bytes a row, filler 1 and two bytes dropped.
       return testing::DropLast(Picture(f, 24), filler + 1);
     },
     kCutShort, kCutShort, kCutShort, kBmpCutShort},
    {"32 bits per pixel, header only",
     [](Family f) { return HeaderOnly(WidthOf(f), HeightOf(f), 32); }, kWrongFormat, kWrongFormat,
     kWrongFormat, kBmpCutShort},
    {"24 bits, run-length encoded",
     [](Family f) {
       Bytes b = Picture(f, 24);
       // Offset 30 is the compression field; 1 means 8-bit run-length encoding, which does not go
       // with 24 bits.
       PutLe32(b, 30, 1);
       return b;
     },
     kWrongFormat, kWrongFormat, kWrongFormat,
     "the BMP's bit depth or compression is not one kpx reads\n"},
    {"neither BMP, PNG, JPEG nor GIF", [](Family) { return Bytes(600, 'x'); }, kWrongFormat,
     kWrongFormat, kMonoSize, "not a picture kpx can read (PNG, JPEG, GIF or BMP)\n"},
};

// The family must match what the options produce, since a wrong one would pick the wrong size and
// message. The first row is plain "kpx scene".
const OutputKind kKinds[] = {
    {{}, Family::kColour},
    {{"A"}, Family::kColour},
    {{"H"}, Family::kColour},
    {{"D1", "V", "vbmp"}, Family::kColour},
    {{"E4", "debug"}, Family::kColour},
    {{"F"}, Family::kColour},
    {{"FM"}, Family::kColour},
    {{"F", "H"}, Family::kColour},
    {{"L"}, Family::kLores},
    {{"DL", "A"}, Family::kLores},
    {{"TOP", "debug"}, Family::kLores},
    {{"mono", "V"}, Family::kMono},
    {{"mono", "debug"}, Family::kMono},
};

TEST(AbsurdPictures, GiveTheirMessageStatusOneAndNoFile) {
  for (const Absurd& absurd : kAbsurd) {
    for (const OutputKind& kind : kKinds) {
      std::string options;
      for (const auto& option : kind.options) options += " " + option;
      SCOPED_TRACE(std::string(absurd.label) + ", kpx scene" + options);
      const Bytes picture = absurd.make(kind.family);
      // File system and sinks are new for each pair, so no output or file carries over from the
      // run before.
      MemoryFileSystem files;
      files.SetFile("scene.bmp", picture);
      CapturedOutput out;
      CapturedOutput notes;
      Conversion run(files, out, notes);
      std::vector<std::string> args = {"kpx", "scene"};
      args.insert(args.end(), kind.options.begin(), kind.options.end());

      EXPECT_EQ(RunKpx(args, run), 1);
      const char* message = kind.family == Family::kColour  ? absurd.colour
                            : kind.family == Family::kLores ? absurd.lores
                                                            : absurd.mono;
      // Found anywhere in standard output, so other text may stand around it; standard error is
      // held to a single line below.
      EXPECT_NE(out.Text().find(message), std::string::npos) << out.Text();
      const std::string& reason = notes.Text();
      // Searching backwards from position 0 can match only at the very start.
      EXPECT_EQ(reason.rfind("scene.bmp: ", 0), 0u) << reason;
      EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << reason;
      EXPECT_TRUE(reason.ends_with(absurd.reason)) << reason;
      // Comparing the whole list also catches a partial or temporary file left behind.
      EXPECT_EQ(files.FileNames(), std::vector<std::string>{"scene.bmp"});
      EXPECT_EQ(files.FileContents("scene.bmp"), picture);
    }
  }
}

}  // namespace
}  // namespace kpx
