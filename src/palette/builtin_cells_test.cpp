#include "palette/builtin_cells.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

// The palettes of a run with settings `s` as far as its match tables.
Matching Prepared(const RunSettings& s, bool builtinCells = true) {
  Matching p;
  CapturedOutput out;
  SelectPalettes(p, s.conversionPalette, s.previewPalette, true, s, out);
  BuildMatchTables(p, p.matcher, s, builtinCells);
  return p;
}

bool UsesBuiltinCells(Matching& p, int table) {
  const DistanceTerms* terms = TermsOf(p.matcher, table);
  return terms != nullptr && terms->planeCells == DefaultPaletteCells()->planes->data();
}

// The cells built into the program (builtin_cells_data.cpp) must be those
// that learning every cell of the default run's table gives, in every byte:
// otherwise they are stale (make them again with the builtin_cells target),
// or this machine works the cells out differently.
TEST(BuiltinCells, AreWhatLearningEveryCellGives) {
  const BuiltinCells* builtin = DefaultPaletteCells();
  ASSERT_NE(builtin, nullptr);
  Matching p = Prepared(RunSettings{}, false);
  TableTerms& learned = Full(*TermsOf(p.matcher, kNormalTable));
  LearnAllCells(learned);
  EXPECT_TRUE(CellsMadeFor(*builtin, p.normal, p.work, p.exactMatch));
  for (int key = 0; key < kMatchCells; ++key) {
    const std::string cell = "cell " + std::to_string(key);
    ASSERT_EQ(
        std::memcmp(&(*builtin->planes)[key], &learned.learned->planes[key], sizeof(PlaneCell)), 0)
        << cell;
    ASSERT_EQ((*builtin->candidates)[key], learned.cells[0][key]) << cell;
    ASSERT_EQ((*builtin->direct)[key], learned.direct[0][key]) << cell;
    ASSERT_NE(learned.direct[0][key], kUnknownCell) << cell;
  }
  ASSERT_EQ(builtin->extraCount, learned.extraCount);
  for (int i = 0; i < builtin->extraCount; ++i) {
    const ExtraPlanes& a = builtin->extra[i];
    const ExtraPlanes& b = learned.learned->extra[i];
    EXPECT_TRUE(a.k == b.k && a.a == b.a && a.result == b.result) << "extra planes " << i;
  }
}

// Only a normal table equal to the default one, with the same working
// colours and exact-match nibbles, takes the built-in cells; every other
// table learns its own.
TEST(BuiltinCells, ServeOnlyTheTableTheyWereMadeFor) {
  RunSettings crossHatch;
  crossHatch.crossHatch = 25;
  crossHatch.crossHatchPattern = 2;
  RunSettings otherPalette;
  otherPalette.conversionPalette = 0;
  RunSettings blackWhite;
  blackWhite.paletteBlackWhite = true;
  const struct {
    const char* name;
    RunSettings settings;
    bool builtin;
  } cases[] = {
      {"default", RunSettings{}, true},
      {"cross-hatch", crossHatch, true},
      {"palette 0", otherPalette, false},
      {"near black and white", blackWhite, false},
  };
  for (const auto& c : cases) {
    Matching p = Prepared(c.settings);
    EXPECT_EQ(UsesBuiltinCells(p, kNormalTable), c.builtin) << c.name;
    EXPECT_FALSE(UsesBuiltinCells(p, kDimTable)) << c.name;
    EXPECT_FALSE(UsesBuiltinCells(p, kBrightTable)) << c.name;
  }
  Matching learning = Prepared(RunSettings{}, false);
  EXPECT_FALSE(UsesBuiltinCells(learning, kNormalTable));

  // One exact-match nibble, or one working colour, apart from the default.
  Matching nibble;
  CapturedOutput out;
  SelectPalettes(nibble, 5, 5, true, RunSettings{}, out);
  nibble.exactMatch[7].blue ^= 1;
  BuildMatchTables(nibble, nibble.matcher, RunSettings{});
  EXPECT_FALSE(UsesBuiltinCells(nibble, kNormalTable));
  Matching colour;
  SelectPalettes(colour, 5, 5, true, RunSettings{}, out);
  colour.work[3].green ^= 1;
  BuildMatchTables(colour, colour.matcher, RunSettings{});
  EXPECT_FALSE(UsesBuiltinCells(colour, kNormalTable));
}

}  // namespace
}  // namespace kpx
