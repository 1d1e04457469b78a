/*
 * Drives RunKpx from the argument list to the exit status, the printed text and the files left
 * behind. Each test fills a MemoryFileSystem, runs a Conversion over it and compares the captured
 * output exactly or by its start. Many tests leave out the input picture on purpose: names,
 * settings and palettes are settled before the input is opened, so they can be checked after a run
 * that ends with status 1. Cases that need a clean state build their own Conversion instead of
 * using the fixture's.
 */
#include "app/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/help.h"
#include "core/memory_file_system.h"
#include "core/output_sink.h"
#include "testing/bmp_writer.h"

namespace kpx {
namespace {

// What a run with no palette option prints before it opens the input, so both successful and
// failed runs begin with it.
constexpr const char* kDefaultReport =
    "Palette 5: tohgr NTSC DHGR Colors\n"
    "Preview Palette 5: tohgr NTSC DHGR Colors\n";

std::string UsageText() {
  CapturedOutput usage;
  PrintUsage(usage);
  return usage.Text();
}

std::string HelpText() {
  CapturedOutput help;
  PrintHelp(help);
  return help.Text();
}

// Screen address of the first byte of row y.
int RowAddress(int y) {
  // Rows are interleaved: row 100 gives 0x2000 + 4 * 0x400 + 4 * 0x80 + 1 * 0x28 = 0x3228, while
  // row 1 lies 0x400 after row 0.
  return 0x2000 + (y % 8) * 0x400 + ((y / 8) % 8) * 0x80 + (y / 64) * 0x28;
}

class RunTest : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& args) { return RunKpx(args, run); }

  // Runs "kpx pic options..." and returns the exit status.
  int RunPic(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"kpx", "pic"};
    args.insert(args.end(), options.begin(), options.end());
    return Run(args);
  }

  // Members are initialised in this order, and run is built from files and out, so it must stay
  // last.
  MemoryFileSystem files;
  CapturedOutput out;
  Conversion run{files, out};
};

TEST_F(RunTest, NoInputNameShowsUsage) {
  EXPECT_EQ(Run({"kpx"}), 1);
  EXPECT_EQ(out.Text(), UsageText());
  EXPECT_TRUE(files.FileNames().empty());
  EXPECT_FALSE(run.screens.screen);
}

TEST_F(RunTest, HelpAndVersionAsTheOnlyArgument) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--help", HelpText()},
      {"-h", HelpText()},
      {"--version", "Rastrel Version 1.0\n"},
  };
  // A new sink and Conversion for each case keep one answer from running into the next.
  for (const auto& [argument, printed] : cases) {
    CapturedOutput captured;
    Conversion fresh{files, captured};
    EXPECT_EQ(RunKpx({"kpx", argument}, fresh), 0) << argument;
    EXPECT_EQ(captured.Text(), printed) << argument;
  }
  EXPECT_TRUE(files.FileNames().empty());
}

TEST_F(RunTest, HelpAndVersionAnswerWhereverTheyStand) {
  CapturedOutput help;
  PrintHelp(help);
  // The last case has --version before -h and still expects the help text, so help wins whatever
  // the order. "--HELP" shows that case is ignored.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"kpx", "--help", "V"},
                                             {"kpx", "rose.png", "--help"},
                                             {"kpx", "-h", "rose.png"},
                                             {"kpx", "rose.png", "D1", "--HELP"},
                                             {"kpx", "rose.png", "--version", "-h"}}) {
    // The sink gathers text over runs, so it is emptied before each one.
    out.Clear();
    EXPECT_EQ(Run(args), 0) << args[1];
    EXPECT_EQ(out.Text(), help.Text()) << args[1];
  }
  out.Clear();
  EXPECT_EQ(Run({"kpx", "rose.png", "--version"}), 0);
  EXPECT_EQ(out.Text(), "Rastrel Version 1.0\n");
}

// Left half white, right half black: double hi-res pixels 0-69 white.
testing::Bytes HalfWhitePicture(int width, int height) {
  testing::BmpLayout layout;
  layout.width = width;
  layout.height = height;
  return testing::MakeBmp24(layout, [width](int x, int) {
    return x < width / 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
  });
}

