/*
 * Runs SmoothPicture on small pictures in memory and compares the stored rows with values worked
 * out by hand. One white pixel on black shows how far the filter spreads along a row and into the
 * next, and so tells the two strengths apart. The last test covers the three ways out: a work
 * file, the unchanged input, or null.
 */
#include "input/smoothing.h"

#include <gtest/gtest.h>

#include "input/test_stage_fixture.h"

namespace kpx {
namespace {

using testing::BmpLayout;
using testing::Bytes;
using testing::ReadRest;
using testing::StageFixture;

// Smooths the picture and returns its stored rows, bottom row first.
std::vector<Bytes> Smoothed(StageFixture& f, const Bytes& picture) {
  auto input = f.OpenInput(picture);
  // Taken before smoothing, because SmoothPicture reads the header again from its work file; the
  // height is compared with the new one below.
  const uint32_t rowLength = RowLength24(f.header.width);
  const int height = f.header.height;
  auto result = SmoothPicture(f.context, std::move(input), rowLength);
  EXPECT_TRUE(result);
  if (!result) return {};
  EXPECT_EQ(f.header.height, height);
  const Bytes pixels = ReadRest(*result);
  // Reading starts where SmoothPicture left the file, so an exact size shows both that it stands
  // just after the header and that nothing follows the last row.
  EXPECT_EQ(pixels.size(), rowLength * height);
  std::vector<Bytes> rows;
  for (int r = 0; r < height; ++r) {
    rows.emplace_back(pixels.begin() + r * rowLength, pixels.begin() + (r + 1) * rowLength);
  }
  return rows;
}

// Red bytes of a stored row.
std::vector<int> Reds(const Bytes& row, int width) {
  // A stored pixel is blue, green, red, hence the offset 2.
  std::vector<int> reds;
  for (int x = 0; x < width; ++x) reds.push_back(row[3 * x + 2]);
  return reds;
}

// Black, 8 x 4, with one white pixel in the second stored row at x = 1.
Bytes OneWhitePixel() {
  BmpLayout layout;
  layout.width = 8;
  layout.height = 4;
  // y counts from the top and rows are stored bottom first, so y = 2 of 4 becomes stored row 1.
  return testing::MakeBmp24(layout, [](int x, int y) {
    return x == 1 && y == 2 ? Rgb{255, 255, 255} : Rgb{};
  });
}

TEST(SmoothingTest, StrengthTwoReferencesTheUnsmoothedRow) {
  StageFixture f;
  f.settings.smoothing = 2;
  const auto rows = Smoothed(f, OneWhitePixel());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(Reds(rows[0], 8), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}));
  // 1020 / 8 up to 128, then 256 / 8 = 32, and the trail 8, 2, 1, 1 ...
  EXPECT_EQ(Reds(rows[1], 8), (std::vector<int>{0, 128, 32, 8, 2, 1, 1, 1}));
  // Above is the unsmoothed 255: 255 / 8 up to 32, (64 + 255) / 8 up to 40.
  EXPECT_EQ(Reds(rows[2], 8), (std::vector<int>{0, 32, 40, 10, 3, 1, 1, 1}));
  // The reference for this row is the unsmoothed row before it, which is black, so the trail ends
  // after one row.
  EXPECT_EQ(Reds(rows[3], 8), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}));
  // Every colour byte is filtered alike.
  EXPECT_EQ(rows[1][3], 128);
  // Bytes 3 and 4 are the blue and green of x = 1. Their left neighbours are bytes 0 and 1, so the
  // colours do not mix.
  EXPECT_EQ(rows[1][4], 128);
}

TEST(SmoothingTest, StrengthFourReferencesTheSmoothedRow) {
  StageFixture f;
  f.settings.smoothing = 4;
  const auto rows = Smoothed(f, OneWhitePixel());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(Reds(rows[1], 8), (std::vector<int>{0, 128, 32, 8, 2, 1, 1, 1}));
  // Above is the smoothed 128: 128 / 8 = 16; (32 + 128 + 32) / 8 = 24.
  EXPECT_EQ(Reds(rows[2], 8), (std::vector<int>{0, 16, 24, 11, 4, 2, 1, 1}));
  // And it travels on.
  EXPECT_EQ(Reds(rows[3], 8)[1], 2);
}

