/*
 * Checks the preview decoder on bitmaps built in memory, with no files involved. One test decodes
 * a small picture at each accepted depth and compares every pixel with the function that drew it;
 * the other feeds inputs that each break one condition and expects no picture.
 */
#include "app/preview_pictures.h"

#include <gtest/gtest.h>

#include "testing/bmp_writer.h"

namespace kpx {
namespace {

using testing::Bytes;

TEST(PreviewPictures, BitmapsOfEachDepthTheProgramWritesReadBack) {
  const std::vector<Rgb> table = {{0, 0, 0},    {255, 255, 255}, {10, 20, 30}, {40, 50, 60},
                                  {70, 80, 90}, {100, 110, 120}, {1, 2, 3},    {4, 5, 6},
                                  {7, 8, 9},    {11, 12, 13},    {14, 15, 16}, {17, 18, 19},
                                  {20, 21, 22}, {23, 24, 25},    {26, 27, 28}, {29, 30, 31}};
  for (int bits : {1, 4, 24}) {
    SCOPED_TRACE(bits);
    // A width of 13 leaves each depth with padding: 2 bytes of pixels in a 4-byte row at 1 bit, 7
    // in 8 at 4 bits, 39 in 40 at 24 bits. A decoder that ignored the padding would skew the rows.
    testing::BmpLayout layout = testing::LayoutOf(13, 5, bits);  // rows padded
    layout.colourTable = table;
    // The index changes with both x and y, so swapped axes or a flipped picture would show; at 1
    // bit it stays within the first two table entries.
    const auto index = [bits](int x, int y) { return (x * 3 + y) % (bits == 1 ? 2 : 16); };
    const auto colour = [](int x, int y) {
      return Rgb{static_cast<uint8_t>(x * 19), static_cast<uint8_t>(y * 50), 7};
    };
    const Bytes bmp =
        bits == 24 ? testing::MakeBmp24(layout, colour) : testing::MakeIndexedBmp(layout, index);
    const std::optional<RgbPicture> picture = DecodePreviewBitmap(bmp);
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, 13u);
    ASSERT_EQ(picture->height, 5u);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 13; ++x) {
        const Rgb want = bits == 24 ? colour(x, y) : table[index(x, y)];
        const uint8_t* p = &picture->pixels[(y * 13 + x) * 3];
        ASSERT_EQ((Rgb{p[0], p[1], p[2]}), want) << x << "," << y;
      }
    }
  }
}

TEST(PreviewPictures, AnythingElseIsRefused) {
  const Bytes whole = testing::MakeFlatBmp24(8, 8, Rgb{1, 2, 3});
  // One byte short, so the last stored row no longer fits in the file.
  const Bytes cut(whole.begin(), whole.end() - 1);
  const Bytes eightBit = testing::MakeVariedBmp(8, 8, 8);
  testing::BmpLayout compressed = testing::LayoutOf(8, 8);
  compressed.compression = 1;
  // One pixel wider than the 640 allowed.
  testing::BmpLayout wide = testing::LayoutOf(641, 1);
  for (const Bytes& bytes :
       {cut, eightBit, testing::MakeBmp24(compressed, [](int, int) { return Rgb{}; }),
        testing::MakeBmp24(wide, [](int, int) { return Rgb{}; }), Bytes(53, 0), Bytes{}}) {
    EXPECT_FALSE(DecodePreviewBitmap(bytes).has_value()) << bytes.size();
  }
}

}  // namespace
}  // namespace kpx
