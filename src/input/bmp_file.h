// Windows bitmaps of version 3 as the program reads and writes them: the
// 54-byte header record, the checks readers make, how rows are found, and
// the 24-bit header writer used for every work file and preview.
#pragma once

#include <array>
#include <cstdint>

#include "core/file_system.h"

namespace kpx {

constexpr int kBmpHeaderSize = 54;

struct BmpHeader {
  std::array<uint8_t, kBmpHeaderSize> raw{};  // exactly as stored
  bool signatureOk = false;                   // "BM"
  uint32_t pixelOffset = 0;                   // offset of the pixel data
  uint16_t width = 0;                         // low 16 bits, unsigned
  uint16_t height = 0;                        // low 16 bits, unsigned; rows always bottom-up
  uint16_t planes = 0;
  uint16_t bitsPerPixel = 0;
  uint32_t compression = 0;
  uint32_t infoHeaderSize = 0;
  // Where a 1-, 4- or 8-bit picture's colour table starts: right after the
  // information header for the sizes of versions 3 to 5 (40, 52, 56, 108,
  // 124), after the 54 header bytes for any other size.
  uint32_t colourTableOffset = kBmpHeaderSize;
};

// Little-endian fields of a bitmap's headers.
inline uint16_t BmpLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t BmpLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void PutBmpLe32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Where the colour table starts for an information header of this size:
// right after it for versions 3 to 5 (40, 52, 56, 108, 124 bytes), after
// the 54 header bytes for any other size.
uint32_t ColourTableOffset(uint32_t infoHeaderSize);

// Reads the 14-byte file header and the 40-byte information header from the
// file's current position into `header` (fields decoded from `raw`). A short
// read leaves zeros, which fail the checks; returns false in that case.
bool ReadBmpHeader(File& file, BmpHeader& header);
// Decodes the fields from `raw`.
void DecodeBmpHeader(BmpHeader& header);

// "BM", compression 0 and one plane.
bool IsUncompressedBitmap(const BmpHeader& header);

// Stored row lengths, padded to a multiple of 4.
uint32_t RowLength24(uint32_t width);
uint32_t RowLengthForDepth(uint32_t width, uint32_t bitsPerPixel);

// Whether the file holds everything a reader takes from it: for 1, 4 and 8
// bits the full colour table at its offset, and all `height`
// rows from the pixel-data offset, each of the row length for its depth,
// the last one needing only its pixel bytes. Found by reading the last byte
// needed; the file position is left anywhere.
bool PictureIsComplete(File& file, const BmpHeader& header);

// Fills the 54 header bytes of an uncompressed version-3 bitmap: the
// signature, sizes, one plane, the depth; resolutions and colour counts 0.
void FillBmpHeader(uint8_t* raw, uint32_t pixelOffset, uint32_t width, uint32_t height,
                   uint16_t bitsPerPixel, uint32_t imageSize);

// Writes a 24-bit header for width x height at the file's current position.
// Returns the row length, or 0 when the 54 bytes could not be written.
uint32_t WriteBmpHeader24(File& file, uint16_t width, uint16_t height);

}  // namespace kpx
