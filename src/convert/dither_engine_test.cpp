#include "convert/dither_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "convert/convert_test_support.h"
#include "palette/palette_selection.h"

namespace kpx {
namespace {

constexpr int kMaxRowPixelsForTest = 640;

using testing::BlackWhitePalette;
using testing::GroupTestPalette;
using testing::UsePalette;

// One engine run on a black-and-white palette unless a test chooses another.
class DitherEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePalette(palettes, matcher, BlackWhitePalette());
    screen.fill(0);
    settings.ditherKind = 1;
  }

  DitherContext Context() {
    run = StartRunState(settings);
    return DitherContext{settings, run, palettes, matcher, screen, out, state};
  }

  // Loads a pixel the way the pipelines do.
  void Load(int x, Rgb pixel) {
    ClampAdd(true, state.rows.At(kRedChannel, kCurrentRow)[x], pixel.red);
    ClampAdd(true, state.rows.At(kGreenChannel, kCurrentRow)[x], pixel.green);
    ClampAdd(true, state.rows.At(kBlueChannel, kCurrentRow)[x], pixel.blue);
  }
  void LoadGreys(const std::vector<int>& greys) {
    for (size_t x = 0; x < greys.size(); ++x) {
      const auto v = static_cast<uint8_t>(greys[x]);
      Load(static_cast<int>(x), Rgb{v, v, v});
    }
  }
  void Row(int y, int width) {
    DitherContext context = Context();
    DitherRow(context, y, width);
  }
  // Entries 0-4 of one working row of the red channel.
  std::vector<int32_t> Red(int level) {
    const auto& row = state.rows.At(kRedChannel, level);
    return {row[0], row[1], row[2], row[3], row[4]};
  }
  std::vector<int> Colours(int y, int width) {
    std::vector<int> colours;
    for (int x = 0; x < width; ++x) colours.push_back(ReadDhgrPixel(screen, x, y));
    return colours;
  }

  CapturedOutput out;
  RunSettings settings;
  RunState run;
  PaletteState palettes;
  ColourMatcher matcher;
  ScreenImage screen{};
  DitherState state;
};

// A row of width 3 whose only error comes from column 2 (grey 100 matched to
// black, e = 100) shows every tap of a kernel: the current-row taps land at
// columns 3 and 4 (past the row, applied but never read), the lower rows at
// columns 0-4. Each share is (100 x w) / K.
struct TapCase {
  int kind;
  std::vector<int32_t> current, next, afterNext;       // even rows
  std::vector<int32_t> mirroredCurrent, mirroredNext;  // odd rows with serpentine
};

const TapCase kTapCases[] = {
    {1, {0, 0, 0, 43, 0}, {0, 18, 31, 6, 0}, {0, 0, 0, 0, 0}, {0, 43, 0, 0, 0}, {0, 6, 31, 18, 0}},
    {2,
     {0, 0, 0, 14, 10},
     {6, 10, 14, 10, 6},
     {2, 6, 10, 6, 2},
     {0, 0, 0, 14, 10},
     {6, 10, 14, 10, 6}},
    {3, {0, 0, 0, 19, 9}, {4, 9, 19, 9, 4}, {2, 4, 9, 4, 2}, {9, 19, 0, 0, 0}, {4, 9, 19, 9, 4}},
    {4,
     {0, 0, 0, 12, 12},
     {0, 12, 12, 12, 0},
     {0, 0, 12, 0, 0},
     {12, 12, 0, 0, 0},
     {0, 12, 12, 12, 0}},
    {5,
     {0, 0, 0, 25, 12},
     {6, 12, 25, 12, 6},
     {0, 0, 0, 0, 0},
     {12, 25, 0, 0, 0},
     {6, 12, 25, 12, 6}},
    {6,
     {0, 0, 0, 15, 9},
     {6, 12, 15, 12, 6},
     {0, 6, 9, 6, 0},
     {9, 15, 0, 0, 0},
     {6, 12, 15, 12, 6}},
    {7,
     {0, 0, 0, 25, 18},
     {6, 12, 18, 12, 6},
     {0, 0, 0, 0, 0},
     {18, 25, 0, 0, 0},
     {6, 12, 18, 12, 6}},
    {8, {0, 0, 0, 50, 0}, {0, 25, 25, 0, 0}, {0, 0, 0, 0, 0}, {0, 50, 0, 0, 0}, {0, 0, 25, 25, 0}},
    {9,
     {0, 0, 0, 25, 12},
     {0, 12, 25, 12, 0},
     {0, 0, 12, 0, 0},
     {12, 25, 0, 0, 0},
     {0, 12, 25, 12, 0}},
};

