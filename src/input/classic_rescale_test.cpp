/*
 * Runs RescaleClassicSize on small synthetic pictures and compares chosen output pixels with
 * values worked out by hand. The fixture supplies the settings, run state, header and in-memory
 * files; a test adjusts these, opens a picture and reads the returned work file. The cases cover
 * averaging to 140 x 192, the 280 x 192 crop and the lo-res reduction, followed by work file
 * handling and failures. Lo-res cases must also run PrepareLoresInput before rescaling, since the
 * reduction takes its layout from the state. Expected values depend on truncating division, so
 * rounding differently would fail them.
 */
#include "input/classic_rescale.h"

#include <gtest/gtest.h>

#include "input/lores_input.h"
#include "input/test_stage_fixture.h"

namespace kpx {
namespace {

using testing::BmpLayout;
using testing::Bytes;
using testing::PixelAt;
using testing::ReadRest;
using testing::StageFixture;

constexpr int kFullScale = 1;  // any non-zero mode

Bytes Picture(int width, int height, const testing::ColourAt& colour) {
  BmpLayout layout;
  layout.width = width;
  layout.height = height;
  return testing::MakeBmp24(layout, colour);
}

uint8_t Grey(int value) {
  return static_cast<uint8_t>(value);
}
Rgb Flat(int value) {
  return Rgb{Grey(value), Grey(value), Grey(value)};
}

// Rescales and returns the pixel data of the result, checking its size.
Bytes Rescaled(StageFixture& f, const Bytes& picture, int width, int height) {
  auto result = RescaleClassicSize(f.context, f.OpenInput(picture), kFullScale);
  // EXPECT_TRUE does not stop the function, so the next line guards the dereference below.
  EXPECT_TRUE(result);
  if (!result) return {};
  EXPECT_EQ(f.header.width, width);
  EXPECT_EQ(f.header.height, height);
  EXPECT_EQ(f.header.bitsPerPixel, 24);
  // The result is positioned just after its header, so the rest of the file is exactly the pixel
  // rows.
  Bytes pixels = ReadRest(*result);
  EXPECT_EQ(pixels.size(), static_cast<size_t>(width) * 3 * height);
  return pixels;
}

TEST(ClassicRescaleTest, FlatPictureStaysFlatAndHalfScaleEnds) {
  StageFixture f;
  f.state.halfScale = true;
  const Rgb colour{10, 200, 77};
  const Bytes pixels = Rescaled(f, testing::MakeFlatBmp24(320, 200, colour), 140, 192);
  // Rows are made in groups of 24, each from 25 input rows, so 23 and 24 lie on either side of a
  // group border. The two weights add up to 25 for each row, which is why a flat colour comes
  // through unchanged.
  for (int y : {0, 23, 24, 191}) {
    for (int x : {0, 1, 70, 139}) EXPECT_EQ(PixelAt(pixels, 140, 192, x, y), colour);
  }
  EXPECT_FALSE(f.state.halfScale);
  EXPECT_EQ(f.out.Text(), "");
}

TEST(ClassicRescaleTest, TwentyFiveRowsGiveTwentyFour) {
  // Only the bottom row white: the bottom output row is 255 x 24 / 25.
  StageFixture f;
  const Bytes pixels =
      Rescaled(f, Picture(320, 200, [](int, int y) { return Flat(y == 199 ? 255 : 0); }), 140, 192);
  for (int x : {0, 139}) {
    // The first output row weighs the bottom input row 24 and the next one 1: 255 x 24 / 25 =
    // 244.8, truncated to 244. The second output row no longer uses the bottom input row, so it is
    // black.
    EXPECT_EQ(PixelAt(pixels, 140, 192, x, 191), Flat(244));
    EXPECT_EQ(PixelAt(pixels, 140, 192, x, 190), Flat(0));
    EXPECT_EQ(PixelAt(pixels, 140, 192, x, 0), Flat(0));
  }
}

TEST(ClassicRescaleTest, RowsAreWidenedSevenTimesThenAveraged) {
  // Output pixel 0 of a 320 row: (7 p0 + 7 p1 + 2 p2) / 16.
  StageFixture f;
  const int values[] = {100, 200, 50};
  const Bytes pixels = Rescaled(
      f, Picture(320, 200, [&](int x, int) { return Flat(x < 3 ? values[x] : 0); }), 140, 192);
  EXPECT_EQ(PixelAt(pixels, 140, 192, 0, 100), Flat(137));  // 2200 / 16
  // 640 rows: runs of 32 samples, pixel 0 of output = (7 p0 + ... + 4 p4) / 32.
  StageFixture wide;
  const Bytes widePixels = Rescaled(
      wide, Picture(640, 400, [](int x, int) { return Flat(x == 4 ? 255 : 0); }), 140, 192);
  // Pixel 4 covers samples 28 to 34, and the first run ends at sample 31, so four of its seven
  // samples count: 1020 / 32 truncates to 31.
  EXPECT_EQ(PixelAt(widePixels, 140, 192, 0, 10), Flat(31));  // 4 x 255 / 32
}

TEST(ClassicRescaleTest, SixFortyByFourEightyWeights) {
  // Stored rows 0-4 (the bottom five) give the bottom output pair.
  const int stored[] = {11, 20, 33, 40, 52};
  StageFixture f;
  const Bytes pixels = Rescaled(
      f, Picture(640, 480, [&](int, int y) { return Flat(479 - y < 5 ? stored[479 - y] : 0); }),
      140, 192);
  // Five stored rows give two output rows, with the middle one shared: (2 x (11 + 20) + 33) / 5 =
  // 19 and (33 + 2 x (40 + 52)) / 5 = 43.
  EXPECT_EQ(PixelAt(pixels, 140, 192, 5, 191), Flat(19));  // (2 x 31 + 33) / 5
  EXPECT_EQ(PixelAt(pixels, 140, 192, 5, 190), Flat(43));  // (33 + 2 x 92) / 5
  // The next group of five starts afresh, so nothing from the bottom rows carries over.
  EXPECT_EQ(PixelAt(pixels, 140, 192, 5, 189), Flat(0));
}

TEST(ClassicRescaleTest, AlternatingColumnsOf560GiveEvenGrey) {
  StageFixture f;
  const Bytes pixels =
      Rescaled(f, Picture(560, 384, [](int x, int) { return Flat(x % 2 ? 255 : 0); }), 140, 192);
  // Each run of four holds two white and two black pixels: 510 / 4 = 127. ASSERT stops at the
  // first wrong byte instead of reporting thousands.
  for (uint8_t byte : pixels) ASSERT_EQ(byte, 127);
}

// Pixels that tell where they came from.
Rgb Position(int x, int y) {
  // Columns can pass 255, so they are split over red and green. Blue keeps only the low byte of
  // the row: row 383 reads as 127.
  return Rgb{static_cast<uint8_t>(x & 0xFF), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y)};
}

TEST(ClassicRescaleTest, Crop320Placement) {
  struct Case {
    int32_t jl, jt;
    // A negative value centres the window. There are 40 spare columns and 8 spare rows, so a left
    // edge of 100 is held at 40 and a top of 50 at 8. The code skips rows from the bottom: a top
    // of 3 means skipping 8 - 3 = 5.
    int left, top;
  } cases[] = {{-1, -1, 20, 4}, {100, -1, 40, 4}, {-1, 50, 20, 8}, {0, 0, 0, 0}, {7, 3, 7, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "JL " << c.jl << " JT " << c.jt);
    StageFixture f;
    f.settings.justify = true;
    f.settings.justifyLeft = c.jl;
    f.settings.justifyTop = c.jt;
    f.state.halfScale = true;
    const Bytes pixels = Rescaled(f, Picture(320, 200, Position), 280, 192);
    EXPECT_EQ(PixelAt(pixels, 280, 192, 0, 0), Position(c.left, c.top));
    EXPECT_EQ(PixelAt(pixels, 280, 192, 279, 191), Position(c.left + 279, c.top + 191));
    // Only the averaging path switches half scale off; the crop leaves it alone.
    EXPECT_TRUE(f.state.halfScale);
  }
}

TEST(ClassicRescaleTest, CropHalvesWithAndWithoutMerging) {
  // Red: 100 in odd columns plus 20 in odd rows; the default window of
  // 640 x 480 starts at column 40 and stored row 48 (picture row 431).
  const auto colour = [](int x, int y) {
    return Rgb{static_cast<uint8_t>(x % 2 * 100 + y % 2 * 20), 0, 0};
  };
  for (bool merge : {false, true}) {
    StageFixture f;
    f.settings.justify = true;
    f.settings.mergePairs = merge;
    const Bytes pixels = Rescaled(f, Picture(640, 480, colour), 280, 192);
    // Rows 431 (odd) and 430: without M (20 + 0) / 2, with M
    // (20 + 0 + 120 + 100) / 4.
    const uint8_t expected = merge ? 60 : 10;
    EXPECT_EQ(PixelAt(pixels, 280, 192, 0, 191).red, expected);
    // The top right pixel comes from columns 598 and 599 and picture rows 48 and 49, which have
    // the same odd and even pattern as the bottom left one.
    EXPECT_EQ(PixelAt(pixels, 280, 192, 279, 0).red, expected);
  }
  // 560 x 384 is taken whole from the bottom-left corner.
  StageFixture whole;
  whole.settings.justify = true;
  // Both placement values are ignored at this size, because the window is as large as the picture.
  whole.settings.justifyLeft = 30;
  whole.settings.justifyTop = 3;
  const Bytes pixels = Rescaled(whole, Picture(560, 384, Position), 280, 192);
  // Bottom output pixel 0: picture rows 383 and 382 (blue 127 and 126) at
  // column 0; top pixel 279: rows 1 and 0 at column 558 (2 x 256 + 46).
  EXPECT_EQ(PixelAt(pixels, 280, 192, 0, 191), (Rgb{0, 0, 126}));
  // Blue is the mean of rows 0 and 1, truncated from one half to 0.
  EXPECT_EQ(PixelAt(pixels, 280, 192, 279, 0), (Rgb{46, 2, 0}));
}

TEST(ClassicRescaleTest, LoresMixed640SkipsTheBottom64Rows) {
  // Red holds the stored row number / 2, green the column's place in its
  // run of 8.
  StageFixture f;
  f.settings.outputLores = true;
  f.settings.loresMixed = true;
  const Bytes picture = Picture(640, 480, [](int x, int y) {
    return Rgb{static_cast<uint8_t>((479 - y) / 2), static_cast<uint8_t>(x % 8 * 10), 0};
  });
  auto input = f.OpenInput(picture);
  // StartRunState replaces the whole state, so it has to come before PrepareLoresInput stores the
  // layout in it.
  f.state = StartRunState(f.settings);
  ASSERT_EQ(PrepareLoresInput(f.header, f.state.lores), 0);
  // Forty output rows of ten stored rows each take stored rows 64 to 463, so the top 16 rows are
  // left out as well.
  ASSERT_EQ(f.state.lores.skipBottom, 64);
  auto result = RescaleClassicSize(f.context, std::move(input), 5);
  ASSERT_TRUE(result);
  EXPECT_EQ(f.header.width, 80);
  EXPECT_EQ(f.header.height, 40);
  const Bytes pixels = ReadRest(*result);
  ASSERT_EQ(pixels.size(), 240u * 40u);
  // Stored rows 64-73: (32 + 32 + 33 + ... + 36 + 36) / 10; green 280 / 8.
  EXPECT_EQ(PixelAt(pixels, 80, 40, 0, 39), (Rgb{34, 35, 0}));
  // Stored rows 454-463 make the top row.
  EXPECT_EQ(PixelAt(pixels, 80, 40, 79, 0), (Rgb{229, 35, 0}));
}

TEST(ClassicRescaleTest, Lores40WideIsDoubled) {
  StageFixture f;
  f.settings.outputLores = true;
  auto input = f.OpenInput(Picture(40, 48, [](int x, int y) {
    return Rgb{static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y), 9};
  }));
  f.state = StartRunState(f.settings);
  ASSERT_EQ(PrepareLoresInput(f.header, f.state.lores), 0);
  auto result = RescaleClassicSize(f.context, std::move(input), 5);
  ASSERT_TRUE(result);
  ASSERT_EQ(f.header.width, 80);
  ASSERT_EQ(f.header.height, 48);
  const Bytes pixels = ReadRest(*result);
  // Neighbouring columns share a source pixel: 0 and 1 come from column 0, and 78 and 79 from
  // column 39, whose red is 195.
  for (int x : {0, 1, 2, 78, 79}) {
    EXPECT_EQ(PixelAt(pixels, 80, 48, x, 7), (Rgb{static_cast<uint8_t>(x / 2 * 5), 7, 9})) << x;
  }
}

