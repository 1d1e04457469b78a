/*
 * Checks a whole-screen descent against measurements made here from the colours or bytes it hands
 * back. A picture is made row by row with PictureRow and passed in with SetRow or SetHiresRow; Run
 * then improves the screen, and Colours or HiresRow copies the result out before it is scored. The
 * tests ask for a smaller difference after the blur, equal results for several thread counts, a
 * fixed palette bit that stays, flat fields left alone, and a quadratic form close to CIEDE2000.
 */
#include "convert/screen_descent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "apple2/hires_encoder.h"
#include "convert/convert_test_support.h"
#include "convert/quality_search.h"
#include "convert/screen_score.h"

namespace kpx {
namespace {

// Measure and Descend loop over this height whatever they are given, so a Screen must hold at
// least this many rows.
constexpr int kRows = 12;

// A row's picture: hue across, lightness changing down, fine stripes.
void PictureRow(int y, std::vector<Linear>& first, std::vector<Linear>& second) {
  for (int k = 0; k < kQualityPixels; ++k) {
    for (int h = 0; h < 2; ++h) {
      // With 140 pixels t runs from 0 to 279/280, one step a half pixel, so the two halves of a
      // pixel differ slightly in red and green.
      const float t = static_cast<float>(2 * k + h) / 280;
      // Blue depends on k and y but not on h: one pixel in four is bright, and the stripe moves
      // one pixel left with each row down.
      const Linear c = {t * (0.3f + 0.05f * y), std::fabs(std::sin(9 * t + 0.2f * y)),
                        (k + y) % 4 == 0 ? 0.9f : 0.2f};
      (h == 0 ? first : second)[k] = c;
    }
  }
}

// Indexed [y][k]: one colour number a pixel, and the picture's left and right half of that pixel
// in linear light.
struct Screen {
  std::vector<std::vector<uint8_t>> colours;
  std::vector<std::vector<Linear>> first, second;
};

// What the test measures independently of the descent's bookkeeping: the
// mean CIEDE2000 after the 3 x 3 blur (edges repeated) and per half pixel,
// each half pixel the model's colour of its six dots.
struct Measured {
  double blurred = 0, pixel = 0;
};
Measured Measure(const QualityModel& model, const Screen& s) {
  const int width = 2 * kQualityPixels;
  std::vector<Linear> shown(static_cast<size_t>(width) * kRows), wanted(shown.size());
  for (int y = 0; y < kRows; ++y) {
    // The padding lets windows run over the row's ends and read black without a bounds test. Half
    // pixel 0 reads dots -2 to 3 (indexes 1 to 6), and half pixel 279 reads dots 556 to 561
    // (indexes 559 to 564 of 566).
    std::vector<int> dots(4 * kQualityPixels + 6, 0);  // dot x at x + 3
    for (int k = 0; k < kQualityPixels; ++k) {
      const int nibble = NibbleOfColour(s.colours[y][k]);
      for (int i = 0; i < 4; ++i) dots[4 * k + i + 3] = (nibble >> i) & 1;
    }
    for (int j = 0; j < width; ++j) {
      uint32_t window = 0;
      // Bit i is dot 2j - 2 + i, so the half pixel's own two dots are bits 2 and 3, with two
      // neighbours on each side. As 2j is even, the place in the colour cycle is 0 or 2.
      for (int i = 0; i < 6; ++i) window |= static_cast<uint32_t>(dots[2 * j - 2 + i + 3]) << i;
      // Without fringes a half pixel shows its pixel's own colour.
      shown[y * width + j] = model.fringes
                                 ? model.pairLinear[(2 * j) & 3][window]
                                 : model.nibbleLinear[NibbleOfColour(s.colours[y][j / 2])];
      wanted[y * width + j] = (j & 1) ? s.second[y][j / 2] : s.first[y][j / 2];
    }
  }
  const auto blur = [&](const std::vector<Linear>& p, int y, int j) {
    Linear sum;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        // Clamping repeats the edge: at a corner the corner half pixel counts four times among the
        // nine.
        const Linear& c =
            p[std::clamp(y + dy, 0, kRows - 1) * width + std::clamp(j + dx, 0, width - 1)];
        sum = {sum.red + c.red / 9, sum.green + c.green / 9, sum.blue + c.blue / 9};
      }
    }
    return sum;
  };
  Measured m;
  for (int y = 0; y < kRows; ++y) {
    for (int j = 0; j < width; ++j) {
      // The blur is taken in linear light and only its result goes to Lab; averaging Lab values
      // would measure something else.
      m.blurred += DeltaE2000(CieLabOf(blur(shown, y, j)), CieLabOf(blur(wanted, y, j)));
      m.pixel += DeltaE2000(CieLabOf(shown[y * width + j]), CieLabOf(wanted[y * width + j]));
    }
  }
  m.blurred /= width * kRows;
  m.pixel /= width * kRows;
  return m;
}