TEST_F(DitherEngineTest, EveryKindPutsItsWeightsAtItsOffsets) {
  for (const TapCase& c : kTapCases) {
    for (const bool serpentine : {false, true}) {
      for (const int y : {0, 1}) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " serpentine " +
                     std::to_string(serpentine) + " row " + std::to_string(y));
        state = DitherState{};
        settings.ditherKind = c.kind;
        settings.serpentine = serpentine;
        LoadGreys({0, 0, 100});
        Row(y, 3);
        const bool mirrored = serpentine && y == 1;
        EXPECT_EQ(Red(kCurrentRow), mirrored ? c.mirroredCurrent : c.current);
        EXPECT_EQ(Red(kNextRow), mirrored ? c.mirroredNext : c.next);
        EXPECT_EQ(Red(kRowAfterNext), c.afterNext);
        // The same error went into green and blue.
        EXPECT_EQ(state.rows.At(kBlueChannel, kNextRow)[2], c.next[2]);
        EXPECT_EQ(Colours(y, 3), (std::vector<int>{0, 0, 0}));
      }
    }
  }
}

TEST_F(DitherEngineTest, NegativeErrorsTruncateTowardZeroAndCurrentRowClamps) {
  // Grey 200 matches white: e = -55. (-55 x 3) / 16 = -10, (-55 x 5) / 16 =
  // -17, -55 / 16 = -3; the current-row tap (-24) is clamped at 0.
  LoadGreys({0, 0, 200});
  Row(0, 3);
  EXPECT_EQ(Red(kCurrentRow), (std::vector<int32_t>{0, 0, 255, 0, 0}));
  EXPECT_EQ(Red(kNextRow), (std::vector<int32_t>{0, -10, -17, -3, 0}));
  EXPECT_EQ(Colours(0, 3), (std::vector<int>{0, 0, 15}));
}

TEST_F(DitherEngineTest, BleedDivisorScalesTheKernelDivisor) {
  const struct {
    int kind, bleed;
    int32_t divisor;
  } cases[] = {{1, 100, 16}, {1, 150, 24}, {1, 50, 8}, {1, 0, 1},   {1, 20, 3},
               {1, 200, 32}, {2, 200, 96}, {8, 20, 1}, {4, 100, 8}, {3, 150, 63}};
  CustomKernel custom;
  for (const auto& c : cases) {
    EXPECT_EQ(BleedDivisor(KernelDivisor(c.kind, custom), c.bleed), c.divisor)
        << "kind " << c.kind << " bleed " << c.bleed;
  }
  custom.divisor = 20;
  EXPECT_EQ(BleedDivisor(KernelDivisor(10, custom), 150), 30);
}

// Every share of the prepared kernel is (e x w) / D, truncated toward zero,
// for each error e of -255 ... 255: weights up to the largest a dither file
// holds, divisors from 1 to beyond any product.
TEST_F(DitherEngineTest, SharesAreTheTruncatedQuotientOfEveryError) {
  CustomKernel custom;
  custom.divisor = 16;
  custom.weights[0][6] = 7;
  custom.weights[0][8] = 32767;
  custom.weights[1][4] = 3;
  custom.weights[2][5] = 1;
  const int32_t weights[] = {7, 32767, 3, 1};  // in tap order: by row, then column
  settings.ditherKind = kCustomKind;
  settings.messages = false;
  for (int bleed : {0, 6, 7, 13, 100, 150, 999, 60000000}) {
    state = DitherState{};
    state.custom = custom;
    settings.bleed = bleed;
    Row(0, 1);
    const int32_t divisor = BleedDivisor(16, bleed);
    ASSERT_EQ(state.kernel.tapCount, 4);
    for (int t = 0; t < 4; ++t) {
      for (int e = -255; e <= 255; ++e) {
        ASSERT_EQ(state.kernel.shares[t][e + 255], (e * weights[t]) / divisor)
            << "bleed " << bleed << " tap " << t << " error " << e;
      }
    }
  }
}

