#include "convert/quality_dither.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/colour_pipeline.h"
#include "convert/convert_test_support.h"
#include "testing/bmp_writer.h"

namespace kpx {
namespace {

using testing::LayoutOf;
using testing::MakeBmp24;
using testing::MakeFlatBmp24;
using testing::PipelineRun;

Palette DefaultPalette() {
  return testing::DefaultConversionPalette();
}

// The default palette as hi-res output leaves it: black but for purple,
// medium blue, orange, light green and white.
Palette HiresPalette() {
  Palette p{};
  const Palette full = DefaultPalette();
  for (int i : {3, 6, 9, 12, 15}) p[i] = full[i];
  return p;
}

struct QualityRun : PipelineRun {
  explicit QualityRun(const Palette& palette) : PipelineRun(palette) {
    settings.longOptions.quality = true;
    settings.messages = false;
  }
};

TEST(QualityDitherTest, FlatFieldOfEachColourConvertsToThatColour) {
  const Palette palette = DefaultPalette();
  for (const bool rgb : {false, true}) {
    for (const int width : {140, 280}) {
      for (int colour = 0; colour < 16; ++colour) {
        SCOPED_TRACE(std::to_string(width) + (rgb ? " rgb" : " ntsc") + " colour " +
                     std::to_string(colour));
        QualityRun p(palette);
        if (rgb) p.settings.longOptions.monitor = LongOptions::Monitor::kRgb;
        p.Picture(MakeFlatBmp24(width, 12, palette[colour]));
        ASSERT_EQ(p.Run(ConvertColour), 0);
        // Light grey is the same colour as dark grey, the lower number.
        const int expected = colour == 10 ? 5 : colour;
        for (int y = 0; y < 12; ++y)
          for (int x = 0; x < 140; ++x) ASSERT_EQ(p.Pixel(x, y), expected) << x << "," << y;
      }
    }
  }
}

TEST(QualityDitherTest, DoubleLoresFlatFieldsKeepTheirColours) {
  const Palette palette = DefaultPalette();
  for (int colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(colour);
    QualityRun p(palette);
    p.settings.outputLores = true;
    p.Picture(MakeFlatBmp24(80, 48, palette[colour]));
    ASSERT_EQ(p.Run(ConvertColour), 0);
    const testing::Bytes file = p.files.FileContents("PIC.DLO");
    ASSERT_EQ(file.size(), 1922u);
    // Main memory holds the colour number itself in both halves of a byte.
    const int expected = colour == 10 ? 5 : colour;
    for (int t = 0; t < 24; ++t) EXPECT_EQ(file[2 + t * 80 + 40 + 17], expected * 17) << t;
  }
}

TEST(QualityDitherTest, PureRedBecomesTheOrangeTheMonitorShowsNotMagenta) {
  // In OKLab pure red lies nearest to orange F9561D (0.005 against 0.07 for
  // magenta 940C7D, a hand computation); the luminance-weighted match of a
  // run without --quality takes magenta.
  QualityRun quality(DefaultPalette());
  PipelineRun plain(DefaultPalette());
  plain.settings.messages = false;
  const auto red = MakeFlatBmp24(140, 16, Rgb{255, 0, 0});
  quality.Picture(red);
  plain.Picture(red);
  ASSERT_EQ(quality.Run(ConvertColour), 0);
  ASSERT_EQ(plain.Run(ConvertColour), 0);
  int orange = 0, magenta = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 140; ++x) {
      orange += quality.Pixel(x, y) == 9;
      magenta += quality.Pixel(x, y) == 1;
    }
  }
  EXPECT_EQ(quality.Pixel(0, 0), 9);
  EXPECT_GE(orange, 140 * 16 * 3 / 4);
  EXPECT_LE(magenta, 140 * 16 / 8);
  EXPECT_EQ(plain.Pixel(0, 0), 1);
}

TEST(QualityDitherTest, HiresBlocksTakeThePaletteBitOfTheirColours) {
  // Orange in the left half, light green in the right: orange lights the
  // odd dots with bit 7 set (bytes AA, D5), green the odd dots with it clear
  // (2A, 55). Each block of seven pixels is two bytes.
  const Palette palette = HiresPalette();
  QualityRun p(palette);
  p.settings.outputHires = true;
  p.Picture(MakeBmp24(LayoutOf(140, 8), [&](int x, int) { return palette[x < 70 ? 9 : 12]; }));
  ASSERT_EQ(p.Run(ConvertColour), 0);
  const testing::Bytes page = p.files.FileContents("PIC");
  ASSERT_EQ(page.size(), 8192u);
  for (int y = 0; y < 8; ++y) {
    const size_t row = HiresRowAddress(y) - 0x2000;
    for (int k = 0; k < 40; ++k) {
      const uint8_t want = k < 20 ? (k % 2 ? 0xD5 : 0xAA) : (k % 2 ? 0x55 : 0x2A);
      EXPECT_EQ(page[row + k], want) << "row " << y << " byte " << k;
    }
  }
}

TEST(QualityDitherTest, HiresGroupSettingLeavesOneGroup) {
  // "hgrg" keeps the green group: an orange picture can only be shown with
  // purple, green, white and black, and every byte has bit 7 clear.
  QualityRun p(HiresPalette());
  p.settings.outputHires = true;
  p.settings.hiresGroupBit = 0x00;
  p.Picture(MakeFlatBmp24(140, 8, HiresPalette()[9]));
  ASSERT_EQ(p.Run(ConvertColour), 0);
  const testing::Bytes page = p.files.FileContents("PIC");
  ASSERT_EQ(page.size(), 8192u);
  for (int y = 0; y < 8; ++y) {
    const size_t row = HiresRowAddress(y) - 0x2000;
    for (int k = 0; k < 40; ++k) EXPECT_EQ(page[row + k] & 0x80, 0) << y << " " << k;
  }
}

TEST(QualityDitherTest, ModelShowsFringesOnlyWherePixelsChange) {
  PaletteState palettes;
  palettes.work = DefaultPalette();
  const QualityModel ntsc = BuildQualityModel(palettes, false, true);
  const QualityModel rgb = BuildQualityModel(palettes, false, false);
  // White after black: the windows over the edge hold black dots.
  const Linear white = ntsc.pixelLinear[PixelIndex(15, 15, 15)];
  const Linear edge = ntsc.pixelLinear[PixelIndex(0, 15, 15)];
  EXPECT_FLOAT_EQ(white.red, 1);
  EXPECT_LT(edge.red, 0.9f);
  EXPECT_FLOAT_EQ(rgb.pixelLinear[PixelIndex(0, 15, 15)].red, 1);
  // Candidates: light grey (10) repeats dark grey (5); the hi-res groups.
  EXPECT_EQ(ntsc.candidateCount[0], 15);
  EXPECT_EQ(ntsc.candidateCount[1], 4);
  EXPECT_EQ(ntsc.candidates[2][1], 6);
  EXPECT_EQ(ntsc.candidates[2][2], 9);
}

}  // namespace
}  // namespace kpx
