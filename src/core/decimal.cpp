/*
 * Parses a signed decimal prefix, holds it to 32 bits and reports where it stopped.
 */
#include "core/decimal.h"

namespace kpx {

int32_t ParseDecimal(const char* text, const char** end) {
  // Set first, so that a return without digits gives back the start, even after spaces or a sign.
  if (end != nullptr) *end = text;
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (*p < '0' || *p > '9') return 0;
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  while (*p >= '0' && *p <= '9') {
    // From 2^31 on, digits are passed over but not added, so the 64-bit value can't overflow.
    if (value < kLimit) value = value * 10 + (*p - '0');
    ++p;
  }
  if (end != nullptr) *end = p;
  if (negative) return value >= kLimit ? INT32_MIN : static_cast<int32_t>(-value);
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

}  // namespace kpx
