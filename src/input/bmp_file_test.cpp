/*
 * Checks the bitmap header code against pictures built in memory: row padding, the written header
 * bytes, decoding, the refusal rules and the completeness check. Most cases pass a byte vector
 * through HeaderOf or Complete, which store it as a file, open it and read the header. Several
 * cases patch single header bytes or trim the end of a good picture, so the expected result turns
 * on that one change.
 */
#include "input/bmp_file.h"

#include <gtest/gtest.h>

#include "core/memory_file_system.h"
#include "testing/bmp_writer.h"

namespace kpx {
namespace {

using testing::BmpLayout;
using testing::Bytes;
using testing::ReadLe16;
using testing::ReadLe32;

// The read's result is dropped on purpose: a short file shows up as a zeroed header. The header is
// returned by value, so it outlives the local file system.
BmpHeader HeaderOf(const Bytes& bytes) {
  MemoryFileSystem files;
  files.SetFile("p.bmp", bytes);
  auto file = files.Open("p.bmp", OpenMode::kReadBinary);
  BmpHeader header;
  ReadBmpHeader(*file, header);
  return header;
}

TEST(BmpFileTest, RowLengthsArePaddedToFourBytes) {
  struct Case {
    uint32_t width, bits, length;
  } cases[] = {
      {5, 24, 16},  {4, 24, 12}, {1, 24, 4}, {280, 24, 840}, {280, 1, 36},
      {560, 1, 72}, {5, 4, 4},   {9, 4, 8},  {281, 8, 284},  {320, 8, 320},
  };
  // The cases cover lengths that need filler and lengths that don't: 280 pixels of 1 bit take 35
  // bytes and are stored as 36, while 320 pixels of 8 bits stay at 320.
  for (const Case& c : cases) {
    EXPECT_EQ(RowLengthForDepth(c.width, c.bits), c.length) << c.width << " x " << c.bits;
    if (c.bits == 24) {
      EXPECT_EQ(RowLength24(c.width), c.length);
    }
  }
}

TEST(BmpFileTest, WritesThe24BitHeader) {
  MemoryFileSystem files;
  auto file = files.Open("out.bmp", OpenMode::kWriteBinary);
  EXPECT_EQ(WriteBmpHeader24(*file, 280, 192), 840u);
  file->Close();
  const Bytes b = files.FileContents("out.bmp");
  ASSERT_EQ(b.size(), 54u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  // File size: 54 header bytes plus 192 rows of 840 bytes.
  EXPECT_EQ(ReadLe32(b, 2), 161334u);
  EXPECT_EQ(ReadLe32(b, 6), 0u);
  EXPECT_EQ(ReadLe32(b, 10), 54u);
  EXPECT_EQ(ReadLe32(b, 14), 40u);
  EXPECT_EQ(ReadLe32(b, 18), 280u);
  EXPECT_EQ(ReadLe32(b, 22), 192u);
  EXPECT_EQ(ReadLe16(b, 26), 1u);
  EXPECT_EQ(ReadLe16(b, 28), 24u);
  EXPECT_EQ(ReadLe32(b, 30), 0u);
  EXPECT_EQ(ReadLe32(b, 34), 161280u);
  for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(ReadLe32(b, at), 0u) << at;
}

TEST(BmpFileTest, HeaderWriterReportsAFailedOrShortWrite) {
  MemoryFileSystem files;
  files.FailOperation(1, FileOperation::kWrite);
  auto file = files.Open("out.bmp", OpenMode::kWriteBinary);
  EXPECT_EQ(WriteBmpHeader24(*file, 280, 192), 0u);

  MemoryFileSystem full;
  // One byte less than the header needs, so the write is cut short instead of refused outright as
  // above.
  full.SetCapacity(53);
  auto cut = full.Open("out.bmp", OpenMode::kWriteBinary);
  EXPECT_EQ(WriteBmpHeader24(*cut, 280, 192), 0u);
}

TEST(BmpFileTest, DecodesFieldsAsReadersUseThem) {
  BmpLayout layout;
  layout.width = 3;
  layout.height = 2;
  layout.bitsPerPixel = 8;
  const BmpHeader indexed = HeaderOf(testing::MakeIndexedBmp(layout, [](int, int) { return 0; }));
  EXPECT_TRUE(indexed.signatureOk);
  EXPECT_TRUE(IsUncompressedBitmap(indexed));
  // 54 header bytes plus 256 table entries of 4 bytes.
  EXPECT_EQ(indexed.pixelOffset, 1078u);
  EXPECT_EQ(indexed.bitsPerPixel, 8);
  EXPECT_EQ(indexed.width, 3);
  EXPECT_EQ(indexed.height, 2);

  // Only the low 16 bits of width and height count: a top-down picture
  // (negative height) looks 65,344 rows high.
  Bytes raw = testing::MakeFlatBmp24(2, 2, Rgb{});
  // Byte 20 is the third byte of the width, so it adds 65,536 to the 2 already there; the low 16
  // bits still say 2.
  raw[20] = 1;  // width 65,538
  raw[22] = 0x40;
  // The four height bytes become 0xFFFFFF40, whose low half 0xFF40 is 65,344.
  raw[23] = 0xFF;
  raw[24] = 0xFF;
  raw[25] = 0xFF;  // height -192
  const BmpHeader odd = HeaderOf(raw);
  EXPECT_EQ(odd.width, 2);
  EXPECT_EQ(odd.height, 65344);
}

TEST(BmpFileTest, RefusesOtherSignaturesCompressionAndPlanes) {
  BmpLayout good;
  good.width = 2;
  good.height = 2;
  // Each variant copies the good layout and changes one field, so a refusal can only come from
  // that field.
  BmpLayout notBm = good;
  notBm.signature = "BA";
  BmpLayout rle = good;
  rle.compression = 1;
  BmpLayout planes = good;
  planes.planes = 2;
  const auto black = [](int, int) { return Rgb{}; };
  EXPECT_TRUE(IsUncompressedBitmap(HeaderOf(testing::MakeBmp24(good, black))));
  EXPECT_FALSE(IsUncompressedBitmap(HeaderOf(testing::MakeBmp24(notBm, black))));
  EXPECT_FALSE(IsUncompressedBitmap(HeaderOf(testing::MakeBmp24(rle, black))));
  EXPECT_FALSE(IsUncompressedBitmap(HeaderOf(testing::MakeBmp24(planes, black))));
  // Too short to hold the headers: zeros, which fail the check.
  MemoryFileSystem files;
  // Fewer than 14 bytes arrive, so the whole record is zeroed, even the "BM" that was read.
  files.SetFile("p.bmp", Bytes{'B', 'M', 0, 0});
  auto file = files.Open("p.bmp", OpenMode::kReadBinary);
  BmpHeader header;
  EXPECT_FALSE(ReadBmpHeader(*file, header));
  EXPECT_FALSE(IsUncompressedBitmap(header));
}

// PictureIsComplete moves the file position, so the header has to be read first, from the start of
// the file.
bool Complete(const Bytes& bytes) {
  MemoryFileSystem files;
  files.SetFile("p.bmp", bytes);
  auto file = files.Open("p.bmp", OpenMode::kReadBinary);
  BmpHeader header;
  ReadBmpHeader(*file, header);
  return PictureIsComplete(*file, header);
}

TEST(BmpFileTest, CompletenessNeedsEveryRowButNotTheLastRowsFiller) {
  // 5 pixels: rows of 16 bytes of which 15 are pixels.
  const Bytes whole = testing::MakeFlatBmp24(5, 3, Rgb{1, 2, 3});
  ASSERT_EQ(whole.size(), 54u + 48u);
  EXPECT_TRUE(Complete(whole));
  // The last byte needed is 54 + 2 x 16 + 15 = 101 bytes in. Dropping one byte leaves exactly 101;
  // dropping two leaves 100 and loses part of a pixel.
  Bytes noFiller(whole.begin(), whole.end() - 1);
  EXPECT_TRUE(Complete(noFiller));
  Bytes cut(whole.begin(), whole.end() - 2);
  EXPECT_FALSE(Complete(cut));

  // Pixel data after a gap are found by the offset.
  BmpLayout gap;
  gap.width = 4;
  gap.height = 2;
  gap.gapBeforePixels = 100;
  const Bytes spaced = testing::MakeBmp24(gap, [](int, int) { return Rgb{}; });
  EXPECT_TRUE(Complete(spaced));
  // Rows of 4 pixels fill 12 bytes with no filler, so the last byte belongs to a pixel.
  EXPECT_FALSE(Complete(Bytes(spaced.begin(), spaced.end() - 1)));
}

TEST(BmpFileTest, CompletenessNeedsTheWholeColourTable) {
  // A 1 x 1 8-bit picture whose single pixel byte sits inside the table.
  BmpLayout layout;
  layout.width = 1;
  layout.height = 1;
  layout.bitsPerPixel = 8;
  Bytes b = testing::MakeIndexedBmp(layout, [](int, int) { return 0; });
  // The pixels now end at byte 61, but the table still reaches 54 + 1024 = 1078, so the table
  // alone decides the length needed.
  b[10] = 60;  // pixel data at offset 60
  b[11] = b[12] = b[13] = 0;
  b.resize(54 + 1024);
  EXPECT_TRUE(Complete(b));
  b.pop_back();
  EXPECT_FALSE(Complete(b));
}

}  // namespace
}  // namespace kpx
