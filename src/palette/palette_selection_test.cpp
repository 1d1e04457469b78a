/*
 * Checks palette selection, averaging and the monochrome slot against the built-in catalogue, with
 * literal colours and report texts. Two of the hi-res cases first black out entries of slot 5, the
 * marks that selection reads. Expected averages are worked out by hand from catalogue colours, so
 * a change to a built-in palette used here changes these numbers too.
 */
#include "palette/palette_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kpx {
namespace {

constexpr Rgb kBlack{0, 0, 0};

// Splits 0xRRGGBB by shifts; each cast keeps the low byte, so DD00DD gives 221, 0, 221.
Rgb Hex(uint32_t code) {
  return Rgb{static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 8),
             static_cast<uint8_t>(code)};
}

// What the H options do to slot 5 while the command line is read.
void BlackOutHiresMarks(PaletteState& p) {
  // Entries 3, 6, 9, 12 and 15 keep their colours, and entry 0 is black already, so six colours
  // survive.
  for (int i : {1, 2, 4, 5, 7, 8, 10, 11, 13, 14}) p.catalogue.slots[5][i] = kBlack;
}

TEST(SelectPalettes, OutOfRangeNumbersFallBackToPaletteFive) {
  // The nearest numbers outside 0-16, one at each end.
  for (int number : {17, -1}) {
    PaletteState p;
    RunSettings s;
    CapturedOutput out;
    SelectPalettes(p, number, 3, false, s, out);
    EXPECT_EQ(p.work, p.catalogue.slots[5]);
    EXPECT_EQ(p.preview, p.catalogue.slots[3]);
    EXPECT_EQ(p.conversionNumber, 5);
    EXPECT_EQ(out.Text(),
              "Palette 5: tohgr NTSC DHGR Colors\nPreview Palette 3: New AppleWin NTSC Colors\n");
  }
}

TEST(SelectPalettes, ReportDependsOnQuietMessagesAndMonochrome) {
  struct Case {
    bool quiet;
    bool messages;
    bool mono;
    const char* report;
  } cases[] = {
      {false, true, false,
       "Palette 5: tohgr NTSC DHGR Colors\nPreview Palette 5: tohgr NTSC DHGR Colors\n"},
      {true, true, false, ""},
      {false, false, false, ""},
      {false, true, true, "Black and White Monochrome Palette\n"},
  };
  // The first row is the full report; each later row changes one flag of it.
  for (const Case& c : cases) {
    PaletteState p;
    RunSettings s;
    s.messages = c.messages;
    s.outputMono = c.mono;
    CapturedOutput out;
    SelectPalettes(p, 5, 5, c.quiet, s, out);
    EXPECT_EQ(out.Text(), c.report);
  }
}

TEST(SelectPalettes, HiresKeepsOnlyTheColoursLeftInSlotFive) {
  PaletteState p;
  BlackOutHiresMarks(p);
  RunSettings s;
  s.outputHires = true;
  CapturedOutput out;
  SelectPalettes(p, 0, 0, true, s, out);
  const Palette expected = {kBlack,        kBlack, kBlack, Hex(0xDD00DD), kBlack, kBlack,
                            Hex(0x2222FF), kBlack, kBlack, Hex(0xFF6600), kBlack, kBlack,
                            Hex(0x00DD00), kBlack, kBlack, Hex(0xFFFFFF)};
  // Both copies are blackened, and the bitmap colours are taken after that step.
  EXPECT_EQ(p.work, expected);
  EXPECT_EQ(p.preview, expected);
  EXPECT_EQ(p.bitmapColours, expected);
  // FF6600 loses its lower nibbles: 255 >> 4 is 15 and 102 >> 4 is 6.
  EXPECT_EQ(p.exactMatch[9], (Rgb{15, 6, 0}));
  EXPECT_EQ(p.exactMatch[1], kBlack);
}

TEST(SelectPalettes, HiresMakesEntryZeroBlackEvenForAnImportedPalette) {
  PaletteState p;
  // No entry of this palette is black, so a black entry 0 can come only from the mark in slot 5.
  p.catalogue.slots[kImportedSlot].fill(Rgb{9, 9, 9});
  RunSettings s;
  s.outputHires = true;
  CapturedOutput out;
  SelectPalettes(p, kImportedSlot, kImportedSlot, true, s, out);
  EXPECT_EQ(p.work[0], kBlack);
  EXPECT_EQ(p.preview[0], kBlack);
  EXPECT_EQ(p.work[1], (Rgb{9, 9, 9}));  // slot 5 untouched: only 0 is black there
}

TEST(SelectPalettes, NearBlackAndWhiteMoveOnlyTheWorkingPalette) {
  PaletteState p;
  RunSettings s;
  s.paletteBlackWhite = true;
  CapturedOutput out;
  SelectPalettes(p, 0, 0, true, s, out);
  EXPECT_EQ(p.work[0], (Rgb{1, 4, 8}));
  EXPECT_EQ(p.work[15], (Rgb{248, 250, 244}));
  // Taken before the near-black step, so these tables still hold true black, and white as 255 >> 4
  // = 15.
  EXPECT_EQ(p.exactMatch[0], kBlack);
  EXPECT_EQ(p.exactMatch[15], (Rgb{15, 15, 15}));
  EXPECT_EQ(p.bitmapColours[0], kBlack);
  EXPECT_EQ(p.bitmapColours[15], (Rgb{255, 255, 255}));
  EXPECT_EQ(p.preview[0], kBlack);
  EXPECT_EQ(p.preview[15], (Rgb{255, 255, 255}));

  s.outputMono = true;  // monochrome keeps true black and white
  // Selecting again on the same state copies slot 0 afresh, so the near-black left in p.work by
  // the first call is gone.
  SelectPalettes(p, 0, 0, true, s, out);
  EXPECT_EQ(p.work[0], kBlack);
  EXPECT_EQ(p.work[15], (Rgb{255, 255, 255}));
}

