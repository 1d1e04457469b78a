/*
 * Checks PrepareLoresInput, which rewrites a LoresLayout in place from the picture's size and the
 * options the layout arrives with. Layouts are made by StartRunState from settings, and headers
 * carry just enough to describe a picture. The size table covers the placement of the window; the
 * other tests cover J without a value, single lo-res and refusal.
 */
#include "input/lores_input.h"

#include <gtest/gtest.h>

namespace kpx {
namespace {

BmpHeader Picture(int width, int height, int bits = 24) {
  BmpHeader header;
  header.signatureOk = true;
  header.planes = 1;
  header.width = static_cast<uint16_t>(width);
  header.height = static_cast<uint16_t>(height);
  header.bitsPerPixel = static_cast<uint16_t>(bits);
  return header;
}

// What the command line leaves: any J option sets `justify`.
LoresLayout Asked(bool mixed, int32_t jl, int32_t jt, bool j = false) {
  RunSettings settings;
  settings.outputLores = true;
  settings.loresMixed = mixed;
  // -1 stands for an option not given, while 0 is a real value: at 320 x 200 full screen JT 0
  // skips 8 rows at the bottom, no option skips 4.
  settings.justify = j || jl >= 0 || jt >= 0;
  settings.justifyLeft = jl;
  settings.justifyTop = jt;
  return StartRunState(settings).lores;
}

TEST(LoresInputTest, SizeTable) {
  // `left` and `bottom` are the pixels skipped after the call, not the options. With the mixed
  // screen JT counts from the top, so 80 x 48 with JT 3 leaves out 8 - 3 = 5 rows at the bottom.
  // At the full screen 88 x 52 and 176 x 104 count it from the bottom instead, so JT 1 gives 1. JL
  // 9 exceeds the limit of 8 for 88 x 52 and falls back to 4.
  struct Case {
    int width, height;
    bool mixed;
    int32_t jl, jt;
    bool mixedAfter, justifyAfter;
    int32_t left, bottom;
  } cases[] = {
      // The 40-row sizes force the mixed screen and never crop.
      {40, 40, false, 3, 2, true, false, 0, 0},
      {80, 40, false, -1, -1, true, false, 0, 0},
      {160, 80, false, -1, 5, true, false, 0, 0},
      {320, 160, false, -1, -1, true, false, 0, 0},
      {560, 320, false, -1, -1, true, false, 0, 0},
      {640, 400, false, 7, -1, true, false, 0, 0},
      // Full screen sizes taken whole.
      {80, 48, false, -1, 3, false, false, 0, 0},
      {160, 96, false, -1, -1, false, false, 0, 0},
      {320, 192, false, -1, -1, false, false, 0, 0},
      {560, 384, false, -1, -1, false, false, 0, 0},
      {640, 480, false, -1, 9, false, false, 0, 0},
      // Mixed screen windows: the top 40/80/160/320/400 rows by default,
      // JT rows down from the top, out-of-range JT back to the default.
      {80, 48, true, -1, -1, true, true, 0, 8},
      {80, 48, true, -1, 3, true, true, 0, 5},
      {80, 48, true, -1, 20, true, true, 0, 8},
      {40, 48, true, -1, 8, true, true, 0, 0},
      {160, 96, true, -1, -1, true, true, 0, 16},
      {160, 96, true, -1, 16, true, true, 0, 0},
      {320, 192, true, -1, 2, true, true, 0, 30},
      {560, 384, true, -1, -1, true, true, 0, 64},
      {560, 384, true, -1, 65, true, true, 0, 64},
      {640, 480, true, -1, -1, true, true, 0, 64},
      {640, 480, true, -1, 80, true, true, 0, 0},
      {320, 200, true, -1, -1, true, true, 0, 36},
      {320, 200, true, -1, 40, true, true, 0, 0},
      // The wider sizes place the window at the full screen too.
      {320, 200, false, -1, -1, false, true, 0, 4},
      {320, 200, false, -1, 0, false, true, 0, 8},
      {320, 200, false, 5, 9, false, true, 0, 4},
      {88, 52, false, -1, -1, false, true, 4, 2},
      {88, 52, false, 9, 1, false, true, 4, 1},
      {88, 52, false, 8, 5, false, true, 8, 2},
      {88, 52, true, 0, -1, true, true, 0, 10},
      {88, 52, true, -1, 12, true, true, 4, 0},
      {176, 104, false, -1, -1, false, true, 8, 4},
      {176, 104, false, 16, 8, false, true, 16, 8},
      {176, 104, false, 17, 9, false, true, 8, 4},
      {176, 104, true, -1, -1, true, true, 8, 20},
      {176, 104, true, 3, 24, true, true, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << (c.mixed ? " mixed" : "")
                                      << " JL " << c.jl << " JT " << c.jt);
    // The layout is input and output at once, so each case needs a new one: after a call
    // `skipBottom` no longer holds JT.
    LoresLayout layout = Asked(c.mixed, c.jl, c.jt);
    ASSERT_EQ(PrepareLoresInput(Picture(c.width, c.height), layout), 0);
    EXPECT_EQ(layout.mixed, c.mixedAfter);
    EXPECT_EQ(layout.crop, c.justifyAfter);
    EXPECT_EQ(layout.skipLeft, c.left);
    EXPECT_EQ(layout.skipBottom, c.bottom);
  }
}

TEST(LoresInputTest, JAloneTakesTheDefaultPlacement) {
  LoresLayout layout = Asked(true, -1, -1, true);
  ASSERT_EQ(PrepareLoresInput(Picture(640, 480), layout), 0);
  EXPECT_EQ(layout.skipBottom, 64);
  LoresLayout full = Asked(false, -1, -1, true);
  ASSERT_EQ(PrepareLoresInput(Picture(80, 48), full), 0);
  // 80 x 48 has nothing to place at the full screen, so the J option is switched off again.
  EXPECT_FALSE(full.crop);
  EXPECT_EQ(full.skipBottom, 0);
}

TEST(LoresInputTest, FortyWidePicturesAreSingleLores) {
  for (int height : {40, 48}) {
    LoresLayout layout = Asked(false, -1, -1);
    // Depths other than 1 bit are accepted alike: 8 bits here, 24 in the size table.
    ASSERT_EQ(PrepareLoresInput(Picture(40, height, 8), layout), 0);
    EXPECT_TRUE(layout.single);
  }
  LoresLayout wide = Asked(false, -1, -1);
  ASSERT_EQ(PrepareLoresInput(Picture(80, 48), wide), 0);
  EXPECT_FALSE(wide.single);
}

TEST(LoresInputTest, RefusesOneBitAndSizesNotInTheTable) {
  struct Case {
    // 80 x 48 and 40 x 40 are listed sizes, refused here for their 1-bit depth alone; 48 x 40
    // shows that width and height are not interchangeable.
    int width, height, bits;
  } cases[] = {{320, 240, 24}, {100, 48, 24}, {80, 48, 1},  {40, 40, 1},
               {80, 47, 8},    {0, 0, 24},    {48, 40, 24}, {640, 481, 24}};
  for (const Case& c : cases) {
    LoresLayout layout = Asked(true, -1, -1);
    EXPECT_EQ(PrepareLoresInput(Picture(c.width, c.height, c.bits), layout), -1)
        << c.width << " x " << c.height << " x " << c.bits;
  }
}

}  // namespace
}  // namespace kpx