TEST_F(RunTest, DefaultConversionWritesTheScreenFile) {
  // At width 280 the white half is source columns 0-139, two of them to each double hi-res pixel.
  files.SetFile("scene.bmp", HalfWhitePicture(280, 192));
  EXPECT_EQ(Run({"kpx", "scene"}), 0);
  EXPECT_EQ(out.Text(), std::string(kDefaultReport) + "SCENE.2FC created!\n");
  EXPECT_EQ(files.FileNames(), (std::vector<std::string>{"SCENE.2FC", "scene.bmp"}));

  // The file is two banks of 8,192 bytes, the auxiliary one first. Bytes that no row covers stay
  // zero and are compared as well.
  std::vector<uint8_t> expected(16384, 0);
  for (int y = 0; y < 192; ++y) {
    const int offset = RowAddress(y) - 0x2000;
    // Each column holds 7 dots in each bank, so 20 columns are 20 * 2 * 7 = 280 dots, or 70 pixels
    // of 4 dots. White sets all seven, which is 0x7F.
    for (int column = 0; column < 20; ++column) {  // groups 0-9: 70 white pixels
      expected[offset + column] = 0x7F;
      expected[8192 + offset + column] = 0x7F;
    }
  }
  EXPECT_EQ(files.FileContents("SCENE.2FC"), expected);
  // The screen buffers are gone once the run returns, after success as after failure.
  EXPECT_FALSE(run.screens.screen);
  EXPECT_FALSE(run.screens.hires);
}

TEST_F(RunTest, MissingInputFails) {
  EXPECT_EQ(Run({"kpx", "scene"}), 1);
  // "scene" was given without an extension, and the message shows the ".bmp" added to it.
  EXPECT_EQ(out.Text(), std::string(kDefaultReport) + "Error Opening scene.bmp for reading!\n");
  EXPECT_TRUE(files.FileNames().empty());
}

TEST_F(RunTest, NamesAreBuiltFromTheInputArgument) {
  // The status is not checked: pic.bmp does not exist, and the names are built before that
  // matters.
  RunPic({"mono", "base"});
  EXPECT_EQ(run.names.input, "pic.bmp");
  EXPECT_EQ(run.names.screenFile, "PIC.2FM");

  Conversion other{files, out};
  // The dot in "dir.v2" must not be taken for the extension, and the directory keeps its case. The
  // screen file name loses the "640" while the identifier prefix keeps it.
  RunKpx({"kpx", "dir.v2/scene640.bmp", "basename"}, other);
  EXPECT_EQ(other.names.input, "dir.v2/scene640.bmp");
  EXPECT_EQ(other.names.screenFile, "dir.v2/SCENE.2FC");
  EXPECT_EQ(other.names.identifierPrefix, "SCENE640");
}

// One set of options with the messages and the settings expected once the conflicts are settled.
struct ConflictCase {
  std::vector<std::string> options;
  std::string messages;  // what is printed before the palette report
  bool hires, mono, lores;
  int layout;
};