TEST(SelectPalettes, ImportedSlotWithoutAFileIsAllBlack) {
  PaletteState p;
  RunSettings s;
  CapturedOutput out;
  SelectPalettes(p, kImportedSlot, 5, false, s, out);
  for (const Rgb& c : p.work) EXPECT_EQ(c, kBlack);
  EXPECT_EQ(out.Text(), "Palette 6: Imported Colors\nPreview Palette 5: tohgr NTSC DHGR Colors\n");
}

TEST(BuildPseudoPalette, AveragesBaseAndListIntoSlotFifteen) {
  PaletteState p;
  RunSettings s;
  s.pseudoPalettes = {3};
  CapturedOutput out;
  BuildPseudoPalette(p, 5, s, out);
  const Palette& pseudo = p.catalogue.slots[kPseudoSlot];
  EXPECT_EQ(pseudo[1], (Rgb{152, 10, 113}));  // (94 + 9D) / 2, (0C + 09) / 2, (7D + 66) / 2
  EXPECT_EQ(pseudo[2], (Rgb{37, 48, 220}));   // 2036D4 and 2A2AE5, remainders dropped
  EXPECT_EQ(pseudo[15], (Rgb{255, 255, 255}));
  EXPECT_EQ(out.Text(), "Pseudo Palette: 5 (tohgr NTSC DHGR) + 3 (New AppleWin NTSC)\n");
}

TEST(BuildPseudoPalette, RoundsDownOverThreePalettes) {
  PaletteState p;
  RunSettings s;
  s.pseudoPalettes = {8, 9};
  CapturedOutput out;
  BuildPseudoPalette(p, 0, s, out);
  // Entry 2: 000099, 0000BF, 000080 -> 472 / 3; entry 1: DD0033, BF0000, 800000.
  EXPECT_EQ(p.catalogue.slots[kPseudoSlot][2], (Rgb{0, 0, 157}));
  // Red is 221 + 191 + 128 = 540, a third of it 180; blue is 51 / 3 = 17.
  EXPECT_EQ(p.catalogue.slots[kPseudoSlot][1], (Rgb{180, 0, 17}));
  EXPECT_EQ(out.Text(), "Pseudo Palette: 0 (Kegs32 RGB) + 8 (Legacy Win16) + 9 (Legacy Win32)\n");
}

TEST(BuildPseudoPalette, AveragesThePalettesAsSelectionLeavesThem) {
  PaletteState p;
  BlackOutHiresMarks(p);
  RunSettings s;
  s.pseudoPalettes = {0};
  s.paletteBlackWhite = true;
  s.outputHires = true;
  CapturedOutput out;
  BuildPseudoPalette(p, 3, s, out);
  const Palette& pseudo = p.catalogue.slots[kPseudoSlot];
  // Both selections put (1, 4, 8) here, so their average is the same colour.
  EXPECT_EQ(pseudo[0], (Rgb{1, 4, 8}));
  EXPECT_EQ(pseudo[15], (Rgb{248, 250, 244}));
  EXPECT_EQ(pseudo[1], kBlack);  // blacked out for hi-res in both
  // Purple C734FF and DD00DD.
  EXPECT_EQ(pseudo[3], (Rgb{210, 26, 238}));
}

TEST(BuildPseudoPalette, WithoutMessagesListsTheColoursExceptForSprites) {
  PaletteState p;
  RunSettings s;
  s.pseudoPalettes = {3};
  s.messages = false;
  CapturedOutput out;
  BuildPseudoPalette(p, 5, s, out);
  const std::string& text = out.Text();
  // The 22 characters cover two whole lines and the start of the third: 6 + 11 + 5.
  EXPECT_EQ(text.substr(0, 22), "0,0,0\n152,10,113\n37,48");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 16);
  EXPECT_TRUE(text.ends_with("\n255,255,255\n"));

  // A new state, so slot 15 starts from its built-in colours rather than from the first average.
  PaletteState sprite;
  s.outputLayout = 2;
  out.Clear();
  BuildPseudoPalette(sprite, 5, s, out);
  EXPECT_EQ(out.Text(), "");
  EXPECT_EQ(sprite.catalogue.slots[kPseudoSlot][1], (Rgb{152, 10, 113}));
}

TEST(BuildPseudoPalette, BaseFifteenOrOutOfRangeDoesNothing) {
  for (int base : {15, 17, -1}) {
    PaletteState p;
    RunSettings s;
    s.pseudoPalettes = {3};
    CapturedOutput out;
    BuildPseudoPalette(p, base, s, out);
    // A fresh catalogue supplies the untouched slot 15 to compare with.
    EXPECT_EQ(p.catalogue.slots[kPseudoSlot], PaletteCatalogue().slots[kPseudoSlot]);
    EXPECT_EQ(out.Text(), "");
  }
}

TEST(MakeMonochromePalette, SlotFourBecomesBlackAndWhite) {
  PaletteCatalogue catalogue;
  MakeMonochromePalette(catalogue);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(catalogue.slots[4][i], kBlack) << i;
  EXPECT_EQ(catalogue.slots[4][15], (Rgb{255, 255, 255}));
}

}  // namespace
}  // namespace kpx
