#include "monitor_view.h"

#include <gtest/gtest.h>

#include "apple2/screen_image.h"
#include "palette/palette_state.h"

namespace kpx::quality {
namespace {

const Palette& Default() {
  static const PaletteCatalogue catalogue;
  return catalogue.slots[kHiresMarkSlot];
}

std::vector<uint8_t> FlatDoubleHires(int colour) {
  ScreenImage screen{};
  for (int y = 0; y < kScreenRows; ++y)
    for (int x = 0; x < kDhgrColumns; ++x) PlotDhgrPixel(screen, x, y, colour);
  return {screen.begin(), screen.end()};
}

TEST(MonitorViewTest, FlatDoubleHiresFieldsShowTheirPaletteColour) {
  const auto monitor = MakeStandInMonitor(Default());
  for (int colour = 0; colour < 16; ++colour) {
    const std::vector<uint8_t> bytes = FlatDoubleHires(colour);
    const Rgb want = Default()[colour];
    const DotPicture rgb = monitor->Dots(bytes, ScreenSort::kDoubleHires, MonitorSort::kRgb);
    ASSERT_EQ(rgb.size(), size_t{kLineDots} * kViewHeight);
    EXPECT_EQ(rgb[kLineDots * 100 + 281], want) << colour;
    // The composite set's fit of the 16 patterns is close, not exact: the
    // farthest channel is dark green's red, about 50 off.
    const Rgb ntsc =
        monitor->Dots(bytes, ScreenSort::kDoubleHires, MonitorSort::kNtsc)[kLineDots * 100 + 281];
    EXPECT_NEAR(ntsc.red, want.red, 56) << colour;
    EXPECT_NEAR(ntsc.green, want.green, 56) << colour;
    EXPECT_NEAR(ntsc.blue, want.blue, 56) << colour;
  }
  EXPECT_TRUE(
      monitor->Dots(std::vector<uint8_t>(100), ScreenSort::kHires, MonitorSort::kNtsc).empty());
}

TEST(MonitorViewTest, HiresDotsAreDelayedByThePaletteBit) {
  std::vector<uint8_t> page(kHiresPageSize, 0);
  page[0] = 0x01;  // row 0, dot 0
  page[1] = 0x81;  // dot 7, delayed
  const std::vector<uint8_t> line = DotLine(page, ScreenSort::kHires, 0);
  std::vector<int> lit;
  for (int i = 0; i < 40; ++i)
    if (line[i]) lit.push_back(i);
  EXPECT_EQ(lit, (std::vector<int>{3, 4, 18, 19}));
}

}  // namespace
}  // namespace kpx::quality
