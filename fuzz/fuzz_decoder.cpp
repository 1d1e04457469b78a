// Fuzzes one picture decoder on its own: the bytes are the whole file.
// KPX_DECODER selects it: 1 PNG, 2 JPEG, 3 GIF, 4 BMP (every variant), 5 the
// library's pixel files. A
// picture that decodes is then laid on a small canvas, as --fit does, so
// that the resampling sees every size a decoder can give.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/png_codec.h"
#include "input/bmp_decoder.h"
#include "input/fit_canvas.h"
#include "input/gif_decoder.h"
#include "input/jpeg_decoder.h"
#include "input/pixel_file.h"

namespace {

constexpr kpx::Rgb kBackground{10, 20, 30};

kpx::DecodedPicture Decode(std::span<const uint8_t> bytes) {
#if KPX_DECODER == 1
  kpx::PngDecodeResult png = kpx::DecodePng(bytes, kBackground);
  kpx::DecodedPicture result;
  if (png.status == kpx::PngDecodeResult::Status::kOk) {
    result.status = kpx::DecodedPicture::Status::kOk;
    result.picture = std::move(png.picture);
  }
  return result;
#elif KPX_DECODER == 2
  // The decoder's own reduction as --fit asks for it.
  return kpx::DecodeJpeg(bytes, [](uint32_t w, uint32_t h) {
    const kpx::Canvas canvas{140, 192, 1.829, false};
    return kpx::DecoderReduction(w, h, kpx::PlanFit(w, h, canvas, kpx::LongOptions::Fit::kContain));
  });
#elif KPX_DECODER == 3
  return kpx::DecodeGif(bytes, kBackground);
#elif KPX_DECODER == 5
  return kpx::DecodePixelFile(bytes, kBackground);
#else
  return kpx::DecodeBmp(bytes);
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kpx::DecodedPicture decoded = Decode(std::span<const uint8_t>(data, size));
  if (decoded.status != kpx::DecodedPicture::Status::kOk) return 0;
  const kpx::RgbPicture& picture = decoded.picture;
  if (picture.pixels.size() != size_t{picture.width} * picture.height * 3) __builtin_trap();
  if (uint64_t{picture.width} * picture.height > (1u << 20)) return 0;
  const kpx::Canvas canvas{40, 48, 1.6, false};
  for (auto fit : {kpx::LongOptions::Fit::kContain, kpx::LongOptions::Fit::kCrop}) {
    const kpx::FitPlan plan = kpx::PlanFit(picture.width, picture.height, canvas, fit);
    const kpx::RgbPicture fitted = kpx::FitPicture(picture, plan, kBackground);
    if (fitted.pixels.size() != 40u * 48 * 3) __builtin_trap();
  }
  return 0;
}
