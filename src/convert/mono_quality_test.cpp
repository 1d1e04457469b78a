#include "convert/mono_quality.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "convert/convert_test_support.h"
#include "convert/mono_pipeline.h"
#include "testing/bmp_writer.h"

namespace kpx {
namespace {

using testing::MakeFlatBmp24;

struct MonoQualityRun : testing::PipelineRun {
  explicit MonoQualityRun(bool best) : PipelineRun(testing::BlackWhitePalette()) {
    settings.outputMono = true;
    settings.ditherKind = 1;
    settings.messages = false;
    settings.longOptions.quality = true;
    settings.longOptions.qualityBest = best;
    run->names.screenFile = "PIC.2FM";
  }
  // The share of lit dots over the whole screen: 280 or 560 per row.
  double LitShare(bool hires) const {
    int lit = 0;
    for (int y = 0; y < kScreenRows; ++y) {
      const int start = HiresRowAddress(y) - 0x2000;
      for (int bank = 0; bank < (hires ? 1 : 2); ++bank)
        for (int i = 0; i < 40; ++i)
          lit += std::popcount(Screen()[bank * kBankSize + start + i] & 0x7Fu);
    }
    return lit / (kScreenRows * (hires ? 280.0 : 560.0));
  }
};

TEST(MonoQualityTest, PureColoursComeOutAsTheGreyOfTheirLuminance) {
  // Luminance in linear light, 0.2126 red + 0.7152 green + 0.0722 blue: the
  // share of lit dots of a flat field, within 5 %.
  const struct {
    Rgb colour;
    double luminance;
  } cases[] = {
      {{255, 0, 0}, 0.2126}, {{0, 0, 255}, 0.0722}, {{255, 0, 255}, 0.2848}, {{0, 255, 0}, 0.7152}};
  for (const bool best : {false, true}) {
    for (const bool hires : {false, true}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.luminance) + (best ? " best" : " one pass") +
                     (hires ? " hi-res" : " double hi-res"));
        MonoQualityRun p(best);
        p.Picture(MakeFlatBmp24(hires ? 280 : 560, hires ? 192 : 384, c.colour));
        ASSERT_EQ(p.Run(ConvertMonochrome), 0);
        EXPECT_NEAR(p.LitShare(hires), c.luminance, 0.05 * c.luminance);
      }
    }
  }
}

TEST(MonoQualityTest, BlackAndWhiteStayAllOffAndAllOn) {
  for (const bool best : {false, true}) {
    for (const int grey : {0, 255}) {
      MonoQualityRun p(best);
      const auto g = static_cast<uint8_t>(grey);
      p.Picture(MakeFlatBmp24(280, 192, Rgb{g, g, g}));
      ASSERT_EQ(p.Run(ConvertMonochrome), 0);
      // The first two dots of a white row meet the black border.
      EXPECT_GE(p.LitShare(true), grey ? 0.99 : 0.0) << best;
      EXPECT_LE(p.LitShare(true), grey ? 1.0 : 0.0) << best;
    }
  }
}

TEST(MonoQualityTest, LightnessOfLuminance) {
  // CIE L*: 100 for white, 50 at luminance 0.1842, and the linear part
  // below 0.008856 (903.3 y).
  EXPECT_NEAR(Lightness(1), 100, 1e-3);
  EXPECT_NEAR(Lightness(0.1842f), 50, 0.01);
  EXPECT_NEAR(Lightness(0.001f), 0.9033, 1e-3);
}

}  // namespace
}  // namespace kpx
