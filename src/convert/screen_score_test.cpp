#include "convert/screen_score.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "convert/convert_test_support.h"

namespace kpx {
namespace {

// Four rows of 140 pixels of one colour against a flat picture: what the
// screen shows is black or white through either monitor (all dots off, or
// away from the row's ends all on), so the difference is that of CIE
// lightness 0 and 100, where CIEDE2000 weighs lightness by 1: 100.
TEST(ScreenScoreTest, BlackAgainstWhiteIsAHundredAndAColourAgainstItselfNothing) {
  PaletteState palettes;
  palettes.work = testing::DefaultConversionPalette();
  ASSERT_EQ(palettes.work[15], (Rgb{255, 255, 255}));
  struct Case {
    bool fringes;
    uint8_t colour;
    float picture;  // linear light of every channel
    double expected;
  };
  const Case cases[] = {{true, 0, 1, 100},
                        {true, 0, 0, 0},
                        {false, 0, 1, 100},
                        {false, 15, 1, 0},
                        {false, 15, 0, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fringes ? "ntsc" : "rgb") + " colour " + std::to_string(c.colour) +
                 " picture " + std::to_string(c.picture));
    const QualityModel model = BuildQualityModel(palettes, false, c.fringes);
    ScreenScore score(model);
    std::array<uint8_t, kQualityPixels> colours;
    colours.fill(c.colour);
    std::array<Linear, kQualityPixels> picture;
    picture.fill(Linear{c.picture, c.picture, c.picture});
    for (int y = 0; y < 4; ++y)
      score.AddRow(colours.data(), picture.data(), picture.data(), kQualityPixels);
    EXPECT_NEAR(score.Blurred(), c.expected, 0.01);
  }
}

}  // namespace
}  // namespace kpx
