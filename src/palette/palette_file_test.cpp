/*
 * Tests the palette file reader from the whole file down to single lines. Most loader tests build
 * file contents as a string, often with ColourLines, and pass them to Load, which runs
 * LoadPaletteFile on an in-memory file system and returns the result, the printed text and the
 * palette together. The last two tests call NormaliseNumberLine and ParseColourLine directly, with
 * tables of inputs and expected outcomes.
 */
#include "palette/palette_file.h"

#include <gtest/gtest.h>

#include <string>

#include "core/memory_file_system.h"

namespace kpx {
namespace {

constexpr Rgb kMarker{7, 7, 7};  // what `imported` held before the call

// The 16 colours the fixtures below write, as entry i = (16 i, 255 - i, i).
Rgb Colour(int i) {
  // For i from 0 to 15 the green channel stays at 240 or more, so no fixture colour can be
  // mistaken for the black of an entry the file did not supply.
  return Rgb{static_cast<uint8_t>(16 * i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i)};
}

// `count` colour lines of the fixture colours, each written by `format`.
std::string ColourLines(int count, const char* format = "%d %d %d\n") {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char line[64];
    // Wraps after 16 colours, so a longer file repeats the sequence from the start.
    const Rgb c = Colour(i % 16);
    std::snprintf(line, sizeof line, format, c.red, c.green, c.blue);
    text += line;
  }
  return text;
}

struct Loaded {
  int result;
  std::string output;
  Palette imported;
};

Loaded Load(const std::string& contents, const std::string& name = "p.pal") {
  MemoryFileSystem fs;
  fs.SetFile(name, contents);
  CapturedOutput out;
  Loaded loaded{0, "", {}};
  // Filling with a colour that is neither black nor a fixture colour lets a test tell an untouched
  // palette from a cleared one.
  loaded.imported.fill(kMarker);
  loaded.result = LoadPaletteFile(fs, out, name, loaded.imported);
  loaded.output = out.Text();
  return loaded;
}

void ExpectColours(const Palette& p, int count) {
  for (int i = 0; i < 16; ++i) {
    // Entries past `count` must be black and not kMarker, which shows that the import cleared the
    // palette before filling it.
    EXPECT_EQ(p[i], i < count ? Colour(i) : (Rgb{0, 0, 0})) << "entry " << i;
  }
}

TEST(LoadPaletteFile, ReadsEachFormatWithAValidHeader) {
  // The "Name:" and "Columns:" lines normalise to empty text and the "#" lines are skipped, so
  // none of them uses up an entry. The colour name after each tab is cut off at its first letter.
  const std::string gimp = "GIMP Palette\nName: Apple\nColumns: 4\n#\n# comment 1 2 3\n" +
                           ColourLines(16, "%3d %3d %3d\tSome name\n");
  const std::string jasc = "JASC-PAL\r\n0100\r\n16\r\n" + ColourLines(16, "%d %d %d\r\n");
  const std::string cw = "CWPAL\n100\n16\n" + ColourLines(16);
  // Declares 256 colours but supplies 16: the declared number only has to be at least 16 and is
  // not compared with the lines that follow.
  const std::string cwclr = "CWCLR\n100\n256\n" + ColourLines(16, "%d,%d,%d\n");
  for (const std::string& contents : {gimp, jasc, cw, cwclr}) {
    const Loaded loaded = Load(contents);
    EXPECT_EQ(loaded.result, 0) << contents.substr(0, 12);
    EXPECT_EQ(loaded.output, "") << contents.substr(0, 12);
    ExpectColours(loaded.imported, 16);
  }
}

TEST(LoadPaletteFile, NeoPaintValuesAreTimesFour) {
  // The two explicit lines and fourteen fixture lines make 16 colours, so no message about too few
  // is expected.
  const Loaded loaded =
      Load("NeoPaint Palette File\nanything\n16\n63, 0, 32\n255 64 1\n" + ColourLines(14));
  EXPECT_EQ(loaded.result, 0);
  EXPECT_EQ(loaded.output, "");
  EXPECT_EQ(loaded.imported[0], (Rgb{252, 0, 128}));
  EXPECT_EQ(loaded.imported[1], (Rgb{252, 0, 4}));  // low eight bits of 1020 and 256
  EXPECT_EQ(loaded.imported[2], (Rgb{0, 252, 0}));  // (0, 255, 0) times four
}

TEST(LoadPaletteFile, BadHeadersLeaveThePaletteAndSayWhy) {
  struct Case {
    std::string contents;
    const char* output;
  } cases[] = {
      {"JASC-PAL\n0101\n16\n" + ColourLines(16), "p.pal is not a valid palette file!"},
      {"JASC-PAL\n0100\n8\n" + ColourLines(16),
       "p.pal contains only 8 colors!p.pal is not a valid palette file!"},
      {"JASC-PAL\n0100\n15\n" + ColourLines(16), "p.pal is not a valid palette file!"},
      {"CWCLR\n0100\n16\n" + ColourLines(16), "p.pal is not a valid palette file!"},
      {"NeoPaint Palette File\nx\n", "p.pal is not a valid palette file!"},
      {"JASC-PAL\n", "p.pal is not a valid palette file!"},
      {"", "p.pal is not a valid palette file!"},
  };
  // A declared 8 gives both messages, while 15 gives only the second, because the first needs a
  // count below 15. "0100" is right for JASC-PAL but fails for CWCLR, which must have "100"
  // exactly. The other cases end before a count can be read.
  for (const Case& c : cases) {
    const Loaded loaded = Load(c.contents);
    EXPECT_EQ(loaded.result, -1) << c.contents.substr(0, 14);
    EXPECT_EQ(loaded.output, c.output) << c.contents.substr(0, 14);
    for (const Rgb& e : loaded.imported) EXPECT_EQ(e, kMarker);
  }
}

TEST(LoadPaletteFile, GenericFilesAreReadFromTheFirstLine) {
  struct Case {
    int lines;
    int colours;
    const char* output;
  } cases[] = {
      {16, 16, ""},
      {15, 15, ""},
      {20, 16, ""},
      {3, 3, "g.txt contains only 3 colors!"},
      {0, 0, "g.txt contains only 0 colors!"},  // one line, not a colour
  };
  // A generic file has no header to fail, so even one without colours returns 0. Fifteen colours
  // pass without a message although the last entry stays black, and of 20 lines only the first 16
  // are used.
  for (const Case& c : cases) {
    const Loaded loaded = Load(c.lines > 0 ? ColourLines(c.lines) : "no colours\n", "g.txt");
    EXPECT_EQ(loaded.result, 0) << c.lines;
    EXPECT_EQ(loaded.output, c.output) << c.lines;
    ExpectColours(loaded.imported, c.colours);
  }
}

TEST(LoadPaletteFile, HeaderNamesAreCaseSensitive) {
  // Not headers: read as generic files, whose first lines hold no colour.
  for (const char* first : {"GIMP palette\n", "jasc-pal\n0100\n16\n"}) {
    // The lines "0100" and "16" are now ordinary input; each holds fewer than three numbers and is
    // passed over.
    const Loaded loaded = Load(first + ColourLines(16));
    EXPECT_EQ(loaded.result, 0) << first;
    EXPECT_EQ(loaded.output, "") << first;
    ExpectColours(loaded.imported, 16);
  }
}

TEST(LoadPaletteFile, SkipsLinesThatAreNotColours) {
  // The rejected lines are out of range, too short on numbers, marked with "#", or start with a
  // character that ends the text at once, as "-1 5 5" and "red 1 2 3" do. In "1 2 3 4" the fourth
  // number is ignored.
  const Loaded loaded =
      Load("300 0 0\n10 20\n#1 2 3\n255,128,64\n1 2 3 4\n-1 5 5\nred 1 2 3\n4\t5\t6");
  EXPECT_EQ(loaded.result, 0);
  EXPECT_EQ(loaded.output, "p.pal contains only 3 colors!");
  EXPECT_EQ(loaded.imported[0], (Rgb{255, 128, 64}));
  EXPECT_EQ(loaded.imported[1], (Rgb{1, 2, 3}));
  EXPECT_EQ(loaded.imported[2], (Rgb{4, 5, 6}));  // last line, five characters, no line end
  EXPECT_EQ(loaded.imported[3], (Rgb{0, 0, 0}));
}

TEST(LoadPaletteFile, LongLinesAreReadInPiecesOf127) {
  // The first piece holds "7 8 9" and spaces, the rest is a line of its own.
  const Loaded loaded = Load("7 8 9" + std::string(122, ' ') + "10 11 12\n");
  // "7 8 9" and 122 spaces make exactly 127 characters, so the second colour starts a new piece.
  EXPECT_EQ(loaded.imported[0], (Rgb{7, 8, 9}));
  EXPECT_EQ(loaded.imported[1], (Rgb{10, 11, 12}));
  EXPECT_EQ(loaded.output, "p.pal contains only 2 colors!");
}

TEST(LoadPaletteFile, MissingFileFailsSilently) {
  MemoryFileSystem fs;
  CapturedOutput out;
  Palette imported;
  imported.fill(kMarker);
  EXPECT_EQ(LoadPaletteFile(fs, out, "none.pal", imported), -1);
  EXPECT_EQ(out.Text(), "");
  EXPECT_EQ(imported[0], kMarker);
}

TEST(NormaliseNumberLine, CleansSeparatorsAndStopsAtOtherCharacters) {
  struct Case {
    const char* text;
    const char* normalised;
  } cases[] = {
      {"  0   0   0\tBlack", "0 0 0"},
      {"255,128,\t64", "255 128  64"},  // the comma's next character is still a tab
      {"255, 128, 64", "255 128 64"},
      {"Name: foo", ""},
      {"\t5 6 7", " 5 6 7"},  // only spaces count as leading
      {"1 2 3   ", "1 2 3"},
      {"12-3 4 5", "12"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // NormaliseNumberLine rewrites its argument in place, so each case is copied out of its string
    // literal first.
    char text[128];
    std::snprintf(text, sizeof text, "%s", c.text);
    NormaliseNumberLine(text);
    EXPECT_STREQ(text, c.normalised) << c.text;
  }
}

TEST(ParseColourLine, NeedsThreeNumbersInRange) {
  struct Case {
    const char* text;
    bool neoPaint;
    int result;
    Rgb entry;
  } cases[] = {
      {"255 128 64", false, 0, {255, 128, 64}},
      {"1 2 3 999", false, 0, {1, 2, 3}},
      {"1 2  3", false, 0, {1, 2, 3}},
      {"63 0 32", true, 0, {252, 0, 128}},
      {"256 0 0", false, -1, kMarker},
      {"1 256 0", false, -1, kMarker},
      {"1 2 300", false, -1, kMarker},
      {"99999999999 0 0", false, -1, kMarker},
      {"10 20", false, -1, kMarker},
      {"", false, -1, kMarker},
  };
  for (const Case& c : cases) {
    // Starting from the marker shows that a failed parse leaves the entry unchanged, even when, as
    // in "1 2 300", the first two numbers were good.
    Rgb entry = kMarker;
    EXPECT_EQ(ParseColourLine(c.text, entry, c.neoPaint), c.result) << c.text;
    EXPECT_EQ(entry, c.entry) << c.text;
  }
}

}  // namespace
}  // namespace kpx
