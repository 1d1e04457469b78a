// What a picture decoder hands back: the picture as 8-bit RGB rows, top row
// first, or why it could not be had. Every decoder checks the size the file
// claims against the program's limits before it reserves anything for the
// pixels, so a picture bigger than the limits costs nothing.
#pragma once

#include <cstdint>
#include <string>

#include "core/png_codec.h"  // RgbPicture and the size limits

namespace kpx {

struct DecodedPicture {
  enum class Status { kOk, kTooLarge, kCorrupt };
  Status status = Status::kCorrupt;
  RgbPicture picture;  // filled when kOk
  uint32_t width = 0;  // the size the file claims, also for kTooLarge
  uint32_t height = 0;
  std::string reason;  // what was wrong, for kCorrupt
};

// Whether a picture of this size may be read: 1 to kMaxPictureSide on each
// side and at most kMaxPicturePixels.
constexpr bool WithinPictureLimits(uint64_t width, uint64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

inline DecodedPicture CorruptPicture(std::string reason) {
  DecodedPicture result;
  result.reason = std::move(reason);
  return result;
}

inline DecodedPicture TooLargePicture(uint32_t width, uint32_t height) {
  DecodedPicture result;
  result.status = DecodedPicture::Status::kTooLarge;
  result.width = width;
  result.height = height;
  return result;
}

}  // namespace kpx
