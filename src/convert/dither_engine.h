// The error-diffusion dithering engine.
#pragma once

#include <array>
#include <cstdint>

namespace kpx {

constexpr int kDitherRowEntries = 640;

// A kernel read from a dither file: 3 rows x 11 weights and a divisor.
struct CustomKernel {
  std::array<std::array<int32_t, 11>, 3> weights{};
  int32_t divisor = 1;
};

// The engine's working rows and run state.
struct DitherState {
  CustomKernel custom;
};

}  // namespace kpx
