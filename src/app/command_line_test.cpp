/*
 * Runs the option reader on lists of arguments and checks what it leaves behind: settings, printed
 * lines, palette entries and an imported dither. Many tests are tables whose loop builds a new
 * Conversion for each row, reads the row's options after two fixed arguments and compares the
 * outcome. Rows share the fixture's in-memory file system and, except where printed hi-res lines
 * are compared, its captured output. A file set up in a test is therefore seen by the later reads
 * in it, while the settings of a new Conversion start from their defaults.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/memory_file_system.h"
#include "core/output_sink.h"

namespace kpx {
namespace {

// GoogleTest builds a new fixture object for each test, so files, captured text and settings do
// not carry over from one test to the next.
class CommandLineTest : public ::testing::Test {
 protected:
  // Reads the options as the program would after "kpx pic".
  const RunSettings& Parse(const std::vector<std::string>& options) {
    // Two arguments stand before the options: the program name and the input name. Without the
    // second, the first option under test would be taken as the input name.
    std::vector<std::string> args = {"kpx", "pic"};
    args.insert(args.end(), options.begin(), options.end());
    // Each call hands over the fixture's own run, not a new one. A test that needs default
    // settings a second time builds another Conversion beside it.
    ParseCommandLine(args, run);
    return run.settings;
  }

  // Declared before run because run's initialiser uses both, and members are initialised in the
  // order of their declaration.
  MemoryFileSystem files;
  CapturedOutput out;
  Conversion run{files, out};
};

// Rebuilds the options as typed, for failure messages: {"O7", "H"} gives "O7 H". The space goes in
// only once there is text before it.
std::string Join(const std::vector<std::string>& options) {
  std::string text;
  for (const std::string& option : options) text += (text.empty() ? "" : " ") + option;
  return text;
}

// One checked field after reading some options.
struct FieldCase {
  std::vector<std::string> options;
  // Points at the literal the FIELD macro makes from the field's name, so it needs no owner.
  const char* field;
  // Returns the field as an int, which lets one table hold settings of different types.
  std::function<int(const RunSettings&)> read;
  int expected;
};

// Fills two members of a FieldCase at once: FIELD(bleed) becomes the text "bleed" and a lambda
// that reads s.bleed. It has to be a macro, since only the preprocessor can turn the name into
// text.
#define FIELD(name) #name, [](const RunSettings& s) { return static_cast<int>(s.name); }

// A row checks a single field, so an option that sets several, or must leave one alone, has
// several rows. "debug" sets keepWorkFiles and leaves ditherKind at 0, which shows that the word
// is not read as option D as well; "DEBUGX" is not the word and does fall to D.
TEST_F(CommandLineTest, OptionsSetTheirFields) {
  // Rows with two options show what the second does to the first: "D4" then "D" goes back to 1,
  // but "D4" then "mono" keeps 4. Numbers out of range take a fallback or are dropped: "Z60" gives
  // 25 where "Z50" gives 50, and "B16" leaves the 3 from "B3". Option R stores 100 plus its
  // number, so "R-100" gives 0, "R100" gives 200 and "R101" gives the plain 100.
  const std::vector<FieldCase> cases = {
      // Keywords, with one leading "-" allowed.
      {{"-mono"}, FIELD(outputMono), 1},
      {{"-mono"}, FIELD(ditherKind), 1},
      {{"MONO"}, FIELD(outputMono), 1},
      {{"--mono"}, FIELD(outputMono), 0},
      {{"--mono"}, FIELD(ditherKind), 0},
      {{"reverse"}, FIELD(outputMono), 1},
      {{"reverse"}, FIELD(reverseMono), 1},
      {{"reverse"}, FIELD(ditherKind), 1},
      {{"debug"}, FIELD(keepWorkFiles), 1},
      {{"debug"}, FIELD(ditherKind), 0},
      {{"DEBUGX"}, FIELD(keepWorkFiles), 0},
      {{"DEBUGX"}, FIELD(ditherKind), 1},
      {{"photo"}, FIELD(ditherKind), 1},
      {{"art"}, FIELD(crossHatch), 25},
      {{"art"}, FIELD(crossHatchPattern), 2},
      {{"art"}, FIELD(ditherKind), 0},
      {{"both"}, FIELD(ditherKind), 1},
      {{"both"}, FIELD(crossHatch), 15},
      {{"both"}, FIELD(crossHatchPattern), 2},
      {{"Sprite"}, FIELD(outputLayout), 2},
      {{"bin"}, FIELD(auxBinPair), 1},
      {{"sum"}, FIELD(errorSum), 1},
      // Option D.
      {{"D"}, FIELD(ditherKind), 1},
      {{"D"}, FIELD(serpentine), 0},
      {{"DX"}, FIELD(ditherKind), 1},
      {{"DX"}, FIELD(serpentine), 1},
      {{"D0"}, FIELD(ditherKind), 1},
      {{"D10"}, FIELD(ditherKind), 1},
      {{"D9"}, FIELD(ditherKind), 9},
      {{"DSL"}, FIELD(ditherKind), 8},
      {{"DXS2"}, FIELD(ditherKind), 7},
      {{"DXS2"}, FIELD(serpentine), 1},
      {{"dx3"}, FIELD(ditherKind), 3},
      {{"DF"}, FIELD(ditherKind), 1},
      {{"Dj"}, FIELD(ditherKind), 2},
      {{"DS"}, FIELD(ditherKind), 3},
      {{"DSI"}, FIELD(ditherKind), 6},
      {{"DSQ"}, FIELD(ditherKind), 3},
      {{"DA"}, FIELD(ditherKind), 4},
      {{"DB"}, FIELD(ditherKind), 5},
      {{"DQ"}, FIELD(ditherKind), 1},
      {{"D4", "D"}, FIELD(ditherKind), 1},
      {{"mono", "D4"}, FIELD(ditherKind), 4},
      {{"D4", "mono"}, FIELD(ditherKind), 4},
      {{"DL"}, FIELD(outputLores), 1},
      {{"DL"}, FIELD(loresSingle), 0},
      {{"DL"}, FIELD(ditherKind), 0},
      // R, S, X, Y, Z, E.
      {{"R0"}, FIELD(bleed), 100},
      {{"R101"}, FIELD(bleed), 100},
      {{"R-101"}, FIELD(bleed), 100},
      {{"R-100"}, FIELD(bleed), 0},
      {{"R-1"}, FIELD(bleed), 99},
      {{"R100"}, FIELD(bleed), 200},
      {{"R1"}, FIELD(bleed), 101},
      {{"R99999999999"}, FIELD(bleed), 100},
      {{"R50", "R"}, FIELD(bleed), 150},
      {{"S"}, FIELD(halfScale), 1},
      {{"S0"}, FIELD(halfScale), 1},
      {{"S2"}, FIELD(halfScale), 1},
      {{"S", "S1"}, FIELD(halfScale), 0},
      {{"Z60"}, FIELD(crossHatch), 25},
      {{"Z60"}, FIELD(crossHatchPattern), 2},
      {{"Z50"}, FIELD(crossHatch), 50},
      {{"Z1"}, FIELD(crossHatch), 1},
      {{"X3", "Z10"}, FIELD(crossHatch), 10},
      {{"X3", "Z10"}, FIELD(crossHatchPattern), 3},
      {{"X2"}, FIELD(crossHatchPattern), 2},
      {{"X2"}, FIELD(crossHatch), 25},
      {{"X5"}, FIELD(crossHatchPattern), 2},
      {{"X1"}, FIELD(crossHatchPattern), 1},
      {{"Z40", "X3"}, FIELD(crossHatch), 40},
      {{"Y"}, FIELD(matchBrightness), 1},
      {{"Y2"}, FIELD(matchBrightness), 2},
      {{"Y3"}, FIELD(matchBrightness), 3},
      {{"Y4"}, FIELD(matchBrightness), 1},
      {{"E"}, FIELD(smoothing), 2},
      {{"E4"}, FIELD(smoothing), 4},
      {{"E3"}, FIELD(smoothing), 2},
      // B: colours by name, letter and number; "base" is its own word.
      {{"Bwhite"}, FIELD(backgroundColour), 15},
      {{"BP"}, FIELD(backgroundColour), 15},
      {{"B15"}, FIELD(backgroundColour), 15},
      {{"Bb"}, FIELD(backgroundColour), 1},
      {{"BDGREY"}, FIELD(backgroundColour), 5},
      {{"B3", "B16"}, FIELD(backgroundColour), 3},
      {{"B3", "Bfoo"}, FIELD(backgroundColour), 3},
      {{"B3", "B"}, FIELD(backgroundColour), 3},
      {{"B3", "B-1"}, FIELD(backgroundColour), 3},
      {{"Base"}, FIELD(stripSizeSuffix), 1},
      {{"Base"}, FIELD(backgroundColour), 0},
      {{"basename"}, FIELD(stripSizeSuffix), 1},
      {{"Bases"}, FIELD(stripSizeSuffix), 0},
      // C, F, J, L, M, A, Q.
      {{"C"}, FIELD(clampAll), 1},
      {{"C"}, FIELD(paletteBlackWhite), 0},
      {{"CP"}, FIELD(paletteBlackWhite), 1},
      {{"cv"}, FIELD(paletteBlackWhite), 1},
      {{"CP"}, FIELD(clampAll), 0},
      {{"F"}, FIELD(outputLayout), 2},
      {{"F"}, FIELD(spriteMask), 0},
      {{"fm"}, FIELD(spriteMask), 1},
      {{"J"}, FIELD(justify), 1},
      {{"J"}, FIELD(justifyLeft), -1},
      {{"JL12"}, FIELD(justifyLeft), 12},
      {{"JL12"}, FIELD(justifyTop), -1},
      {{"jt7"}, FIELD(justifyTop), 7},
      {{"L"}, FIELD(outputLores), 1},
      {{"L"}, FIELD(loresSingle), 1},
      {{"M"}, FIELD(mergePairs), 1},
      {{"A"}, FIELD(auxBinPair), 1},
      {{"Q"}, FIELD(messages), 0},
      // T: only the whole word TOP.
      {{"TOP"}, FIELD(outputLores), 1},
      {{"top"}, FIELD(loresMixed), 1},
      {{"TOP"}, FIELD(loresSingle), 0},
      {{"L", "TOP"}, FIELD(loresSingle), 1},
      {{"L", "TOP"}, FIELD(loresMixed), 1},
      {{"TOPS"}, FIELD(outputLores), 0},
      {{"T"}, FIELD(outputLores), 0},
      // V.
      {{"V"}, FIELD(preview), 1},
      {{"V"}, FIELD(previewPalette), 5},
      {{"vbmp"}, FIELD(screenPreview), 1},
      {{"VBMP"}, FIELD(preview), 1},
      {{"VBMP"}, FIELD(previewPalette), 5},
  };
  for (const FieldCase& c : cases) {
    // A new Conversion for each row, or a field set by one row would still be set when the next is
    // checked.
    Conversion fresh{files, out};
    std::vector<std::string> args = {"kpx", "pic"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ParseCommandLine(args, fresh);
    // All rows fail at this same line, so the message has to name the options and the field.
    EXPECT_EQ(c.read(fresh.settings), c.expected) << Join(c.options) << ": " << c.field;
  }
}

// Every field, to show that an option changed nothing at all.
auto AllFields(const RunSettings& s) {
  // std::tie makes a tuple of references, so the settings passed in must outlive the result. A
  // field takes part in the comparison only if it is named here; one added to RunSettings has to
  // be added to this list too.
  return std::tie(
      s.outputHires, s.outputMono, s.reverseMono, s.outputLores, s.loresSingle, s.loresMixed,
      s.outputLayout, s.spriteMask, s.auxBinPair, s.backgroundColour, s.maskFileWanted,
      s.maskFileName, s.maskKeyColour, s.ditherKind, s.serpentine, s.errorSum, s.clampAll, s.bleed,
      s.crossHatch, s.crossHatchPattern, s.matchBrightness, s.smoothing, s.halfScale, s.mergePairs,
      s.justify, s.justifyLeft, s.justifyTop, s.preview, s.screenPreview, s.messages,
      s.keepWorkFiles, s.paletteBlackWhite, s.hiresDoublePixels, s.hiresWhitePairs,
      s.hiresBlackPairs, s.hiresGroupBit, s.hiresPrecedence, s.hiresAltNearest, s.conversionPalette,
      s.previewPalette, s.pseudoPalettes, s.plainNames, s.stripSizeSuffix);
}

// Covers unused letters, near misses of keywords and numbers just outside a range. PP15 belongs
// here although PP16 is accepted: the pseudo palette numbers have a gap at 15.
TEST_F(CommandLineTest, ArgumentsThatMeanNothingAreIgnoredSilently) {
  // The yardstick is a plain RunSettings, so the test also needs a new Conversion to begin with
  // those same values.
  const RunSettings defaults;
  for (const char* option :
       {"",   "-",    "G", "I", "k", "N",    "U",   "W",  "1",    "#",    "--mono",
        "TG", "TOPS", "B", "O", "P", "Pfoo", "P17", "PX", "PP15", "PP17", "PP-1"}) {
    Conversion fresh{files, out};
    ParseCommandLine({"kpx", "pic", option}, fresh);
    // Compares the whole tuple, so a change to a field nobody expected to move is caught as well.
    EXPECT_TRUE(AllFields(fresh.settings) == AllFields(defaults)) << option;
  }
  // The rows share one output, so a single check after the loop covers what all of them printed.
  EXPECT_EQ(out.Text(), "");
}

// "mono" would switch outputMono on as an option, but here it stands in the place of the input
// name.
TEST_F(CommandLineTest, TheInputNameIsNotAnOption) {
  ParseCommandLine({"kpx", "mono"}, run);
  EXPECT_FALSE(run.settings.outputMono);
}

// Pairs that differ in length are tried with the extra letter on either side, so a match on a
// common beginning is not enough. "m0no" has a zero in place of the letter o.
TEST(KeywordEqualsTest, ComparesWholeTextsIgnoringCase) {
  EXPECT_TRUE(KeywordEquals("MoNo", "mono"));
  EXPECT_TRUE(KeywordEquals("", ""));
  EXPECT_FALSE(KeywordEquals("mono", "monox"));
  EXPECT_FALSE(KeywordEquals("mon", "mono"));
  EXPECT_FALSE(KeywordEquals("m0no", "mono"));
}

// The result is a colour from 0 to 15, or -1 for a text that is none. A single letter counts from
// A, so P is 15 and Q is already outside. Numbers are read from the front: "4x" gives 4, and "-",
// with no digits at all, gives 0. Names must be complete, so "whit" and "grey" fail. The byte E9
// is a negative value where char is signed, and must still come back as -1.
TEST(ParseColourTest, LettersNumbersAndNames) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"A", 0},      {"a", 0},      {"P", 15},    {"p", 15},      {"Q", -1},      {"0", 0},
      {"7", 7},      {"15", 15},    {"16", -1},   {"-1", -1},     {"+3", 3},      {"4x", 4},
      {"-", 0},      {"black", 0},  {"RED", 1},   {"dblue", 2},   {"purple", 3},  {"dgreen", 4},
      {"dgray", 5},  {"dgrey", 5},  {"mblue", 6}, {"lblue", 7},   {"brown", 8},   {"orange", 9},
      {"lgray", 10}, {"lgrey", 10}, {"pink", 11}, {"lgreen", 12}, {"yellow", 13}, {"aqua", 14},
      {"White", 15}, {"whit", -1},  {"grey", -1}, {"\xE9", -1},
  };
  for (const auto& [text, colour] : cases) EXPECT_EQ(ParseColour(text), colour) << text;
}

// The adjacent literals join into one string that is compared whole, so a change to the usage
// text, down to a space or line end, has to be made here too.
TEST(UsageTest, PrintsTheUsageTable) {
  CapturedOutput out;
  PrintUsage(out);
  EXPECT_EQ(out.Text(),
            "Rastrel Version 1.0\n"
            "Usage: \"kpx input.bmp options\"\n"
            "Input format: mono, 16 color, 256 color, or 24-bit Version 3 uncompressed BMP\n"
            "Default DHGR Colored Output: Full Screen Apple II A2FC file\n"
            "Optional Usage: \"kpx input.bmp hgr options\"\n"
            "  For HGR Colored Output: Full Screen Apple II BIN file\n"
            "Optional Usage: \"kpx input.bmp mono options\"\n"
            "  For Mono Output: Full Screen Apple II DHGR A2FM or HGR BIN file\n"
            "Free Scaled Input Sizes: Full Screen (default) or DHGR Sprite (option F) output\n"
            "  Full Scale: from 1 x 1 to 140 x 192 (default) - HGR and DHGR\n"
            "  Half Scale: from 1 x 1 to 280 x 192 (scaling option S2) - HGR and DHGR\n"
            "HGR and DHGR Fixed Scaled Input Sizes: Full Screen Output (default)\n"
            "  140 x 192 - Full Scale (for LGR use 40 x 48, for DLGR use 80 x 48)\n"
            "  280 x 192 - Double Width Scale (for LGR and DLGR use 160 x 96)\n"
            "  320 x 200 - Classic Size (also used for LGR and DLGR windowboxed output)\n"
            "  560 x 384 - Quadruple Width, Double Height Scale (also for LGR and DLGR)\n"
            "  640 x 400 - Classic Size (also used for LGR and DLGR mixed screen output)\n"
            "  640 x 480 - Classic Size (also used for LGR and DLGR full screen output)\n"
            "Full Screen Dithered Output (optional): Option D (D1 to D9)\n"
            "Optional Usage: \"kpx input.bmp L (or DL) options\"\n"
            "  For Color LGR or DLGR Full Screen or Mixed Screen (option \"TOP\") Output\n"
            "See documentation for more information including additional input size info\n");
}

// ---- Mask option ----------------------------------------------------------

TEST_F(CommandLineTest, MaskOptionTakesAColourOrAFileName) {
  // The three results are checked together because a colour and a file name exclude each other: a
  // row has either its own key colour or a wanted file.
  struct Case {
    std::string option;
    int keyColour;
    bool fileWanted;
    std::string fileName;
  };
  // The key colour is 5 until an option sets it, which is why the file rows and the bare "O"
  // expect 5. "O16" is outside the colours and so becomes the file "16.bmp". In "pics.old\mask"
  // the backslash does not divide the path, so the "." counts as part of the last component and no
  // ".bmp" is added.
  const std::vector<Case> cases = {
      {"O12", 12, false, ""},
      {"Opink", 11, false, ""},
      {"OA", 0, false, ""},
      {"O0", 0, false, ""},
      {"Omask", 5, true, "mask.bmp"},
      {"Omask.dib", 5, true, "mask.dib"},
      {"O16", 5, true, "16.bmp"},
      {"Opics.old\\mask", 5, true, "pics.old\\mask"},
      // A "/" or "." always makes a file name, even where a number starts.
      {"O./mask", 5, true, "./mask.bmp"},
      {"O/home/me/mask.bmp", 5, true, "/home/me/mask.bmp"},
      {"O1.5", 5, true, "1.5"},
      // ".bmp" goes on when the last path component has no ".".
      {"Odir.v2/mask", 5, true, "dir.v2/mask.bmp"},
      {"O", 5, false, ""},
  };
  for (const Case& c : cases) {
    Conversion fresh{files, out};
    // The file system holds no mask file in this test: the option only records the name and does
    // not need the file to exist.
    ParseCommandLine({"kpx", "pic", c.option}, fresh);
    EXPECT_EQ(fresh.settings.maskKeyColour, c.keyColour) << c.option;
    EXPECT_EQ(fresh.settings.maskFileWanted, c.fileWanted) << c.option;
    EXPECT_EQ(fresh.settings.maskFileName, c.fileName) << c.option;
  }
}

TEST_F(CommandLineTest, FirstHiresOptionSetsMaskKeyColourOnce) {
  // The order within a row matters. "O7" then "H" ends at 3, because the first hi-res option
  // overwrites the colour, while "H" then "O7" ends at 7. A further "HO" leaves that 7 alone, and
  // "H" after "hgrg" leaves the 6.
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{"O7", "H"}, 3}, {{"H", "O7"}, 7},   {{"H", "O7", "HO"}, 7},
      {{"hgrg"}, 6},    {{"hgrg", "H"}, 6}, {{"TGR"}, 3},
  };
  for (const auto& [options, keyColour] : cases) {
    Conversion fresh{files, out};
    std::vector<std::string> args = {"kpx", "pic"};
    args.insert(args.end(), options.begin(), options.end());
    ParseCommandLine(args, fresh);
    EXPECT_EQ(fresh.settings.maskKeyColour, keyColour) << Join(options);
  }
}

// ---- Palette options ------------------------------------------------------

TEST_F(CommandLineTest, PaletteOptionsSelectCatalogueNumbers) {
  // Both numbers are checked in every row, since some words set the two palettes together and
  // others only one.
  struct Case {
    std::vector<std::string> options;
    int conversion;
    int preview;
  };
  // Both numbers are 5 by default. "Pnew" is a keyword and sets both to 3, while "PN" is a letter
  // and sets only the conversion palette; "Pnewer" is no keyword and falls back to its first
  // letter, N. Rows that expect 5 from a word start with "P0", as otherwise a word that did
  // nothing would pass too.
  const std::vector<Case> cases = {
      {{"P3"}, 3, 5},           {{"PN"}, 3, 5},
      {{"Pnew"}, 3, 3},         {{"Vnew"}, 3, 3},
      {{"Vcanvas"}, 5, 7},      {{"Pcanvas"}, 7, 5},
      {{"P15"}, 15, 5},         {{"P16"}, 16, 5},
      {{"P0"}, 0, 5},           {{"P3", "P17"}, 3, 5},
      {{"P3", "P"}, 3, 5},      {{"P3", "Pfoo"}, 3, 5},
      {{"V3"}, 5, 3},           {{"Pkegs32"}, 0, 0},
      {{"PKEGS"}, 0, 0},        {{"Pcider"}, 1, 1},
      {{"Pciderpress"}, 1, 1},  {{"Pold"}, 2, 2},
      {{"Papplewin"}, 3, 3},    {{"Pwikipedia"}, 4, 4},
      {{"Vwiki"}, 4, 4},        {{"P0", "Pmarlock"}, 5, 5},
      {{"P0", "Ptodhr"}, 5, 5}, {{"P0", "Pntsc"}, 5, 5},
      {{"Prgb"}, 12, 12},       {{"Psuper"}, 12, 12},
      {{"Pgs"}, 12, 12},        {{"Pjace"}, 13, 13},
      {{"Pblurry"}, 13, 13},    {{"Vquarnelixo"}, 14, 14},
      {{"Pbmp"}, 8, 5},         {{"Pwin16"}, 8, 5},
      {{"Vxmp"}, 5, 9},         {{"Pwin32"}, 9, 5},
      {{"Pvga"}, 10, 5},        {{"Ppcx"}, 11, 5},
      {{"PK"}, 0, 5},           {{"PC"}, 1, 5},
      {{"PO"}, 2, 5},           {{"PW"}, 4, 5},
      {{"PS"}, 5, 5},           {{"P0", "PE"}, 5, 5},
      {{"PR"}, 12, 5},          {{"PG"}, 12, 5},
      {{"PJ"}, 13, 5},          {{"PV"}, 14, 5},
      {{"VK"}, 5, 0},           {{"Pnewer"}, 3, 5},
  };
  for (const Case& c : cases) {
    Conversion fresh{files, out};
    std::vector<std::string> args = {"kpx", "pic"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ParseCommandLine(args, fresh);
    EXPECT_EQ(fresh.settings.conversionPalette, c.conversion) << Join(c.options);
    EXPECT_EQ(fresh.settings.previewPalette, c.preview) << Join(c.options);
  }
}

TEST_F(CommandLineTest, PseudoPaletteList) {
  // P and V feed the same list. 15, 17 and -1 are refused, and "pp4x" counts as 4.
  Parse({"PP0", "PP3", "PP15", "PP17", "PP-1", "VP16", "pp4x"});
  // The list keeps the order of the options and is not sorted: 16 stands before 4.
  EXPECT_EQ(run.settings.pseudoPalettes, (std::vector<int>{0, 3, 16, 4}));
  // A pseudo palette option must not fall through to the plain P option, which would change this
  // number.
  EXPECT_EQ(run.settings.conversionPalette, 5);
  EXPECT_TRUE(run.settings.preview);  // VP16 is still a V option
}

// Shows two rules at once: repeated numbers are kept, and after a hundred entries further ones are
// dropped without an error.
TEST_F(CommandLineTest, PseudoPaletteListHoldsAHundred) {
  std::vector<std::string> options(100, "PP1");
  // The extra entry has another number, so that the last element tells whether it was dropped or
  // took the place of an older one.
  options.push_back("PP2");
  Parse(options);
  // ASSERT ends the test here on a wrong size, since back() on an empty vector is undefined.
  ASSERT_EQ(run.settings.pseudoPalettes.size(), 100u);
  EXPECT_EQ(run.settings.pseudoPalettes.back(), 1);
}

// Both words start with P, so they must be recognised before the text is tried as a palette.
TEST_F(CommandLineTest, PlainNamesAndPreviewAlone) {
  EXPECT_TRUE(Parse({"plain"}).plainNames);
  // The fixture's run already has plainNames set by the first word, so the second needs a run of
  // its own to prove anything.
  Conversion other{files, out};
  ParseCommandLine({"kpx", "pic", "PLAINNAME"}, other);
  EXPECT_TRUE(other.settings.plainNames);
  EXPECT_EQ(other.settings.conversionPalette, 5);
}

// Builds a palette file in which each entry is different, so a shifted or swapped entry shows.
// Entry i is red i * 16, green 255 - i * 16 and blue 7; at i = 15 that is 240, 15 and 7, so all
// values fit in a byte.
std::string GimpPalette() {
  std::string text = "GIMP Palette\nName: test\n#\n";
  for (int i = 0; i < 16; ++i) {
    text += std::to_string(i * 16) + " " + std::to_string(255 - i * 16) + " 7\tc\n";
  }
  return text;
}

// P and V both import into slot 6 but point a different setting at it: P the conversion palette, V
// the preview palette.
TEST_F(CommandLineTest, PaletteFileIsImportedIntoSlotSix) {
  files.SetFile("my.gpl", GimpPalette());
  Parse({"Pmy.gpl"});
  EXPECT_EQ(run.settings.conversionPalette, 6);
  EXPECT_EQ(run.settings.previewPalette, 5);
  // Entry 2 of the file is 2 * 16 = 32, 255 - 32 = 223 and 7.
  EXPECT_EQ(run.palettes.catalogue.slots[6][2], (Rgb{32, 223, 7}));

  // A second run, because in the first the conversion palette is already 6 and could not be seen
  // to stay at 5.
  Conversion preview{files, out};
  ParseCommandLine({"kpx", "pic", "Vmy.gpl"}, preview);
  EXPECT_EQ(preview.settings.conversionPalette, 5);
  EXPECT_EQ(preview.settings.previewPalette, 6);
  EXPECT_TRUE(preview.settings.preview);
}

TEST_F(CommandLineTest, PaletteFileIsTriedBeforeDigitsAndLetters) {
  // A file named "3" wins over palette number 3, "N" over the letter N.
  files.SetFile("3", GimpPalette());
  files.SetFile("N", GimpPalette());
  // Slot 6 is the sign that the file was read: without a file of that name, "P3" selects palette
  // 3.
  EXPECT_EQ(Parse({"P3"}).conversionPalette, 6);
  Conversion other{files, out};
  ParseCommandLine({"kpx", "pic", "PN"}, other);
  EXPECT_EQ(other.settings.conversionPalette, 6);
  // A keyword is matched before any file of the same name is looked at.
  files.SetFile("new", GimpPalette());
  // The file "new" exists by now, so a result of 3 and not 6 shows that the keyword came first.
  Conversion keyword{files, out};
  ParseCommandLine({"kpx", "pic", "Pnew"}, keyword);
  EXPECT_EQ(keyword.settings.conversionPalette, 3);
}

// ---- Dither file ----------------------------------------------------------

constexpr const char* kFloydSteinbergFile =
    "16\n"
    "0,0,0,0,0,*,7,0,0,0,0\n"
    "0,0,0,0,3,5,1,0,0,0,0\n"
    "0,0,0,0,0,0,0,0,0,0,0\n";

// Kind 10 stands for the imported dither, whose divisor and weights are then found in
// run.dither.custom.
TEST_F(CommandLineTest, DitherFileIsTriedFirst) {
  files.SetFile("fs.txt", std::string(kFloydSteinbergFile));
  Parse({"Dfs.txt"});
  EXPECT_EQ(run.settings.ditherKind, 10);
  EXPECT_EQ(run.dither.custom.divisor, 16);
  // Columns count from 0 and the "*" of the first row is in column 5, so the 7 to its right is in
  // column 6.
  EXPECT_EQ(run.dither.custom.weights[0][6], 7);
  EXPECT_EQ(run.dither.custom.weights[1][4], 3);
  // Has to come before the reads below, which share this output and would add to its text.
  EXPECT_EQ(out.Text(), "Imported Dither from fs.txt\n");

  // A file named "4" takes the place of Atkinson; "X4" of serpentine too.
  files.SetFile("4", std::string(kFloydSteinbergFile));
  files.SetFile("X4", std::string(kFloydSteinbergFile));
  // The whole text after the D is tried as a file name, so with a file "X4" present the X is not
  // split off and serpentine stays off.
  for (const char* option : {"D4", "DX4"}) {
    Conversion other{files, out};
    ParseCommandLine({"kpx", "pic", option}, other);
    EXPECT_EQ(other.settings.ditherKind, 10) << option;
    EXPECT_FALSE(other.settings.serpentine) << option;
  }
}

// ---- Option H -------------------------------------------------------------

struct HiresCase {
  // Must not be empty, as the loop looks at the first option.
  std::vector<std::string> options;
  std::string printed;
  // The letter of the precedence in force afterwards, or 0 where none was set.
  char precedence;
};

// Checks printed text and precedence together, because some options change one without the other:
// "hgr" prints nothing but sets 'B', while "H" prints a line and leaves 0.
TEST_F(CommandLineTest, HiresOptionsPrintTheirLines) {
  const std::string tgr = "HGR Option TGR: tohgr HGR color conversion palette\n";
  // "hgr" fills in 'B' only where no letter was chosen: after "HO" the 'O' stays. In "hgrsclean"
  // the line for the tail comes before the line for the S, and the tail is printed in the case it
  // was typed. The forms ending in o, g and 2 leave the precedence at 0.
  const std::vector<HiresCase> cases = {
      {{"H"}, "HGR Precedence Over-ride: Equal\n", 0},
      {{"HO"}, "HGR Precedence Over-ride: Strong O\n", 'O'},
      {{"hg"}, "HGR Precedence Over-ride: Strong G\n", 'G'},
      {{"hv"}, "HGR Precedence Over-ride: Weak V\n", 'V'},
      {{"HB"}, "HGR Precedence Over-ride: Weak B\n", 'B'},
      {{"-HO"}, "HGR Precedence Over-ride: Strong O\n", 'O'},
      {{"HX"}, "", 0},
      {{"hgr"}, "", 'B'},
      {{"HO", "hgr"}, "HGR Precedence Over-ride: Strong O\n", 'O'},
      {{"hgrx"}, "", 0},
      {{"Hclean"}, "", 0},
      {{"hgrclean"}, "HGR Option X: clean\n", 'B'},
      {{"HGRCLEAN"}, "HGR Option X: CLEAN\n", 'B'},
      {{"hgrsclean"}, "HGR Option X: clean\nHGR Option S: single color pixels\n", 'B'},
      {{"hgrclip"}, "HGR Option Y: clip\n", 'B'},
      {{"hgrsclip"}, "HGR Option Y: clip\nHGR Option S: single color pixels\n", 'B'},
      {{"hgrsum"}, "HGR Option Z: sum\n", 'B'},
      {{"hgrwsum"}, "HGR Option Z: sum\nHGR Option W: double color and white pixels\n", 'B'},
      {{"hgrs"}, "HGR Option S: single color pixels\n", 'B'},
      {{"HV", "hgrs"},
       "HGR Precedence Over-ride: Weak V\nHGR Option S: single color pixels\n",
       'V'},
      {{"hgrw"}, "HGR Option W: double color and white pixels\n", 'B'},
      {{"hgrb"}, "HGR Option B: double color and black pixels\n", 'B'},
      {{"hgro"}, "HGR Option O: Orange and Blue Palette Only\n", 0},
      {{"hgrg"}, "HGR Option G: Green and Violet Palette Only\n", 0},
      {{"hgr2"}, "HGR alternate nearest color option\n", 0},
      {{"TGR"}, tgr, 'B'},
      {{"TGRS"}, tgr + "HGR Option S: single color pixels\n", 'B'},
      {{"tgrclean"}, tgr + "HGR Option X: clean\n", 'B'},
      {{"TGX"}, "", 0},
  };
  for (const HiresCase& c : cases) {
    // Each row needs its own output, since the text is compared whole and a shared one would still
    // hold the lines of earlier rows.
    CapturedOutput printed;
    Conversion fresh{files, printed};
    std::vector<std::string> args = {"kpx", "pic"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ParseCommandLine(args, fresh);
    EXPECT_EQ(printed.Text(), c.printed) << Join(c.options);
    EXPECT_EQ(fresh.settings.hiresPrecedence, c.precedence) << Join(c.options);
    // Hi-res output is switched on even by forms that print nothing, such as "HX" and "hgrx".
    // "TGX" is the one row that is not a hi-res option.
    EXPECT_EQ(fresh.settings.outputHires, c.options[0] != "TGX") << Join(c.options);
  }
}

TEST_F(CommandLineTest, HiresTailsAndWordsSetTheirFields) {
  // "clean" sets both errorSum and clampAll, "clip" only the clamp and "sum" only the error sum.
  // Rows with two options show one undoing the other: "hgrs" turns hiresDoublePixels off and
  // "hgrw" or "hgrb" turns it on again, and "hgro" or "hgrg" clears what "hgr2" had set.
  const std::vector<FieldCase> cases = {
      {{"hgrclean"}, FIELD(errorSum), 1},
      {{"hgrclean"}, FIELD(clampAll), 1},
      {{"hgrclip"}, FIELD(clampAll), 1},
      {{"hgrclip"}, FIELD(errorSum), 0},
      {{"hgrsum"}, FIELD(errorSum), 1},
      {{"hgrsum"}, FIELD(clampAll), 0},
      {{"hgrs"}, FIELD(hiresDoublePixels), 0},
      {{"hgrsclip"}, FIELD(hiresDoublePixels), 0},
      {{"hgrs", "hgrw"}, FIELD(hiresDoublePixels), 1},
      {{"hgrw"}, FIELD(hiresWhitePairs), 1},
      {{"hgrw"}, FIELD(hiresBlackPairs), 0},
      {{"hgrs", "hgrb"}, FIELD(hiresDoublePixels), 1},
      {{"hgrb"}, FIELD(hiresBlackPairs), 1},
      {{"hgro"}, FIELD(hiresGroupBit), 0x80},
      {{"hgrg"}, FIELD(hiresGroupBit), 0},
      {{"H"}, FIELD(hiresGroupBit), 0xFF},
      {{"hgr2"}, FIELD(hiresAltNearest), 1},
      {{"hgr2", "hgro"}, FIELD(hiresAltNearest), 0},
      {{"hgr2", "hgrg"}, FIELD(hiresAltNearest), 0},
      {{"TGR"}, FIELD(conversionPalette), 16},
      {{"TGR"}, FIELD(previewPalette), 5},
      {{"TGRclean"}, FIELD(clampAll), 1},
  };
  for (const FieldCase& c : cases) {
    // Later rows expect values that earlier ones change, such as clampAll 0 after "hgrsum", so
    // settings must not carry over.
    Conversion fresh{files, out};
    std::vector<std::string> args = {"kpx", "pic"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ParseCommandLine(args, fresh);
    EXPECT_EQ(c.read(fresh.settings), c.expected) << Join(c.options) << ": " << c.field;
  }
}

// Palette 5 as built in, RRGGBB.
constexpr uint32_t kPaletteFive[16] = {0x000000, 0x940C7D, 0x2036D4, 0xBC37FF, 0x336F00, 0x7E7E7E,
                                       0x07A8E1, 0x9EACFF, 0x634D00, 0xF9561D, 0x7E7E7E, 0xFF81EC,
                                       0x43C800, 0xDDCE17, 0x5DF885, 0xFFFFFF};

// Each cast keeps the low 8 bits of the shifted value: 0x940C7D gives 0x94, 0x0C and 0x7D.
Rgb FromHex(uint32_t hex) {
  return Rgb{static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8),
             static_cast<uint8_t>(hex)};
}

TEST_F(CommandLineTest, HiresOptionsBlackOutPaletteFive) {
  struct Case {
    std::string option;
    // Entries that keep their built-in colour; the other entries of the sixteen must turn black.
    std::vector<int> kept;
  };
  // "HX" and "TGR" keep six entries. "hgro" loses 3 and 12 from these, and "hgrg" loses 6 and 9.
  const std::vector<Case> cases = {
      {"HX", {0, 3, 6, 9, 12, 15}},
      {"TGR", {0, 3, 6, 9, 12, 15}},
      {"hgro", {0, 6, 9, 15}},
      {"hgrg", {0, 3, 12, 15}},
  };
  for (const Case& c : cases) {
    Conversion fresh{files, out};
    ParseCommandLine({"kpx", "pic", c.option}, fresh);
    // A reference into this row's own catalogue, so the blacking out done for one row is not there
    // in the next.
    const Palette& five = fresh.palettes.catalogue.slots[5];
    for (int i = 0; i < 16; ++i) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), i) != c.kept.end();
      // Entry 0 is black in the built-in palette as well, so it passes whether it was kept or not.
      EXPECT_EQ(five[i], kept ? FromHex(kPaletteFive[i]) : Rgb{}) << c.option << " entry " << i;
    }
  }
  // Other palettes are not touched.
  Conversion fresh{files, out};
  // Slot 16 is the one "TGR" selects for conversion, and its entry 1 is among the numbers blacked
  // out in slot 5.
  ParseCommandLine({"kpx", "pic", "H"}, fresh);
  EXPECT_EQ(fresh.palettes.catalogue.slots[16][1], FromHex(0xAD1828));
}

}  // namespace
}  // namespace kpx
