/*
 * Checks the decoder against pictures whose pixels are known from a formula. IndexAt and ColourOf
 * define one 16-colour pattern, the writers in testing store it in many BMP variants, and
 * ExpectPicture compares every decoded pixel with the formula. The other tests patch header or
 * pixel bytes at fixed offsets to reach bit-field masks, run-length escapes, damaged files and
 * size limits.
 */
#include "input/bmp_decoder.h"

#include <gtest/gtest.h>

#include "testing/bmp_writer.h"

namespace kpx {
namespace {

using testing::BmpLayout;
using testing::Bytes;
using testing::LayoutOf;

// A 16-colour picture: its colour at (x, y) and its index there.
int IndexAt(int x, int y) {
  // Three equal pixels in a row give runs something to join, and the shift by y makes a picture
  // with its rows upside down differ. At (36, 8) the index is (12 + 8) % 16 = 4.
  return (x / 3 + y) % 16;
}
// Meant for indexes 0 to 15; at 16 red would wrap to 0 again. Index 1 gives (16, 240, 40), three
// different values, so swapped channels show up.
Rgb ColourOf(int index) {
  // Multiples of 8 survive 5-bit channels exactly.
  return Rgb{static_cast<uint8_t>(index * 16), static_cast<uint8_t>(248 - index * 8),
             static_cast<uint8_t>((index * 40) & 0xF8)};
}
Rgb ColourAt(int x, int y) {
  return ColourOf(IndexAt(x, y));
}

// The same colour through 5-bit channels, widened back as 5 bits * 255 / 31.
Rgb ColourAt555(int x, int y) {
  const Rgb c = ColourAt(x, y);
  // Rounds as Channel::Of does for a maximum of 31. Surviving 5 bits does not mean coming back
  // unchanged: 24 becomes 3, and (765 + 15) / 31 = 25, so 16-bit files need their own expected
  // colours.
  const auto widen = [](uint8_t v) { return static_cast<uint8_t>(((v >> 3) * 255 + 15) / 31); };
  return Rgb{widen(c.red), widen(c.green), widen(c.blue)};
}

// Fills the whole table for the depth by repeating the 16 colours, so an 8-bit file has 256
// entries and none is missing.
BmpLayout Indexed(int width, int height, int bits) {
  BmpLayout layout = LayoutOf(width, height, bits);
  for (int i = 0; i < (1 << bits); ++i) layout.colourTable.push_back(ColourOf(i % 16));
  return layout;
}

// Row 0 is the top, as the decoder stores it, whichever way up the file was.
Rgb Pixel(const RgbPicture& picture, int x, int y) {
  const uint8_t* p = picture.pixels.data() + (size_t(y) * picture.width + x) * 3;
  return Rgb{p[0], p[1], p[2]};
}

void ExpectPicture(const DecodedPicture& decoded, int width, int height, Rgb (*expected)(int, int),
                   const char* why) {
  // A failed ASSERT leaves only this helper, so a caller's loop goes on to its next variant. The
  // sizes are asserted before any pixel is read, which keeps Pixel inside the buffer.
  ASSERT_EQ(decoded.status, DecodedPicture::Status::kOk) << why << ": " << decoded.reason;
  ASSERT_EQ(decoded.picture.width, uint32_t(width)) << why;
  ASSERT_EQ(decoded.picture.height, uint32_t(height)) << why;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(Pixel(decoded.picture, x, y), expected(x, y)) << why << " at " << x << "," << y;
    }
  }
}

TEST(BmpDecoderTest, EveryVariantGivesTheSamePixels) {
  constexpr int kW = 37;  // odd, so rows need filler
  constexpr int kH = 9;
  // At 24 bits a row of 37 pixels has 111 bytes and one of filler, so a wrong row length would
  // skew each row after the first.
  BmpLayout topDown = LayoutOf(kW, kH);
  topDown.topDown = true;
  BmpLayout v5 = Indexed(kW, kH, 8);
  v5.infoHeaderSize = 124;
  BmpLayout v4 = Indexed(kW, kH, 4);
  v4.infoHeaderSize = 108;
  BmpLayout topDown32 = LayoutOf(kW, kH, 32);
  topDown32.topDown = true;
  const auto index = [](int x, int y) { return IndexAt(x, y); };
  const auto colour = [](int x, int y) { return ColourAt(x, y); };
  const struct {
    const char* why;
    Bytes file;
  } cases[] = {
      {"24-bit", testing::MakeBmp24(LayoutOf(kW, kH), colour)},
      {"24-bit top-down", testing::MakeBmp24(topDown, colour)},
      {"32-bit", testing::MakeDeepBmp(LayoutOf(kW, kH, 32), colour)},
      {"32-bit top-down", testing::MakeDeepBmp(topDown32, colour)},
      {"8-bit", testing::MakeIndexedBmp(Indexed(kW, kH, 8), index)},
      {"8-bit version 5 header", testing::MakeIndexedBmp(v5, index)},
      {"4-bit version 4 header", testing::MakeIndexedBmp(v4, index)},
      {"RLE8", testing::MakeRleBmp(Indexed(kW, kH, 8), index)},
      {"RLE4", testing::MakeRleBmp(Indexed(kW, kH, 4), index)},
      {"OS/2 24-bit", testing::MakeOs2Bmp(LayoutOf(kW, kH), colour, index)},
      {"OS/2 8-bit", testing::MakeOs2Bmp(Indexed(kW, kH, 8), colour, index)},
  };
  for (const auto& c : cases) ExpectPicture(DecodeBmp(c.file), kW, kH, ColourAt, c.why);
  // Kept out of the table because its colours went through 5 bits and must be compared with
  // ColourAt555.
  ExpectPicture(DecodeBmp(testing::MakeDeepBmp(LayoutOf(kW, kH, 16), colour)), kW, kH, ColourAt555,
                "16-bit 5-5-5");
}

