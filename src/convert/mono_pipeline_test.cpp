/*
 * Runs ConvertMonochrome on small generated bitmaps and checks what it leaves behind: result code,
 * printed text, screen bytes, and the names, sizes and contents of the files. Each case builds its
 * own MonoRun, sets the picture and any options, runs the pipeline once and then inspects the run,
 * so no state passes between cases. Screen offsets come from HiresRowAddress less 0x2000, and
 * preview offsets count back from the last row because bitmaps are stored bottom up.
 */
#include "convert/mono_pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/convert_test_support.h"
#include "testing/bmp_writer.h"

namespace kpx {
namespace {

using testing::BlackWhitePalette;
using testing::BmpLayout;
using testing::Bytes;
using testing::DropLast;
using testing::LayoutOf;
using testing::MakeBmp24;
using testing::MakeFlatBmp24;
using testing::MakeIndexedBmp;
using testing::PipelineRun;
using testing::ReadLe32;

// A monochrome run as the run sequence sets it up: black and white palette,
// Floyd-Steinberg, "%s.2FM".
struct MonoRun : PipelineRun {
  // With messages off, a successful run prints nothing, so the tests can compare the whole printed
  // text with an exact error or with an empty string.
  MonoRun() : PipelineRun(BlackWhitePalette()) {
    settings.outputMono = true;
    settings.ditherKind = 1;
    settings.messages = false;
    run->names.screenFile = "PIC.2FM";
  }
};

Rgb Grey(int v) {
  const auto g = static_cast<uint8_t>(v);
  return Rgb{g, g, g};
}

// Covers each accepted size along with near misses: the right size at the wrong depth, as with
// 24-bit 560 x 192 and 1-bit 560 x 384, and a width one dot too large.
TEST(MonoPipelineTest, SizeDecidesTheOutput) {
  const auto black = [](int, int) { return 0; };
  const auto flat = [](int, int) { return Rgb{}; };
  const struct {
    const char* why;
    Bytes picture;
    int result;
    bool hires;
    const char* text;
  } cases[] = {
      {"1-bit 560 x 192", MakeIndexedBmp(LayoutOf(560, 192, 1), black), 0, false, ""},
      {"24-bit 560 x 384", MakeFlatBmp24(560, 384, {}), 0, false, ""},
      {"8-bit 560 x 384", MakeIndexedBmp(LayoutOf(560, 384, 8), black), 0, false, ""},
      {"24-bit 280 x 192", MakeFlatBmp24(280, 192, {}), 0, true, ""},
      {"4-bit 280 x 192", MakeIndexedBmp(LayoutOf(280, 192, 4), black), 0, true, ""},
      {"1-bit 280 x 192", MakeIndexedBmp(LayoutOf(280, 192, 1), black), 0, true, ""},
      {"24-bit 560 x 192", MakeFlatBmp24(560, 192, {}), -1, false,
       "Invalid size for Monochrome conversion!\n"},
      {"1-bit 560 x 384", MakeIndexedBmp(LayoutOf(560, 384, 1), black), -1, false,
       "Invalid size for Monochrome conversion!\n"},
      {"24-bit 140 x 192", MakeFlatBmp24(140, 192, {}), -1, false,
       "Invalid size for Monochrome conversion!\n"},
      {"24-bit 281 x 192", MakeFlatBmp24(281, 192, {}), -1, false,
       "Invalid size for Monochrome conversion!\n"},
      // Decoded, then taken as 24-bit pictures of their size.
      {"16-bit 280 x 192", MakeBmp24(LayoutOf(280, 192, 16), flat), 0, true, ""},
      {"32-bit 560 x 384", MakeBmp24(LayoutOf(560, 384, 32), flat), 0, false, ""},
  };
  for (const auto& c : cases) {
    MonoRun p;
    // Starts from the opposite of the expected value, so the check below passes only if the
    // pipeline really sets the flag and does not just keep the setting.
    p.settings.outputHires = !c.hires;  // set by the pipeline
    p.Picture(c.picture);
    EXPECT_EQ(p.Run(ConvertMonochrome), c.result) << c.why;
    EXPECT_EQ(p.out.Text(), c.text) << c.why;
    if (c.result == 0 || std::string(c.text).find("format") != std::string::npos) {
      EXPECT_EQ(p.run->state.outputHires, c.hires) << c.why;
    }
    // The name tells the formats apart: a hi-res screen is saved as "PIC", a double hi-res one as
    // "PIC.2FM". For a refused picture this checks that no "PIC.2FM" was written.
    const bool written = p.files.HasFile(c.hires ? "PIC" : "PIC.2FM");
    EXPECT_EQ(written, c.result == 0) << c.why;
  }
}

// Pure black and pure white leave no error to spread, so every dot is known in advance even with
// Floyd-Steinberg switched on.
TEST(MonoPipelineTest, BlackAndWhitePicturesGiveAllDotsOffOrOn) {
  for (const bool white : {false, true}) {
    for (const int width : {280, 560}) {
      MonoRun p;
      p.Picture(MakeFlatBmp24(width, width == 280 ? 192 : 384, white ? Grey(255) : Grey(0)));
      ASSERT_EQ(p.Run(ConvertMonochrome), 0);
      // A screen byte carries seven dots in bits 0-6, so a fully lit one is 0x7F; 40 such bytes
      // make the 280 dots a row has in one bank.
      const uint8_t dots = white ? 0x7F : 0x00;
      bool all = true;
      for (int y = 0; y < kScreenRows; ++y) {
        const int start = HiresRowAddress(y) - 0x2000;
        for (int i = 0; i < 40; ++i) {
          all = all && p.Screen()[start + i] == dots;
          // The hi-res dots use the first bank only.
          all = all && p.Screen()[kBankSize + start + i] == (width == 560 ? dots : 0);
        }
      }
      EXPECT_TRUE(all) << width << (white ? " white" : " black");
      const Bytes file = p.files.FileContents(width == 280 ? "PIC" : "PIC.2FM");
      // One bank of 8,192 bytes for hi-res, two for double hi-res.
      EXPECT_EQ(file.size(), width == 280 ? 8192u : 16384u);
    }
  }
}

TEST(MonoPipelineTest, DoubleHiresRowsAverageTwoPictureRows) {
  // An all-zero custom kernel leaves each dot to the nearest colour of its
  // averaged pixel. Even columns: rows of 255 and 1 average to 128, white;
  // odd columns: 255 and 0 average to 127 (rounded down), black.
  MonoRun p;
  p.settings.ditherKind = 10;
  p.settings.preview = true;
  // An odd colour for lit dots shows that the preview takes its colours from the preview palette
  // and not from the picture, which holds only greys.
  p.run->palettes.preview[15] = Rgb{200, 150, 100};
  p.Picture(MakeBmp24(LayoutOf(560, 384), [](int x, int y) {
    // Both rows of a pair have to count: the upper one alone would light every dot, the lower one
    // alone none.
    return y % 2 == 0 ? Grey(255) : Grey(x % 2 == 0 ? 1 : 0);
  }));
  ASSERT_EQ(p.Run(ConvertMonochrome), 0);
  EXPECT_FALSE(p.run->state.outputHires);
  for (const int y : {0, 100, 191}) {
    const int start = HiresRowAddress(y) - 0x2000;
    EXPECT_EQ(p.Screen()[start], 0x55);              // dots 0-6: 0, 2, 4, 6
    // The same even dots give a different byte here, because dot 7 sits in bit 0 of the second
    // bank: dots 8, 10 and 12 are bits 1, 3 and 5.
    EXPECT_EQ(p.Screen()[kBankSize + start], 0x2A);  // dots 7-13: 8, 10, 12
  }
  // The preview is 560 x 384 and shows each screen row twice.
  const Bytes preview = p.files.FileContents("pic.pmp");
  // A 54-byte header, then 384 rows of 560 x 3 = 1,680 bytes, which need no padding as 1,680 is a
  // multiple of 4.
  ASSERT_EQ(preview.size(), 54u + 384 * 1680);
  EXPECT_EQ(ReadLe32(preview, 18), 560u);
  EXPECT_EQ(ReadLe32(preview, 22), 384u);
  // The top row is stored last, after 383 others, and the second row just before it.
  const size_t top = 54 + size_t{383} * 1680;
  const size_t second = 54 + size_t{382} * 1680;
  // Two pixels, blue first: dot 0 lit in the palette's 200, 150, 100, then dot 1 black.
  EXPECT_EQ(Bytes(preview.begin() + top, preview.begin() + top + 6),
            (Bytes{100, 150, 200, 0, 0, 0}));
  EXPECT_TRUE(
      std::equal(preview.begin() + top, preview.begin() + top + 1680, preview.begin() + second));
}

TEST(MonoPipelineTest, HiresRowsAreOnePictureRowEach) {
  // Row y of a 280 x 192 picture is white where y is odd.
  MonoRun p;
  p.settings.preview = true;
  // Alternating rows expose both faults a row reader could have here: averaging neighbours would
  // turn every row grey, and reading from the wrong end would swap black and white.
  p.Picture(MakeBmp24(LayoutOf(280, 192), [](int, int y) { return Grey(y % 2 == 1 ? 255 : 0); }));
  ASSERT_EQ(p.Run(ConvertMonochrome), 0);
  EXPECT_TRUE(p.run->state.outputHires);
  EXPECT_EQ(p.Screen()[HiresRowAddress(0) - 0x2000], 0x00);
  // Byte 39 holds dots 273-279, so the row is shown to be filled to its right edge.
  EXPECT_EQ(p.Screen()[HiresRowAddress(1) - 0x2000 + 39], 0x7F);
  const Bytes preview = p.files.FileContents("pic.pmp");
  // A hi-res preview row is 280 x 3 = 840 bytes, and each screen row appears once.
  ASSERT_EQ(preview.size(), 54u + 192 * 840);
  EXPECT_EQ(preview[54 + 191 * 840], 0);    // top row black
  EXPECT_EQ(preview[54 + 190 * 840], 255);  // second row white
}

// The mask contradicts the picture at dots 0 and 1, once in each direction, and leaves dot 2 to
// it, so the one byte checked tells forcing from dithering.
TEST(MonoPipelineTest, MaskForcesOnlyBlackAndWhite) {
  // Mask palette: 0 mid-grey (the picture decides), 1 white, 2 black.
  BmpLayout layout = LayoutOf(280, 192, 8);
  layout.colourTable = {Grey(128), Grey(255), Grey(0)};
  MonoRun p;
  p.files.SetFile("mask.bmp", MakeIndexedBmp(layout, [](int x, int y) {
                    return y == 0 && x == 0 ? 1 : (y == 0 && x == 1 ? 2 : 0);
                  }));
  p.settings.maskFileWanted = true;
  p.settings.maskFileName = "mask.bmp";
  // Black picture with a white dot at (1, 0) and (2, 0).
  p.Picture(MakeBmp24(LayoutOf(280, 192),
                      [](int x, int y) { return Grey(y == 0 && (x == 1 || x == 2) ? 255 : 0); }));
  ASSERT_EQ(p.Run(ConvertMonochrome), 0);
  // Dot 0 forced on, dot 1 forced off, dot 2 from the picture.
  EXPECT_EQ(p.Screen()[0], 0x05);
}

// The preview is an extra: whichever step of it fails, the run still returns 0, prints one
// message, leaves no partial preview and saves the screen. The fifth write comes after the header,
// so that case fails with the file already begun.
TEST(MonoPipelineTest, PreviewThatCannotBeMadeLeavesTheScreen) {
  // The first file created is the preview; the first write its header.
  const struct {
    FileOperation kind;
    uint64_t number;
    const char* text;
  } cases[] = {{FileOperation::kCreate, 1, "Error opening pic.pmp for writing!\n"},
               {FileOperation::kWrite, 1, "Error writing header to pic.pmp!\n"},
               {FileOperation::kWrite, 5, "Error Writing pic.pmp!\n"}};
  for (const auto& c : cases) {
    MonoRun p;
    p.settings.preview = true;
    p.Picture(MakeFlatBmp24(280, 192, Grey(255)));
    p.files.FailOperation(c.number, c.kind);
    ASSERT_EQ(p.Run(ConvertMonochrome), 0);
    EXPECT_EQ(p.out.Text(), c.text);
    EXPECT_FALSE(p.files.HasFile("pic.pmp"));
    EXPECT_TRUE(p.files.HasFile("PIC"));
  }
}

// One missing byte is enough for a refusal. The file list then holds just the input, which shows
// that the check runs before the screen is saved.
TEST(MonoPipelineTest, TruncatedPictureIsRefused) {
  const Bytes cut = DropLast(MakeFlatBmp24(280, 192, Grey(255)), 1);
  MonoRun p;
  p.Picture(cut);
  EXPECT_EQ(p.Run(ConvertMonochrome), -1);
  EXPECT_EQ(p.out.Text(), "Error Reading pic.bmp!\n");
  EXPECT_EQ(p.files.FileNames(), std::vector<std::string>{"pic.bmp"});
}

}  // namespace
}  // namespace kpx
