/*
 * Checks the arithmetic that lays a picture on a canvas, in the order the data takes: settings
 * choose a canvas, canvas and picture size give a plan, and the plan drives the drawing. The
 * geometry tests need no pixels, since a plan comes from sizes alone. The two drawing tests fill
 * in a plan by hand, so they do not depend on the planning code. Expected sizes are whole numbers
 * after rounding, while shapes and cropped fractions are compared as doubles.
 */
#include "input/fit_canvas.h"

#include <gtest/gtest.h>

namespace kpx {
namespace {

using Fit = LongOptions::Fit;

// Each case changes default settings through a captureless lambda, which converts to the plain
// function pointer in the table. The shape is 4 x rows / (3 x width), so 140 x 192 gives 768 / 420
// = 1.829.
TEST(FitCanvasTest, EachOutputKindHasItsCanvas) {
  const struct {
    const char* why;
    void (*set)(RunSettings&);
    int width, height;
    double shape;
  } cases[] = {
      {"double hi-res colour", [](RunSettings&) {}, 140, 192, 1.829},
      {"with S", [](RunSettings& s) { s.halfScale = true; }, 280, 192, 0.914},
      {"double hi-res mono", [](RunSettings& s) { s.outputMono = true; }, 560, 384, 0.914},
      {"hi-res mono",
       [](RunSettings& s) {
         s.outputMono = true;
         s.halfScale = true;
       },
       280, 192, 0.914},
      {"lo-res",
       [](RunSettings& s) {
         s.outputLores = true;
         s.loresSingle = true;
       },
       40, 48, 1.6},
      {"double lo-res mixed",
       [](RunSettings& s) {
         // The mixed screen has 40 rows, yet its shape is still worked out from 48: 192 / 240 =
         // 0.8. Using 40 rows would give 0.667 and fail here.
         s.outputLores = true;
         s.loresMixed = true;
       },
       80, 40, 0.8},
  };
  for (const auto& c : cases) {
    RunSettings s;
    c.set(s);
    const Canvas canvas = CanvasFor(s);
    EXPECT_EQ(canvas.width, c.width) << c.why;
    EXPECT_EQ(canvas.height, c.height) << c.why;
    EXPECT_NEAR(canvas.pixelShape, c.shape, 0.001) << c.why;
  }
}

TEST(FitCanvasTest, TheShapeRule) {
  const Canvas wide{280, 192, 4.0 * 192 / (3.0 * 280), false};
  const Canvas colour{140, 192, 4.0 * 192 / (3.0 * 140), false};
  // A 4:3 picture fills either canvas.
  for (const Canvas& canvas : {wide, colour}) {
    // On the wide canvas both scales come to 0.4 (256 / 640 and 192 / 480), so neither direction
    // leaves a band.
    const FitPlan plan = PlanFit(640, 480, canvas, Fit::kContain);
    EXPECT_EQ(plan.width, canvas.width);
    EXPECT_EQ(plan.height, 192);
    EXPECT_EQ(plan.left, 0);
    EXPECT_EQ(plan.top, 0);
  }
  // A 16:9 one gets bands above and below: 4:3 over 16:9 of 192 rows is 144.
  const FitPlan bands = PlanFit(1600, 900, wide, Fit::kContain);
  // The scale is the smaller of 256 / 1600 = 0.16 and 192 / 900 = 0.213, so the height is 900 x
  // 0.16 = 144 and the top band (192 - 144) / 2 = 24.
  EXPECT_EQ(bands.width, 280);
  EXPECT_EQ(bands.height, 144);
  EXPECT_EQ(bands.top, 24);
  // Cropped, it loses a quarter of its width, an eighth on each side.
  const FitPlan crop = PlanFit(1600, 900, wide, Fit::kCrop);
  EXPECT_EQ(crop.width, 280);
  EXPECT_EQ(crop.height, 192);
  EXPECT_DOUBLE_EQ(crop.region.left, 0.125);
  EXPECT_DOUBLE_EQ(crop.region.right, 0.875);
  EXPECT_DOUBLE_EQ(crop.region.top, 0);
  EXPECT_DOUBLE_EQ(crop.region.bottom, 1);
  // A tall picture is cropped at top and bottom instead.
  const FitPlan tall = PlanFit(300, 900, wide, Fit::kCrop);
  EXPECT_DOUBLE_EQ(tall.region.left, 0);
  // The scale is 256 / 300 = 0.853, which shows 192 / 0.853 / 900 = a quarter of the height, so
  // the region starts at 0.375.
  EXPECT_GT(tall.region.top, 0.3);
  // Stretched, it fills the canvas whole.
  const FitPlan stretch = PlanFit(1600, 900, wide, Fit::kStretch);
  EXPECT_EQ(stretch.width, 280);
  EXPECT_EQ(stretch.height, 192);
  EXPECT_DOUBLE_EQ(stretch.region.right - stretch.region.left, 1);
}

TEST(FitCanvasTest, SpritesKeepTheirOwnShape) {
  const Canvas sprite{140, 192, 4.0 * 192 / (3.0 * 140), true};
  // 64 x 64 square pixels: 64 rows and 64 / 1.83 = 35 columns.
  const FitPlan small = PlanFit(64, 64, sprite, Fit::kContain);
  // The screen limits would allow enlarging three times, but a sprite's scale is capped at 1, so a
  // small one keeps its 64 rows.
  EXPECT_EQ(small.canvasWidth, 35);
  EXPECT_EQ(small.canvasHeight, 64);
  // Too big for the screen: brought within 140 x 192, the shape kept.
  const FitPlan big = PlanFit(1000, 400, sprite, Fit::kContain);
  EXPECT_EQ(big.canvasWidth, 140);
  EXPECT_EQ(big.canvasHeight, 102);  // 400 * 140 / (1000 / 1.829) = 102.4
}

TEST(FitCanvasTest, ABlackAndWhiteCheckerboardHalvesToTheGreyOfLinearLight) {
  RgbPicture board;
  board.width = board.height = 8;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
      board.pixels.insert(board.pixels.end(), {v, v, v});
    }
  }
  // The region keeps its default, the whole picture. Since 8 x 8 differs from the planned 4 x 4,
  // the drawing goes through the resizer and not the plain copy.
  FitPlan plan;
  plan.canvasWidth = plan.width = 4;
  plan.canvasHeight = plan.height = 4;
  const RgbPicture half = FitPicture(board, plan, Rgb{});
  ASSERT_EQ(half.pixels.size(), 48u);
  // Half the light: 0.5 in linear light is sRGB 0.735, 188 of 255 (not 128).
  for (uint8_t v : half.pixels) EXPECT_EQ(v, 188);
}