TEST(BmpDecoderTest, BitFieldMasksAreWidenedToEightBits) {
  // 16-bit 5-6-5 and 32-bit with 10-bit channels; the alpha is ignored.
  BmpLayout layout = LayoutOf(2, 1, 16);
  // Compression 3 makes ReadLayout take the masks from the file instead of its 5-5-5 default.
  layout.compression = 3;
  Bytes file = testing::MakeDeepBmp(layout, [](int, int) { return Rgb{}; });
  // The masks follow the 40-byte header; the pixels after them.
  Bytes masks = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
  // In little-endian order these are 0xF800, 0x07E0 and 0x001F.
  file.insert(file.begin() + 54, masks.begin(), masks.end());
  // The 12 mask bytes push the pixels from 54 to 66, and the header's pixel offset must follow.
  file[10] = 66;
  // Pixel 0: red 31, green 0, blue 0; pixel 1: red 0, green 63, blue 16.
  file[66] = 0x00;
  file[67] = 0xF8;
  // Pixel 1 is 63 << 5 | 16 = 0x07F0, low byte first.
  file[68] = 0xF0;
  file[69] = 0x07;
  const DecodedPicture decoded = DecodeBmp(file);
  ASSERT_EQ(decoded.status, DecodedPicture::Status::kOk) << decoded.reason;
  EXPECT_EQ(Pixel(decoded.picture, 0, 0), (Rgb{255, 0, 0}));
  EXPECT_EQ(Pixel(decoded.picture, 1, 0), (Rgb{0, 255, 132}));  // 16 * 255 / 31 = 131.6

  BmpLayout deep = LayoutOf(1, 1, 32);
  deep.compression = 3;
  deep.infoHeaderSize = 108;  // the masks inside the header
  Bytes wide = testing::MakeDeepBmp(deep, [](int, int) { return Rgb{}; });
  const uint32_t kMasks[] = {0x3FF00000, 0x000FFC00, 0x000003FF};
  for (int c = 0; c < 3; ++c) {
    // Offset 54 lies inside this header, which ends at 14 + 108 = 122, so the masks overwrite
    // header bytes and the pixels do not move.
    for (int i = 0; i < 4; ++i) wide[54 + 4 * c + i] = uint8_t(kMasks[c] >> (8 * i));
  }
  // The top two bits lie outside all three masks and must not affect the result.
  const uint32_t pixel = 0xC0000000u | 1023u << 20 | 512u << 10 | 0u;
  // The single 4-byte pixel is the last thing in the file.
  for (int i = 0; i < 4; ++i) wide[wide.size() - 4 + i] = uint8_t(pixel >> (8 * i));
  const DecodedPicture decodedWide = DecodeBmp(wide);
  ASSERT_EQ(decodedWide.status, DecodedPicture::Status::kOk) << decodedWide.reason;
  EXPECT_EQ(Pixel(decodedWide.picture, 0, 0), (Rgb{255, 128, 0}));  // 512 * 255 / 1023 = 127.6
}

