/*
 * Runs ExpandIndexedBitmap over small pictures built in memory and checks what comes back: pixels
 * and padding of the 24-bit copy, the header left in the context, the printed messages and the
 * files that remain. A StageFixture supplies context, settings, files and captured output, so
 * options are set on it before the call and a new one is made wherever results must not mix. Entry
 * repeats the formula of the colour table, which lets a test predict a pixel from its index alone,
 * so the two must stay equal.
 */
#include "input/indexed_expansion.h"

#include <gtest/gtest.h>

#include "input/test_stage_fixture.h"

namespace kpx {
namespace {

using testing::BmpLayout;
using testing::Bytes;
using testing::PixelAt;
using testing::ReadRest;
using testing::StageFixture;

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// Every index gets its own colour, because the first component is the index itself: 2, 16 or 256
// entries for 1, 4 or 8 bits. The third component wraps at 256, so entry 200 is 200, 55, 120 (1400
// modulo 256).
BmpLayout Indexed(int width, int height, int bits) {
  BmpLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bitsPerPixel = bits;
  for (int i = 0; i < (1 << bits); ++i) {
    layout.colourTable.push_back(
        Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
  }
  return layout;
}

Rgb Entry(int i) {
  return Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)};
}

TEST(IndexedExpansionTest, FourBitOddWidthRows) {
  StageFixture f;
  Bytes picture = testing::MakeIndexedBmp(Indexed(5, 2, 4), [](int x, int y) { return x + 5 * y; });
  // Rows of 4 bytes, 3 of them data; the low half of the third byte is not
  // a pixel.
  ASSERT_EQ(picture.size(), 54u + 64u + 8u);
  // Sets the unused half byte of the first stored row to 15. Expanding it as a sixth pixel would
  // spill a non-zero colour into byte 15 of the output row, which is padding and is checked for
  // zero below.
  picture[54 + 64 + 2] |= 0x0F;
  auto copy = ExpandIndexedBitmap(f.context, f.OpenInput(picture));
  ASSERT_TRUE(copy);
  EXPECT_EQ(f.header.bitsPerPixel, 24);
  EXPECT_EQ(f.header.width, 5);
  EXPECT_EQ(f.header.height, 2);
  EXPECT_EQ(f.header.pixelOffset, 54u);
  EXPECT_TRUE(f.context.wroteExpandedCopy);
  const Bytes pixels = ReadRest(*copy);
  ASSERT_EQ(pixels.size(), 32u);  // rows of 15 bytes raised to 16
  EXPECT_EQ(pixels[15], 0);
  EXPECT_EQ(pixels[31], 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(pixels, 5, 2, x, y), Entry(x + 5 * y));
  }
  EXPECT_EQ(f.out.Text(), "");
}

TEST(IndexedExpansionTest, EightBitTableIsAlwaysTheFull256Entries) {
  StageFixture f;
  BmpLayout layout = Indexed(3, 1, 8);
  // The pixels use indices 200 to 202, far beyond the 16 colours claimed here, so the right
  // colours appear only if the claim is ignored.
  layout.colorsUsed = 16;
  auto copy = ExpandIndexedBitmap(
      f.context, f.OpenInput(testing::MakeIndexedBmp(layout, [](int x, int) { return 200 + x; })));
  ASSERT_TRUE(copy);
  const Bytes pixels = ReadRest(*copy);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(pixels, 3, 1, x, 0), Entry(200 + x));
}

// Without lo-res output a size is not accepted merely for fitting inside a larger one: 320 x 240
// is refused although 560 x 384 is allowed. Lo-res output takes 281 x 192 but still stops at 640
// wide, and 1-bit pictures need the monochrome pipeline.
TEST(IndexedExpansionTest, SizeTable) {
  struct Case {
    int width, height, bits;
    bool lores, mono, accepted;
  } cases[] = {
      {320, 200, 8, false, false, true},  {320, 240, 8, false, false, false},
      {280, 192, 4, false, false, true},  {281, 192, 8, false, false, false},
      {281, 192, 8, true, false, true},   {280, 193, 8, false, false, false},
      {640, 480, 8, false, false, true},  {640, 400, 4, false, false, true},
      {560, 384, 8, false, false, true},  {100, 48, 8, true, false, true},
      {641, 48, 8, true, false, false},   {280, 192, 1, false, true, true},
      {560, 192, 1, false, true, true},   {140, 192, 1, false, true, false},
      {280, 192, 1, false, false, false}, {560, 384, 1, false, true, false},
  };
  for (const Case& c : cases) {
    StageFixture f;
    f.settings.outputLores = c.lores;
    f.context.monochromePipeline = c.mono;
    auto result = ExpandIndexedBitmap(
        f.context, f.OpenInput(testing::MakeIndexedBmp(Indexed(c.width, c.height, c.bits),
                                                       [](int, int) { return 1; })));
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " x " << c.bits);
    if (c.accepted) {
      ASSERT_TRUE(result);
      EXPECT_EQ(f.header.bitsPerPixel, 24);
      // Only the width is compared, because a 1-bit picture 560 wide comes back with 384 rows
      // instead of 192.
      EXPECT_EQ(f.header.width, c.width);
      EXPECT_EQ(f.out.Text(), "");
    } else {
      EXPECT_FALSE(result);
      EXPECT_EQ(f.out.Text(), "x.bmp is not a supported size!\n");
      EXPECT_FALSE(f.context.wroteExpandedCopy);
    }
  }
}

