/*
 * Paints whole double hi-res screens in one colour, runs them through the renderer's monitor, and
 * checks the dot picture and the half-width linear-light view made from it.
 */
#include "monitor_view.h"

#include <gtest/gtest.h>

#include "apple2/screen_image.h"
#include "palette/palette_state.h"

namespace kpx::quality {
namespace {

const Palette& Default() {
  // Static, so the reference returned below stays valid after the call.
  static const PaletteCatalogue catalogue;
  return catalogue.slots[kHiresMarkSlot];
}

TEST(MonitorViewTest, FlatFieldsThroughTheRenderer) {
  const auto monitor = MakeRendererMonitor(Default());
  for (int colour : {0, 1, 9, 15}) {
    ScreenImage screen{};
    for (int y = 0; y < kScreenRows; ++y)
      for (int x = 0; x < kDhgrColumns; ++x) PlotDhgrPixel(screen, x, y, colour);
    const std::vector<uint8_t> bytes(screen.begin(), screen.end());
    const DotPicture rgb = monitor->Dots(bytes, ScreenSort::kDoubleHires, MonitorSort::kRgb);
    ASSERT_EQ(rgb.size(), size_t{kLineDots} * kViewHeight);
    // Dot 281 lies in view pixel 281 / 2 = 140, the one checked below, far from the line's black
    // surroundings.
    EXPECT_EQ(rgb[kLineDots * 100 + 281], Default()[colour]) << colour;
    const std::vector<LinearRgb> view = ViewOf(rgb);
    ASSERT_EQ(view.size(), size_t{kViewWidth} * kViewHeight);
    const LinearRgb want =
        LinearOfBytes(Default()[colour].red, Default()[colour].green, Default()[colour].blue);
    EXPECT_DOUBLE_EQ(view[kViewWidth * 100 + 140].red, want.red);
    EXPECT_EQ(monitor->Dots(bytes, ScreenSort::kDoubleHires, MonitorSort::kNtsc).size(),
              rgb.size());
  }
  // A byte count that fits no screen gives an empty picture, which callers test for to reject a
  // file.
  EXPECT_TRUE(
      monitor->Dots(std::vector<uint8_t>(100), ScreenSort::kHires, MonitorSort::kNtsc).empty());
}

}  // namespace
}  // namespace kpx::quality
