// What a monitor shows of a screen file, as the quality measurements see
// it: 280 x 192 colours in linear light, each the mean of two of the
// line's 560 dots.
//
// The measurements look through the small interface MonitorView, so that
// the monitors they use can be swapped; the stand-in here models a
// composite set from the same dot lines the program's renderer builds.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "colour_difference.h"
#include "core/colour.h"

namespace kpx::quality {

enum class ScreenSort { kDoubleHires, kHires };  // "%s.2FC" (16,384 bytes), a hi-res page (8,192)
enum class MonitorSort { kNtsc, kRgb };

constexpr int kViewWidth = 280;
constexpr int kViewHeight = 192;
constexpr int kLineDots = 560;

// Colours in sRGB bytes, one per dot: 560 x 192.
using DotPicture = std::vector<Rgb>;

class MonitorView {
 public:
  virtual ~MonitorView() = default;
  // The dots of the screen as the monitor shows them; empty when the bytes
  // are not a screen of that sort.
  virtual DotPicture Dots(std::span<const uint8_t> bytes, ScreenSort sort,
                          MonitorSort monitor) const = 0;
};

// Pairs of dots averaged in linear light: 280 x 192.
std::vector<LinearRgb> ViewOf(const DotPicture& dots);

// The stand-in monitors, for a palette of the 16 colours:
// - rgb: each double hi-res pixel in its palette colour; each hi-res colour
//   pixel (two dots) white, black, or violet, green, blue or orange by its
//   lit dot and palette bit;
// - ntsc: each dot decoded from the five dots around it, weighted 1/2, 1, 1,
//   1, 1/2 (one cycle of the colour subcarrier), as an affine function of
//   which of them are lit, fitted so that the 16 flat double hi-res
//   patterns come out nearest to the palette (least squares). A hi-res dot
//   is two half dots, one dot behind double hi-res, half a dot later again
//   when its byte's palette bit is set.
std::unique_ptr<MonitorView> MakeStandInMonitor(const Palette& palette);

// The 560 dots of line y, as 0 or 1, in the colour cycle's frame: double
// hi-res pixel x's nibble bit i at dot 4x + i; hi-res dot d of a byte with
// palette bit b at dots 2d + 3 + b and one more (dots past 560 are dropped).
std::vector<uint8_t> DotLine(std::span<const uint8_t> bytes, ScreenSort sort, int y);

}  // namespace kpx::quality