TEST_F(DitherEngineTest, ReportNamesKindAndBleedOnTheFirstCallOnly) {
  const struct {
    int kind, bleed;
    bool mono, serpentine;
    const char* text;
  } cases[] = {
      {1, 100, false, false, "Color Dithered Output:\nDither = 1 - Floyd-Steinberg\n"},
      {1, 0, false, false,
       "Color Dithered Output:\nDither = 1 - Floyd-Steinberg, Color Bleed Increase: 100%\n"},
      {8, 20, false, false,
       "Color Dithered Output:\nDither = 8 - Sierra Lite, Color Bleed Increase: 80%\n"},
      {9, 50, false, false,
       "Color Dithered Output:\nDither = 9 - Vantrel, Color Bleed Increase: 50%\n"},
      {7, 150, true, false,
       "Monochrome Dithered Output:\nDither = 7 - Sierra Two, Color Bleed Reduction: 50%\n"},
      {2, 200, false, true,
       "Color Dithered Output:\nDither = 2 - Jarvis, Color Bleed Reduction: 100%\n"
       "Serpentine effect is on!\n"},
      {10, 100, false, true,
       "Color Dithered Output:\nDither = 10 - Custom\nSerpentine effect is on!\n"},
      {3, 100, false, false, "Color Dithered Output:\nDither = 3 - Stucki\n"},
      {4, 100, false, false, "Color Dithered Output:\nDither = 4 - Atkinson\n"},
      {5, 100, false, false, "Color Dithered Output:\nDither = 5 - Burkes\n"},
      {6, 100, false, false, "Color Dithered Output:\nDither = 6 - Sierra\n"},
  };
  for (const auto& c : cases) {
    state = DitherState{};
    out.Clear();
    settings.ditherKind = c.kind;
    settings.bleed = c.bleed;
    settings.outputMono = c.mono;
    settings.serpentine = c.serpentine;
    Row(0, 1);
    Row(1, 1);
    EXPECT_EQ(out.Text(), c.text);
  }
}

TEST_F(DitherEngineTest, MessagesOffPrintsNothingButStillSetsTheDivisor) {
  settings.messages = false;
  settings.bleed = 150;
  Row(0, 1);
  EXPECT_EQ(out.Text(), "");
  EXPECT_EQ(state.bleedDivisor, 24);
}

TEST_F(DitherEngineTest, BleedChangesEveryShare) {
  // e = 100 at column 2, Floyd-Steinberg.
  const struct {
    int bleed;
    std::vector<int32_t> current, next;
  } cases[] = {
      {0, {0, 0, 0, 255, 0}, {0, 300, 500, 100, 0}},  // divisor 1; lower rows unclamped
      {20, {0, 0, 0, 233, 0}, {0, 100, 166, 33, 0}},  // divisor 3
      {50, {0, 0, 0, 87, 0}, {0, 37, 62, 12, 0}},     // divisor 8
      {150, {0, 0, 0, 29, 0}, {0, 12, 20, 4, 0}},     // divisor 24
      {200, {0, 0, 0, 21, 0}, {0, 9, 15, 3, 0}},      // divisor 32
  };
  for (const auto& c : cases) {
    state = DitherState{};
    settings.bleed = c.bleed;
    LoadGreys({0, 0, 100});
    Row(0, 3);
    EXPECT_EQ(Red(kCurrentRow), c.current) << c.bleed;
    EXPECT_EQ(Red(kNextRow), c.next) << c.bleed;
  }
}

TEST_F(DitherEngineTest, RemainderCorrectionSpreadsTheWholeError) {
  // Grey 245 is white at once: e = -10. Column 3 is preloaded with 100 so the
  // share it receives is visible on the clamped current row.
  const struct {
    int kind, bleed;
    bool sum;
    int32_t right;
    std::vector<int32_t> next, afterNext;
  } cases[] = {
      // Shares -4, -1, -3, 0 sum to -8; corr = -10 - (-8) = -2.
      {1, 100, true, 94, {0, -1, -3, 0, 0}, {0, 0, 0, 0, 0}},
      {1, 100, false, 96, {0, -1, -3, 0, 0}, {0, 0, 0, 0, 0}},
      // Divisor 24: shares -2, -1, -2, 0; (-10 x 16) / 24 = -6; corr = -1.
      {1, 150, true, 97, {0, -1, -2, 0, 0}, {0, 0, 0, 0, 0}},
      // Vantrel: shares -2, -1 | -1, -2, -1 | -1 sum to -8; corr = -2.
      {9, 100, true, 96, {0, -1, -2, -1, 0}, {0, 0, -1, 0, 0}},
      {9, 100, false, 98, {0, -1, -2, -1, 0}, {0, 0, -1, 0, 0}},
      // No correction for other kinds: Sierra Lite -5, -2 | -2 stays -9.
      {8, 100, true, 95, {0, -2, -2, 0, 0}, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    state = DitherState{};
    settings.ditherKind = c.kind;
    settings.bleed = c.bleed;
    settings.errorSum = c.sum;
    LoadGreys({0, 0, 245, 100});
    Row(0, 3);
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " bleed " + std::to_string(c.bleed));
    EXPECT_EQ(state.rows.At(kRedChannel, kCurrentRow)[3], c.right);
    EXPECT_EQ(Red(kNextRow), c.next);
    EXPECT_EQ(Red(kRowAfterNext), c.afterNext);
  }
}

