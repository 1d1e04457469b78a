/*
 * Builds small GIF files in memory and decodes them, comparing a good one pixel by pixel and
 * checking the status of damaged or oversized ones. The bad files are made by altering the bytes
 * of one good file, so each differs from it in a known way.
 */
#include "input/gif_decoder.h"

#include <gtest/gtest.h>

#include "testing/picture_writers.h"

namespace kpx {
namespace {

using testing::Bytes;
using testing::GifLayout;

const std::vector<Rgb> kColours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

Rgb Pixel(const RgbPicture& picture, int x, int y) {
  const uint8_t* p = picture.pixels.data() + (size_t(y) * picture.width + x) * 3;
  return Rgb{p[0], p[1], p[2]};
}

TEST(GifDecoderTest, TheFirstFrameLaidOnTheScreen) {
  const Rgb background{7, 8, 9};
  // Neighbouring pixels and neighbouring rows get different indices, so a shifted or wrongly
  // ordered frame shows.
  const auto index = [](int x, int y) { return (x + 2 * y) % 4; };
  for (bool interlaced : {false, true}) {
    // A 5 x 11 frame at (2, 3) of a 9 x 16 screen; index 3 is transparent.
    GifLayout layout{9, 16, 2, 3, 5, 11, kColours, 3, interlaced, 2};
    const DecodedPicture decoded = DecodeGif(testing::MakeGif(layout, index), background);
    ASSERT_EQ(decoded.status, DecodedPicture::Status::kOk) << decoded.reason;
    ASSERT_EQ(decoded.picture.width, 9u);
    ASSERT_EQ(decoded.picture.height, 16u);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 9; ++x) {
        const bool inFrame = x >= 2 && x < 7 && y >= 3 && y < 14;
        // Pixels outside the frame count as the transparent index, since both must come out as the
        // background.
        const int i = inFrame ? index(x - 2, y - 3) : 3;
        const Rgb want = i == 3 ? background : kColours[i];
        ASSERT_EQ(Pixel(decoded.picture, x, y), want) << interlaced << " " << x << "," << y;
      }
    }
  }
}

TEST(GifDecoderTest, CutShortAndHugeFilesAreRefused) {
  GifLayout layout{40, 40, 0, 0, 40, 40, kColours, -1, false, 1};
  const Bytes whole = testing::MakeGif(layout, [](int x, int y) { return (x * y) % 4; });
  // Decoding stops after the frame's last row, so losing the trailer alone would go unnoticed; the
  // cut has to reach into the pixel data.
  const Bytes cut(whole.begin(), whole.end() - 20);
  const DecodedPicture short_ = DecodeGif(cut, {});
  EXPECT_EQ(short_.status, DecodedPicture::Status::kCorrupt);
  EXPECT_FALSE(short_.reason.empty());

  // A logical screen of 65535 x 65535 is refused before the frame is read.
  Bytes huge = whole;
  // Bytes 6 to 9 hold the screen's width and height, two bytes each.
  huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;
  const DecodedPicture tooLarge = DecodeGif(huge, {});
  EXPECT_EQ(tooLarge.status, DecodedPicture::Status::kTooLarge);
  EXPECT_EQ(tooLarge.width, 65535u);

  // The signature and screen descriptor take 13 bytes, the four colours 4 x 3 = 12.
  Bytes noFrame(whole.begin(), whole.begin() + 13 + 12);
  noFrame.push_back(0x3B);  // the trailer straight after the colour table
  EXPECT_EQ(DecodeGif(noFrame, {}).status, DecodedPicture::Status::kCorrupt);
}

}  // namespace
}  // namespace kpx