// Takes the screen by value, so the caller keeps its start for comparison; only the colours change
// in the copy returned.
Screen Descend(const QualityModel& model, Screen s) {
  ScreenDescent descent(model, kQualityPixels, kRows);
  for (int y = 0; y < kRows; ++y)
    descent.SetRow(y, s.colours[y].data(), s.first[y].data(), s.second[y].data());
  // Run must return at least 1 even when nothing is to be gained, since the flat fields come
  // through here too.
  EXPECT_GE(descent.Run(8), 1);
  for (int y = 0; y < kRows; ++y) descent.Colours(y, s.colours[y].data());
  // Measure needs the colours just copied out, so this check has to follow the loop above.
  EXPECT_NEAR(descent.Blurred(), Measure(model, s).blurred, 1e-3);
  return s;
}

// The double hi-res model with fringes; the second argument would choose hi-res.
QualityModel NtscModel() {
  PaletteState palettes;
  palettes.work = testing::DefaultConversionPalette();
  return BuildQualityModel(palettes, false, true);
}

// A poor screen of the busy picture comes closer, as the test measures it.
void BringsCloser(const QualityModel& model) {
  Screen s;
  for (int y = 0; y < kRows; ++y) {
    s.first.emplace_back(kQualityPixels);
    s.second.emplace_back(kQualityPixels);
    PictureRow(y, s.first[y], s.second[y]);
    // A poor start: every pixel the colour nearest its first half by
    // green alone.
    s.colours.emplace_back(kQualityPixels);
    // Green above a half gives white (15) and the rest black (0), so the start has no hue at all
    // and leaves much to improve.
    for (int k = 0; k < kQualityPixels; ++k)
      s.colours[y][k] = static_cast<uint8_t>(s.first[y][k].green > 0.5f ? 15 : 0);
  }
  const Measured before = Measure(model, s);
  const Screen after = Descend(model, s);
  const Measured now = Measure(model, after);
  // The weighted sum must fall, so a gain after the blur can't be paid for with much worse single
  // half pixels. The blurred part alone must drop by more than a fifth, say from 10 to below 8.
  EXPECT_LT(now.blurred + 0.9 * now.pixel, before.blurred + 0.9 * before.pixel);
  EXPECT_LT(now.blurred, 0.8 * before.blurred);
}

TEST(ScreenDescentTest, BringsTheScreenCloserAfterTheBlur) {
  PaletteState palettes;
  palettes.work = testing::DefaultConversionPalette();
  // Measure takes another path for each model: windows of six dots with fringes, the pixel's own
  // colour without.
  for (const bool fringes : {true, false}) {
    SCOPED_TRACE(fringes ? "ntsc" : "rgb");
    BringsCloser(BuildQualityModel(palettes, false, fringes));
  }
}

TEST(ScreenDescentTest, TheSameScreenWithAnyNumberOfThreads) {
  const QualityModel model = NtscModel();
  PaletteState palettes;
  palettes.work = testing::DefaultConversionPalette();
  const QualityModel hiresModel = BuildQualityModel(palettes, true, true);
  constexpr int kLines = 40;  // more lines than threads in each phase
  std::vector<Linear> first(kQualityPixels), second(kQualityPixels);
  // Each call builds a new descent from the same picture and start, so two calls with the same
  // mode differ in the thread count alone.
  const auto descend = [&](bool hires, int threads) {
    ScreenDescent descent(hires ? hiresModel : model, kQualityPixels, kLines,
                          hires ? ScreenDescent::kBothGroups : ScreenDescent::kDoubleHires);
    std::vector<std::vector<uint8_t>> rows(kLines);
    for (int y = 0; y < kLines; ++y) {
      PictureRow(y, first, second);
      // Hi-res rows hold bytes and double hi-res rows hold colour numbers, hence the two lengths.
      // 0x2A lights bits 1, 3 and 5 and leaves the palette bit clear.
      rows[y].assign(hires ? kHiresRowBytes : kQualityPixels, hires ? 0x2A : 0);
      if (hires)
        descent.SetHiresRow(y, rows[y].data(), first.data(), second.data());
      else
        descent.SetRow(y, rows[y].data(), first.data(), second.data());
    }
    descent.Run(8, threads);
    for (int y = 0; y < kLines; ++y) {
      if (hires)
        descent.HiresRow(y, rows[y].data());
      else
        descent.Colours(y, rows[y].data());
    }
    return rows;
  };
  for (const bool hires : {false, true}) {
    SCOPED_TRACE(hires ? "hi-res" : "double hi-res");
    const auto one = descend(hires, 1);
    // The rows must match exactly, not within a tolerance, so the order in which threads finish
    // may not affect any choice.
    EXPECT_EQ(descend(hires, 3), one);
    EXPECT_EQ(descend(hires, 4), one);
  }
}