TEST_F(DitherEngineTest, MirroredRowAtColumnZeroLosesTheLeftTapsAndTheCorrection) {
  // Width 1: the mirrored current-row tap at -1 is skipped with the
  // correction; next row 0: 5 -> -3, +1: 3 -> -1 remain.
  settings.serpentine = true;
  settings.errorSum = true;
  LoadGreys({245});
  Row(1, 1);
  EXPECT_EQ(Red(kCurrentRow), (std::vector<int32_t>{255, 0, 0, 0, 0}));
  EXPECT_EQ(Red(kNextRow), (std::vector<int32_t>{-3, -1, 0, 0, 0}));
}

TEST_F(DitherEngineTest, LowerRowsClampOnlyWithCrossHatchOrClampAll) {
  // Bleed 0 (divisor 1): grey 195 is white, e = -60, and the next row's
  // column 2 collects -300. The next picture row loads 200 into it.
  const struct {
    int crossHatch;
    bool clampAll;
    int32_t collected, loaded;
    int colour;
  } cases[] = {{0, false, -300, 0, 0}, {25, false, 0, 200, 15}, {0, true, 0, 200, 15}};
  for (const auto& c : cases) {
    state = DitherState{};
    settings.bleed = 0;
    settings.crossHatch = c.crossHatch;
    settings.crossHatchPattern = c.crossHatch != 0 ? 2 : 0;
    settings.clampAll = c.clampAll;
    LoadGreys({0, 0, 195});
    Row(0, 3);
    EXPECT_EQ(state.rows.At(kRedChannel, kNextRow)[2], c.collected);
    state.rows.Shift(kDitherRowEntries);
    LoadGreys({0, 0, 200});
    EXPECT_EQ(state.rows.At(kRedChannel, kCurrentRow)[2], c.loaded);
    Row(1, 3);
    EXPECT_EQ(ReadDhgrPixel(screen, 2, 1), c.colour);
  }
}

TEST_F(DitherEngineTest, WidthOneRowGetsTheNearestColourOfItsPixel) {
  for (const int grey : {100, 127, 128, 200}) {
    state = DitherState{};
    LoadGreys({grey});
    Row(0, 1);
    EXPECT_EQ(ReadDhgrPixel(screen, 0, 0), grey < 128 ? 0 : 15) << grey;
    EXPECT_EQ(Red(kCurrentRow)[1], grey < 128 ? (grey * 7) / 16 : 0);
  }
}

TEST_F(DitherEngineTest, ErrorCarriesAlongTheRow) {
  // Floyd-Steinberg along 100, 100, 100: 100 -> black, 143 -> white
  // (e = -112), 100 - 49 = 51 -> black.
  LoadGreys({100, 100, 100});
  Row(0, 3);
  EXPECT_EQ(Colours(0, 3), (std::vector<int>{0, 15, 0}));
  // Next row: col 0: 100x5/16 + (-112x3)/16 = 31 - 21 = 10; col 1: 6 - 35 + 9 = -20.
  EXPECT_EQ(Red(kNextRow)[0], 10);
  EXPECT_EQ(Red(kNextRow)[1], -20);
}

TEST_F(DitherEngineTest, SerpentineLeavesJarvisAndCustomUnchanged) {
  const auto run = [&](int kind, bool serpentine) {
    state = DitherState{};
    state.custom.divisor = 9;
    state.custom.weights[0] = {0, 0, 0, 0, 2, 0, 3, 1, 0, 0, 0};
    state.custom.weights[1] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0};
    settings.ditherKind = kind;
    settings.serpentine = serpentine;
    screen.fill(0);
    for (int y = 0; y < 4; ++y) {
      LoadGreys({90, 140, 60, 200, 120, 30, 170});
      Row(y, 7);
      state.rows.Shift(kDitherRowEntries);
    }
    return screen;
  };
  for (const int kind : {2, 10}) {
    EXPECT_EQ(run(kind, true), run(kind, false)) << kind;
  }
  // A mirrored kind does change.
  EXPECT_NE(run(1, true), run(1, false));
}