TEST(ClassicRescaleTest, Lores160AveragesTwoByTwo) {
  StageFixture f;
  f.settings.outputLores = true;
  // Each row is averaged and truncated across its pairs first, and only then are the two rows
  // averaged. Odd values make both truncations visible.
  auto input = f.OpenInput(Picture(160, 96, [](int x, int y) {
    return Rgb{static_cast<uint8_t>(x % 2 * 101), static_cast<uint8_t>(y % 2 * 51), 0};
  }));
  f.state = StartRunState(f.settings);
  ASSERT_EQ(PrepareLoresInput(f.header, f.state.lores), 0);
  auto result = RescaleClassicSize(f.context, std::move(input), 5);
  ASSERT_TRUE(result);
  const Bytes pixels = ReadRest(*result);
  // Each pair of columns: 101 / 2 = 50, both rows alike; two rows of green
  // 51 and 0 average to 25.
  EXPECT_EQ(PixelAt(pixels, 80, 48, 3, 3), (Rgb{50, 25, 0}));
}

TEST(ClassicRescaleTest, WorkFileAndCompleteness) {
  const Bytes picture = testing::MakeFlatBmp24(320, 200, Rgb{1, 2, 3});
  StageFixture plain;
  EXPECT_TRUE(RescaleClassicSize(plain.context, plain.OpenInput(picture), kFullScale));
  // Without keepWorkFiles the work file is anonymous, so the input is the only name left.
  EXPECT_TRUE(plain.files.FileNames() == std::vector<std::string>{"x.bmp"});

  StageFixture debug;
  debug.settings.keepWorkFiles = true;
  EXPECT_TRUE(RescaleClassicSize(debug.context, debug.OpenInput(picture), kFullScale));
  // 140 pixels take 420 bytes, already a multiple of 4, so the rows have no filler.
  EXPECT_EQ(debug.files.FileContents("x.smp").size(), 54u + 420u * 192u);

  // Rows of 960 bytes have no filler either, so the missing byte belongs to a pixel and the
  // picture counts as cut short.
  const Bytes cut(picture.begin(), picture.end() - 1);
  StageFixture truncated;
  EXPECT_FALSE(RescaleClassicSize(truncated.context, truncated.OpenInput(cut), kFullScale));
  EXPECT_EQ(truncated.out.Text(), "Error Reading x.bmp!\n");

  // A file the program made itself is not checked again.
  StageFixture ours;
  // The same cut picture now gets through, because the rescaler does not look at the result of its
  // row reads.
  ours.context.inputChecked = true;
  EXPECT_TRUE(RescaleClassicSize(ours.context, ours.OpenInput(cut), kFullScale));
  EXPECT_EQ(ours.out.Text(), "");

  StageFixture unmade;
  // The first open is the input and the second creates the work file. When that fails the caller
  // gets its input back, with the header still describing 320 columns.
  unmade.files.FailOperation(2, FileOperation::kOpen);
  auto back = RescaleClassicSize(unmade.context, unmade.OpenInput(picture), kFullScale);
  EXPECT_TRUE(back);
  EXPECT_EQ(unmade.header.width, 320);
  EXPECT_EQ(unmade.out.Text(), "Error Opening x.smp for writing!\n");

  StageFixture unread;
  unread.settings.keepWorkFiles = true;
  // The third open reads the finished work file back. The input has been released by then, so the
  // result is null instead of the original picture.
  unread.files.FailOperation(3, FileOperation::kOpen);
  EXPECT_FALSE(RescaleClassicSize(unread.context, unread.OpenInput(picture), kFullScale));
  EXPECT_EQ(unread.out.Text(), "Error Opening x.smp for reading!\n");
}

}  // namespace
}  // namespace kpx
