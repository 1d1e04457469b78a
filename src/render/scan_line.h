// The lines the video hardware sends: for each of the 192 screen lines the
// 560 dots of the 14.318 MHz dot stream, built from the bytes of one screen
// file, and the colour an ideal colour monitor shows at each dot.
//
// Dot x of a line lasts one cycle of the 14.318 MHz clock, four to a cycle
// of the 3.58 MHz colour subcarrier:
// - double hi-res: each byte column is 7 dots of the auxiliary byte, then 7
//   of the main byte, bit 0 first; a colour pixel is 4 dots;
// - hi-res: each of a byte's 7 bits lasts 2 dots; a byte with bit 7 set is
//   sent one dot later, so its first dot repeats the last dot before it and
//   its own last dot is cut off by a byte that is not delayed;
// - lo-res and double lo-res: a block of colour c is the pattern of double
//   hi-res colour c, in step with the dot clock, 14 dots wide (7 for each
//   half of a double lo-res column) and 4 lines high.
// Mixed-screen files leave their bottom 32 lines (the four text lines)
// without dots.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "render/screen_kind.h"

namespace kpx {

inline constexpr int kLineDots = 560;
inline constexpr int kScreenLines = 192;
// The black dots kept before a line's first dot and after its last, so
// that a window of dots reaching past either end reads black.
inline constexpr int kLineMargin = 8;
inline constexpr int kLineBytes = (kLineMargin + kLineDots + 2 * kLineMargin) / 8;

struct ScanLine {
  // The dots, eight to a byte, the first in the lowest bit: dot x is bit
  // (x + kLineMargin) % 8 of byte (x + kLineMargin) / 8.
  std::array<uint8_t, kLineBytes> bits;
  // Filled only when asked for: 0-15, the colour of each colour pixel,
  // hi-res dot pair or block that the dot belongs to.
  std::array<uint8_t, kLineDots> colours;
  // The colour subcarrier's phase at dot 0, in dots: the NTSC decoder reads
  // dot x at phase (x + phase) mod 4. Hi-res dots lag double hi-res's by one.
  uint8_t phase;
  bool burst;  // false for the monochrome kinds: the monitor shows no colour

  int Dot(int x) const {
    const int at = x + kLineMargin;
    return (bits[at / 8] >> (at % 8)) & 1;
  }
};

// What a run of screen bytes can be read as: the kind, and for compact
// lo-res files the block rows they hold.
struct ScreenBytes {
  std::span<const uint8_t> bytes;
  ScreenKind kind;
  int blockRows = 48;  // 40 for the mixed screen
};

// Checks that the bytes fit the kind (size, compact header); nullopt when
// they do not, and for the sprite kinds, which are lines only once placed
// on a screen (render/screen_kind.h: PlaceSprite).
std::optional<ScreenBytes> ReadScreenBytes(std::span<const uint8_t> bytes, ScreenKind kind);

// Builds line y (0-191): its dots, and with `withColours` its colours.
void BuildScanLine(const ScreenBytes& screen, int y, bool withColours, ScanLine& line);

}  // namespace kpx
