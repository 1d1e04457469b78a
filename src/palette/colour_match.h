// Nearest-colour matching: the exact-match stage and the luminance-weighted
// distance search over the matching tables. Allocation-free; ties go to the
// lower colour index.
#pragma once

#include <cstdint>

#include "palette/palette_state.h"

namespace kpx {

// Restricts the candidate colours (the dithering engine's hi-res mode).
enum class PaletteGroup : uint8_t {
  kNone = 0,
  kOrange = 'O',  // 0, 6, 9, 15
  kGreen = 'G',   // 0, 3, 12, 15
};

// How MatchColourAt picks a matching table (from RunSettings).
struct MatchMode {
  int crossHatch = 0;         // 0 off
  int crossHatchPattern = 0;  // 1, 2 or 3
  int matchBrightness = 0;    // 0 off, 1 bright, 2 normal, 3 dim
};

// (r * 299 + g * 587 + b * 114) / 255000 in double precision.
double Luma(double red, double green, double blue);

int NearestInTable(const MatchTable& table, PaletteGroup group, uint8_t red, uint8_t green,
                   uint8_t blue);

// NearestInTable on the normal table.
int NearestColour(const PaletteState& palettes, PaletteGroup group, uint8_t red, uint8_t green,
                  uint8_t blue);

int MatchColourAt(const PaletteState& palettes, const MatchMode& mode, PaletteGroup group,
                  uint8_t red, uint8_t green, uint8_t blue, int x, int y);

}  // namespace kpx