TEST(IndexedExpansionTest, Mono560RowsAreWrittenTwice) {
  StageFixture f;
  f.context.monochromePipeline = true;
  BmpLayout layout = Indexed(560, 192, 1);
  // White at index 0 does not change what a set bit means.
  layout.colourTable = {kWhite, kBlack};
  // The diagonal marks each row with its own number: source row 100 has pixel 100 set and 101
  // clear, so a row taken from the wrong place shows up. Column 559 tests the last bit of the row.
  auto copy = ExpandIndexedBitmap(
      f.context, f.OpenInput(testing::MakeIndexedBmp(
                     layout, [](int x, int y) { return (x == y || x == 559) ? 1 : 0; })));
  ASSERT_TRUE(copy);
  EXPECT_EQ(f.header.width, 560);
  EXPECT_EQ(f.header.height, 384);
  const Bytes pixels = ReadRest(*copy);
  ASSERT_EQ(pixels.size(), 1680u * 384u);
  for (int y : {0, 1, 100, 191}) {
    for (int copyRow : {2 * y, 2 * y + 1}) {
      EXPECT_EQ(PixelAt(pixels, 560, 384, y, copyRow), kWhite) << y;
      EXPECT_EQ(PixelAt(pixels, 560, 384, 559, copyRow), kWhite) << y;
      EXPECT_EQ(PixelAt(pixels, 560, 384, y + 1, copyRow), kBlack) << y;
    }
  }
}

TEST(IndexedExpansionTest, Mono280AndReverse) {
  for (bool reverse : {false, true}) {
    StageFixture f;
    f.context.monochromePipeline = true;
    f.settings.reverseMono = reverse;
    auto copy = ExpandIndexedBitmap(
        f.context, f.OpenInput(testing::MakeIndexedBmp(Indexed(280, 192, 1),
                                                       [](int x, int) { return x % 3 == 0; })));
    ASSERT_TRUE(copy);
    EXPECT_EQ(f.header.height, 192);
    const Bytes pixels = ReadRest(*copy);
    ASSERT_EQ(pixels.size(), 840u * 192u);
    const Rgb set = reverse ? kBlack : kWhite;
    const Rgb clear = reverse ? kWhite : kBlack;
    // Pixels 0 to 3 lie in the first byte of the row; 279 is the lowest bit of the last byte, a
    // set one since 279 = 3 x 93.
    for (int x : {0, 1, 2, 3, 279}) {
      EXPECT_EQ(PixelAt(pixels, 280, 192, x, 5), x % 3 == 0 ? set : clear) << x;
    }
  }
}

