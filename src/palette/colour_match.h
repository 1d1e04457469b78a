// Nearest-colour matching: the exact-match stage and the luminance-weighted
// distance search over the matching tables. Allocation-free; ties go to the
// lower colour index.
#pragma once

#include <array>
#include <cstdint>

#include "core/run_settings.h"
#include "palette/palette_state.h"

namespace kpx {

// Restricts the candidate colours (the dithering engine's hi-res mode).
enum class PaletteGroup : uint8_t {
  kNone = 0,
  kOrange = 'O',  // 0, 6, 9, 15
  kGreen = 'G',   // 0, 3, 12, 15
};

// The candidate indexes of the groups none, orange and green as bit masks
// (bit i for index i), in the order GroupSlot numbers them.
inline constexpr std::array<uint16_t, 3> kGroupCandidates = {
    0xFFFF,
    (1u << 0) | (1u << 6) | (1u << 9) | (1u << 15),
    (1u << 0) | (1u << 3) | (1u << 12) | (1u << 15),
};

// 0 none, 1 orange, 2 green: any group value other than none and orange
// acts as green.
constexpr int GroupSlot(PaletteGroup group) {
  return group == PaletteGroup::kNone ? 0 : group == PaletteGroup::kOrange ? 1 : 2;
}

// How MatchColourAt picks a matching table (from RunSettings).
struct MatchMode {
  int crossHatch = 0;         // 0 off
  int crossHatchPattern = 0;  // 1, 2 or 3
  int matchBrightness = 0;    // 0 off, 1 bright, 2 normal, 3 dim
};

inline MatchMode MatchModeOf(const RunSettings& s) {
  return MatchMode{s.crossHatch, s.crossHatchPattern, s.matchBrightness};
}

// (r * 299 + g * 587 + b * 114) / 255000 in double precision.
double Luma(double red, double green, double blue);

// The candidate of `group` nearest to the pixel in `table`: index 0 first,
// then 1-15 in order, a later one only when strictly nearer. Works the
// distance out directly from the table.
int NearestInTable(const MatchTable& table, PaletteGroup group, uint8_t red, uint8_t green,
                   uint8_t blue);

// NearestInTable on the normal table (through the prepared terms).
int NearestColour(const PaletteState& palettes, PaletteGroup group, uint8_t red, uint8_t green,
                  uint8_t blue);

// The exact-match stage (lowest candidate whose exact-match nibbles equal
// the pixel's), then the nearest candidate in the table the mode picks:
// Y1 bright, Y2 normal, Y3 dim for every pixel; otherwise with cross-hatch
// by the parity of x + y (pattern 1: odd normal, even bright; 3: odd
// normal, even dim; else odd bright, even dim); otherwise normal.
// Needs BuildMatchTables.
int MatchColourAt(const PaletteState& palettes, const MatchMode& mode, PaletteGroup group,
                  uint8_t red, uint8_t green, uint8_t blue, int x, int y);

}  // namespace kpx
