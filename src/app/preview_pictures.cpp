/*
 * Turns the preview bitmaps of a run into PNG pictures. For each preview the settings ask for, the
 * bitmap is read back into memory under a size limit, decoded to top-down RGB rows and passed to
 * the PNG writer. A bitmap that is absent or does not decode is passed over without an error; only
 * a PNG that cannot be written makes the result -1.
 */
#include "app/preview_pictures.h"

#include <memory>
#include <string>
#include <vector>

#include "app/png_file.h"
#include "input/bmp_file.h"

namespace kpx {
namespace {

constexpr uint32_t kMaxPreviewWidth = 640;
constexpr uint32_t kMaxPreviewHeight = 480;
// The largest preview: 640 x 480 at 24 bits, and its headers.
constexpr size_t kMaxPreviewBytes = kBmpHeaderSize + 640 * 3 * 480;

// The whole file when it is no larger than a preview can be.
std::optional<std::vector<uint8_t>> ReadPreview(FileSystem& files, const std::string& name) {
  std::unique_ptr<File> file = files.Open(name, OpenMode::kReadBinary);
  if (!file) return std::nullopt;
  // One byte more than the limit, so that a file that is too large fills the buffer past
  // kMaxPreviewBytes and is told apart from one of exactly the largest size.
  std::vector<uint8_t> bytes(kMaxPreviewBytes + 1);
  size_t done = 0;
  // A read may return fewer bytes than asked for, so reading goes on until one returns 0 or the
  // buffer is full.
  while (done < bytes.size()) {
    const size_t n = file->Read(bytes.data() + done, bytes.size() - done);
    if (n == 0) break;
    done += n;
  }
  file->Close();
  if (done > kMaxPreviewBytes) return std::nullopt;
  bytes.resize(done);
  return bytes;
}

int WritePicture(Conversion& run, const std::string& bitmap, const std::string& picture) {
  const std::optional<std::vector<uint8_t>> bytes = ReadPreview(run.files, bitmap);
  if (!bytes) return 0;  // not written by this run
  const std::optional<RgbPicture> decoded = DecodePreviewBitmap(*bytes);
  if (!decoded) return 0;
  return WritePngFile(run.files, run.err, picture, *decoded, !run.settings.longOptions.quiet) ? 0
                                                                                              : -1;
}

}  // namespace

std::optional<RgbPicture> DecodePreviewBitmap(std::span<const uint8_t> bytes) {
  if (bytes.size() < kBmpHeaderSize) return std::nullopt;
  BmpHeader header;
  std::copy(bytes.begin(), bytes.begin() + kBmpHeaderSize, header.raw.begin());
  DecodeBmpHeader(header);
  const uint32_t bits = header.bitsPerPixel;
  if (!IsUncompressedBitmap(header) || (bits != 1 && bits != 4 && bits != 24)) return std::nullopt;
  const uint32_t width = header.width, height = header.height;
  if (width == 0 || height == 0 || width > kMaxPreviewWidth || height > kMaxPreviewHeight) {
    return std::nullopt;
  }
  const uint32_t rowLength = RowLengthForDepth(width, bits);
  // Summed in 64 bits, so a huge pixel offset cannot wrap round and pass the length check below.
  const uint64_t end = uint64_t{header.pixelOffset} + uint64_t{rowLength} * height;
  // 2 entries at 1 bit and 16 at 4 bits, each of 4 bytes; 24-bit pixels hold their colours
  // themselves and need no table.
  const size_t tableEntries = bits == 24 ? 0 : size_t{1} << bits;
  if (end > bytes.size() || kBmpHeaderSize + 4 * tableEntries > bytes.size()) return std::nullopt;

  RgbPicture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(size_t{width} * height * 3);
  const uint8_t* table = bytes.data() + kBmpHeaderSize;  // blue, green, red, 0
  for (uint32_t y = 0; y < height; ++y) {
    // Rows are stored from the bottom up: with height 5, output row 0 comes from stored row 4.
    const uint8_t* row = bytes.data() + header.pixelOffset + size_t{height - 1 - y} * rowLength;
    uint8_t* out = picture.pixels.data() + size_t{y} * width * 3;
    for (uint32_t x = 0; x < width; ++x, out += 3) {
      const uint8_t* bgr = row + 3 * x;
      if (bits != 24) {
        const uint32_t bit = x * bits;  // the first pixel in the high bits
        // At 4 bits, x = 2 gives bit 8: byte 1 shifted right by 4, its high half. x = 3 gives bit
        // 12: the same byte shifted by 0, its low half. The mask, 15 here, drops the neighbouring
        // pixel.
        const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        bgr = table + 4 * index;
      }
      out[0] = bgr[2];
      out[1] = bgr[1];
      out[2] = bgr[0];
    }
  }
  return picture;
}

int WritePreviewPictures(Conversion& run) {
  const RunNames& n = run.names;
  int result = 0;
  // A failure here is only remembered, so the second preview still gets its picture.
  if (run.state.preview && WritePicture(run, n.preview, n.writtenBase + "-pmp.png") != 0)
    result = -1;
  if (run.settings.screenPreview &&
      WritePicture(run, n.screenPreview, n.writtenBase + "-vmp.png") != 0) {
    result = -1;
  }
  return result;
}

}  // namespace kpx
