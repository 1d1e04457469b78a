#include "convert/dither_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "convert/convert_test_support.h"
#include "palette/palette_selection.h"

namespace kpx {
namespace {

using testing::BlackWhitePalette;
using testing::GroupTestPalette;
using testing::TestRows;
using testing::UsePalette;

// One engine run on a black-and-white palette unless a test chooses another,
// with every row on its own, which the equivalence test below holds the
// fastest way to.
class DitherEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePalette(palettes, matcher, BlackWhitePalette());
    screen.fill(0);
    settings.ditherKind = 1;
  }

  DitherContext Context() {
    run = StartRunState(settings);
    DitherContext context{settings, run, palettes, matcher, screen, out, state};
    context.path = DitherPath::kSingleRows;
    return context;
  }

  // Sets a pixel of the row the next Row() dithers.
  void Load(int x, Rgb pixel) {
    if (loaded.size() <= static_cast<size_t>(x)) loaded.resize(static_cast<size_t>(x) + 1);
    loaded[static_cast<size_t>(x)] = pixel;
  }
  void LoadGreys(const std::vector<int>& greys) {
    for (size_t x = 0; x < greys.size(); ++x) {
      const auto v = static_cast<uint8_t>(greys[x]);
      Load(static_cast<int>(x), Rgb{v, v, v});
    }
  }
  // Dithers a picture whose rows above y are black (no error) and whose row
  // y holds the loaded pixels (and `mask`, when set); `after` keeps the
  // working rows as row y left them.
  void Row(int y, int width) {
    TestRows rows(state, true);
    rows.pixels.assign(static_cast<size_t>(y), std::vector<Rgb>(static_cast<size_t>(width)));
    rows.pixels.push_back(loaded);
    if (!mask.empty()) {
      rows.masks.assign(static_cast<size_t>(y), {});
      rows.masks.push_back(mask);
    }
    DitherContext context = Context();
    DitherPicture(context, width, y + 1, rows, rows);
    after = rows.rowsDone.back();
    loaded.clear();
  }
  // Entries 0-4 of one working row of the red channel.
  std::vector<int32_t> Red(int level) {
    const auto& row = after.At(kRedChannel, level);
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
  DitherState state{};
  std::vector<Rgb> loaded;
  std::vector<uint8_t> mask;
  DitherRows after{};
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
        EXPECT_EQ(after.At(kBlueChannel, kNextRow)[2], c.next[2]);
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

TEST_F(DitherEngineTest, ReportNamesKindAndBleedOnceAtTheStart) {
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
    LoadGreys({0});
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
    EXPECT_EQ(after.At(kRedChannel, kCurrentRow)[3], c.right);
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
  // column 2 collects -300. The next picture row adds 200 to it: 0 when
  // limited (black), 200 when the lower rows were limited (white).
  const struct {
    int crossHatch;
    bool clampAll;
    int32_t collected;
    int colour;
  } cases[] = {{0, false, -300, 0}, {25, false, 0, 15}, {0, true, 0, 15}};
  for (const auto& c : cases) {
    state = DitherState{};
    settings.bleed = 0;
    settings.crossHatch = c.crossHatch;
    settings.crossHatchPattern = c.crossHatch != 0 ? 2 : 0;
    settings.clampAll = c.clampAll;
    TestRows rows(state, true);
    rows.pixels = {{{}, {}, {195, 195, 195}}, {{}, {}, {200, 200, 200}}};
    DitherContext context = Context();
    DitherPicture(context, 3, 2, rows, rows);
    EXPECT_EQ(rows.rowsDone[0].At(kRedChannel, kNextRow)[2], c.collected);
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
    TestRows rows(state);
    std::vector<Rgb> row;
    for (const uint8_t grey : {90, 140, 60, 200, 120, 30, 170}) row.push_back({grey, grey, grey});
    rows.pixels.assign(4, row);
    DitherContext context = Context();
    DitherPicture(context, 7, 4, rows, rows);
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
  mask.assign(140, 0);
  mask[0] = 5;
  mask[1] = 9;
  mask[2] = 0;
  mask[3] = 5;
  LoadGreys({255, 255, 255, 255});
  Row(0, 4);
  EXPECT_EQ(Colours(0, 4), (std::vector<int>{15, 9, 0, 15}));
}

TEST_F(DitherEngineTest, MaskOverridesInMonochromeOnlyWithBlackOrWhite) {
  settings.outputMono = true;
  mask.assign(560, 0);
  mask[0] = 0;   // forced off
  mask[1] = 15;  // forced on (the pixel is black)
  mask[2] = 1;   // picture decides
  mask[3] = 9;   // picture decides
  LoadGreys({255, 0, 255, 255, 0, 0, 0});
  Row(0, 560);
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
  EXPECT_EQ(after.At(kBlueChannel, kNextRow)[0], 40);
  EXPECT_EQ(after.At(kBlueChannel, kNextRow)[1], 8);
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
      const auto& row = after.At(channel, level);
      EXPECT_NE(row[used - 1], 0) << channel << " " << level;
      for (int x = used; x < kDitherRowEntries; ++x) ASSERT_EQ(row[x], 0) << x;
    }
  }
  EXPECT_EQ(DitherEntries(0), 0);
  EXPECT_EQ(DitherEntries(kMaxDitherWidth), kMaxDitherWidth + kKernelReach);
  EXPECT_EQ(DitherEntries(kDitherRowEntries), kDitherRowEntries);
}

// One DitherPicture over a picture made by the test, along one path.
struct PathRun {
  std::unique_ptr<DitherState> state = std::make_unique<DitherState>();
  ScreenImage screen{};
  CapturedOutput out;
  std::vector<PreviewRow> previews;
  std::vector<std::pair<char, int>> calls;
};
struct PathPicture {
  std::vector<std::vector<Rgb>> rows;
  std::vector<std::vector<uint8_t>> masks;
  int width = 0;
};
PathRun RunPath(const RunSettings& settings, const PaletteState& palettes, ColourMatcher& matcher,
                const CustomKernel& custom, const PathPicture& picture, DitherPath path) {
  PathRun result;
  result.state->custom = custom;
  const RunState runState = StartRunState(settings);
  TestRows rows(*result.state);
  rows.pixels = picture.rows;
  rows.masks = picture.masks;
  DitherContext context{settings,      runState,   palettes,     matcher,
                        result.screen, result.out, *result.state};
  context.path = path;
  DitherPicture(context, picture.width, static_cast<int>(picture.rows.size()), rows, rows);
  result.previews = rows.previews;
  result.calls = rows.calls;
  return result;
}
// What the fastest way must give as single rows give it.
void ExpectSameResult(const PathRun& fastest, const PathRun& single) {
  ASSERT_EQ(fastest.screen, single.screen);
  ASSERT_EQ(fastest.previews, single.previews);
  ASSERT_EQ(fastest.out.Text(), single.out.Text());
  ASSERT_EQ(fastest.state->rows.rows, single.state->rows.rows);
}

// The fastest way through the rows must give what single rows give: the
// screen, every preview row, the report and the working rows at the end.
// Random pictures for every kind (the nine built-in kernels
// and random custom ones, self taps, taps to the left and weights up to the
// largest a file holds) under random settings: serpentine, the remainder
// correction, limits on every spread value, cross-hatch, the brightness
// tables, masks, bleeds, "hgr2" (the hi-res palette groups), monochrome and
// lo-res widths, catalogue and random palettes, odd and even heights, and
// picture rows shorter and longer than the dithered row. The second half
// keeps to Floyd-Steinberg runs that can be dithered two rows at a time.
TEST(DitherPathsTest, FastestGivesWhatSingleRowsGive) {
  std::mt19937 random(2026);
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const auto chance = [&](int percent) { return pick(1, 100) <= percent; };
  for (int round = 0; round < 800; ++round) {
    const bool pairs = round >= 400;
    RunSettings settings;
    settings.ditherKind = pairs ? 1 : round % 10 + 1;
    settings.serpentine = !pairs && chance(50);
    settings.errorSum = chance(50);
    settings.clampAll = !pairs && chance(15);
    if (chance(pairs ? 5 : 20)) {
      settings.crossHatch = pick(1, 60);
      settings.crossHatchPattern = pick(1, 3);
    }
    if (chance(15)) settings.matchBrightness = pick(1, 3);
    constexpr int kBleeds[] = {100, 100, 0, 13, 20, 50, 150, 200, 300};
    settings.bleed = kBleeds[pick(0, 8)];
    settings.preview = true;
    settings.maskKeyColour = pick(0, 15);
    int width = 0;
    switch (pick(0, 5)) {
      case 0:
        settings.outputMono = true;
        width = chance(50) ? 280 : 560;
        break;
      case 1:
        settings.outputLores = true;
        settings.loresSingle = chance(50);
        width = settings.loresSingle ? 40 : 80;
        break;
      case 2:
        settings.outputHires = true;
        settings.hiresAltNearest = chance(pairs ? 10 : 70);
        width = chance(50) ? 140 : pick(1, 140);
        break;
      default:
        width = chance(40) ? 140 : pick(1, 20);
    }
    const int height = pick(1, 9);

    PaletteState palettes;
    ColourMatcher matcher;
    CapturedOutput report;
    if (settings.outputMono) {
      MakeMonochromePalette(palettes.catalogue);
      SelectPalettes(palettes, kMonochromeSlot, kMonochromeSlot, true, settings, report);
    } else if (chance(25)) {
      Palette colours;
      for (Rgb& c : colours) {
        c = Rgb{static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 255)),
                static_cast<uint8_t>(pick(0, 255))};
      }
      UsePalette(palettes, matcher, colours);
    } else {
      constexpr int kSlots[] = {5, 5, 0, 1, 2, 3, 7, 8, 9, 10, 11, 12, 13, 14, 16};
      const int slot = kSlots[pick(0, 14)];
      SelectPalettes(palettes, slot, slot, true, settings, report);
    }
    BuildMatchTables(palettes, matcher, settings);

