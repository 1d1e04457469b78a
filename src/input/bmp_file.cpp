/*
 * Decodes the 54 header bytes of a bitmap into fields, builds such bytes for output, and computes
 * where rows and the last needed byte lie. Reading fills `raw` first and decodes from it
 * afterwards, so the fields mirror the stored bytes. Writing takes the row length, fills a zeroed
 * record and writes it in one go. One padding rule serves both the writer and the completeness
 * check.
 */
#include "input/bmp_file.h"

#include <algorithm>

namespace kpx {

bool ReadBmpHeader(File& file, BmpHeader& header) {
  header.raw.fill(0);
  // The file header, then the information header, as two reads.
  const size_t first = file.Read(header.raw.data(), 14);
  size_t second = 0;
  if (first == 14) second = file.Read(header.raw.data() + 14, kBmpHeaderSize - 14);
  const bool complete = first == 14 && second == kBmpHeaderSize - 14;
  // Wipes a partial record before decoding, so a file that stops soon after "BM" does not keep a
  // valid signature.
  if (!complete) header.raw.fill(0);
  DecodeBmpHeader(header);
  return complete;
}

void DecodeBmpHeader(BmpHeader& header) {
  const uint8_t* raw = header.raw.data();
  header.signatureOk = raw[0] == 'B' && raw[1] == 'M';
  header.pixelOffset = BmpLe32(raw + 10);
  header.width = BmpLe16(raw + 18);
  header.height = BmpLe16(raw + 22);
  header.planes = BmpLe16(raw + 26);
  header.bitsPerPixel = BmpLe16(raw + 28);
  header.compression = BmpLe32(raw + 30);
  header.infoHeaderSize = BmpLe32(raw + 14);
  header.colourTableOffset = ColourTableOffset(header.infoHeaderSize);
}

uint32_t ColourTableOffset(uint32_t infoHeaderSize) {
  switch (infoHeaderSize) {
    case 40:
    case 52:
    case 56:
    case 108:
    case 124:
      return 14 + infoHeaderSize;
    default:
      return kBmpHeaderSize;
  }
}

bool IsUncompressedBitmap(const BmpHeader& header) {
  return header.signatureOk && header.compression == 0 && header.planes == 1;
}

uint32_t RowLength24(uint32_t width) {
  return RowLengthForDepth(width, 24);
}

uint32_t RowLengthForDepth(uint32_t width, uint32_t bitsPerPixel) {
  // Bits are rounded up to whole bytes, then to a multiple of 4: 9 pixels of 4 bits take 36 bits,
  // so 5 bytes, stored as 8. The product is 64-bit because it can exceed 32 bits.
  const uint64_t used = (uint64_t{width} * bitsPerPixel + 7) / 8;
  return static_cast<uint32_t>((used + 3) / 4 * 4);
}

bool PictureIsComplete(File& file, const BmpHeader& header) {
  uint64_t needed = 0;  // bytes the file must hold
  const uint32_t bits = header.bitsPerPixel;
  if (bits == 1 || bits == 4 || bits == 8)
    needed = header.colourTableOffset + (uint64_t{4} << bits);
  // With a zero height, `height - 1u` would wrap.
  if (header.width > 0 && header.height > 0) {
    const uint64_t pixelBytes = (uint64_t{header.width} * bits + 7) / 8;
    const uint64_t end = uint64_t{header.pixelOffset} +
                         uint64_t{header.height - 1u} * RowLengthForDepth(header.width, bits) +
                         pixelBytes;
    // The colour table may end after the pixels, so the farther end counts.
    needed = std::max(needed, end);
  }
  // Nothing is needed here, and `needed - 1` would wrap.
  if (needed == 0) return true;
  uint8_t last = 0;
  return file.Seek(needed - 1) && file.Read(&last, 1) == 1;
}

void FillBmpHeader(uint8_t* raw, uint32_t pixelOffset, uint32_t width, uint32_t height,
                   uint16_t bitsPerPixel, uint32_t imageSize) {
  std::fill(raw, raw + kBmpHeaderSize, uint8_t{0});
  raw[0] = 'B';
  raw[1] = 'M';
  PutBmpLe32(raw + 2, pixelOffset + imageSize);
  PutBmpLe32(raw + 10, pixelOffset);
  PutBmpLe32(raw + 14, 40);
  PutBmpLe32(raw + 18, width);
  PutBmpLe32(raw + 22, height);
  raw[26] = 1;
  // Bytes 27 and 29 stay 0 from the fill, so the depth must fit in one byte.
  raw[28] = static_cast<uint8_t>(bitsPerPixel);
  PutBmpLe32(raw + 34, imageSize);
}

uint32_t WriteBmpHeader24(File& file, uint16_t width, uint16_t height) {
  std::array<uint8_t, kBmpHeaderSize> raw{};
  const uint32_t rowLength = RowLength24(width);
  FillBmpHeader(raw.data(), kBmpHeaderSize, width, height, 24, rowLength * uint32_t{height});
  return WriteExactly(file, raw.data(), raw.size()) ? rowLength : 0;
}

}  // namespace kpx