TEST_F(DitherEngineTest, CustomKernelAppliesPositiveWeightsOnly) {
  settings.ditherKind = kCustomKind;
  state.custom.divisor = 4;
  // Row 0: left of the pixel (column 1, already decided) 2, the pixel itself
  // 1, right 3; row 1: -3 (never applied) and 4 at column 6; row 2: 1 at
  // column 0 (five to the left: skipped from pixel column 2).
  state.custom.weights[0] = {0, 0, 0, 0, 2, 1, 3, 0, 0, 0, 0};
  state.custom.weights[1] = {0, 0, 0, 0, -3, 0, 4, 0, 0, 0, 0};
  state.custom.weights[2] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  LoadGreys({0, 0, 100});
  Row(0, 3);
  // e = 100: 200/4 = 50 at column 1, 25 onto the pixel, 75 at column 3.
  EXPECT_EQ(Red(kCurrentRow), (std::vector<int32_t>{0, 50, 25, 75, 0}));
  EXPECT_EQ(Red(kNextRow), (std::vector<int32_t>{0, 0, 0, 100, 0}));
  EXPECT_EQ(Red(kRowAfterNext), (std::vector<int32_t>{0, 0, 0, 0, 0}));
}

TEST_F(DitherEngineTest, CustomSelfTapCanChangeThePixelsFinalColour) {
  settings.ditherKind = kCustomKind;
  state.custom.divisor = 1;
  state.custom.weights[0][5] = 2;
  LoadGreys({100});
  Row(0, 1);
  // Matched black (0), then 0 + 2 x 100 = 200: white in the final pass.
  EXPECT_EQ(ReadDhgrPixel(screen, 0, 0), 15);
}

TEST_F(DitherEngineTest, AllZeroCustomKernelGivesNearestColours) {
  settings.ditherKind = kCustomKind;
  LoadGreys({100, 100, 200, 127});
  Row(0, 4);
  EXPECT_EQ(Colours(0, 4), (std::vector<int>{0, 0, 15, 0}));
  EXPECT_EQ(Red(kNextRow), (std::vector<int32_t>{0, 0, 0, 0, 0}));
}

TEST_F(DitherEngineTest, MaskOverridesInColourMode) {
  // Key 5: columns whose mask is 5 are dithered (all white here); every
  // other mask colour, 0 included, is taken as it is.
  std::array<uint8_t, 560> mask{};
  mask[0] = 5;
  mask[1] = 9;
  mask[2] = 0;
  mask[3] = 5;
  LoadGreys({255, 255, 255, 255});
  DitherContext context = Context();
  context.maskRow = mask.data();
  context.maskLength = 140;
  DitherRow(context, 0, 4);
  EXPECT_EQ(Colours(0, 4), (std::vector<int>{15, 9, 0, 15}));
}

TEST_F(DitherEngineTest, MaskOverridesInMonochromeOnlyWithBlackOrWhite) {
  settings.outputMono = true;
  std::array<uint8_t, 560> mask{};
  mask[0] = 0;   // forced off
  mask[1] = 15;  // forced on (the pixel is black)
  mask[2] = 1;   // picture decides
  mask[3] = 9;   // picture decides
  LoadGreys({255, 0, 255, 255, 0, 0, 0});
  DitherContext context = Context();
  context.maskRow = mask.data();
  context.maskLength = 560;
  DitherRow(context, 0, 560);
  // Dots 0-6 are bits 0-6 of the auxiliary byte at the start of row 0.
  EXPECT_EQ(screen[0], 0x0E);
}

TEST_F(DitherEngineTest, MonochromeRowsPlotByWidth) {
  // Dot 7 of row 0: in hi-res monochrome bit 0 of page byte 1; in double
  // hi-res monochrome bit 0 of the main byte at the row start.
  settings.outputMono = true;
  std::vector<int> greys(8, 0);
  greys[7] = 255;
  LoadGreys(greys);
  Row(0, 280);
  EXPECT_EQ(screen[1], 0x01);
  EXPECT_EQ(screen[kBankSize], 0x00);

  screen.fill(0);
  state = DitherState{};
  LoadGreys(greys);
  Row(0, 560);
  EXPECT_EQ(screen[1], 0x00);
  EXPECT_EQ(screen[kBankSize], 0x01);
}

TEST_F(DitherEngineTest, PreviewPixelsOnceOrTwicePerPixel) {
  Palette shown = BlackWhitePalette();
  shown[0] = Rgb{1, 2, 3};
  shown[15] = Rgb{200, 100, 50};
  settings.preview = true;
  const struct {
    bool mono, lores, single;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {false, false, false, {3, 2, 1, 3, 2, 1, 50, 100, 200, 50, 100, 200}},
      {false, true, true, {3, 2, 1, 3, 2, 1, 50, 100, 200, 50, 100, 200}},
      {false, true, false, {3, 2, 1, 50, 100, 200}},
      {true, false, false, {3, 2, 1, 50, 100, 200}},
  };
  for (const auto& c : cases) {
    state = DitherState{};
    palettes.preview = shown;
    settings.outputMono = c.mono;
    settings.outputLores = c.lores;
    settings.loresSingle = c.single;
    LoadGreys({0, 255});
    Row(0, 2);
    const std::vector<uint8_t> bytes(state.preview.begin(), state.preview.begin() + c.bytes.size());
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(state.preview[c.bytes.size()], 0);
  }
}

