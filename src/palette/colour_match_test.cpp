#include "palette/colour_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/output_sink.h"
#include "palette/colour_match_internal.h"
#include "palette/match_tables.h"
#include "palette/palette_selection.h"

namespace kpx {
namespace {

// The palettes of a run and its matcher.
struct Matching : PaletteState {
  ColourMatcher matcher;
};

// With `builtinCells` unset every cell is learned, even the default
// palette's.
Matching Prepared(int palette, const RunSettings& s, bool builtinCells = true) {
  Matching p;
  CapturedOutput out;
  SelectPalettes(p, palette, palette, true, s, out);
  BuildMatchTables(p, p.matcher, s, builtinCells);
  return p;
}

MatchMode ModeOf(int crossHatch, int pattern, int brightness) {
  return MatchMode{crossHatch, pattern, brightness};
}

TEST(MatchColourAt, PaletteColoursMatchExactlyInEveryMode) {
  RunSettings art;
  art.crossHatch = 25;
  art.crossHatchPattern = 2;
  for (const RunSettings& s : {RunSettings{}, art}) {
    Matching p = Prepared(5, s);
    for (int i = 0; i < 16; ++i) {
      const Rgb c = p.work[i];
      const int expected = i == 10 ? 5 : i;  // 10 repeats dark grey 7E7E7E
      for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(MatchColourAt(p.matcher, MatchModeOf(s), PaletteGroup::kNone, c.red, c.green,
                                c.blue, x, 0),
                  expected)
            << i;
      }
    }
  }
}

TEST(MatchColourAt, GreysUnderPaletteFiveNeverGiveLightGrey) {
  Matching p = Prepared(5, RunSettings{});
  for (int v = 0; v < 256; ++v) {
    const uint8_t g = static_cast<uint8_t>(v);
    EXPECT_NE(MatchColourAt(p.matcher, MatchMode{}, PaletteGroup::kNone, g, g, g, 0, 0), 10) << v;
    EXPECT_NE(NearestColour(p.matcher, PaletteGroup::kNone, g, g, g), 10) << v;
  }
  EXPECT_EQ(MatchColourAt(p.matcher, MatchMode{}, PaletteGroup::kNone, 0x7E, 0x7E, 0x7E, 0, 0), 5);
  EXPECT_EQ(NearestColour(p.matcher, PaletteGroup::kNone, 0x7E, 0x7E, 0x7E), 5);
}

TEST(MatchColourAt, NibblesDecideBeforeAnyDistance) {
  // Entry 15 of this palette is white, so near-black pixels are far from
  // everything but black; the exact stage still decides (15,15,15) alone.
  Matching p;
  p.work.fill(Rgb{200, 200, 200});
  p.work[0] = Rgb{0, 0, 0};
  p.work[3] = Rgb{15, 15, 15};
  p.exactMatch[0] = Rgb{0, 0, 0};
  p.exactMatch[3] = Rgb{0, 0, 0};
  for (int i : {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) p.exactMatch[i] = Rgb{12, 12, 12};
  BuildMatchTables(p, p.matcher, RunSettings{});
  // (15,15,15) equals entry 3, but its nibbles match entry 0 first.
  EXPECT_EQ(MatchColourAt(p.matcher, MatchMode{}, PaletteGroup::kNone, 15, 15, 15, 0, 0), 0);
  EXPECT_EQ(NearestColour(p.matcher, PaletteGroup::kNone, 15, 15, 15), 3);

  Matching five = Prepared(5, RunSettings{});
  EXPECT_EQ(MatchColourAt(five.matcher, MatchMode{}, PaletteGroup::kNone, 15, 15, 15, 0, 0), 0);
  EXPECT_EQ(MatchColourAt(five.matcher, MatchMode{}, PaletteGroup::kNone, 16, 16, 16, 0, 0), 0);
}

TEST(MatchColourAt, NearBlackAndWhiteKeepExactBlackAndWhite) {
  RunSettings s;
  s.paletteBlackWhite = true;
  Matching p = Prepared(0, s);
  EXPECT_EQ(MatchColourAt(p.matcher, MatchMode{}, PaletteGroup::kNone, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(MatchColourAt(p.matcher, MatchMode{}, PaletteGroup::kNone, 1, 4, 8, 0, 0), 0);
  EXPECT_EQ(MatchColourAt(p.matcher, MatchMode{}, PaletteGroup::kNone, 255, 255, 255, 0, 0), 15);
}

TEST(MatchColourAt, PaletteGroupsRestrictBothStages) {
  Matching p = Prepared(5, RunSettings{});
  const Rgb purple = p.work[3];
  EXPECT_EQ(MatchColourAt(p.matcher, MatchMode{}, PaletteGroup::kNone, purple.red, purple.green,
                          purple.blue, 0, 0),
            3);
  const int orange = MatchColourAt(p.matcher, MatchMode{}, PaletteGroup::kOrange, purple.red,
                                   purple.green, purple.blue, 0, 0);
  EXPECT_TRUE(orange == 0 || orange == 6 || orange == 9 || orange == 15) << orange;
  EXPECT_EQ(MatchColourAt(p.matcher, MatchMode{}, PaletteGroup::kGreen, purple.red, purple.green,
                          purple.blue, 0, 0),
            3);
  // Any group value other than none and orange acts as green.
  const Rgb aqua = p.work[14];
  for (PaletteGroup group : {PaletteGroup::kGreen, static_cast<PaletteGroup>('X')}) {
    const int green = NearestColour(p.matcher, group, aqua.red, aqua.green, aqua.blue);
    EXPECT_TRUE(green == 0 || green == 3 || green == 12 || green == 15) << green;
    EXPECT_EQ(MatchColourAt(p.matcher, MatchMode{}, group, aqua.red, aqua.green, aqua.blue, 0, 0),
              green);
  }
  // Black is a candidate of every group.
  for (PaletteGroup group : {PaletteGroup::kOrange, PaletteGroup::kGreen}) {
    EXPECT_EQ(MatchColourAt(p.matcher, MatchMode{}, group, 0, 0, 0, 0, 0), 0);
  }
}

// A grey palette on which the pixel (150, 150, 150) is nearest to a
// different entry in each table: normal 160 (1), dim 200 * 0.75 (3),
// bright 120 * 1.25 (2). Its nibbles (9, 9, 9) match no entry.
Matching TableProbe(const RunSettings& s) {
  Matching p;
  CapturedOutput out;
  SelectPalettes(p, kImportedSlot, kImportedSlot, true, s, out);
  p.work[1] = Rgb{160, 160, 160};
  p.work[2] = Rgb{120, 120, 120};
  p.work[3] = Rgb{200, 200, 200};
  for (int i = 1; i < 4; ++i) {
    const uint8_t n = static_cast<uint8_t>(p.work[i].red >> 4);
    p.exactMatch[i] = Rgb{n, n, n};
  }
  BuildMatchTables(p, p.matcher, s);
  return p;
}

TEST(MatchColourAt, ChoosesTheTableByModeAndPosition) {
  constexpr int kNormal = 1, kDim = 3, kBright = 2;
  struct Case {
    MatchMode mode;
    int at00, at10, at01, at11;
  } cases[] = {
      {ModeOf(0, 0, 0), kNormal, kNormal, kNormal, kNormal},
      {ModeOf(25, 2, 0), kDim, kBright, kBright, kDim},  // "art"
      {ModeOf(25, 1, 0), kBright, kNormal, kNormal, kBright},
      {ModeOf(25, 3, 0), kDim, kNormal, kNormal, kDim},
      {ModeOf(25, 0, 0), kDim, kBright, kBright, kDim},        // any other pattern acts as 2
      {ModeOf(25, 2, 1), kBright, kBright, kBright, kBright},  // Y1 with "art"
      {ModeOf(25, 2, 2), kNormal, kNormal, kNormal, kNormal},  // Y2 with "art"
      {ModeOf(0, 0, 3), kDim, kDim, kDim, kDim},               // Y3 alone
      {ModeOf(0, 0, 1), kBright, kBright, kBright, kBright},
  };
  for (const Case& c : cases) {
    // Default factors throughout: strength 25 with pattern 2 gives 0.75 and
    // 1.25 as no cross-hatch does, so the probe palette works for all.
    RunSettings s;
    s.crossHatch = c.mode.crossHatch;
    s.crossHatchPattern = 2;
    s.matchBrightness = c.mode.matchBrightness;
    // Tables prepared for the mode itself, and for the default mode (then
    // the search works the unprepared tables out directly).
    for (const bool own : {true, false}) {
      Matching p = TableProbe(own ? s : RunSettings{});
      auto at = [&](int x, int y) {
        return MatchColourAt(p.matcher, c.mode, PaletteGroup::kNone, 150, 150, 150, x, y);
      };
      EXPECT_EQ(at(0, 0), c.at00) << c.mode.crossHatch << c.mode.crossHatchPattern;
      EXPECT_EQ(at(1, 0), c.at10) << c.mode.crossHatch << c.mode.crossHatchPattern;
      EXPECT_EQ(at(0, 1), c.at01) << c.mode.crossHatch << c.mode.crossHatchPattern;
      EXPECT_EQ(at(1, 1), c.at11) << c.mode.crossHatch << c.mode.crossHatchPattern;
      EXPECT_EQ(at(138, 191), c.at10);
    }
  }
}

// The matching rules written out plainly, for comparison with the prepared
// search: tables from the working palette and the factors, the exact stage
// on the nibbles, then the distance in its stated order.
struct Reference {
  const PaletteState& p;
  MatchTable tables[3];  // normal, dim, bright

  Reference(const PaletteState& state, double dim, double bright) : p(state) {
    for (int i = 0; i < 16; ++i) {
      const double c[3] = {double(p.work[i].red), double(p.work[i].green), double(p.work[i].blue)};
      double d[3], b[3];
      for (int k = 0; k < 3; ++k) {
        d[k] = c[k] * dim;
        b[k] = c[k] * bright;
        if (b[k] > 255) b[k] = 255;
      }
      tables[0][i] = {c[0], c[1], c[2], (c[0] * 299 + c[1] * 587 + c[2] * 114) / 255000};
      tables[1][i] = {d[0], d[1], d[2], (d[0] * 299 + d[1] * 587 + d[2] * 114) / 255000};
      tables[2][i] = {b[0], b[1], b[2], (b[0] * 299 + b[1] * 587 + b[2] * 114) / 255000};
    }
  }

  static bool Candidate(PaletteGroup group, int i) {
    if (group == PaletteGroup::kNone || i == 0) return true;
    if (group == PaletteGroup::kOrange) return i == 6 || i == 9 || i == 15;
    return i == 3 || i == 12 || i == 15;
  }

  static int Nearest(const MatchTable& t, PaletteGroup group, int r, int g, int b) {
    const double lin = (r * 299.0 + g * 587.0 + b * 114.0) / 255000;
    int best = -1;
    double bestD = 0;
    for (int i = 0; i < 16; ++i) {
      if (!Candidate(group, i)) continue;
      const double dr = (t[i].red - r) / 255;
      const double dg = (t[i].green - g) / 255;
      const double db = (t[i].blue - b) / 255;
      const double dl = t[i].luma - lin;
      const double d = (dr * dr * 0.299 + dg * dg * 0.587 + db * db * 0.114) * 0.75 + dl * dl;
      if (best < 0 || d < bestD) {
        best = i;
        bestD = d;
      }
    }
    return best;
  }

  // The exact-match stage: the lowest candidate with the pixel's nibbles, or -1.
  int Exact(PaletteGroup group, int r, int g, int b) const {
    for (int i = 0; i < 16; ++i) {
      const Rgb& e = p.exactMatch[i];
      if (Candidate(group, i) && e.red == r >> 4 && e.green == g >> 4 && e.blue == b >> 4) {
        return i;
      }
    }
    return -1;
  }

  // Both stages on table 0 (normal), 1 (dim) or 2 (bright), no group.
  int OnTable(int table, int r, int g, int b) const {
    const int exact = Exact(PaletteGroup::kNone, r, g, b);
    return exact >= 0 ? exact : Nearest(tables[table], PaletteGroup::kNone, r, g, b);
  }

  // What MatchPackedWith must give on table `table` (the same index).
  uint32_t Packed(int table, int r, int g, int b) const {
    const int i = OnTable(table, r, g, b);
    return PackMatch(p.work[i], i);
  }

  int Match(const MatchMode& m, PaletteGroup group, int r, int g, int b, int x, int y) const {
    const int exact = Exact(group, r, g, b);
    if (exact >= 0) return exact;
    int table = 0;
    if (m.matchBrightness == 1) {
      table = 2;
    } else if (m.matchBrightness == 3) {
      table = 1;
    } else if (m.matchBrightness == 0 && m.crossHatch != 0) {
      const bool odd = (x + y) % 2 == 1;
      if (m.crossHatchPattern == 1)
        table = odd ? 0 : 2;
      else if (m.crossHatchPattern == 3)
        table = odd ? 0 : 1;
      else
        table = odd ? 2 : 1;
    }
    return Nearest(tables[table], group, r, g, b);
  }
};

TEST(MatchColourAt, AgreesWithThePlainRulesOnRandomPixels) {
  struct Setup {
    int palette;
    int crossHatch, pattern, brightness;
    bool hires, blackWhite;
    double dim, bright;
  } setups[] = {
      {5, 0, 0, 0, false, false, 0.75, 1.25},    {0, 25, 2, 0, false, false, 0.75, 1.25},
      {3, 15, 2, 0, false, true, 0.85, 1.15},    {14, 25, 1, 0, false, false, 0.875, 1.125},
      {13, 25, 3, 0, true, false, 0.875, 1.125}, {16, 7, 1, 0, false, true, 0.965, 1.035},
      {2, 0, 0, 1, false, false, 0.75, 1.25},    {10, 50, 2, 3, true, true, 0.5, 1.5},
      {4, 0, 0, 0, true, false, 0.75, 1.25},     {11, 33, 3, 0, false, false, 0.835, 1.165},
  };
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> channel(0, 255);
  std::uniform_int_distribution<int> jitter(-6, 6);
  std::uniform_int_distribution<int> position(0, 559);
  for (const Setup& setup : setups) {
    Matching p;
    for (int i : {1, 2, 4, 5, 7, 8, 10, 11, 13, 14}) p.catalogue.slots[5][i] = Rgb{};
    RunSettings s;
    s.crossHatch = setup.crossHatch;
    s.crossHatchPattern = setup.pattern;
    s.matchBrightness = setup.brightness;
    s.outputHires = setup.hires;
    s.paletteBlackWhite = setup.blackWhite;
    CapturedOutput out;
    SelectPalettes(p, setup.palette, setup.palette, true, s, out);
    BuildMatchTables(p, p.matcher, s);
    const BrightnessFactors f = MatchFactors(s);
    ASSERT_DOUBLE_EQ(f.dim, setup.dim);
    ASSERT_DOUBLE_EQ(f.bright, setup.bright);
    const Reference reference(p, f.dim, f.bright);
    for (int k = 0; k < 16; ++k) {
      for (int t = 0; t < 3; ++t) {
        const MatchTable& mine = t == 0 ? p.normal : t == 1 ? p.dim : p.bright;
        EXPECT_EQ(mine[k].red, reference.tables[t][k].red);
        EXPECT_EQ(mine[k].luma, reference.tables[t][k].luma);
      }
    }
    const MatchMode mode = MatchModeOf(s);
    for (int n = 0; n < 3000; ++n) {
      int r = channel(random), g = channel(random), b = channel(random);
      if (n % 3 == 1) {  // close to a palette colour
        const Rgb& e = p.work[n % 16];
        r = std::clamp(e.red + jitter(random), 0, 255);
        g = std::clamp(e.green + jitter(random), 0, 255);
        b = std::clamp(e.blue + jitter(random), 0, 255);
      } else if (n % 3 == 2) {  // between two palette colours, where near ties are
        const Rgb& e = p.work[n % 16];
        const Rgb& f = p.work[channel(random) % 16];
        r = std::clamp((e.red + f.red) / 2 + jitter(random) / 3, 0, 255);
        g = std::clamp((e.green + f.green) / 2 + jitter(random) / 3, 0, 255);
        b = std::clamp((e.blue + f.blue) / 2 + jitter(random) / 3, 0, 255);
      }
      const int x = position(random), y = position(random) % 192;
      const uint8_t r8 = uint8_t(r), g8 = uint8_t(g), b8 = uint8_t(b);
      // The packed match learns cells in its own way: on every table (those
      // without prepared terms too), before and after the others.
      const auto packed = [&] {
        for (int t = 0; t < 3; ++t) {
          ASSERT_EQ(MatchPackedWith(p.matcher, TermsOf(p.matcher, t), t, r8, g8, b8),
                    reference.Packed(t, r, g, b))
              << setup.palette << " " << r << "," << g << "," << b << " on " << t;
        }
      };
      if (n % 2 == 0) packed();
      for (PaletteGroup group :
           {PaletteGroup::kNone, PaletteGroup::kOrange, PaletteGroup::kGreen}) {
        ASSERT_EQ(MatchColourAt(p.matcher, mode, group, r8, g8, b8, x, y),
                  reference.Match(mode, group, r, g, b, x, y))
            << setup.palette << " " << r << "," << g << "," << b << " at " << x << "," << y;
        ASSERT_EQ(NearestColour(p.matcher, group, r8, g8, b8),
                  Reference::Nearest(reference.tables[0], group, r, g, b));
        for (int t = 0; t < 3; ++t) {
          ASSERT_EQ(NearestInTable(reference.tables[t], group, r8, g8, b8),
                    Reference::Nearest(reference.tables[t], group, r, g, b));
        }
      }
      if (n % 2 == 1) packed();
    }
  }
}

// The search works on cells of 16 x 16 x 16 colours and decides most
// pixels without their distances; the first and last colours of every cell
// and the colours midway between two palette entries (where two candidates
// are nearly or exactly as near) must still get what the plain rules give.
// The palette of the last setup holds entries one step apart, and two
// entries mirrored about a grey, so that many distances tie exactly.
TEST(MatchColourAt, AgreesWithThePlainRulesAtCellEdgesAndMidpoints) {
  Palette close{};
  close[1] = Rgb{100, 100, 100};
  close[2] = Rgb{100, 100, 101};
  close[3] = Rgb{101, 100, 100};
  close[4] = Rgb{60, 120, 180};
  close[5] = Rgb{180, 120, 60};
  close[6] = Rgb{200, 40, 40};
  close[7] = Rgb{40, 200, 40};
  close[8] = Rgb{40, 40, 200};
  close[9] = Rgb{128, 128, 128};
  close[10] = Rgb{128, 128, 129};
  close[11] = Rgb{250, 250, 250};
  close[12] = Rgb{255, 255, 255};
  close[13] = Rgb{16, 16, 16};
  close[14] = Rgb{15, 15, 15};
  close[15] = Rgb{255, 0, 255};
  // Pairs mirrored about one grey, so that the cells around it keep four or
  // five candidates with exact ties among them.
  Palette cluster{};
  cluster[1] = Rgb{116, 136, 156};
  cluster[2] = Rgb{156, 136, 116};
  cluster[3] = Rgb{136, 156, 116};
  cluster[4] = Rgb{136, 116, 156};
  cluster[5] = Rgb{200, 40, 40};
  cluster[6] = Rgb{40, 200, 40};
  cluster[7] = Rgb{40, 40, 200};
  cluster[8] = Rgb{220, 220, 60};
  cluster[9] = Rgb{60, 220, 220};
  cluster[10] = Rgb{220, 60, 220};
  cluster[11] = Rgb{70, 70, 70};
  cluster[12] = Rgb{200, 200, 200};
  cluster[13] = Rgb{255, 255, 255};
  cluster[14] = Rgb{120, 30, 80};
  cluster[15] = Rgb{30, 120, 80};
  struct Setup {
    int palette;  // -1: `close`, -2: `cluster`
    int crossHatch, pattern, brightness;
    bool extrasFull = false;  // no room left for planes kept apart
  } setups[] = {{5, 0, 0, 0},   {0, 25, 2, 0}, {13, 25, 1, 3},
                {-1, 15, 3, 0}, {-2, 0, 0, 0}, {-2, 0, 0, 0, true}};
  std::vector<int> edges;
  for (int v = 0; v < 256; v += 16) {
    edges.push_back(v);
    edges.push_back(v + 15);
  }
  for (const Setup& setup : setups) {
    RunSettings s;
    s.crossHatch = setup.crossHatch;
    s.crossHatchPattern = setup.pattern;
    s.matchBrightness = setup.brightness;
    Matching p;
    CapturedOutput out;
    SelectPalettes(p, setup.palette < 0 ? 5 : setup.palette, 5, true, s, out);
    if (setup.palette < 0) {
      p.work = setup.palette == -1 ? close : cluster;
      for (int i = 0; i < 16; ++i) {
        p.exactMatch[i] = Rgb{uint8_t(p.work[i].red >> 4), uint8_t(p.work[i].green >> 4),
                              uint8_t(p.work[i].blue >> 4)};
      }
    }
    BuildMatchTables(p, p.matcher, s);
    if (setup.extrasFull) {
      Full(*TermsOf(p.matcher, kNormalTable)).extraCount = kMaxExtraPlanes;
    }
    const BrightnessFactors f = MatchFactors(s);
    const Reference reference(p, f.dim, f.bright);
    std::vector<std::array<int, 3>> pixels;
    for (int r : edges) {
      for (int g : edges) {
        for (int b : edges) pixels.push_back({r, g, b});
      }
    }
    for (int i = 0; i < 16; ++i) {
      for (int j = i + 1; j < 16; ++j) {
        const Rgb& a = p.work[i];
        const Rgb& c = p.work[j];
        for (int d = 0; d < 27; ++d) {
          pixels.push_back({std::clamp((a.red + c.red) / 2 + d % 3 - 1, 0, 255),
                            std::clamp((a.green + c.green) / 2 + d / 3 % 3 - 1, 0, 255),
                            std::clamp((a.blue + c.blue) / 2 + d / 9 - 1, 0, 255)});
        }
      }
    }
    const MatchMode mode = MatchModeOf(s);
    const auto packed = [&] {
      for (const auto& [r, g, b] : pixels) {
        for (int t = 0; t < 3; ++t) {
          ASSERT_EQ(MatchPackedWith(p.matcher, TermsOf(p.matcher, t), t, uint8_t(r), uint8_t(g),
                                    uint8_t(b)),
                    reference.Packed(t, r, g, b))
              << setup.palette << " " << r << "," << g << "," << b << " on " << t;
        }
      }
    };
    // Cells learned first by the packed match, or first by the others.
    const bool packedFirst = &setup - setups == 1 || &setup - setups == 3;
    if (packedFirst) packed();
    for (PaletteGroup group : {PaletteGroup::kNone, PaletteGroup::kOrange, PaletteGroup::kGreen}) {
      for (const auto& [r, g, b] : pixels) {
        const uint8_t r8 = uint8_t(r), g8 = uint8_t(g), b8 = uint8_t(b);
        for (int x = 0; x < 2; ++x) {
          ASSERT_EQ(MatchColourAt(p.matcher, mode, group, r8, g8, b8, x, 0),
                    reference.Match(mode, group, r, g, b, x, 0))
              << setup.palette << " " << r << "," << g << "," << b << " at " << x;
        }
        ASSERT_EQ(NearestColour(p.matcher, group, r8, g8, b8),
                  Reference::Nearest(reference.tables[0], group, r, g, b))
            << setup.palette << " " << r << "," << g << "," << b;
      }
    }
    if (!packedFirst) packed();
  }
}

TEST(PackMatch, HoldsTheColourAndItsIndex) {
  EXPECT_EQ(PackMatch(Rgb{0x12, 0x34, 0x56}, 9), 0x09563412u);
  EXPECT_EQ(PackMatch(Rgb{255, 255, 255}, 15), 0x0FFFFFFFu);
  EXPECT_EQ(PackMatch(Rgb{}, 0), 0u);
}

TEST(Luma, WeighsTheChannelsAndEndsAtOne) {
  EXPECT_EQ(Luma(0, 0, 0), 0.0);
  EXPECT_EQ(Luma(255, 255, 255), 1.0);
  EXPECT_EQ(Luma(255, 0, 0), 0.299);
  EXPECT_EQ(Luma(0, 0, 255), 0.114);
}

}  // namespace
}  // namespace kpx
