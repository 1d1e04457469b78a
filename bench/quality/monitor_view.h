// What a monitor shows of a screen file, as the quality measurements see
// it: 280 x 192 colours in linear light, each the mean of two of the
// line's 560 dots.
//
// The measurements look through the small interface MonitorView, so that
// the monitors they use can be swapped.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "colour_difference.h"
#include "core/colour.h"

namespace kpx::quality {

// "%s.2FC" (16,384 bytes), a hi-res page (8,192), a monochrome hi-res page
// (shown on the monochrome monitor whatever the monitor asked)
enum class ScreenSort { kDoubleHires, kHires, kHiresMono };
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

// The program's renderer (render/screen_render.h) as the measurements'
// monitor: its ntsc and rgb monitors, the rgb one in `palette`, every other
// one of its 384 lines.
std::unique_ptr<MonitorView> MakeRendererMonitor(const Palette& palette);

}  // namespace kpx::quality
