#include "core/png_codec.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "core/composite.h"
#include "core/prefault.h"

namespace kpx {
namespace {

// The library reports errors by a long jump back into the function that
// set it up; the functions that call it keep only plain locals, so the jump
// leaves nothing to destroy. The messages are kept in this record.
struct Session {
  std::span<const uint8_t> in;
  size_t position = 0;
  std::vector<uint8_t>* out = nullptr;
  std::vector<uint8_t> packedRow;  // one packed row of a palette picture
  char message[128] = "";
};

Session& SessionOf(png_structp png) {
  return *static_cast<Session*>(png_get_io_ptr(png));
}

void OnError(png_structp png, png_const_charp message) {
  Session* session = static_cast<Session*>(png_get_error_ptr(png));
  std::snprintf(session->message, sizeof session->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep data, size_t length) {
  Session& s = SessionOf(png);
  if (s.in.size() - s.position < length) png_error(png, "the file is cut short");
  std::memcpy(data, s.in.data() + s.position, length);
  s.position += length;
}

void WriteBytes(png_structp png, png_bytep data, size_t length) {
  std::vector<uint8_t>& out = *SessionOf(png).out;
  out.insert(out.end(), data, data + length);
}

void FlushNothing(png_structp) {}

// Decodes into `result`; the rows are reserved only once the header's size
// has been checked. Returns false on a library error (the long jump lands
// here).
// Everything that owns memory (`pixels`, `rows`) belongs to the caller, so
// that a long jump out of here leaves nothing behind.
bool DecodeInto(png_structp png, png_infop info, Session& session, Rgb background,
                PngDecodeResult& result, std::vector<uint8_t>& pixels,
                std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &session, ReadBytes);
  // The header's size is checked below, with a reason the user can read.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_malloc_max(png, 8u << 20);
#ifdef PNG_IGNORE_ADLER32
  // Every chunk's checksum already covers the compressed pixels; the
  // stream's own sum would be a second pass over all of them.
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(png, info);

  const uint32_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  result.width = width;
  result.height = height;
  if (width > kMaxPictureSide || height > kMaxPictureSide ||
      uint64_t{width} * height > kMaxPicturePixels) {
    result.status = PngDecodeResult::Status::kTooLarge;
    return true;
  }

  // Only a picture that can be seen through is decoded with its alpha
  // channel and laid over the background; the others go straight to RGB.
  const bool seeThrough = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                          png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const size_t channels = seeThrough ? 4 : 3;
  png_set_expand(png);  // palette to RGB, low grey depths to 8, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != width * channels) png_error(png, "unexpected row layout");

  const size_t size = width * channels * height;
  pixels.reserve(size);
  PrefaultForWriting(pixels.data(), size);  // filled whole at once
  pixels.resize(size);
  rows.resize(height);
  for (uint32_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * width * channels;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);

  if (seeThrough) {
    for (uint32_t y = 0; y < height; ++y) {
      CompositeRow(pixels.data() + size_t{y} * width * 4, width, background);
      std::memmove(pixels.data() + size_t{y} * width * 3, pixels.data() + size_t{y} * width * 4,
                   size_t{width} * 3);
    }
    pixels.resize(size_t{width} * height * 3);
  }
  result.status = PngDecodeResult::Status::kOk;
  return true;
}

bool EncodeInto(png_structp png, png_infop info, Session& session, const RgbPicture& picture,
                PngEffort effort) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &session, WriteBytes, FlushNothing);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (effort == PngEffort::kFast) {
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, Z_NO_COMPRESSION);
  } else {
    png_set_compression_level(png, Z_BEST_COMPRESSION);
  }
  png_write_info(png, info);
  for (uint32_t y = 0; y < picture.height; ++y) {
    png_write_row(png, picture.pixels.data() + size_t{y} * picture.width * 3);
  }
  png_write_end(png, info);
  return true;
}