TEST(BmpDecoderTest, RunLengthEscapesMoveAndLeaveBlack) {
  // 6 x 3, RLE8: bottom row "2 x colour 1", end of line; a delta of (3, 1)
  // to x 3 of the top row, one pixel of colour 2, end of picture. The rows
  // a run never reaches stay black.
  BmpLayout layout = Indexed(6, 3, 8);
  // Not black, so a pixel wrongly filled with colour 0 can be told from one that no run touched.
  layout.colourTable[0] = Rgb{9, 9, 9};
  Bytes file = testing::MakeRleBmp(layout, [](int, int) { return 0; });
  const size_t pixels = testing::ReadLe32(file, 10);
  // Drops the writer's own run data but keeps its headers and colour table.
  file.resize(pixels);
  // Traced as (x, stored row): the run ends at (2, 0), the end of line goes to (0, 1), the delta
  // to (3, 2), and one pixel is plotted there.
  const Bytes data = {2, 1, 0, 0, 0, 2, 3, 1, 1, 2, 0, 1};
  file.insert(file.end(), data.begin(), data.end());
  const DecodedPicture decoded = DecodeBmp(file);
  ASSERT_EQ(decoded.status, DecodedPicture::Status::kOk) << decoded.reason;
  const Rgb black{};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 6; ++x) {
      Rgb want = black;
      // Stored row 0 is the bottom, hence y = 2 in the decoded picture.
      if (y == 2 && x < 2) want = ColourOf(1);
      if (y == 0 && x == 3) want = ColourOf(2);
      EXPECT_EQ(Pixel(decoded.picture, x, y), want) << x << "," << y;
    }
  }
}

TEST(BmpDecoderTest, CutShortOrSenselessFilesAreRefused) {
  const Bytes whole = testing::MakeBmp24(LayoutOf(5, 4), [](int, int) { return Rgb{1, 2, 3}; });
  Bytes cut = whole;
  // One byte might be mere filler, which the decoder does not ask for in the last row: 5 pixels
  // use 15 of 16 bytes. Two bytes reach a pixel.
  cut.resize(cut.size() - 2);
  Bytes rle = testing::MakeRleBmp(Indexed(8, 4, 8), [](int x, int) { return x; });
  Bytes rleCut = rle;
  // Losing only the end-of-picture escape might still decode, since the loop also stops once the
  // last row is passed, so more is cut.
  rleCut.resize(rle.size() - 6);
  Bytes rle24 = whole;
  // Byte 30 is the low byte of the compression field; 1 is RLE8, which is accepted with 8 bits
  // only.
  rle24[30] = 1;
  Bytes planes = whole;
  planes[26] = 2;
  Bytes table = testing::MakeIndexedBmp(Indexed(4, 4, 8), [](int, int) { return 0; });
  // Room for 125 of the 256 four-byte entries.
  table.resize(54 + 500);
  Bytes unknownHeader = whole;
  // The file is long enough for a 20-byte header, so it is the size itself that gets refused.
  unknownHeader[14] = 20;
  BmpLayout rleTopDown = Indexed(4, 4, 8);
  rleTopDown.topDown = true;
  const struct {
    const char* why;
    Bytes file;
  } cases[] = {
      {"last row short", cut},
      {"RLE data end early", rleCut},
      {"RLE with 24 bits", rle24},
      {"two planes", planes},
      {"colour table short", table},
      {"unknown header size", unknownHeader},
      {"top-down RLE", testing::MakeRleBmp(rleTopDown, [](int, int) { return 0; })},
      {"header only", Bytes(whole.begin(), whole.begin() + 30)},
  };
  for (const auto& c : cases) {
    const DecodedPicture decoded = DecodeBmp(c.file);
    EXPECT_EQ(decoded.status, DecodedPicture::Status::kCorrupt) << c.why;
    EXPECT_FALSE(decoded.reason.empty()) << c.why;
  }
}

TEST(BmpDecoderTest, SizesBeyondTheLimitsAreRefusedBeforeReading) {
  // Every file here holds a single pixel, so kTooLarge rather than kCorrupt proves that the limits
  // are tested before the rows. The negative height shows that its magnitude counts.
  const struct {
    int32_t width, height;
    DecodedPicture::Status status;
  } cases[] = {
      {16385, 1, DecodedPicture::Status::kTooLarge},
      {1, -16385, DecodedPicture::Status::kTooLarge},
      {8193, 8192, DecodedPicture::Status::kTooLarge},  // past 64 megapixels
      {100000, 100000, DecodedPicture::Status::kTooLarge},
      {8192, 8192, DecodedPicture::Status::kCorrupt},  // allowed, but no pixels there
  };
  for (const auto& c : cases) {
    Bytes file = testing::MakeBmp24(LayoutOf(1, 1), [](int, int) { return Rgb{}; });
    for (int i = 0; i < 4; ++i) {
      // Width is at 18 and height at 22, both little-endian; the cast to unsigned keeps the two's
      // complement bits of a negative height.
      file[18 + i] = uint8_t(uint32_t(c.width) >> (8 * i));
      file[22 + i] = uint8_t(uint32_t(c.height) >> (8 * i));
    }
    const DecodedPicture decoded = DecodeBmp(file);
    EXPECT_EQ(decoded.status, c.status) << c.width << " x " << c.height;
    // Even the allowed 8192 x 8192, about 201 million bytes of RGB, must come back without a pixel
    // buffer.
    EXPECT_TRUE(decoded.picture.pixels.empty());
  }
}

}  // namespace
}  // namespace kpx