// "hgr2": every row is tried with the orange group and with the green group;
// each block of seven columns takes the group with the smaller error sum,
// orange on a tie. A custom kernel that only feeds the next row keeps the
// trials from carrying error along the row. Under the group test palette
// (128, 0, 128) is 9 (error 255) or 12 (error 255), (120, 0, 136) 9 (271) or
// 12 (239), (140, 0, 116) 9 (231) or 12 (279).
TEST_F(DitherEngineTest, AltHiresChoosesTheGroupPerBlockOfSeven) {
  const Rgb tie{128, 0, 128};
  const Rgb greenBetter{120, 0, 136};
  const Rgb orangeBetter{140, 0, 116};
  const struct {
    std::vector<Rgb> pixels;
    std::vector<int> colours;
  } cases[] = {
      {{tie}, {9}},
      {{greenBetter}, {12}},
      {{orangeBetter}, {9}},
      // Orange 271 + 231 = 502 beats green 239 + 279 = 518 for the block.
      {{greenBetter, orangeBetter}, {9, 9}},
      // Columns 6 and 7 lie in different blocks.
      {{{}, {}, {}, {}, {}, {}, tie, greenBetter}, {0, 0, 0, 0, 0, 0, 9, 12}},
  };
  for (const auto& c : cases) {
    state = DitherState{};
    screen.fill(0);
    UsePalette(palettes, matcher, GroupTestPalette());
    settings.outputHires = true;
    settings.hiresAltNearest = true;
    settings.ditherKind = kCustomKind;
    state.custom.divisor = 1;
    state.custom.weights[1][5] = 1;
    for (size_t x = 0; x < c.pixels.size(); ++x) Load(static_cast<int>(x), c.pixels[x]);
    const int width = static_cast<int>(c.pixels.size());
    Row(0, width);
    EXPECT_EQ(Colours(0, width), c.colours);
  }
}

TEST_F(DitherEngineTest, AltHiresTrialsTouchOnlyTheCurrentRow) {
  // Floyd-Steinberg, one pixel (128, 0, 128) ending as 9 (255, 0, 0):
  // e = (-127, 0, 128) is spread once: 5/16 and 1/16 into the next row.
  UsePalette(palettes, matcher, GroupTestPalette());
  settings.outputHires = true;
  settings.hiresAltNearest = true;
  settings.serpentine = true;
  Load(0, Rgb{128, 0, 128});
  Row(0, 1);
  EXPECT_EQ(Red(kNextRow), (std::vector<int32_t>{-39, -7, 0, 0, 0}));
  EXPECT_EQ(state.rows.At(kBlueChannel, kNextRow)[0], 40);
  EXPECT_EQ(state.rows.At(kBlueChannel, kNextRow)[1], 8);
  // Serpentine is not in force for the run and not reported.
  EXPECT_FALSE(run.serpentine);
  EXPECT_EQ(out.Text(), "Color Dithered Output:\nDither = 1 - Floyd-Steinberg\n");
}

// The pipelines shift only DitherEntries(width) entries of each row, so a
// kernel reaching as far as a custom one can, in every row, must leave every
// entry past them at 0 (and reach the last of them).
TEST_F(DitherEngineTest, NoTapReachesPastTheEntriesTheRowUses) {
  settings.ditherKind = kCustomKind;
  state.custom.divisor = 2;
  for (auto& weights : state.custom.weights) weights.fill(1);
  const int width = 140;
  for (int x = 0; x < width; ++x) Load(x, Rgb{100, 100, 100});
  Row(0, width);
  const int used = DitherEntries(width);
  EXPECT_EQ(used, width + kKernelReach);
  for (int channel = 0; channel < 3; ++channel) {
    for (int level = 0; level < 3; ++level) {
      const auto& row = state.rows.At(channel, level);
      EXPECT_NE(row[used - 1], 0) << channel << " " << level;
      for (int x = used; x < kDitherRowEntries; ++x) ASSERT_EQ(row[x], 0) << x;
    }
  }
  EXPECT_EQ(DitherEntries(0), 0);
  EXPECT_EQ(DitherEntries(kMaxDitherWidth), kMaxDitherWidth + kKernelReach);
  EXPECT_EQ(DitherEntries(kDitherRowEntries), kDitherRowEntries);
}