TEST_F(RunTest, ConflictingOutputsAreSettledInOrder) {
  const std::string hiresLores =
      "HGR output and Lo-Res output are mutually exclusive.\nLo-Res output cancelled!\n";
  const std::string hiresMono =
      "HGR output and Monochrome output are mutually exclusive.\nMonochrome output cancelled!\n";
  const std::string monoLores =
      "Monochrome output and Lo-Res output are mutually exclusive.\nLo-Res output cancelled!\n";
  const std::string spriteMono =
      "Image Fragment output and Monochrome output are mutually exclusive.\n"
      "Monochrome output cancelled!\n";
  const std::string loresSprite =
      "Lo-Res output and Image Fragment output are mutually exclusive.\n"
      "Image Fragment output cancelled!\n";
  const std::string equal = "HGR Precedence Over-ride: Equal\n";
  // The pairs are settled one after another, and a cancelled output takes no part in later ones.
  // With "F", "L" and "reverse", monochrome first cancels lo-res and is then cancelled by the
  // fragment, so the fragment is left. With only "L" and "F" lo-res survives and the fragment
  // goes. The order typed does not matter: "mono", "L", "H" still gives the hi-res messages first.
  const std::vector<ConflictCase> cases = {
      {{"H", "L"}, equal + hiresLores, true, false, false, 1},
      {{"H", "mono"}, equal + hiresMono, true, false, false, 1},
      {{"mono", "L", "H"}, equal + hiresLores + hiresMono, true, false, false, 1},
      {{"H", "mono", "F"}, equal + hiresMono, true, false, false, 2},
      {{"mono", "L"}, monoLores, false, true, false, 1},
      {{"mono", "F"}, spriteMono, false, false, false, 2},
      {{"F", "L", "reverse"}, monoLores + spriteMono, false, false, false, 2},
      {{"L", "F"}, loresSprite, false, false, true, 1},
      {{"TOP", "sprite"}, loresSprite, false, false, true, 1},
      {{"DL", "H", "F"}, equal + hiresLores, true, false, false, 2},
  };
  for (const ConflictCase& c : cases) {
    CapturedOutput captured;
    Conversion fresh{files, captured};
    std::vector<std::string> args = {"kpx", "pic"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // Status 1 comes from the missing pic.bmp, not from the conflict, which only cancels an
    // output.
    EXPECT_EQ(RunKpx(args, fresh), 1);
    const std::string& text = captured.Text();
    // Only the start is compared, as the palette report and the open error follow.
    EXPECT_EQ(text.substr(0, c.messages.size()), c.messages) << args[2];
    EXPECT_EQ(fresh.settings.outputHires, c.hires) << args[2];
    EXPECT_EQ(fresh.settings.outputMono, c.mono) << args[2];
    EXPECT_EQ(fresh.settings.outputLores, c.lores) << args[2];
    EXPECT_EQ(fresh.settings.outputLayout, c.layout) << args[2];
  }
}

TEST_F(RunTest, ConflictMessagesComeBeforeThePaletteReport) {
  EXPECT_EQ(RunPic({"L", "F"}), 1);
  EXPECT_EQ(out.Text(),
            "Lo-Res output and Image Fragment output are mutually exclusive.\n"
            "Image Fragment output cancelled!\n" +
                std::string(kDefaultReport) + "Error Opening pic.bmp for reading!\n");
}

TEST_F(RunTest, CancelledMonochromeKeepsItsDither) {
  RunPic({"H", "mono"});
  EXPECT_FALSE(run.settings.outputMono);
  // The dither that "mono" chose stays in force although the output itself was cancelled.
  EXPECT_EQ(run.settings.ditherKind, 1);
}

TEST_F(RunTest, LoresDropsTheMaskSilently) {
  EXPECT_EQ(RunPic({"L", "Omask"}), 1);
  EXPECT_FALSE(run.settings.maskFileWanted);
  EXPECT_EQ(out.Text(), std::string(kDefaultReport) + "Error Opening pic.bmp for reading!\n");
}

TEST_F(RunTest, QuietOnlyForSpritesOrPseudoPalettes) {
  EXPECT_EQ(RunPic({"Q"}), 1);
  // With a full-screen output and no pseudo palette, "Q" has no effect and the report is printed.
  EXPECT_TRUE(run.settings.messages);
  EXPECT_EQ(out.Text(), std::string(kDefaultReport) + "Error Opening pic.bmp for reading!\n");

  CapturedOutput sprite;
  Conversion quietSprite{files, sprite};
  RunKpx({"kpx", "pic", "Q", "F"}, quietSprite);
  EXPECT_FALSE(quietSprite.settings.messages);
  // Quiet drops the palette report but not the error.
  EXPECT_EQ(sprite.Text(), "Error Opening pic.bmp for reading!\n");

  CapturedOutput pseudo;
  Conversion quietPseudo{files, pseudo};
  RunKpx({"kpx", "pic", "Q", "PP3"}, quietPseudo);
  EXPECT_FALSE(quietPseudo.settings.messages);
  EXPECT_EQ(pseudo.Text().find("Palette"), std::string::npos);
}

TEST_F(RunTest, PseudoPaletteIsAveragedIntoSlotFifteen) {
  // The averages are whole-number divisions: (148 + 157) / 2 = 152, with the half dropped.
  RunPic({"PP3"});
  EXPECT_EQ(run.settings.conversionPalette, 15);
  // The preview stays on palette 5, the first of the two that were averaged.
  EXPECT_EQ(run.settings.previewPalette, 5);
  // (0x94 + 0x9D) / 2, (0x0C + 0x09) / 2, (0x7D + 0x66) / 2
  EXPECT_EQ(run.palettes.catalogue.slots[15][1], (Rgb{152, 10, 113}));
  EXPECT_EQ(run.palettes.work[1], (Rgb{152, 10, 113}));
  EXPECT_EQ(out.Text(),
            "Pseudo Palette: 5 (tohgr NTSC DHGR) + 3 (New AppleWin NTSC)\n"
            "Palette 15: Pseudo Palette Colors\n"
            "Preview Palette 5: tohgr NTSC DHGR Colors\n"
            "Error Opening pic.bmp for reading!\n");
}

TEST_F(RunTest, MonochromeUsesBlackAndWhitePaletteFour) {
  // "P3" and "PP3" are given to show that monochrome output overrides both.
  RunPic({"mono", "P3", "PP3"});
  EXPECT_EQ(run.settings.conversionPalette, 4);
  EXPECT_EQ(run.settings.previewPalette, 4);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(run.palettes.catalogue.slots[4][i], Rgb{}) << i;
  EXPECT_EQ(run.palettes.catalogue.slots[4][15], (Rgb{255, 255, 255}));
  EXPECT_EQ(run.palettes.work[15], (Rgb{255, 255, 255}));
  // No pseudo palette for monochrome output: slot 15 keeps its first entry 1.
  EXPECT_EQ(run.palettes.catalogue.slots[15][1], (Rgb{0xB8, 0x06, 0x58}));
  // 35 is the length of this line with its newline.
  EXPECT_EQ(out.Text().substr(0, 35), "Black and White Monochrome Palette\n");
}

TEST_F(RunTest, MonochromeScreenFileName) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"mono"}, "PIC.2FM"},
      {{"mono", "plain"}, "PIC.2FC"},
  };
  for (const auto& [options, screenFile] : cases) {
    // Each case needs its own disk, or the screen file of the first would appear in the listing of
    // the second.
    MemoryFileSystem disk;
    disk.SetFile("pic.bmp", testing::MakeFlatBmp24(560, 384, Rgb{0, 0, 0}));
    CapturedOutput captured;
    Conversion fresh{disk, captured};
    std::vector<std::string> args = {"kpx", "pic"};
    args.insert(args.end(), options.begin(), options.end());
    EXPECT_EQ(RunKpx(args, fresh), 0) << screenFile;
    EXPECT_EQ(disk.FileNames(), (std::vector<std::string>{screenFile, "pic.bmp"}));
    // An all-black picture sets no dots, so both banks are zero.
    EXPECT_EQ(disk.FileContents(screenFile), std::vector<uint8_t>(16384, 0));
  }
}

TEST_F(RunTest, HiresWithLoresWritesTheHiresFile) {
  files.SetFile("pic.bmp", testing::MakeFlatBmp24(280, 192, Rgb{0, 0, 0}));
  EXPECT_EQ(RunPic({"H", "L"}), 0);
  // Lo-res was cancelled, so one hi-res page of 8,192 bytes is written, under a name with no
  // extension.
  EXPECT_EQ(files.FileNames(), (std::vector<std::string>{"PIC", "pic.bmp"}));
  EXPECT_EQ(files.FileContents("PIC").size(), 8192u);
}

TEST_F(RunTest, AFailedConversionStillReleasesTheBuffers) {
  // One pixel wider than the 280 x 192 accepted above, so the file opens but is refused.
  files.SetFile("pic.bmp", testing::MakeFlatBmp24(281, 192, Rgb{0, 0, 0}));
  EXPECT_EQ(RunPic({}), 1);
  EXPECT_EQ(out.Text(), std::string(kDefaultReport) + "pic.bmp is in the wrong format!\n");
  EXPECT_FALSE(run.screens.screen);
  EXPECT_FALSE(run.screens.hires);
}

}  // namespace
}  // namespace kpx
