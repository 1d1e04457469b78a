// Little-endian fields of disk structures, always read within the span's
// bounds by the callers' own checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kpx {

// The bytes widen to int before the shift, so the high one is not lost: 0x34, 0x12 gives 0x1234.
inline uint16_t Get16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline uint32_t Get24(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16);
}
inline uint32_t Get32(std::span<const uint8_t> b, size_t at) {
  // Made unsigned first, since a top byte of 0x80 or more shifted by 24 does not fit a signed int.
  return Get24(b, at) | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline void Put16(std::span<uint8_t> b, size_t at, uint32_t value) {
  b[at] = static_cast<uint8_t>(value);
  b[at + 1] = static_cast<uint8_t>(value >> 8);
}
// Put16 keeps just the low 16 bits, so the whole value can be passed on.
inline void Put24(std::span<uint8_t> b, size_t at, uint32_t value) {
  Put16(b, at, value);
  b[at + 2] = static_cast<uint8_t>(value >> 16);
}
inline void Put32(std::span<uint8_t> b, size_t at, uint32_t value) {
  Put24(b, at, value);
  b[at + 3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace kpx