// Two rows dithered as a pair must leave exactly what DitherRow, a shift,
// the next row's load and DitherRow again leave: the screen, both preview
// rows, and the working rows after the shifts. Random rows with a 16-colour
// palette on widths around the pair's lag and the colour row, and with the
// monochrome one on both monochrome widths; pictures shorter and longer than
// the row, every bleed direction and the remainder correction; entries past
// a picture (left unloaded) start out of range.
TEST(DitherRowPairTest, GivesWhatTwoSingleRowsGive) {
  struct Case {
    int width, count, bleed;
    bool errorSum;
    int brightness;
    bool mono;
  } cases[] = {{1, 1, 100, false, 0, false},     {2, 2, 100, false, 0, false},
               {3, 3, 100, true, 0, false},      {4, 4, 50, false, 0, false},
               {5, 2, 100, false, 2, false},     {7, 9, 150, true, 0, false},
               {140, 140, 100, false, 0, false}, {140, 139, 100, true, 0, false},
               {140, 80, 10, false, 1, false},   {140, 0, 100, false, 0, false},
               {140, 140, 300, false, 3, false}, {280, 280, 100, false, 0, true},
               {560, 560, 100, true, 0, true}};
  std::mt19937 random(77);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> spread(-300, 600);
  for (const Case& c : cases) {
    RunSettings settings;
    settings.ditherKind = 1;
    settings.bleed = c.bleed;
    settings.errorSum = c.errorSum;
    settings.matchBrightness = c.brightness;
    settings.preview = true;
    settings.messages = false;
    settings.outputMono = c.mono;
    PaletteState palettes;
    ColourMatcher matcher;
    CapturedOutput out;
    const int slot = c.mono ? kMonochromeSlot : 5;
    if (c.mono) MakeMonochromePalette(palettes.catalogue);
    SelectPalettes(palettes, slot, slot, true, settings, out);
    BuildMatchTables(palettes, matcher, settings);
    auto single = std::make_unique<DitherState>();
    auto paired = std::make_unique<DitherState>();
    ScreenImage singleScreen{};
    ScreenImage pairedScreen{};
    const RunState run = StartRunState(settings);
    DitherContext one{settings, run, palettes, matcher, singleScreen, out, *single};
    DitherContext two{settings, run, palettes, matcher, pairedScreen, out, *paired};
    ASSERT_TRUE(CanDitherRowPair(two, 4)) << c.width;
    for (int round = 0; round < 3; ++round) {
      const int y = 4 + 2 * round;
      // Row y as loaded, the next row's accumulated errors, row y + 1's picture.
      std::vector<uint8_t> picture[3];
      for (int ch = 0; ch < 3; ++ch) {
        for (int x = 0; x < c.width + 2; ++x) {
          const int32_t loadedNow = x < c.count ? byte(random) : spread(random);
          const int32_t next = spread(random) / 3;
          for (DitherState* state : {single.get(), paired.get()}) {
            state->rows.At(ch, kCurrentRow)[x] = loadedNow;
            state->rows.At(ch, kNextRow)[x] = next;
          }
        }
        for (int x = 0; x < c.count; ++x) picture[ch].push_back(static_cast<uint8_t>(byte(random)));
        picture[ch].resize(kMaxRowPixelsForTest);
      }
      DitherRow(one, y, c.width);
      const PreviewRow singleFirst = single->preview;
      single->rows.Shift(kDitherRowEntries);
      for (int ch = 0; ch < 3; ++ch) {
        for (int x = 0; x < c.count; ++x) {
          ClampAdd(true, single->rows.At(ch, kCurrentRow)[x], picture[ch][x]);
        }
      }
      DitherRow(one, y + 1, c.width);
      single->rows.Shift(kDitherRowEntries);

      DitherRowPair(two, y, c.width,
                    PictureRow{picture[0].data(), picture[1].data(), picture[2].data(), c.count});
      FinishDitheredRow(two, y, c.width, 0);
      EXPECT_EQ(paired->preview, singleFirst) << c.width << " " << y;
      FinishDitheredRow(two, y + 1, c.width, 1);
      EXPECT_EQ(paired->preview, single->preview) << c.width << " " << y + 1;
      paired->rows.ShiftTwice(kDitherRowEntries);
      for (int ch = 0; ch < 3; ++ch) {
        for (int level = 0; level < 3; ++level) {
          for (int x = 0; x <= c.width; ++x) {
            ASSERT_EQ(paired->rows.At(ch, level)[x], single->rows.At(ch, level)[x])
                << c.width << " " << ch << " " << level << " " << x;
          }
        }
      }
    }
    EXPECT_EQ(pairedScreen, singleScreen) << c.width;
  }
}

