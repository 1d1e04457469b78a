/*
 * Checks the normal, dim and bright tables and their luma values against numbers worked out by
 * hand, and the brightness factors against a list of cross-hatch settings. Each test fills a
 * working palette, through SelectPalettes or by setting an entry directly, then runs
 * BuildMatchTables and reads the tables back from the same PaletteState.
 */
#include "palette/match_tables.h"

#include <gtest/gtest.h>

#include "core/output_sink.h"
#include "palette/palette_selection.h"

namespace kpx {
namespace {

// Compares doubles without a tolerance, so an expected value must round exactly as the computed
// one does.
void ExpectEntry(const MatchEntry& e, double red, double green, double blue, double luma) {
  EXPECT_EQ(e.red, red);
  EXPECT_EQ(e.green, green);
  EXPECT_EQ(e.blue, blue);
  EXPECT_EQ(e.luma, luma);
}

TEST(BuildMatchTables, DefaultFactorsOnBlackWhiteAndOrange) {
  PaletteState p;
  ColourMatcher matcher;
  RunSettings s;
  CapturedOutput out;
  // The working palette has to be selected first, because BuildMatchTables derives its three
  // tables from p.work.
  SelectPalettes(p, 0, 0, true, s, out);
  BuildMatchTables(p, matcher, s);
  ExpectEntry(p.normal[15], 255, 255, 255, 1.0);
  ExpectEntry(p.dim[15], 191.25, 191.25, 191.25, 0.75);
  ExpectEntry(p.bright[15], 255, 255, 255, 1.0);
  for (const MatchTable* t : {&p.normal, &p.dim, &p.bright}) ExpectEntry((*t)[0], 0, 0, 0, 0);

  // Orange FF6600: luma (255 * 299 + 102 * 587) / 255000 for the normal entry.
  ExpectEntry(p.normal[9], 255, 102, 0, 136119.0 / 255000);
  ExpectEntry(p.bright[9], 255, 127.5, 0, (255 * 299 + 127.5 * 587) / 255000);
  ExpectEntry(p.dim[9], 191.25, 76.5, 0, (191.25 * 299 + 76.5 * 587) / 255000);
}

TEST(BuildMatchTables, BrightLumaComesFromTheLimitedChannels) {
  PaletteState p;
  ColourMatcher matcher;
  p.work[1] = Rgb{205, 204, 0};  // 256.25 is limited to 255; 204 * 1.25 is exactly 255
  BuildMatchTables(p, matcher, RunSettings{});
  ExpectEntry(p.bright[1], 255, 255, 0, (255 * 299 + 255 * 587) / 255000.0);
  EXPECT_EQ(p.dim[1].red, 153.75);
}

TEST(MatchFactors, FollowCrossHatchStrengthAndPattern) {
  struct Case {
    int crossHatch;
    int pattern;
    double dim;
    double bright;
  } cases[] = {
      {0, 0, 0.75, 1.25},  {0, 1, 0.75, 1.25},    {25, 2, 0.75, 1.25},
      {15, 2, 0.85, 1.15}, {25, 1, 0.875, 1.125}, {25, 3, 0.875, 1.125},
      {50, 2, 0.5, 1.5},   {1, 2, 0.99, 1.01},    {1, 1, 0.995, 1.005},
  };
  for (const Case& c : cases) {
    RunSettings s;
    s.crossHatch = c.crossHatch;
    s.crossHatchPattern = c.pattern;
    const BrightnessFactors f = MatchFactors(s);
    EXPECT_EQ(f.dim, c.dim) << c.crossHatch << "/" << c.pattern;
    EXPECT_EQ(f.bright, c.bright) << c.crossHatch << "/" << c.pattern;

    PaletteState p;
    ColourMatcher matcher;
    // The channels checked below stay under 255 at the largest factor, 40 * 1.5 = 60 for blue, so
    // the limit on bright values cannot hide a wrong factor.
    p.work[15] = Rgb{200, 100, 40};
    BuildMatchTables(p, matcher, s);
    EXPECT_EQ(p.dim[15].green, 100 * c.dim);
    EXPECT_EQ(p.bright[15].blue, 40 * c.bright);
  }
}

}  // namespace
}  // namespace kpx
