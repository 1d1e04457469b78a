// The mask bitmap of option O: a 256-colour picture of screen size whose
// pixels force chosen screen pixels to chosen colours.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/file_system.h"
#include "input/bmp_file.h"

namespace kpx {

struct MaskState {
  std::unique_ptr<File> file;           // open from loading to the end of the run
  BmpHeader header;                     // the mask's own headers
  std::array<uint8_t, 256> table{};     // mask palette index -> screen colour
  std::array<uint8_t, 560> row{};       // the translated row last read
  int rowLength = 0;                    // 140, 280 or 560
};

}  // namespace kpx