TEST(IndexedExpansionTest, PictureCutShortIsRefusedAfterTheSizeCheck) {
  const Bytes whole =
      testing::MakeIndexedBmp(Indexed(6, 3, 8), [](int x, int) { return x; });  // rows of 8
  {
    // The last row needs only its 6 pixel bytes.
    StageFixture f;
    // Drops just the two padding bytes of the last stored row (6 pixels in 8 bytes); taking a
    // third byte, as below, loses a pixel.
    EXPECT_TRUE(ExpandIndexedBitmap(f.context, f.OpenInput(Bytes(whole.begin(), whole.end() - 2))));
    EXPECT_EQ(f.out.Text(), "");
  }
  {
    StageFixture f;
    EXPECT_FALSE(
        ExpandIndexedBitmap(f.context, f.OpenInput(Bytes(whole.begin(), whole.end() - 3))));
    EXPECT_EQ(f.out.Text(), "Error Reading x.bmp!\n");
    EXPECT_TRUE(f.files.FileNames() == std::vector<std::string>{"x.bmp"});
  }
  {
    // A colour table cut short, in a picture with no rows.
    StageFixture f;
    // At 0 x 0 the file is only headers and 16 table entries, 54 + 64 bytes, so the missing byte
    // belongs to the table. The message shows that the size itself passed.
    const Bytes empty = testing::MakeIndexedBmp(Indexed(0, 0, 4), [](int, int) { return 0; });
    EXPECT_FALSE(
        ExpandIndexedBitmap(f.context, f.OpenInput(Bytes(empty.begin(), empty.end() - 1))));
    EXPECT_EQ(f.out.Text(), "Error Reading x.bmp!\n");
  }
}

TEST(IndexedExpansionTest, WorkFileIsNamedOnlyWithDebug) {
  const Bytes picture = testing::MakeIndexedBmp(Indexed(4, 2, 8), [](int x, int) { return x; });
  StageFixture plain;
  auto anonymous = ExpandIndexedBitmap(plain.context, plain.OpenInput(picture));
  ASSERT_TRUE(anonymous);
  EXPECT_TRUE(plain.files.FileNames() == std::vector<std::string>{"x.bmp"});

  StageFixture debug;
  debug.settings.keepWorkFiles = true;
  auto named = ExpandIndexedBitmap(debug.context, debug.OpenInput(picture));
  ASSERT_TRUE(named);
  const Bytes kept = debug.files.FileContents("x.rmp");
  ASSERT_EQ(kept.size(), 54u + 24u);
  const Bytes pixels = ReadRest(*named);
  EXPECT_EQ(Bytes(kept.begin() + 54, kept.end()), pixels);
  EXPECT_EQ(ReadRest(*anonymous), pixels);
}

// The work-file failures every stage shares, walked through on the expansion.
TEST(IndexedExpansionTest, WorkFileFailures) {
  // `number` selects which operation of that kind fails. Open 1 is the input, 2 creates the copy
  // and, with debug, 3 reopens it; write 1 is the header and later writes are rows. Up to the
  // header the input can still be handed back, after that the result is null. Only a failed
  // read-back leaves x.rmp, since by then it is complete.
  struct Case {
    const char* what;
    bool debug;
    uint64_t number;
    FileOperation operation;
    const char* message;
    bool inputBack;  // the indexed input handed back unchanged
    bool copyRemains;
  } cases[] = {
      {"create", true, 2, FileOperation::kOpen, "Error Opening x.rmp for writing!\n", true, false},
      {"create anonymous", false, 2, FileOperation::kOpen, "Error Opening x.rmp for writing!\n",
       true, false},
      {"header", true, 1, FileOperation::kWrite, "Error writing header to x.rmp!\n", true, false},
      {"row", true, 2, FileOperation::kWrite, "Error Writing x.rmp!\n", false, false},
      {"row anonymous", false, 3, FileOperation::kWrite, "Error Writing x.rmp!\n", false, false},
      {"flush", true, 1, FileOperation::kFlush, "Error Writing x.rmp!\n", false, false},
      {"close", true, 1, FileOperation::kClose, "Error Writing x.rmp!\n", false, false},
      {"flush anonymous", false, 1, FileOperation::kFlush, "Error Writing x.rmp!\n", false, false},
      {"read back", true, 3, FileOperation::kOpen, "Error Opening x.rmp for reading!\n", false,
       true},
  };
  const Bytes picture = testing::MakeIndexedBmp(Indexed(4, 3, 8), [](int x, int) { return x; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StageFixture f;
    f.settings.keepWorkFiles = c.debug;
    // Set before OpenInput, because the input's own open is counted too.
    f.files.FailOperation(c.number, c.operation);
    auto result = ExpandIndexedBitmap(f.context, f.OpenInput(picture));
    EXPECT_TRUE(f.files.FailureHappened());
    EXPECT_EQ(f.out.Text(), c.message);
    EXPECT_EQ(result != nullptr, c.inputBack);
    if (c.inputBack && result) {
      // The context must still describe the indexed input, not the copy that was abandoned.
      EXPECT_EQ(f.header.bitsPerPixel, 8);
    }
    EXPECT_EQ(f.files.HasFile("x.rmp"), c.copyRemains);
  }
}

}  // namespace
}  // namespace kpx
