/*
 * Tests mask loading and row reading against bitmaps built in memory. A fixture holds what
 * LoadMask needs, with working colours and match tables already set up. Each test puts a file
 * named m.bmp into its memory file system, or leaves it out, then calls Load and checks the return
 * value, the captured output and the mask's state. The last test also reads translated rows back.
 */
#include "input/mask_file.h"

#include <gtest/gtest.h>

#include "core/memory_file_system.h"
#include "palette/colour_match.h"
#include "palette/match_tables.h"
#include "testing/bmp_writer.h"

namespace kpx {
namespace {

using testing::BmpLayout;
using testing::Bytes;

// One run's worth of state. Tests change `settings`, `state` and `files` before Load, since
// LoadMask reads them at that moment; a fresh fixture per case keeps output and flags from
// carrying over.
struct MaskFixture {
  MemoryFileSystem files;
  CapturedOutput out;
  RunSettings settings;
  RunState state;
  PaletteState palettes;
  ColourMatcher matcher;
  MaskState mask;

  MaskFixture() {
    settings.maskFileWanted = true;
    settings.maskFileName = "m.bmp";
    // Sixteen distinct colours to match against.
    for (int i = 0; i < 16; ++i) {
      palettes.work[i] = Rgb{uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t((i % 4) * 80)};
    }
    // Must follow the loop above, because the tables are built from `palettes`. Colour masks go
    // through NearestColour with this matcher.
    BuildMatchTables(palettes, matcher, RunSettings{});
  }
  int Load() { return LoadMask(mask, files, out, settings, state, matcher); }
};

// Repeats the fixture's formula, so PaletteColour(i) is an exact match for working colour i; the
// two must change together. PaletteColour(5) is 80, 175, 80.
Rgb PaletteColour(int i) {
  return Rgb{static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16),
             static_cast<uint8_t>((i % 4) * 80)};
}

// At 24 bits `table` and `index` have no effect on the pixels: they all get one default colour.
Bytes Mask(int width, int height, int bits, const std::vector<Rgb>& table,
           const testing::IndexAt& index) {
  BmpLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bitsPerPixel = bits;
  layout.colourTable = table;
  return bits == 24 ? testing::MakeBmp24(layout, [](int, int) { return Rgb{}; })
                    : testing::MakeIndexedBmp(layout, index);
}

const auto kZero = [](int, int) { return 0; };

TEST(MaskFileTest, WrongKindOrSizeIsRefused) {
  // The first and last cases have the right width but the wrong depth, and still get the size
  // line. The fourth shows that `hires` does not widen a colour mask. The last has messages off,
  // which drops the "Error loading" line but keeps the size line.
  struct Case {
    int width, bits;
    bool mono, hires, messages;
    const char* output;
  } cases[] = {
      {140, 24, false, false, true, "Mask file width must be 140 x 192\nError loading m.bmp\n"},
      {140, 8, true, false, true, "Mask file width must be 560 x 192\nError loading m.bmp\n"},
      {560, 8, true, true, true, "Mask file width must be 280 x 192\nError loading m.bmp\n"},
      {280, 8, false, true, true, "Mask file width must be 140 x 192\nError loading m.bmp\n"},
      {140, 4, false, false, false, "Mask file width must be 140 x 192\n"},
  };
  for (const Case& c : cases) {
    MaskFixture f;
    f.settings.outputMono = c.mono;
    f.state.outputHires = c.hires;
    f.settings.messages = c.messages;
    f.files.SetFile("m.bmp", Mask(c.width, 192, c.bits, {}, kZero));
    EXPECT_EQ(f.Load(), -1);
    EXPECT_EQ(f.out.Text(), c.output);
    EXPECT_FALSE(f.state.maskLoaded);
    // A refused mask must not keep its file open.
    EXPECT_FALSE(f.mask.file);
  }
  // The right width but not 192 rows.
  MaskFixture tall;
  tall.files.SetFile("m.bmp", Mask(140, 193, 8, {}, kZero));
  EXPECT_EQ(tall.Load(), -1);
  EXPECT_EQ(tall.out.Text(), "Mask file width must be 140 x 192\nError loading m.bmp\n");
}

TEST(MaskFileTest, OpeningAndReadingFailures) {
  MaskFixture none;
  // A mask that was not asked for also returns -1, but without a line.
  none.settings.maskFileWanted = false;
  EXPECT_EQ(none.Load(), -1);
  EXPECT_EQ(none.out.Text(), "");

  MaskFixture missing;
  // The opening error is printed even with messages off.
  missing.settings.messages = false;
  EXPECT_EQ(missing.Load(), -1);
  EXPECT_EQ(missing.out.Text(), "Error opening maskfile m.bmp\n");
  EXPECT_FALSE(missing.state.maskLoaded);

  MaskFixture shortHeader;
  // Five bytes starting with BM are too few for the headers, so loading stops before the size
  // check and prints no size line.
  shortHeader.files.SetFile("m.bmp", Bytes{'B', 'M', 1, 2, 3});
  EXPECT_EQ(shortHeader.Load(), -1);
  EXPECT_EQ(shortHeader.out.Text(), "Error loading m.bmp\n");

  // Cut short: no size line, the mask is simply not loaded.
  const Bytes whole = Mask(140, 192, 8, {}, kZero);
  // The first size loses the last pixel byte. The second keeps the 54 header bytes but only 1000
  // of the 1024 palette bytes.
  for (size_t size : {whole.size() - 1, size_t{54 + 1000}}) {
    MaskFixture cut;
    cut.files.SetFile("m.bmp", Bytes(whole.begin(), whole.begin() + size));
    EXPECT_EQ(cut.Load(), -1);
    EXPECT_EQ(cut.out.Text(), "Error loading m.bmp\n");
    EXPECT_FALSE(cut.state.maskLoaded);
  }
}

TEST(MaskFileTest, ColourTableByNearestColour) {
  MaskFixture f;
  std::vector<Rgb> table(256, PaletteColour(5));
  table[7] = PaletteColour(9);
  // Gives 147, 109, 82, close to working colour 9 at 144, 111, 80, so entry 8 tests a near match
  // where entry 7 tests an exact one.
  table[8] = Rgb{static_cast<uint8_t>(9 * 16 + 3), static_cast<uint8_t>(255 - 9 * 16 - 2), 82};
  table[0] = PaletteColour(0);
  f.files.SetFile("m.bmp", Mask(140, 192, 8, table, kZero));
  ASSERT_EQ(f.Load(), 0);
  EXPECT_EQ(f.out.Text(), "Loaded mask m.bmp\n");
  EXPECT_TRUE(f.state.maskLoaded);
  EXPECT_EQ(f.mask.rowLength, 140);
  EXPECT_EQ(f.mask.table[7], 9);
  EXPECT_EQ(f.mask.table[8], 9);
  EXPECT_EQ(f.mask.table[0], 0);
  EXPECT_EQ(f.mask.table[255], 5);
  EXPECT_TRUE(f.mask.file);

  MaskFixture quiet;
  quiet.settings.messages = false;
  quiet.files.SetFile("m.bmp", Mask(140, 192, 8, table, kZero));
  EXPECT_EQ(quiet.Load(), 0);
  EXPECT_EQ(quiet.out.Text(), "");
}

TEST(MaskFileTest, MonochromeTableIsBlackWhiteOrFree) {
  for (bool hires : {false, true}) {
    MaskFixture f;
    f.settings.outputMono = true;
    f.state.outputHires = hires;
    std::vector<Rgb> table(256, Rgb{128, 128, 128});
    table[1] = Rgb{255, 255, 255};
    table[2] = Rgb{0, 0, 0};
    // One step away from pure white, and entry 4 one step from pure black: both must come out as
    // 1.
    table[3] = Rgb{255, 255, 254};
    table[4] = Rgb{0, 1, 0};
    const int width = hires ? 280 : 560;
    f.files.SetFile("m.bmp", Mask(width, 192, 8, table, kZero));
    ASSERT_EQ(f.Load(), 0);
    EXPECT_EQ(f.mask.rowLength, width);
    EXPECT_EQ(f.mask.table[0], 1);
    EXPECT_EQ(f.mask.table[1], 15);
    EXPECT_EQ(f.mask.table[2], 0);
    EXPECT_EQ(f.mask.table[3], 1);
    EXPECT_EQ(f.mask.table[4], 1);
  }
}

TEST(MaskFileTest, RowsAreReadBottomUpFromThePixelOffset) {
  MaskFixture f;
  f.settings.outputMono = true;
  std::vector<Rgb> table(256, Rgb{128, 128, 128});
  table[1] = Rgb{255, 255, 255};
  table[2] = Rgb{0, 0, 0};
  BmpLayout layout;
  layout.width = 560;
  layout.height = 192;
  layout.bitsPerPixel = 8;
  layout.colourTable = table;
  // Ten bytes between palette and pixels make the test fail if rows are located by adding up
  // header and palette sizes instead of using the stored pixel offset.
  layout.gapBeforePixels = 10;
  // Row 0 (stored last) white at column 3, row 191 black at column 559.
  f.files.SetFile("m.bmp", testing::MakeIndexedBmp(layout, [](int x, int y) {
                    return (y == 0 && x == 3) ? 1 : (y == 191 && x == 559) ? 2 : 0;
                  }));
  EXPECT_EQ(ReadMaskRow(f.mask, f.state, 0), -1);  // nothing loaded yet
  ASSERT_EQ(f.Load(), 0);
  ASSERT_EQ(ReadMaskRow(f.mask, f.state, 0), 0);
  EXPECT_EQ(f.mask.row[3], 15);
  EXPECT_EQ(f.mask.row[2], 1);
  // The black pixel at column 559 belongs to row 191; finding it here would mean the row order was
  // reversed.
  EXPECT_EQ(f.mask.row[559], 1);
  ASSERT_EQ(ReadMaskRow(f.mask, f.state, 191), 0);
  EXPECT_EQ(f.mask.row[3], 1);
  EXPECT_EQ(f.mask.row[559], 0);
  // Rows run from 0 to 191, so 192 is the first one past the end.
  EXPECT_EQ(ReadMaskRow(f.mask, f.state, 192), -1);
}

}  // namespace
}  // namespace kpx
