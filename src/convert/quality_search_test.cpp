#include "convert/quality_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "convert/cie_difference.h"
#include "convert/colour_pipeline.h"
#include "convert/convert_test_support.h"
#include "convert/screen_score.h"
#include "testing/bmp_writer.h"

namespace kpx {
namespace {

using testing::LayoutOf;
using testing::MakeBmp24;
using testing::MakeFlatBmp24;
using testing::PipelineRun;

struct BestRun : PipelineRun {
  explicit BestRun(int lookahead = 8) : PipelineRun(testing::DefaultConversionPalette()) {
    settings.longOptions.quality = true;
    settings.longOptions.qualityBest = true;
    settings.longOptions.lookahead = lookahead;
    settings.messages = false;
  }
};

// A picture with every kind of detail: hue across, lightness down, and
// fine stripes.
testing::Bytes BusyPicture(int width, int height) {
  return MakeBmp24(LayoutOf(width, height), [&](int x, int y) {
    const double h = 6.0 * x / width;
    const auto channel = [&](double offset) {
      const double d = std::fabs(std::fmod(h + offset, 6.0) - 3);
      return std::clamp(d - 1, 0.0, 1.0);
    };
    const double v = (y % 8 < 2 ? 0.4 : 1.0) * (1 - 0.8 * y / height);
    return Rgb{static_cast<uint8_t>(255 * v * channel(0)),
               static_cast<uint8_t>(255 * v * channel(4)),
               static_cast<uint8_t>(255 * v * channel(2))};
  });
}

TEST(QualitySearchTest, FlatFieldOfEachColourConvertsToThatColour) {
  const Palette palette = testing::DefaultConversionPalette();
  for (const bool rgb : {false, true}) {
    for (const int width : {140, 280}) {
      for (int colour = 0; colour < 16; ++colour) {
        SCOPED_TRACE(std::to_string(width) + (rgb ? " rgb" : " ntsc") + " colour " +
                     std::to_string(colour));
        BestRun p;
        if (rgb) p.settings.longOptions.monitor = LongOptions::Monitor::kRgb;
        p.Picture(MakeFlatBmp24(width, 6, palette[colour]));
        ASSERT_EQ(p.Run(ConvertColour), 0);
        // Dark and light grey are the same colour: either will do.
        for (int y = 0; y < 6; ++y)
          for (int x = 0; x < 140; ++x)
            ASSERT_EQ(palette[p.Pixel(x, y)], palette[colour]) << x << "," << y;
      }
    }
  }
}

TEST(QualitySearchTest, LoresFlatFieldsKeepTheirColours) {
  // Double lo-res (80 x 48) and lo-res (40 x 48) of every colour.
  const Palette palette = testing::DefaultConversionPalette();
  for (const bool single : {false, true}) {
    for (int colour = 0; colour < 16; ++colour) {
      SCOPED_TRACE(std::to_string(colour) + (single ? " lo-res" : " double lo-res"));
      BestRun p;
      p.settings.outputLores = true;
      p.Picture(MakeFlatBmp24(single ? 40 : 80, 48, palette[colour]));
      ASSERT_EQ(p.Run(ConvertColour), 0);
      const testing::Bytes file = p.files.FileContents(single ? "PIC.SLO" : "PIC.DLO");
      ASSERT_FALSE(file.empty());
      ASSERT_EQ(file.size(), single ? 962u : 1922u);
      // Each main memory byte (a row's 40, after the 40 of auxiliary memory
      // in double lo-res) holds the colour, or its equal, in both halves.
      for (int t = 0; t < 24; ++t) {
        for (int k = 0; k < 40; ++k) {
          const uint8_t b = file[2 + (single ? 40 * t : 80 * t + 40) + k];
          ASSERT_EQ(palette[b & 15], palette[colour]) << t << " " << k;
          ASSERT_EQ(palette[b >> 4], palette[colour]) << t << " " << k;
        }
      }
    }
  }
}

TEST(QualitySearchTest, SameBytesEveryRun) {
  // Two runs of one busy picture give the same file.
  const testing::Bytes picture = BusyPicture(280, 24);
  BestRun first, second;
  first.Picture(picture);
  second.Picture(picture);
  ASSERT_EQ(first.Run(ConvertColour), 0);
  ASSERT_EQ(second.Run(ConvertColour), 0);
  EXPECT_EQ(first.files.FileContents("PIC.2FC"), second.files.FileContents("PIC.2FC"));
  EXPECT_EQ(first.files.FileContents("PIC.2FC").size(), 16384u);
}

TEST(QualitySearchTest, TheBoundKeepsTheBestContinuationOfTryingThemAll) {
  PaletteState palettes;
  palettes.work = testing::DefaultConversionPalette();
  std::array<std::array<Linear, kQualityPixels>, 2> halves{};
  for (int k = 0; k < kQualityPixels; ++k) {
    for (int h = 0; h < 2; ++h) {
      const float t = static_cast<float>(2 * k + h) / 280;
      halves[h][k] = {t, std::fabs(std::sin(13 * t)), (k % 5) * 0.2f};
    }
  }
  std::array<int8_t, kQualityPixels> forced;
  forced.fill(-1);
  forced[40] = 6;  // a mask's pixel
  for (const bool fringes : {true, false}) {
    for (const int n : {1, 5, 8}) {
      SCOPED_TRACE(std::to_string(n) + (fringes ? " ntsc" : " rgb"));
      const QualityModel model = BuildQualityModel(palettes, false, fringes);
      DotSearch bounded(model, n), exhaustive(model, n, false);
      for (int row = 0; row < 3; ++row) {
        std::array<uint8_t, kQualityPixels> a{}, b{};
        bounded.Row(halves, forced.data(), kQualityPixels, a.data());
        exhaustive.Row(halves, forced.data(), kQualityPixels, b.data());
        ASSERT_EQ(a, b) << "row " << row;
        EXPECT_EQ(a[40], 6);
      }
    }
  }
}

TEST(QualitySearchTest, LookingFurtherAheadComesCloserToThePicture) {
  // Mean CIEDE2000 of what the model shows against the picture, a row of
  // smooth colour: N = 8 beats N = 1, the pixel-by-pixel choice.
  PaletteState palettes;
  palettes.work = testing::DefaultConversionPalette();
  const QualityModel model = BuildQualityModel(palettes, false, true);
  std::array<std::array<Linear, kQualityPixels>, 2> halves{};
  for (int k = 0; k < kQualityPixels; ++k)
    for (int h = 0; h < 2; ++h) halves[h][k] = {0.6f, 0.25f + 0.002f * k, 0.1f};
  std::array<int8_t, kQualityPixels> forced;
  forced.fill(-1);
  const auto error = [&](int n) {
    DotSearch search(model, n);
    std::array<uint8_t, kQualityPixels> colours{};
    search.Row(halves, forced.data(), kQualityPixels, colours.data());
    uint64_t dots = 0;
    double sum = 0;
    for (int q = 0; q < 4 * kQualityPixels; ++q) {
      dots = dots >> 1 | uint64_t((NibbleOfColour(colours[q / 4]) >> (q & 3)) & 1) << 5;
      if (q % 2 == 1 && q >= 5) {
        const int h = (q - 3) / 2;
        sum += DeltaE2000(CieLabOf(model.pairLinear[h & 1][dots]), CieLabOf(halves[h & 1][h / 2]));
      }
    }
    return sum;
  };
  EXPECT_LT(error(8), 0.9 * error(1));
}

TEST(QualitySearchTest, ScoredAloneARowSpreadsNothingToTheNext) {
  // A colour between the palette's: dithered, the second row takes the
  // first's error and comes out another way; scored alone, both rows are
  // the same.
  PaletteState palettes;
  palettes.work = testing::DefaultConversionPalette();
  const QualityModel model = BuildQualityModel(palettes, false, true);
  std::array<std::array<Linear, kQualityPixels>, 2> halves{};
  for (int k = 0; k < kQualityPixels; ++k)
    for (int h = 0; h < 2; ++h) halves[h][k] = {0.45f, 0.3f, 0.2f};
  std::array<int8_t, kQualityPixels> forced;
  forced.fill(-1);
  for (const SearchCost scoring : {SearchCost::kDithered, SearchCost::kAlone}) {
    DotSearch search(model, 8, true, scoring);
    std::array<uint8_t, kQualityPixels> first{}, second{};
    search.Row(halves, forced.data(), kQualityPixels, first.data());
    search.Row(halves, forced.data(), kQualityPixels, second.data());
    if (scoring == SearchCost::kAlone) {
      EXPECT_EQ(first, second);
    } else {
      EXPECT_NE(first, second);
    }
  }
}

TEST(QualitySearchTest, HiresBytesShowTheirDotsTwiceAndTheDelayedOnesLate) {
  // Each of seven bits twice; bit 7 moves them one dot on, the first
  // repeating the byte before's bit 6 and the last cut off.
  EXPECT_EQ(HiresByteDots(0x01, 0), 0x3u);
  EXPECT_EQ(HiresByteDots(0x81, 0), 0x6u);
  EXPECT_EQ(HiresByteDots(0x81, 1), 0x7u);
  EXPECT_EQ(HiresByteDots(0x7F, 1), 0x3FFFu);
  EXPECT_EQ(HiresByteDots(0xFF, 0), 0x3FFEu);
  EXPECT_EQ(HiresByteDots(0xC0, 0), 0x3000u << 1 & 0x3FFF);
  // Colour pixels (two dots each) of hand-made bytes: 55 lights the even
  // dots 0-6 (violet), AA the even dots 8-12 (of 7-13, bit 7 set: blue); 7F
  // lights dots 14-20, white but for dot 20, whose pixel is violet; 2A in
  // byte 4 the odd dots 29-33 (green).
  std::array<uint8_t, 40> bytes{};
  bytes[0] = 0x55;
  bytes[1] = 0xAA;
  bytes[2] = 0x7F;
  bytes[4] = 0x2A;
  std::array<uint8_t, kQualityPixels> colours{};
  HiresRowColours(bytes.data(), colours.data());
  const uint8_t expected[] = {3, 3, 3, 3, 6, 6, 6, 15, 15, 15, 3, 0, 0, 0, 12, 12, 12, 0, 0};
  for (size_t k = 0; k < std::size(expected); ++k) EXPECT_EQ(colours[k], expected[k]) << k;
}

TEST(QualitySearchTest, HiresFlatFieldsTakeTheirBytesAndPaletteBits) {
  // Violet lights the even dots with bit 7 clear (55, 2A alternating), green
  // the odd ones (2A, 55), blue the even ones with it set (D5, AA), orange
  // the odd ones (AA, D5); the first and last bytes meet the black border.
  struct Case {
    int colour;
    uint8_t even, odd;  // bytes 0, 2, ... and 1, 3, ...
  };
  const Palette palette = testing::DefaultConversionPalette();
  for (const bool rgb : {false, true}) {
    for (const Case& c :
         {Case{3, 0x55, 0x2A}, Case{12, 0x2A, 0x55}, Case{6, 0xD5, 0xAA}, Case{9, 0xAA, 0xD5}}) {
      SCOPED_TRACE(std::to_string(c.colour) + (rgb ? " rgb" : " ntsc"));
      BestRun p;
      p.settings.outputHires = true;
      if (rgb) p.settings.longOptions.monitor = LongOptions::Monitor::kRgb;
      p.Picture(MakeFlatBmp24(140, 4, palette[c.colour]));
      ASSERT_EQ(p.Run(ConvertColour), 0);
      const testing::Bytes page = p.files.FileContents("PIC");
      ASSERT_EQ(page.size(), 8192u);
      for (int y = 0; y < 4; ++y) {
        const size_t row = HiresRowAddress(y) - 0x2000;
        for (int k = 1; k < 39; ++k)
          EXPECT_EQ(page[row + k], k % 2 ? c.odd : c.even) << "row " << y << " byte " << k;
      }
    }
  }
}

TEST(QualitySearchTest, HiresWithoutFringesDescendsFromTheOnePass) {
  // On the monitor without fringes each hi-res pixel shows the colour of
  // its two dots; the page of --quality=best comes closer after the blur
  // than the one pass's, as the screen's score measures the colours.
  const testing::Bytes bmp = BusyPicture(280, 24);
  const size_t offset = bmp[10] | bmp[11] << 8;
  PaletteState palettes;
  palettes.work = testing::DefaultConversionPalette();
  const QualityModel model = BuildQualityModel(palettes, true, false);
  double scores[2];
  for (const bool best : {false, true}) {
    BestRun p;
    p.settings.longOptions.qualityBest = best;
    p.settings.longOptions.monitor = LongOptions::Monitor::kRgb;
    p.settings.outputHires = true;
    p.Picture(bmp);
    ASSERT_EQ(p.Run(ConvertColour), 0);
    const testing::Bytes page = p.files.FileContents("PIC");
    ASSERT_EQ(page.size(), 8192u);
    ScreenScore score(model);
    for (int y = 0; y < 24; ++y) {
      std::array<uint8_t, kQualityPixels> colours{};
      HiresRowColours(page.data() + (HiresRowAddress(y) - 0x2000), colours.data());
      std::array<Linear, kQualityPixels> halves[2];
      const uint8_t* line = bmp.data() + offset + 280 * 3 * (23 - y);
      for (int k = 0; k < kQualityPixels; ++k) {
        for (int h = 0; h < 2; ++h) {
          const uint8_t* px = line + 3 * (2 * k + h);
          halves[h][k] = {LinearOfByte(px[2]), LinearOfByte(px[1]), LinearOfByte(px[0])};
        }
      }
      score.AddRow(colours.data(), halves[0].data(), halves[1].data(), kQualityPixels);
    }
    scores[best] = score.Blurred();
  }
  EXPECT_LT(scores[1], 0.95 * scores[0]);
}

TEST(QualitySearchTest, HiresGroupSettingHoldsEveryPaletteBit) {
  // "hgrg" leaves the green group: orange can only come out with bit 7 clear.
  BestRun p;
  p.settings.outputHires = true;
  p.settings.hiresGroupBit = 0x00;
  p.Picture(MakeFlatBmp24(140, 4, testing::DefaultConversionPalette()[9]));
  ASSERT_EQ(p.Run(ConvertColour), 0);
  const testing::Bytes page = p.files.FileContents("PIC");
  ASSERT_EQ(page.size(), 8192u);
  int lit = 0;
  for (int y = 0; y < 4; ++y) {
    for (int k = 0; k < 40; ++k) {
      const uint8_t byte = page[HiresRowAddress(y) - 0x2000 + k];
      EXPECT_EQ(byte & 0x80, 0) << y << " " << k;
      lit += byte != 0;
    }
  }
  EXPECT_GT(lit, 80);
}

TEST(QualitySearchTest, HiresTextOverlayStillReachesThePage) {
  // The chosen page is stored as it is, but a text overlay drawn on the
  // screen image has the encoder make it again.
  const auto page = [](bool withText) {
    BestRun p;
    p.settings.outputHires = true;
    if (withText) p.files.SetFile("pic.txt", std::string("HELLO\n"));
    p.Picture(MakeFlatBmp24(140, 192, testing::DefaultConversionPalette()[6]));
    EXPECT_EQ(p.Run(ConvertColour), 0);
    return p.files.FileContents("PIC");
  };
  const testing::Bytes plain = page(false), text = page(true);
  ASSERT_EQ(plain.size(), 8192u);
  ASSERT_EQ(text.size(), 8192u);
  EXPECT_NE(plain, text);
}

TEST(QualitySearchTest, Ciede2000MatchesPublishedPairs) {
  // Pairs from Sharma, Wu and Dalal's CIEDE2000 notes (2005) and their
  // differences.
  struct Pair {
    CieLab first, second;
    float expected;
  };
  const Pair kPairs[] = {
      {{50, 2.6772f, -79.7751f}, {50, 0, -82.7485f}, 2.0425f},
      {{50, 0, 0}, {50, -1, 2}, 2.3669f},
      {{50, 2.49f, -0.001f}, {50, -2.49f, 0.0011f}, 7.2195f},
      {{50, -0.001f, 2.49f}, {50, 0.0009f, -2.49f}, 4.8045f},
      {{50, 2.5f, 0}, {73, 25, -18}, 27.1492f},
      {{50, 2.5f, 0}, {56, -27, -3}, 31.9030f},
      {{60.2574f, -34.0099f, 36.2677f}, {60.4626f, -34.1751f, 39.4387f}, 1.2644f},
      {{22.7233f, 20.0904f, -46.6940f}, {23.0331f, 14.9730f, -42.5619f}, 2.0373f},
      {{2.0776f, 0.0795f, -1.1350f}, {0.9033f, -0.0636f, -0.5514f}, 0.9082f},
  };
  for (const Pair& p : kPairs) {
    EXPECT_NEAR(DeltaE2000(p.first, p.second), p.expected, 2e-3f);
    EXPECT_NEAR(DeltaE2000(p.second, p.first), p.expected, 2e-3f);
  }
  // sRGB red is about (53.24, 80.09, 67.20).
  const CieLab red = CieLabOf({1, 0, 0});
  EXPECT_NEAR(red.l, 53.24f, 0.01f);
  EXPECT_NEAR(red.a, 80.09f, 0.02f);
  EXPECT_NEAR(red.b, 67.20f, 0.02f);
}

// --quality=best keeps the searched screen or the one-pass one, whichever
// the ntsc monitor shows closer after the blur: never further than
// --quality's by that measure, on a busy picture, on fine noise (where the
// one pass, which spreads more of the error, is the closer) and on a
// smooth gradient.
TEST(QualitySearchTest, NeverFurtherAfterTheBlurThanTheOnePass) {
  const Palette palette = testing::DefaultConversionPalette();
  uint32_t seed = 12345;
  const auto noise = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(96 + (seed >> 16) % 64);
  };
  const testing::Bytes pictures[] = {
      BusyPicture(280, 24),
      MakeBmp24(LayoutOf(280, 24),
                [&](int, int) {
                  return Rgb{noise(), noise(), noise()};
                }),
      MakeBmp24(LayoutOf(280, 24),
                [](int x, int y) {
                  return Rgb{static_cast<uint8_t>(255 - x * 200 / 280),
                             static_cast<uint8_t>(60 + y * 4), static_cast<uint8_t>(x * 255 / 280)};
                }),
  };
  PaletteState palettes;
  palettes.work = palette;
  const QualityModel model = BuildQualityModel(palettes, false, true);
  for (size_t i = 0; i < std::size(pictures); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    // The picture's pixels in linear light, read back from its file.
    const testing::Bytes& bmp = pictures[i];
    const size_t offset = bmp[10] | bmp[11] << 8, rowLength = 280 * 3;
    const auto halves = [&](int y, int h) {
      std::array<Linear, kQualityPixels> row{};
      const uint8_t* line = bmp.data() + offset + rowLength * (23 - y);
      for (int k = 0; k < kQualityPixels; ++k) {
        const uint8_t* p = line + 3 * (2 * k + h);
        row[k] = {LinearOfByte(p[2]), LinearOfByte(p[1]), LinearOfByte(p[0])};
      }
      return row;
    };
    double scores[2];
    for (const bool best : {false, true}) {
      BestRun p;
      p.settings.longOptions.qualityBest = best;
      p.Picture(bmp);
      ASSERT_EQ(p.Run(ConvertColour), 0);
      ScreenScore score(model);
      for (int y = 0; y < 24; ++y) {
        std::array<uint8_t, kQualityPixels> colours{};
        for (int x = 0; x < kQualityPixels; ++x) colours[x] = static_cast<uint8_t>(p.Pixel(x, y));
        const auto first = halves(y, 0), second = halves(y, 1);
        score.AddRow(colours.data(), first.data(), second.data(), kQualityPixels);
      }
      scores[best] = score.Blurred();
    }
    EXPECT_LE(scores[1], scores[0]);
  }
}

}  // namespace
}  // namespace kpx