TEST(SmoothingTest, FilterRunsOverFillerBytes) {
  // 7 pixels: 21 bytes and 3 filler bytes, each taking 2 x left / 8 up.
  BmpLayout layout;
  layout.width = 7;
  layout.height = 2;
  StageFixture f;
  // The strength is left as the fixture has it: the white pixel is in the last stored row and the
  // row before it is black, so either strength gives the same bytes.
  const auto rows = Smoothed(f, testing::MakeBmp24(layout, [](int x, int y) {
                               return x == 1 && y == 0 ? Rgb{255, 255, 255} : Rgb{};
                             }));
  ASSERT_EQ(rows.size(), 2u);
  // The red byte of the last pixel, x = 6, at the end of the trail 128, 32, 8, 2, 1, 1. Rounding
  // up keeps a trail at 1, since (2 x 1 + 7) / 8 = 1, and so it reaches the filler.
  EXPECT_EQ(rows[1][20], 1);
  EXPECT_EQ(Bytes(rows[1].begin() + 21, rows[1].end()), (Bytes{1, 1, 1}));
  EXPECT_EQ(Bytes(rows[0].begin() + 21, rows[0].end()), (Bytes{0, 0, 0}));
}

// With equal neighbours the sum is 8 times the value, and rounding up adds nothing: (8 x 90 + 7) /
// 8 = 90. A single pixel is its own left neighbour and its own reference.
TEST(SmoothingTest, FlatPicturesAndSinglePixelsAreUnchanged) {
  for (int strength : {2, 4}) {
    StageFixture f;
    f.settings.smoothing = strength;
    const Rgb colour{90, 17, 201};
    for (const Bytes& row : Smoothed(f, testing::MakeFlatBmp24(4, 3, colour))) {
      for (int x = 0; x < 4; ++x) {
        EXPECT_EQ((Rgb{row[3 * x + 2], row[3 * x + 1], row[3 * x]}), colour) << strength;
      }
    }
    StageFixture one;
    one.settings.smoothing = strength;
    const auto single = Smoothed(one, testing::MakeFlatBmp24(1, 1, colour));
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ((Rgb{single[0][2], single[0][1], single[0][0]}), colour);
  }
}

TEST(SmoothingTest, WorkFileFailuresAndCompleteness) {
  const Bytes picture = testing::MakeFlatBmp24(5, 3, Rgb{4, 5, 6});
  StageFixture plain;
  EXPECT_TRUE(SmoothPicture(plain.context, plain.OpenInput(picture), 16));
  EXPECT_TRUE(plain.files.FileNames() == std::vector<std::string>{"x.bmp"});

  StageFixture debug;
  debug.settings.keepWorkFiles = true;
  EXPECT_TRUE(SmoothPicture(debug.context, debug.OpenInput(picture), 16));
  // 5 pixels take 15 bytes, filled up to 16, and three such rows make 48.
  EXPECT_EQ(debug.files.FileContents("x.dib").size(), 54u + 48u);

  // A row length the header writer does not agree with.
  StageFixture mismatch;
  mismatch.settings.keepWorkFiles = true;
  auto back = SmoothPicture(mismatch.context, mismatch.OpenInput(picture), 15);
  EXPECT_TRUE(back);
  EXPECT_EQ(mismatch.out.Text(), "Error writing header to x.dib!\n");
  EXPECT_FALSE(mismatch.files.HasFile("x.dib"));

  // The check comes before the work file is created, so the message names the input.
  StageFixture truncated;
  EXPECT_FALSE(SmoothPicture(truncated.context,
                             truncated.OpenInput(Bytes(picture.begin(), picture.end() - 2)), 16));
  EXPECT_EQ(truncated.out.Text(), "Error Reading x.bmp!\n");

  StageFixture failing;
  failing.settings.keepWorkFiles = true;
  failing.files.FailOperation(3, FileOperation::kWrite);
  // Once the header is written there is no way back to the input: a failed write gives null and
  // the named file is removed.
  EXPECT_FALSE(SmoothPicture(failing.context, failing.OpenInput(picture), 16));
  EXPECT_EQ(failing.out.Text(), "Error Writing x.dib!\n");
  EXPECT_FALSE(failing.files.HasFile("x.dib"));
}

}  // namespace
}  // namespace kpx
