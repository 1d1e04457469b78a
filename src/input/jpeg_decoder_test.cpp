/*
 * Encodes pictures made of flat coloured blocks, decodes them with DecodeJpeg and compares sampled
 * pixels within a tolerance, since JPEG does not keep exact values. Further tests check the
 * reduction the caller's function asks for, and damage an encoded file by cutting it or by
 * rewriting its frame header, to see it refused with the right status.
 */
#include "input/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/picture_writers.h"

namespace kpx {
namespace {

using testing::Bytes;
using testing::JpegKind;
using testing::JpegLayout;

// Flat 16 x 16 blocks, which a JPEG at high quality keeps within a few steps.
Rgb Block(int x, int y) {
  // The sum changes by one from block to block, so neighbours across and down always differ in
  // colour.
  const int b = (x / 16 + y / 16) % 3;
  return b == 0 ? Rgb{200, 40, 40} : b == 1 ? Rgb{30, 180, 60} : Rgb{50, 60, 220};
}

void ExpectNear(const RgbPicture& picture, int x, int y, Rgb want, int tolerance, const char* why) {
  const uint8_t* p = picture.pixels.data() + (size_t(y) * picture.width + x) * 3;
  EXPECT_LE(std::abs(p[0] - want.red), tolerance) << why << " red at " << x << "," << y;
  EXPECT_LE(std::abs(p[1] - want.green), tolerance) << why << " green at " << x << "," << y;
  EXPECT_LE(std::abs(p[2] - want.blue), tolerance) << why << " blue at " << x << "," << y;
}

TEST(JpegDecoderTest, ColourGreyAndCmykBaselineAndProgressive) {
  const struct {
    const char* why;
    JpegKind kind;
    bool progressive;
  } cases[] = {
      {"colour", JpegKind::kColour, false},
      {"progressive", JpegKind::kColour, true},
      {"grey", JpegKind::kGrey, false},
      {"CMYK", JpegKind::kCmyk, false},
  };
  for (const auto& c : cases) {
    JpegLayout layout{48, 32, c.kind, c.progressive, 95};
    const DecodedPicture decoded = DecodeJpeg(testing::MakeJpeg(layout, Block));
    ASSERT_EQ(decoded.status, DecodedPicture::Status::kOk) << c.why << ": " << decoded.reason;
    ASSERT_EQ(decoded.picture.width, 48u);
    ASSERT_EQ(decoded.picture.height, 32u);
    for (int y = 4; y < 32; y += 16) {
      for (int x = 4; x < 48; x += 16) {
        Rgb want = Block(x, y);
        if (c.kind == JpegKind::kGrey) want = Rgb{want.red, want.red, want.red};
        // Samples at 8, 24 and 40 across and 8 and 24 down, the middle of each block, where the
        // colours of neighbours blur in least.
        ExpectNear(decoded.picture, x + 4, y + 4, want, 12, c.why);
      }
    }
  }
}

TEST(JpegDecoderTest, TheDecoderShrinksByTheReductionAsked) {
  const Bytes file = testing::MakeJpeg(JpegLayout{100, 60}, Block);
  uint32_t seenWidth = 0;
  const DecodedPicture decoded = DecodeJpeg(file, [&](uint32_t width, uint32_t) {
    seenWidth = width;
    return 8;
  });
  ASSERT_EQ(decoded.status, DecodedPicture::Status::kOk) << decoded.reason;
  EXPECT_EQ(seenWidth, 100u);
  EXPECT_EQ(decoded.width, 100u);         // the full size
  EXPECT_EQ(decoded.picture.width, 13u);  // 100 / 8 rounded up
  EXPECT_EQ(decoded.picture.height, 8u);
}

TEST(JpegDecoderTest, CutShortCorruptAndHugeFilesAreRefused) {
  const Bytes whole = testing::MakeJpeg(JpegLayout{64, 64}, Block);
  Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 2 / 3));
  const DecodedPicture short_ = DecodeJpeg(cut);
  EXPECT_EQ(short_.status, DecodedPicture::Status::kCorrupt);
  EXPECT_FALSE(short_.reason.empty());
  // Rows decoded before the error are discarded too.
  EXPECT_TRUE(short_.picture.pixels.empty());

  // Forty bytes still pass the three-byte check in IsJpeg, so the refusal comes from the library.
  Bytes noHeader(whole.begin(), whole.begin() + 40);
  EXPECT_EQ(DecodeJpeg(noHeader).status, DecodedPicture::Status::kCorrupt);

  // The frame header claims 65500 x 65500: refused before anything is
  // reserved for it.
  Bytes huge = whole;
  for (size_t i = 0; i + 8 < huge.size(); ++i) {
    // FF C0 opens a baseline frame header: two length bytes and one precision byte follow, then
    // height and width, high byte first. FF DC is 255 x 256 + 220 = 65500. The loop bound keeps i
    // + 8 inside the file.
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 0xFF;
      huge[i + 6] = huge[i + 8] = 0xDC;
      break;
    }
  }
  const DecodedPicture tooLarge = DecodeJpeg(huge);
  EXPECT_EQ(tooLarge.status, DecodedPicture::Status::kTooLarge);
  EXPECT_EQ(tooLarge.width, 65500u);
  EXPECT_EQ(tooLarge.height, 65500u);
}

}  // namespace
}  // namespace kpx