    CustomKernel custom;
    custom.divisor = chance(20) ? pick(1, 3) : pick(1, 300);
    for (auto& row : custom.weights) {
      for (int32_t& weight : row) {
        weight = chance(70) ? 0 : (chance(5) ? 32767 : pick(-3, 9));
      }
    }

    std::vector<std::vector<Rgb>> picture;
    for (int y = 0; y < height; ++y) {
      const int count = chance(80) ? width : std::max(0, width + pick(-3, 3));
      std::vector<Rgb> row(static_cast<size_t>(count));
      const Rgb flat{static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 255)),
                     static_cast<uint8_t>(pick(0, 255))};
      for (Rgb& pixel : row) {
        pixel = chance(30)
                    ? flat
                    : Rgb{static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 255)),
                          static_cast<uint8_t>(pick(0, 255))};
      }
      picture.push_back(row);
    }
    std::vector<std::vector<uint8_t>> masks;
    if (chance(25)) {
      for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> mask(static_cast<size_t>(pick(0, width + 3)));
        for (uint8_t& m : mask)
          m = static_cast<uint8_t>(chance(60) ? settings.maskKeyColour : pick(0, 20));
        masks.push_back(mask);
      }
    }

    const PathPicture rows{picture, masks, width};
    const PathRun single =
        RunPath(settings, palettes, matcher, custom, rows, DitherPath::kSingleRows);
    const PathRun fastest =
        RunPath(settings, palettes, matcher, custom, rows, DitherPath::kFastest);
    SCOPED_TRACE("round " + std::to_string(round) + " kind " + std::to_string(settings.ditherKind) +
                 " width " + std::to_string(width) + " height " + std::to_string(height));
    ExpectSameResult(fastest, single);
    if (HasFatalFailure()) return;
    // Both read every row once from the top, fetch its mask after reading it
    // and before it is done, and finish the rows in order.
    for (const PathRun* result : {&single, &fastest}) {
      const auto& calls = result->calls;
      const auto position = [&](char kind, int y) {
        return std::find(calls.begin(), calls.end(), std::pair<char, int>{kind, y}) - calls.begin();
      };
      std::vector<int> reads, masksFetched, done;
      for (const auto& [kind, y] : calls) {
        if (kind == 'R') reads.push_back(y);
        if (kind == 'M') {
          masksFetched.push_back(y);
          EXPECT_LT(position('R', y), position('M', y)) << y;
          EXPECT_LT(position('M', y), position('D', y)) << y;
        }
        if (kind == 'D') done.push_back(y);
      }
      std::vector<int> rowsInOrder(static_cast<size_t>(height));
      std::iota(rowsInOrder.begin(), rowsInOrder.end(), 0);
      EXPECT_EQ(reads, rowsInOrder);
      EXPECT_EQ(masksFetched, rowsInOrder);
      EXPECT_EQ(done, rowsInOrder);
    }
  }
}

