// Decimal numbers as options and text files write them.
#pragma once

#include <cstdint>

namespace kpx {

// Reads a decimal number at the start of `text` the way strtol does:
// leading white space, an optional sign, then digits; whatever follows the
// digits is ignored and no digits read as 0. The value saturates at the
// 32-bit signed range, so "99999999999" reads as 2147483647. A null text
// reads as 0. When `end` is given it receives the first character after
// the number (or `text` when there were no digits).
int32_t ParseDecimal(const char* text, const char** end = nullptr);

}  // namespace kpx