TEST(FitCanvasTest, BandsTakeTheBackgroundAndAPictureOfTheShownSizeIsKept) {
  RgbPicture picture;
  picture.width = 3;
  picture.height = 2;
  picture.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  FitPlan plan;
  plan.canvasWidth = 3;
  plan.canvasHeight = 4;
  plan.width = 3;
  plan.height = 2;
  plan.top = 1;
  const RgbPicture canvas = FitPicture(picture, plan, Rgb{50, 60, 70});
  ASSERT_EQ(canvas.pixels.size(), 36u);
  // A canvas row is 9 bytes, so the picture's two rows fill bytes 9 to 26. The loop looks at red
  // in the top band and at blue in the bottom one, which starts at byte 27.
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(canvas.pixels[3 * x], 50);
    EXPECT_EQ(canvas.pixels[27 + 3 * x + 2], 70);
  }
  EXPECT_TRUE(std::equal(picture.pixels.begin(), picture.pixels.end(), canvas.pixels.begin() + 9));
}

TEST(FitCanvasTest, TheDecoderShrinksOnlyWhatIsAtLeastTwiceTheShownSize) {
  const Canvas colour{140, 192, 4.0 * 192 / (3.0 * 140), false};
  const auto reduction = [&](uint32_t w, uint32_t h) {
    return DecoderReduction(w, h, PlanFit(w, h, colour, Fit::kContain));
  };
  EXPECT_EQ(reduction(4000, 3000), 8);  // 500 x 375 still covers 140 x 192
  EXPECT_EQ(reduction(1200, 900), 4);   // 300 x 225 covers 140 x 192
  EXPECT_EQ(reduction(600, 400), 2);    // 300 x 200 covers 140 x 93
  // The plan is 131 x 192, and halving would need 262 source columns where there are 250.
  EXPECT_EQ(reduction(250, 200), 1);
}

}  // namespace
}  // namespace kpx
