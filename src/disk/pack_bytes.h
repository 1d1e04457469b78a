// Apple's PackBytes compression, as packed picture files (FOT $08, aux
// types $4000 and $4001) hold it. The stream is a list of runs, each a flag
// byte whose top two bits give its kind and whose low six bits give its
// count less one (1 to 64):
//   00  count bytes follow, as they are;
//   01  one byte follows, repeated count times;
//   10  four bytes follow, the group repeated count times;
//   11  one byte follows, repeated 4 x count times.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kpx {

// The shortest stream of runs that unpacks to `data` (found by dynamic
// programming over every run each position may start).
std::vector<uint8_t> PackBytes(std::span<const uint8_t> data);

// Unpacks a stream that must give exactly `size` bytes and end there; none
// when it is cut short, runs past `size` or goes on after it.
std::optional<std::vector<uint8_t>> UnpackBytes(std::span<const uint8_t> packed, size_t size);

}  // namespace kpx