TEST(ScreenDescentTest, HiresBytesComeCloserAndKeepAFixedPaletteBit) {
  PaletteState palettes;
  palettes.work = testing::DefaultConversionPalette();
  std::vector<std::vector<Linear>> first(kRows, std::vector<Linear>(kQualityPixels));
  std::vector<std::vector<Linear>> second = first;
  for (int y = 0; y < kRows; ++y) PictureRow(y, first[y], second[y]);
  for (const bool fringes : {true, false}) {
    const QualityModel model = BuildQualityModel(palettes, true, fringes);
    // What becomes of a page after the blur: on the composite monitor the
    // screen's own score (the decoder dot by dot); without fringes the
    // test's measure of the colours the colour encoder reads in the page.
    const auto score = [&](const std::vector<std::vector<uint8_t>>& page) {
      // AddHiresRow passes on no colour numbers, so ScreenScore can't show a hi-res page without
      // fringes; Measure does it from the colours instead.
      if (!fringes) {
        Screen s{{}, first, second};
        for (const auto& row : page) {
          // The row must exist before HiresRowColours writes its pixels through the pointer.
          s.colours.emplace_back(kQualityPixels);
          HiresRowColours(row.data(), s.colours.back().data());
        }
        return Measure(model, s).blurred;
      }
      ScreenScore s(model);
      for (int y = 0; y < kRows; ++y)
        s.AddHiresRow(page[y].data(), first[y].data(), second[y].data(), kQualityPixels);
      return s.Blurred();
    };
    // The first group lets the descent choose the palette bit; 0x80 holds it set, as it is in the
    // starting bytes.
    for (const uint8_t group : {ScreenDescent::kBothGroups, uint8_t{0x80}}) {
      SCOPED_TRACE(::testing::Message() << (fringes ? "ntsc" : "rgb") << " group " << int{group});
      // A poor start: alternate dots lit, every byte with the palette bit.
      std::vector<std::vector<uint8_t>> page(kRows, std::vector<uint8_t>(kHiresRowBytes, 0xAA));
      ScreenDescent descent(model, kQualityPixels, kRows, group);
      for (int y = 0; y < kRows; ++y)
        descent.SetHiresRow(y, page[y].data(), first[y].data(), second[y].data());
      descent.Run(8);
      std::vector<std::vector<uint8_t>> after = page;
      for (int y = 0; y < kRows; ++y) descent.HiresRow(y, after[y].data());
      EXPECT_NEAR(descent.Blurred(), score(after), 1e-3);
      EXPECT_LT(score(after), 0.8 * score(page));
      // With both groups open at least one byte must have lost the bit, which shows that the
      // choice is really used; with the group fixed none may.
      bool anyClear = false;
      for (const auto& row : after)
        for (const uint8_t byte : row) anyClear |= (byte & 0x80) == 0;
      EXPECT_EQ(anyClear, group == ScreenDescent::kBothGroups);
    }
  }
}

TEST(ScreenDescentTest, FlatFieldsOfEachColourStayAsTheyAre) {
  const QualityModel model = NtscModel();
  const Palette palette = testing::DefaultConversionPalette();
  for (int colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(colour);
    const Linear c = {LinearOfByte(palette[colour].red), LinearOfByte(palette[colour].green),
                      LinearOfByte(palette[colour].blue)};
    Screen s;
    for (int y = 0; y < kRows; ++y) {
      s.first.emplace_back(kQualityPixels, c);
      s.second.emplace_back(kQualityPixels, c);
      s.colours.emplace_back(kQualityPixels, static_cast<uint8_t>(colour));
    }
    // On the composite monitor the windows at a row's ends take in black dots, so the colour shown
    // there can differ from the field; those pixels must stay as well.
    const Screen after = Descend(model, s);
    for (int y = 0; y < kRows; ++y)
      for (int k = 0; k < kQualityPixels; ++k)
        EXPECT_EQ(after.colours[y][k], colour) << y << "," << k;
  }
}

TEST(ScreenDescentTest, TheQuadraticFormFollowsCiede2000NearAColour) {
  // Grey, dark, saturated red, and a blue where CIEDE2000 turns its axes.
  const Linear colours[] = {
      {0.2f, 0.2f, 0.2f}, {0.01f, 0.02f, 0.015f}, {0.8f, 0.05f, 0.05f}, {0.05f, 0.05f, 0.7f}};
  // One step along each channel, then a mixed one, which alone brings in the form's cross terms.
  const Linear steps[] = {{0.01f, 0, 0}, {0, 0.01f, 0}, {0, 0, 0.01f}, {0.006f, -0.004f, 0.008f}};
  for (const Linear& c : colours) {
    const CieMetric m = CieMetricAt(c);
    for (const Linear& d : steps) {
      // The form holds only near its colour, so the steps are scaled down: 0.01 becomes 0.0005 or
      // 0.001.
      for (const float scale : {0.05f, 0.1f}) {
        const Linear moved = {c.red + scale * d.red, c.green + scale * d.green,
                              c.blue + scale * d.blue};
        const float exact = DeltaE2000(CieLabOf(c), CieLabOf(moved));
        const float guess = MetricDistance(m, scale * d.red, scale * d.green, scale * d.blue);
        // The error may be 5 percent plus 0.001, the latter for tiny distances: an exact 0.2
        // allows 0.011.
        EXPECT_NEAR(guess, exact, 0.05f * exact + 1e-3f)
            << c.red << " " << c.green << " " << c.blue;
      }
    }
  }
}

}  // namespace
}  // namespace kpx