int BitDepthFor(size_t colours) {
  return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

// Packs one row of indexes, one a byte, into `depth` bits each (1, 2 or
// 4), the first in the high bits; the library's own packing goes bit by
// bit.
void PackRow(const uint8_t* indexes, uint32_t width, int depth, uint8_t* packed) {
  const uint32_t perByte = 8 / depth;
  const uint32_t whole = width / perByte;
  for (uint32_t b = 0; b < whole; ++b) {
    const uint8_t* in = indexes + b * perByte;
    unsigned value = 0;
    for (uint32_t k = 0; k < perByte; ++k) value = value << depth | in[k];
    packed[b] = static_cast<uint8_t>(value);
  }
  if (whole * perByte < width) {  // the last byte, filled with zero bits
    unsigned value = 0;
    for (uint32_t x = whole * perByte; x < (whole + 1) * perByte; ++x) {
      value = value << depth | (x < width ? indexes[x] : 0u);
    }
    packed[whole] = static_cast<uint8_t>(value);
  }
}

bool EncodeIndexedInto(png_structp png, png_infop info, Session& session,
                       const IndexedPicture& picture, PngEffort effort) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int depth = BitDepthFor(picture.palette.size());
  png_set_write_fn(png, &session, WriteBytes, FlushNothing);
  png_set_IHDR(png, info, picture.width, picture.height, depth, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (size_t i = 0; i < picture.palette.size(); ++i) {
    colours[i] = {picture.palette[i].red, picture.palette[i].green, picture.palette[i].blue};
  }
  png_set_PLTE(png, info, colours, static_cast<int>(picture.palette.size()));
  // Palette pictures filter badly: no filter.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png,
                            effort == PngEffort::kFast ? Z_NO_COMPRESSION : Z_BEST_COMPRESSION);
  // The indexes were checked before (a tenth of the time otherwise).
  png_set_check_for_invalid_index(png, 0);
  png_write_info(png, info);
  std::vector<uint8_t>& packed = session.packedRow;
  packed.resize((size_t{picture.width} * depth + 7) / 8);
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.pixels.data() + size_t{y} * picture.width;
    if (depth == 8) {
      png_write_row(png, row);
    } else {
      PackRow(row, picture.width, depth, packed.data());
      png_write_row(png, packed.data());
    }
  }
  png_write_end(png, info);
  return true;
}

// One encoding session: `encode` sets the header and writes the rows, and
// may leave by the library's long jump (then it returns false).
template <typename Picture>
std::vector<uint8_t> RunEncoder(bool (*encode)(png_structp, png_infop, Session&, const Picture&,
                                               PngEffort),
                                const Picture& picture, PngEffort effort) {
  // Room for the file without growing the vector on the way: reserving
  // touches no memory, and growing copies it all each time.
  std::vector<uint8_t> out;
  out.reserve(picture.pixels.size() + picture.height + 4096);
  Session session;
  session.out = &out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &session, OnError, OnWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return {};
  }
  const bool ok = encode(png, info, session, picture, effort);
  png_destroy_write_struct(&png, &info);
  if (!ok) out.clear();
  return out;
}

}  // namespace

bool IsPng(std::span<const uint8_t> bytes) {
  return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

PngDecodeResult DecodePng(std::span<const uint8_t> bytes, Rgb background) {
  PngDecodeResult result;
  if (!IsPng(bytes)) {
    result.status = PngDecodeResult::Status::kNotPng;
    return result;
  }
  Session session;
  session.in = bytes;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &session, OnError, OnWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    result.reason = "out of memory";
    return result;
  }
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  const bool ok = DecodeInto(png, info, session, background, result, pixels, rows);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    result.status = PngDecodeResult::Status::kCorrupt;
    result.reason = session.message;
    return result;
  }
  if (result.status == PngDecodeResult::Status::kOk) {
    result.picture.width = result.width;
    result.picture.height = result.height;
    result.picture.pixels = std::move(pixels);
  }
  return result;
}

std::vector<uint8_t> EncodePng(const RgbPicture& picture, PngEffort effort) {
  if (picture.width == 0 || picture.height == 0 || picture.width > kMaxPictureSide ||
      picture.height > kMaxPictureSide ||
      picture.pixels.size() != size_t{picture.width} * picture.height * 3) {
    return {};
  }
  return RunEncoder(EncodeInto, picture, effort);
}

std::vector<uint8_t> EncodeIndexedPng(const IndexedPicture& picture, PngEffort effort) {
  if (picture.width == 0 || picture.height == 0 || picture.width > kMaxPictureSide ||
      picture.height > kMaxPictureSide || picture.palette.empty() || picture.palette.size() > 256 ||
      picture.pixels.size() != size_t{picture.width} * picture.height) {
    return {};
  }
  uint8_t highest = 0;  // a plain loop: the compiler does it many bytes at a time
  for (uint8_t index : picture.pixels) highest = std::max(highest, index);
  if (highest >= picture.palette.size()) return {};
  return RunEncoder(EncodeIndexedInto, picture, effort);
}

}  // namespace kpx
