/*
 * Turns the bytes of a BMP into top-down RGB, three bytes a pixel, or into a result that says why
 * it was refused. ReadLayout boils the headers down to a Layout, and the later steps work from
 * that and the bytes. DecodeBmp must keep its order: headers, size limits, presence of the rows,
 * and only then the pixel buffer, because DecodeRows indexes the bytes without checks of its own.
 * Run-length data cannot be measured beforehand, so DecodeRunLengths tests the bounds as it reads.
 */
#include "input/bmp_decoder.h"

#include <algorithm>
#include <array>
#include <bit>

#include "input/bmp_file.h"

namespace kpx {
namespace {

constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;

// The fields of either header kind that decoding needs.
struct Layout {
  uint32_t pixelOffset = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool topDown = false;
  uint32_t bits = 0;
  uint32_t compression = kRgb;
  std::array<uint32_t, 3> masks{};  // red, green, blue
  uint64_t tableOffset = 0;
  uint32_t tableEntrySize = 4;
  // Stays 0 above 8 bits, where ColourTable gives black entries that no pixel looks up.
  uint32_t tableEntries = 0;
};

// One channel of a bit-field pixel: where it sits and how to widen it.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t maximum = 0;  // the mask's value moved down; 0 for no mask

  explicit Channel(uint32_t m) : mask(m) {
    // An absent channel must stop here: countr_zero(0) is 32, and shifting a 32-bit value by 32 is
    // undefined.
    if (m == 0) return;
    shift = std::countr_zero(m);
    maximum = m >> shift;
  }
  uint8_t Of(uint32_t pixel) const {
    if (maximum == 0) return 0;
    // 64 bits, since a mask wider than 24 bits could overflow when multiplied by 255. Adding half
    // of maximum rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132.
    const uint64_t value = (pixel & mask) >> shift;
    return static_cast<uint8_t>((value * 255 + maximum / 2) / maximum);
  }
};

// Reads the headers; false with `reason` when they make no sense.
bool ReadLayout(std::span<const uint8_t> bytes, Layout& layout, const char*& reason) {
  // Set ahead for the plain length checks, which return without a reason of their own; the other
  // failures overwrite it.
  reason = "the BMP header is cut short";
  if (bytes.size() < 18) return false;
  const uint8_t* b = bytes.data();
  layout.pixelOffset = BmpLe32(b + 10);
  const uint32_t headerSize = BmpLe32(b + 14);
  // Summed in 64 bits so that a huge header size cannot wrap round. Past this check the fixed
  // offsets inside the header can be read.
  if (bytes.size() < 14 + uint64_t{headerSize}) return false;
  uint32_t planes = 0;
  int64_t height = 0;
  uint32_t tableOffset = 0;
  // Sizes here are 16-bit and unsigned, so these pictures are always bottom-up, and compression
  // stays kRgb.
  if (headerSize == 12) {
    layout.width = BmpLe16(b + 18);
    height = BmpLe16(b + 20);
    planes = BmpLe16(b + 22);
    layout.bits = BmpLe16(b + 24);
    layout.tableEntrySize = 3;
    tableOffset = 26;
  } else if (headerSize >= 40 && headerSize <= 124) {
    layout.width = BmpLe32(b + 18);
    const int32_t signedWidth = static_cast<int32_t>(layout.width);
    if (signedWidth <= 0) {
      reason = "the BMP header gives no width";
      return false;
    }
    // Held in 64 bits so that the lowest value, -2147483648, can be negated below.
    height = static_cast<int32_t>(BmpLe32(b + 22));
    planes = BmpLe16(b + 26);
    layout.bits = BmpLe16(b + 28);
    layout.compression = BmpLe32(b + 30);
    tableOffset = ColourTableOffset(headerSize);
    if (layout.compression == kBitFields || layout.compression == kAlphaBitFields) {
      // The masks end the larger headers, or follow the 40-byte one.
      if (bytes.size() < 66) return false;
      // Offset 54 is 14 + 40, so it serves both cases. An alpha mask is not read.
      for (int c = 0; c < 3; ++c) layout.masks[c] = BmpLe32(b + 54 + 4 * c);
    }
    const uint32_t used = BmpLe32(b + 46);
    // A count of 0, or one too large, leaves tableEntries at 0, which becomes 1 << bits below.
    // Testing the depth first keeps the shift in range, as it is not yet known to be valid.
    if (layout.bits <= 8 && used > 0 && used < (1u << layout.bits)) layout.tableEntries = used;
  } else {
    reason = "the BMP header is of a kind kpx does not know";
    return false;
  }
  if (height < 0) {
    layout.topDown = true;
    height = -height;
  }
  layout.height = static_cast<uint32_t>(height);

  const uint32_t bits = layout.bits;
  const uint32_t c = layout.compression;
  // DecodeRows relies on this list: its default case may take every depth it does not name to be
  // 16 or 32.
  const bool known = (c == kRgb && (bits == 1 || bits == 4 || bits == 8 || bits == 16 ||
                                    bits == 24 || bits == 32)) ||
                     (c == kRle8 && bits == 8) || (c == kRle4 && bits == 4) ||
                     ((c == kBitFields || c == kAlphaBitFields) && (bits == 16 || bits == 32));
  if (planes != 1 || !known) {
    reason = "the BMP's bit depth or compression is not one kpx reads";
    return false;
  }
  if ((c == kRle8 || c == kRle4) && layout.topDown) {
    reason = "the BMP is run-length encoded and top-down, which is not allowed";
    return false;
  }
  if (bits <= 8) {
    if (layout.tableEntries == 0) layout.tableEntries = 1u << bits;
    layout.tableOffset = tableOffset;
    // OS/2 files often hold fewer entries than the depth allows: only those
    // before the pixels.
    if (headerSize == 12 && layout.pixelOffset > tableOffset) {
      // With the table at 26 and the pixels at 74, (74 - 26) / 3 = 16 entries are taken, even at 8
      // bits.
      layout.tableEntries =
          std::min<uint32_t>(layout.tableEntries, (layout.pixelOffset - tableOffset) / 3);
    }
    // ColourTable reads its entries on the strength of this check.
    if (layout.tableOffset + uint64_t{layout.tableEntries} * layout.tableEntrySize > bytes.size()) {
      reason = "the BMP's colour table is cut short";
      return false;
    }
  }
  // Uncompressed deep pixels bring no masks, so fixed ones are set here and they share the Channel
  // path with bit fields.
  if (c == kRgb && bits == 16) layout.masks = {0x7C00, 0x03E0, 0x001F};
  if (c == kRgb && bits == 32) layout.masks = {0xFF0000, 0x00FF00, 0x0000FF};
  return true;
}

// The colour table widened to 256 entries, missing ones black.
std::array<Rgb, 256> ColourTable(std::span<const uint8_t> bytes, const Layout& layout) {
  // With 256 entries, any index a byte can hold is in range, however few the file supplies.
  std::array<Rgb, 256> table{};
  for (uint32_t i = 0; i < layout.tableEntries && i < 256; ++i) {
    const uint8_t* e = bytes.data() + layout.tableOffset + uint64_t{i} * layout.tableEntrySize;
    table[i] = Rgb{e[2], e[1], e[0]};
  }
  return table;
}

// Row 0 is the top. Bounds are the caller's duty; plot tests them first.
void Put(RgbPicture& picture, uint32_t x, uint32_t row, Rgb colour) {
  uint8_t* p = picture.pixels.data() + (uint64_t{row} * picture.width + x) * 3;
  p[0] = colour.red;
  p[1] = colour.green;
  p[2] = colour.blue;
}

// Rows are padded to 4 bytes: 37 pixels of 24 bits are 888 bits, (888 + 31) / 32 = 28 words, 112
// bytes.
uint64_t RowLength(const Layout& layout) {
  return (uint64_t{layout.width} * layout.bits + 31) / 32 * 4;
}

// Whether the file holds every uncompressed row, the last one needing only
// its pixel bytes.
bool RowsArePresent(std::span<const uint8_t> bytes, const Layout& layout) {
  // The same 37 pixels use only 111 bytes, so a file lacking the last row's filler still passes.
  const uint64_t used = (uint64_t{layout.width} * layout.bits + 7) / 8;
  return uint64_t{layout.pixelOffset} + (layout.height - 1) * RowLength(layout) + used <=
         bytes.size();
}

// Uncompressed rows, all present.
void DecodeRows(std::span<const uint8_t> bytes, const Layout& layout, RgbPicture& picture) {
  const uint32_t bits = layout.bits;
  const uint64_t rowLength = RowLength(layout);
  const std::array<Rgb, 256> table = ColourTable(bytes, layout);
  const Channel red(layout.masks[0]);
  const Channel green(layout.masks[1]);
  const Channel blue(layout.masks[2]);
  for (uint32_t stored = 0; stored < layout.height; ++stored) {
    const uint8_t* in = bytes.data() + layout.pixelOffset + stored * rowLength;
    // Bottom-up files store the lowest row first: of 9 rows, stored row 0 lands in row 8.
    const uint32_t row = layout.topDown ? stored : layout.height - 1 - stored;
    uint8_t* out = picture.pixels.data() + uint64_t{row} * picture.width * 3;
    for (uint32_t x = 0; x < layout.width; ++x, out += 3) {
      Rgb colour;
      switch (bits) {
        case 1:
          // The leftmost pixel is the highest bit: x = 9 is bit 6 of byte 1.
          colour = table[(in[x / 8] >> (7 - x % 8)) & 1];
          break;
        case 4:
          colour = table[x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 15];
          break;
        case 8:
          colour = table[in[x]];
          break;
        case 24:
          colour = Rgb{in[3 * x + 2], in[3 * x + 1], in[3 * x]};
          break;
        default: {
          const uint32_t pixel = bits == 16 ? BmpLe16(in + 2 * x) : BmpLe32(in + 4 * x);
          colour = Rgb{red.Of(pixel), green.Of(pixel), blue.Of(pixel)};
        }
      }
      out[0] = colour.red;
      out[1] = colour.green;
      out[2] = colour.blue;
    }
  }
}

// Run-length encoded rows (8 or 4 bits). The picture starts black; false
// when the data end before the end-of-picture escape and before the last row.
bool DecodeRunLengths(std::span<const uint8_t> bytes, const Layout& layout, RgbPicture& picture) {
  const std::array<Rgb, 256> table = ColourTable(bytes, layout);
  const bool four = layout.bits == 4;
  size_t at = layout.pixelOffset;
  uint64_t x = 0;
  uint64_t y = 0;  // stored row, 0 the bottom
  // A pixel outside the picture is dropped, but x still moves on, so an overlong run never spills
  // into the next row.
  const auto plot = [&](int index) {
    if (x < layout.width && y < layout.height) {
      Put(picture, static_cast<uint32_t>(x), static_cast<uint32_t>(layout.height - 1 - y),
          table[index]);
    }
    ++x;
  };
  while (y < layout.height) {
    // The first test matters: the offset comes from the file, and skipping a literal run's padding
    // can step past the end, where the unsigned subtraction would wrap.
    if (at > bytes.size() || bytes.size() - at < 2) return false;
    const uint8_t count = bytes[at];
    const uint8_t value = bytes[at + 1];
    at += 2;
    if (count > 0) {
      // An RLE4 run alternates its two halves: count 5 with value 0x12 plots 1, 2, 1, 2, 1.
      for (int i = 0; i < count; ++i) plot(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of picture
        return true;
      case 2:  // delta: move right and up
        if (bytes.size() - at < 2) return false;
        x += bytes[at];
        y += bytes[at + 1];
        at += 2;
        break;
      default: {  // a run of literal pixels, padded to a whole 16-bit word
        // The value is at least 3 here. Five RLE4 literals take 3 bytes, and the step below moves
        // 4.
        const size_t length = four ? (value + 1u) / 2 : value;
        if (bytes.size() - at < length) return false;
        for (int i = 0; i < value; ++i) {
          const uint8_t byte = bytes[at + (four ? i / 2 : i)];
          plot(four ? (i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
        }
        // Only the literals had to be present; a missing padding byte is caught when the next pair
        // is read.
        at += (length + 1) / 2 * 2;
      }
    }
  }
  // Passing the top row is enough, with or without an end-of-picture escape.
  return true;
}

}  // namespace

bool IsBmp(std::span<const uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

DecodedPicture DecodeBmp(std::span<const uint8_t> bytes) {
  if (!IsBmp(bytes)) return CorruptPicture("not a BMP");
  Layout layout;
  const char* reason = nullptr;
  if (!ReadLayout(bytes, layout, reason)) return CorruptPicture(reason);
  if (!WithinPictureLimits(layout.width, layout.height)) {
    return TooLargePicture(layout.width, layout.height);
  }
  // The length of run-length data does not follow from the picture size, so only uncompressed rows
  // can be checked in advance.
  const bool runLengths = layout.compression == kRle8 || layout.compression == kRle4;
  // Checked before the pixels are reserved: a short file claiming a big
  // picture costs nothing.
  if (!runLengths && !RowsArePresent(bytes, layout)) return CorruptPicture("the BMP is cut short");
  DecodedPicture result;
  result.width = layout.width;
  result.height = layout.height;
  RgbPicture& picture = result.picture;
  picture.width = layout.width;
  picture.height = layout.height;
  // The zeros are the black that DecodeRunLengths leaves wherever no run plots.
  picture.pixels.assign(uint64_t{layout.width} * layout.height * 3, 0);
  if (!runLengths) {
    DecodeRows(bytes, layout, picture);
  } else if (!DecodeRunLengths(bytes, layout, picture)) {
    return CorruptPicture("the BMP is cut short");
  }
  result.status = DecodedPicture::Status::kOk;
  return result;
}

}  // namespace kpx