TEST(DitherRowPairTest, OnlyFloydSteinbergOnOneTable) {
  PaletteState palettes;
  ColourMatcher matcher;
  UsePalette(palettes, matcher, BlackWhitePalette());
  CapturedOutput out;
  ScreenImage screen{};
  auto state = std::make_unique<DitherState>();
  const auto can = [&](RunSettings s, int y) {
    const RunState run = StartRunState(s);
    DitherContext context{s, run, palettes, matcher, screen, out, *state};
    return CanDitherRowPair(context, y);
  };
  RunSettings s;
  s.ditherKind = 1;
  EXPECT_TRUE(can(s, 0));
  for (int kind : {0, 2, 4, 9, kCustomKind}) {
    RunSettings other = s;
    other.ditherKind = kind;
    EXPECT_FALSE(can(other, 0)) << kind;
  }
  RunSettings serpentine = s;
  serpentine.serpentine = true;
  EXPECT_FALSE(can(serpentine, 0));
  RunSettings hatched = s;
  hatched.crossHatch = 25;
  hatched.crossHatchPattern = 2;
  EXPECT_FALSE(can(hatched, 0));
  RunSettings clamped = s;
  clamped.clampAll = true;
  EXPECT_FALSE(can(clamped, 0));
  RunSettings alt = s;
  alt.outputHires = true;
  alt.hiresAltNearest = true;
  EXPECT_FALSE(can(alt, 0));
  // Y1 matches on the bright table, which has no prepared terms here.
  RunSettings bright = s;
  bright.matchBrightness = 1;
  EXPECT_FALSE(can(bright, 0));
}

TEST(DitherRowsTest, ShiftMovesRowsUpAndClearsTheLast) {
  DitherRows rows;
  for (int channel = 0; channel < 3; ++channel) {
    for (int level = 0; level < 3; ++level) rows.At(channel, level).fill(level + 1);
  }
  rows.Shift(320);
  for (int channel = 0; channel < 3; ++channel) {
    EXPECT_EQ(rows.At(channel, kCurrentRow)[319], 2);
    EXPECT_EQ(rows.At(channel, kNextRow)[0], 3);
    EXPECT_EQ(rows.At(channel, kRowAfterNext)[100], 0);
    EXPECT_EQ(rows.At(channel, kCurrentRow)[320], 1);  // beyond the count: untouched
  }
  for (int channel = 0; channel < 3; ++channel) {
    for (int level = 0; level < 3; ++level) rows.At(channel, level).fill(level + 1);
  }
  rows.ShiftTwice(200);
  for (int channel = 0; channel < 3; ++channel) {
    EXPECT_EQ(rows.At(channel, kCurrentRow)[199], 3);
    EXPECT_EQ(rows.At(channel, kNextRow)[0], 0);
    EXPECT_EQ(rows.At(channel, kRowAfterNext)[100], 0);
    EXPECT_EQ(rows.At(channel, kCurrentRow)[200], 1);
    EXPECT_EQ(rows.At(channel, kNextRow)[200], 2);
  }
}

TEST(AddPictureRowTest, EqualsClampAddOnEveryEntry) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int32_t> entry(-100000, 100000);
  std::uniform_int_distribution<int32_t> near(-300, 300);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int count = 0; count <= 27; ++count) {
    std::vector<int32_t> entries(32);
    std::vector<uint8_t> values(32);
    for (size_t x = 0; x < entries.size(); ++x) {
      entries[x] = x % 3 == 0 ? entry(random) : near(random);
      values[x] = static_cast<uint8_t>(byte(random));
    }
    entries[0] = -40000;  // beyond 16 bits both ways
    entries[1] = 40000;
    std::vector<int32_t> expected = entries;
    for (int x = 0; x < count; ++x) ClampAdd(true, expected[x], values[x]);
    AddPictureRow(entries.data(), values.data(), count);
    EXPECT_EQ(entries, expected) << count;  // entries past the count untouched
  }
}

TEST(ClampAddTest, ClampsOnlyWhenAsked) {
  int32_t entry = -300;
  ClampAdd(false, entry, 200);
  EXPECT_EQ(entry, -100);
  ClampAdd(true, entry, 50);
  EXPECT_EQ(entry, 0);
  entry = 250;
  ClampAdd(true, entry, 10);
  EXPECT_EQ(entry, 255);
}

}  // namespace
}  // namespace kpx
