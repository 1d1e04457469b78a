// The WebAssembly library has no picture library in it: its caller decodes
// pictures and hands over their pixels (include/kpx.h, kpx_set_pixels).
// The calls that would reach one tell a PNG, JPEG or GIF file by its first
// bytes and refuse it with the reason; PNG pictures of screens are made by
// the caller from kpx_view's pixels.
#include <cstring>

#include "core/png_codec.h"
#include "input/gif_decoder.h"
#include "input/jpeg_decoder.h"

namespace kpx {
namespace {

constexpr const char* kNoDecoder = "this build decodes no such file: hand over its pixels";

}  // namespace

bool IsPng(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

PngDecodeResult DecodePng(std::span<const uint8_t>, Rgb) {
  PngDecodeResult result;
  result.reason = kNoDecoder;
  return result;
}

std::vector<uint8_t> EncodePng(const RgbPicture&, PngEffort) {
  return {};
}
std::vector<uint8_t> EncodeIndexedPng(const IndexedPicture&, PngEffort) {
  return {};
}

bool IsJpeg(std::span<const uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

DecodedPicture DecodeJpeg(std::span<const uint8_t>, const JpegReduction&) {
  return CorruptPicture(kNoDecoder);
}

bool IsGif(std::span<const uint8_t> bytes) {
  return bytes.size() >= 6 && std::memcmp(bytes.data(), "GIF8", 4) == 0 &&
         (bytes[4] == '7' || bytes[4] == '9') && bytes[5] == 'a';
}

DecodedPicture DecodeGif(std::span<const uint8_t>, Rgb) {
  return CorruptPicture(kNoDecoder);
}

}  // namespace kpx