// The edges of the two-row scan, row by row as single rows give them: rows
// narrower than the lag between its two rows and than the four columns its
// loading takes at once, picture rows shorter and longer than the dithered
// row (the lower row's entries past its picture are not limited before a
// share is added), and values at and far past the limits (with bleed 0 a
// share is the whole error times its weight, so that entries go to
// thousands either way). Four rows (two pairs, whose last additions the
// working rows show at the end) and five (one more row on its own).
TEST(DitherPathsTest, PairedRowEdgesGiveWhatSingleRowsGive) {
  struct PaletteCase {
    const char* name;
    Palette colours;
    int bleed;
  };
  const PaletteCase paletteCases[] = {
      {"black and white, bleed 0", BlackWhitePalette(), 0},
      {"default, bleed 0", testing::DefaultConversionPalette(), 0},
      {"default, bleed 100", testing::DefaultConversionPalette(), 100},
  };
  // Channel c of pixel x in row y.
  struct PatternCase {
    const char* name;
    uint8_t (*value)(int x, int y, int c);
  };
  const PatternCase patterns[] = {
      {"0 and 255",
       [](int x, int y, int c) -> uint8_t { return (x + 2 * y + c) % 3 == 0 ? 255 : 0; }},
      {"about half",
       [](int x, int y, int c) -> uint8_t { return (x * 5 + y + c) % 2 == 0 ? 127 : 128; }},
      {"spread",
       [](int x, int y, int c) -> uint8_t {
         return static_cast<uint8_t>(x * 97 + y * 61 + c * 151);
       }},
  };
  for (const PaletteCase& palette : paletteCases) {
    RunSettings settings;
    settings.ditherKind = 1;
    settings.bleed = palette.bleed;
    settings.errorSum = true;
    settings.preview = true;
    PaletteState palettes;
    ColourMatcher matcher;
    UsePalette(palettes, matcher, palette.colours);
    for (const PatternCase& pattern : patterns) {
      for (int width = 1; width <= 9; ++width) {
        for (const int count : {0, 1, width - 2, width - 1, width, width + 1, width + 2, 20}) {
          if (count < 0) continue;
          for (const int height : {4, 5}) {
            PathPicture picture;
            picture.width = width;
            picture.rows.assign(static_cast<size_t>(height),
                                std::vector<Rgb>(static_cast<size_t>(count)));
            for (int y = 0; y < height; ++y) {
              for (int x = 0; x < count; ++x) {
                picture.rows[static_cast<size_t>(y)][static_cast<size_t>(x)] =
                    Rgb{pattern.value(x, y, 0), pattern.value(x, y, 1), pattern.value(x, y, 2)};
              }
            }
            SCOPED_TRACE(std::string(palette.name) + ", " + pattern.name + ", width " +
                         std::to_string(width) + ", picture rows of " + std::to_string(count) +
                         ", " + std::to_string(height) + " rows");
            ExpectSameResult(
                RunPath(settings, palettes, matcher, CustomKernel{}, picture, DitherPath::kFastest),
                RunPath(settings, palettes, matcher, CustomKernel{}, picture,
                        DitherPath::kSingleRows));
            if (HasFatalFailure()) return;
          }
        }
      }
    }
  }
}

// With no rows nothing is read, done or printed.
TEST(DitherPathsTest, NoRowsNoReport) {
  RunSettings settings;
  settings.ditherKind = 1;
  PaletteState palettes;
  ColourMatcher matcher;
  UsePalette(palettes, matcher, BlackWhitePalette());
  auto state = std::make_unique<DitherState>();
  ScreenImage screen{};
  CapturedOutput out;
  TestRows rows(*state);
  const RunState runState = StartRunState(settings);
  DitherContext context{settings, runState, palettes, matcher, screen, out, *state};
  DitherPicture(context, 140, 0, rows, rows);
  EXPECT_TRUE(rows.calls.empty());
  EXPECT_EQ(out.Text(), "");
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
