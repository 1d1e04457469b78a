/*
 * Draws small text files from an in-memory file system onto a screen filled with grey, then reads
 * the pixels back to see which the overlay turned black, which it coloured and which it left
 * alone. The fixture holds the parts a PreviewContext is made of; a test sets names, settings or
 * files, calls Draw(), and looks at the screen, the captured output or the files afterwards. The
 * screen outlives a draw, so tests that compare pictures refill it with grey before each one.
 * Pixel positions in the expectations follow from the 4-column pitch, the 6-row line height and
 * the text's offset of one pixel inside its outline.
 */
#include "preview/text_overlay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/memory_file_system.h"
#include "core/output_sink.h"

namespace kpx {
namespace {

constexpr int kUntouched = 5;  // grey: neither the outline nor the text colour

// Starts inside out, so the first matching pixel sets all four edges. If no pixel has the colour,
// the box stays at 1000 and -1, which matches no expected position.
struct Box {
  int left = 1000, top = 1000, right = -1, bottom = -1;
};

class TextOverlayTest : public ::testing::Test {
 protected:
  TextOverlayTest() {
    names.overlayText = "pic.txt";
    names.preview = "pic.pmp";
    FillScreen();
  }

  // Plots pixel by pixel instead of filling the array, so bytes that belong to no screen row keep
  // the zero they got when the image was made. LastLineIsClippedAtTheBottomRow depends on that.
  void FillScreen() {
    for (int y = 0; y < kScreenRows; ++y) {
      for (int x = 0; x < kDhgrColumns; ++x) PlotDhgrPixel(*screen, x, y, kUntouched);
    }
  }
  int Draw() {
    // Built anew for each call, because tests replace `files` between draws and a longer-lived
    // context could still refer to the old file system.
    PreviewContext context{*files, out,     err,    settings, state,
                           names,  *screen, *hires, palette,  palette};
    return DrawTextOverlay(context);
  }
  // The screen after drawing `text` as "pic.txt" over a fresh grey screen.
  ScreenImage ScreenAfter(const std::string& text) {
    // A new file system drops any text file a previous case left behind, so the result depends on
    // `text` alone.
    files = std::make_unique<MemoryFileSystem>();
    files->SetFile("pic.txt", text);
    FillScreen();
    EXPECT_EQ(Draw(), 0);
    // Returned by value: the next call repaints the same screen, and callers compare the results
    // of two calls.
    return *screen;
  }
  // Pixels of one colour: the smallest box holding them all.
  Box BoxOf(int colour) const {
    Box box;
    for (int y = 0; y < kScreenRows; ++y) {
      for (int x = 0; x < kDhgrColumns; ++x) {
        if (ReadDhgrPixel(*screen, x, y) != colour) continue;
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
    }
    return box;
  }
  // Rows of the screen's top-left corner: '#' white, 'o' black, '.' untouched.
  std::vector<std::string> Corner(int width, int height) const {
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) {
        const int c = ReadDhgrPixel(*screen, x, y);
        // Any other colour shows as '?', so a wrong pixel stands out in the printed rows.
        row += c == 15 ? '#' : c == 0 ? 'o' : c == kUntouched ? '.' : '?';
      }
      rows.push_back(row);
    }
    return rows;
  }
  // Row addresses count from 0x2000, so taking that off gives an offset into the first bank of the
  // image. `column` is a byte, 0-39, not a dot.
  uint8_t& PageByte(int y, int column) { return (*screen)[HiresRowAddress(y) - 0x2000 + column]; }

  std::unique_ptr<MemoryFileSystem> files = std::make_unique<MemoryFileSystem>();
  CapturedOutput out;
  CapturedOutput err;
  RunSettings settings;
  RunState state;
  RunNames names;
  std::unique_ptr<ScreenImage> screen = std::make_unique<ScreenImage>();
  std::unique_ptr<HiresPage> hires = std::make_unique<HiresPage>();
  Palette palette{};
};

// Letter k starts at column 4k + 1: the O (k = 4) fills columns 17-19 and its outline ends at 20.
// Capitals use glyph rows 0-4, drawn on screen rows 1-5, so the outline covers rows 0-6.
TEST_F(TextOverlayTest, HelloIsDrawnOutlinedInTheTopLeftCorner) {
  ScreenAfter("HELLO\n");
  const std::vector<std::string> expected = {
      "ooooooooooo.ooo..ooo..",  //
      "o#o#o###o#o.o#o.oo#oo.",  //
      "o#o#o#ooo#o.o#o.o#o#o.",  //
      "o###o###o#o.o#o.o#o#o.",  //
      "o#o#o#ooo#ooo#ooo#o#o.",  //
      "o#o#o###o###o###oo#oo.",  //
      "oooooooooooooooooooo..",  //
      "......................",  //
  };
  EXPECT_EQ(Corner(22, 8), expected);
  const Box outline = BoxOf(0);
  EXPECT_EQ(outline.left, 0);
  EXPECT_EQ(outline.top, 0);
  EXPECT_EQ(outline.right, 20);
  EXPECT_EQ(outline.bottom, 6);
  const Box letters = BoxOf(15);
  EXPECT_EQ(letters.left, 1);
  EXPECT_EQ(letters.top, 1);
  EXPECT_EQ(out.Text(), "");
}

TEST_F(TextOverlayTest, LinesKeepTheirPlaces) {
  struct Case {
    std::string text;
    int top;   // first row of the letter
    int left;  // first column of the letter
  };
  const Case cases[] = {
      {"\nA\n", 7, 1},                         // an empty first line still takes row 0-5
      {"# comment\n\r\nA\n", 13, 1},           // comment and carriage-return lines too
      {std::string(130, ' ') + "A\n", 7, 13},  // 127 characters, then the rest as line 1
      {"A", 1, 1},                             // last line without a line feed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScreenAfter(c.text);
    const Box letter = BoxOf(15);
    EXPECT_EQ(letter.top, c.top);
    EXPECT_EQ(letter.left, c.left);
    // Spaces get no outline either, so the topmost black row belongs to the letter even when a
    // line of spaces precedes it.
    EXPECT_EQ(BoxOf(0).top, c.top - 1);
  }
}

TEST_F(TextOverlayTest, WhatIsNotDrawnLeavesTheSameScreen) {
  std::string fortyLines, thirtyTwoLines;
  for (int n = 0; n < 40; ++n) (n < 32 ? thirtyTwoLines : fortyLines) += "Hg\n";
  fortyLines = thirtyTwoLines + fortyLines;
  struct Case {
    std::string text;
    std::string drawsLike;
  };
  // 0xC8 is 'H' with its high bit set, so a draw that dropped that bit would show a letter there.
  // The control-character text is split in two literals because "\x1FA" would read as one escape.
  const Case cases[] = {
      {"Title #comment\n", "Title \n"},
      {std::string(40, 'W') + "\n", std::string(35, 'W') + "\n"},
      {fortyLines, thirtyTwoLines},
      {"H\tH\n", "H H\n"},               // tab: a blank in its place
      {"H\xC8H\x80H\xFF\n", "H H H\n"},  // codes above 127: blanks
      {"A\x01\x1F"
       "A\n",
       "A  A\n"},  // control characters: blanks
  };
  const ScreenImage untouched = *screen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawsLike);
    const ScreenImage expected = ScreenAfter(c.drawsLike);
    // Guards the comparison below: two screens on which nothing was drawn would also be equal.
    EXPECT_NE(expected, untouched);
    EXPECT_EQ(ScreenAfter(c.text), expected);
  }
}

TEST_F(TextOverlayTest, LongLineIsClippedAtTheLastColumn) {
  ScreenAfter(std::string(40, 'W') + "\n");
  // W (557750): character 34 starts at column 137 and has pixels in all
  // three of its columns.
  EXPECT_EQ(BoxOf(15).right, 139);
  // Screen row 1 is the top row of W, octal digit 5: columns 137 and 139 lit, 138 black from the
  // outline. The outline copies shifted furthest right would reach column 140, which DrawGlyph
  // skips.
  EXPECT_EQ(ReadDhgrPixel(*screen, 139, 1), 15);
  EXPECT_EQ(ReadDhgrPixel(*screen, 138, 1), 0);
}

TEST_F(TextOverlayTest, LastLineIsClippedAtTheBottomRow) {
  ScreenAfter(std::string(31, '\n') + "Hg\n");
  const Box outline = BoxOf(0);
  EXPECT_EQ(outline.top, 186);
  EXPECT_EQ(outline.bottom, 191);
  EXPECT_EQ(BoxOf(15).bottom, 191);
  for (int y = 0; y < 186; ++y) {
    for (int x = 0; x < kDhgrColumns; ++x) ASSERT_EQ(ReadDhgrPixel(*screen, x, y), kUntouched);
  }
  // The bytes that belong to no row are never written.
  std::vector<bool> inRow(kBankSize, false);
  for (int y = 0; y < kScreenRows; ++y) {
    for (int i = 0; i < 40; ++i) inRow[HiresRowAddress(y) - 0x2000 + i] = true;
  }
  // Both banks share one row layout, so the same gaps are looked up in each.
  for (int at = 0; at < kBankSize; ++at) {
    if (inRow[at]) continue;
    ASSERT_EQ((*screen)[at], 0) << at;
    ASSERT_EQ((*screen)[kBankSize + at], 0) << at;
  }
}

TEST_F(TextOverlayTest, TextColourFollowsOutputKindAndBackground) {
  struct Case {
    bool mono;
    bool hires;
    int background;
    int letters;
  };
  // Colour output takes a non-zero background number as its text colour and 15 otherwise;
  // monochrome ignores the background. Monochrome with hi-res is left to the next test, as it
  // paints page bits instead of double hi-res pixels.
  const Case cases[] = {
      {false, false, 6, 6}, {false, false, 0, 15}, {false, true, 6, 6},
      {false, true, 0, 15}, {true, false, 6, 15},  {true, false, 0, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mono << c.hires << " B" << c.background);
    settings.outputMono = c.mono;
    state.outputHires = c.hires;
    settings.backgroundColour = c.background;
    ScreenAfter("H\n");
    EXPECT_EQ(ReadDhgrPixel(*screen, 1, 1), c.letters);
    EXPECT_EQ(ReadDhgrPixel(*screen, 3, 5), c.letters);
    EXPECT_EQ(ReadDhgrPixel(*screen, 2, 1), 0);
    EXPECT_EQ(ReadDhgrPixel(*screen, 0, 0), 0);
  }
}

TEST_F(TextOverlayTest, MonochromeHiresPaintsTwoPageDotsPerColumn) {
  settings.outputMono = true;
  state.outputHires = true;
  settings.backgroundColour = 6;
  // Clears the grey from both banks; the first is then lit throughout so that the black outline
  // shows, and the second must still be zero at the end.
  screen->fill(0);
  for (int y = 0; y < kScreenRows; ++y) {
    for (int i = 0; i < 40; ++i) PageByte(y, i) = 0x7F;
  }
  files->SetFile("pic.txt", std::string("H\n"));
  ASSERT_EQ(Draw(), 0);
  // Row 0: outline over columns 0-4, dots 0-9 dark.
  EXPECT_EQ(PageByte(0, 0), 0x00);
  // A byte holds seven dots, the leftmost in bit 0. Byte 1 starts at dot 7, so dark dots 7-9 clear
  // bits 0-2: 0x7F becomes 0x78.
  EXPECT_EQ(PageByte(0, 1), 0x78);
  // Row 1: columns 1 and 3 lit (dots 2, 3, 6, 7), 0, 2 and 4 dark.
  EXPECT_EQ(PageByte(1, 0), 0x4C);
  // Dot 7 is lit as bit 0, dots 8 and 9 are dark, and dots 10-13 keep their light: 0x01 + 0x78 =
  // 0x79.
  EXPECT_EQ(PageByte(1, 1), 0x79);
  EXPECT_EQ(PageByte(1, 2), 0x7F);
  EXPECT_EQ(PageByte(7, 0), 0x7F);
  for (int at = kBankSize; at < kScreenImageSize; ++at) ASSERT_EQ((*screen)[at], 0) << at;
}

TEST_F(TextOverlayTest, PreviewIsRewrittenOnlyWhenALineWasDrawn) {
  struct Case {
    std::string text;
    bool preview;
    bool rewritten;
  };
  const Case cases[] = {
      {"# only comments\n\n\r\n#\n", true, false},
      {"A\n", true, true},
      {"A\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    files = std::make_unique<MemoryFileSystem>();
    files->SetFile("pic.txt", c.text);
    files->SetFile("pic.pmp", std::string("old"));
    state.preview = c.preview;
    EXPECT_EQ(Draw(), 0);
    // Three bytes is the length of "old", so that size means the file was left alone; a rewritten
    // one has 54 + 161280 = 161334 bytes.
    EXPECT_EQ(files->FileContents("pic.pmp").size(), c.rewritten ? 54u + 840 * 192 : 3u);
    EXPECT_EQ(state.preview, c.preview);
    EXPECT_EQ(out.Text(), "");
  }
}

TEST_F(TextOverlayTest, TextFileIsFoundByNameThenAsKpxTxt) {
  const ScreenImage untouched = *screen;
  EXPECT_EQ(Draw(), -1);  // neither file
  EXPECT_EQ(*screen, untouched);

  const ScreenImage withA = ScreenAfter("A\n");
  const ScreenImage withB = ScreenAfter("B\n");
  ASSERT_NE(withA, withB);
  EXPECT_EQ(err.Text(), "");

  files = std::make_unique<MemoryFileSystem>();
  files->SetFile("kpx.txt", std::string("A\n"));
  FillScreen();
  EXPECT_EQ(Draw(), 0);
  EXPECT_EQ(*screen, withA);

  // kpx.txt is still there, so this shows that the picture's own file wins when both exist.
  files->SetFile("pic.txt", std::string("B\n"));
  FillScreen();
  EXPECT_EQ(Draw(), 0);
  EXPECT_EQ(*screen, withB);

  // The result 0 tells that a file could be opened, not that anything was drawn.
  files = std::make_unique<MemoryFileSystem>();
  files->SetFile("pic.txt", std::string());  // an empty file was still read
  FillScreen();
  EXPECT_EQ(Draw(), 0);
  EXPECT_EQ(*screen, untouched);
  EXPECT_EQ(out.Text(), "");
}

TEST_F(TextOverlayTest, TextOfKpxTxtIsNotedWithTheScreenFileItLandsIn) {
  names.screenFile = "PIC.2FM";
  names.auxFile = "PIC.AUX";
  names.binFile = "PIC.BIN";
  names.hiresFile = "PIC";
  struct Case {
    std::string kpxTxt;  // absent when empty
    std::string picTxt;  // absent when empty
    bool hires, pair, quiet;
    std::string note;
  };
  // The third case sets both hires and pair: the hi-res name must win over the pair of names.
  const Case cases[] = {
      {"A\n", "", false, false, false, "kpx: drawing the text of kpx.txt onto PIC.2FM\n"},
      {"A\n", "", false, true, false,
       "kpx: drawing the text of kpx.txt onto PIC.AUX and PIC.BIN\n"},
      {"A\n", "", true, true, false, "kpx: drawing the text of kpx.txt onto PIC\n"},
      {"A\n", "", false, false, true, ""},                  // --quiet
      {"A\n", "B\n", false, false, false, ""},              // the picture's own text
      {"# only a comment\n", "", false, false, false, ""},  // nothing drawn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    files = std::make_unique<MemoryFileSystem>();
    if (!c.kpxTxt.empty()) files->SetFile("kpx.txt", c.kpxTxt);
    if (!c.picTxt.empty()) files->SetFile("pic.txt", c.picTxt);
    state.outputHires = c.hires;
    settings.auxBinPair = c.pair;
    settings.longOptions.quiet = c.quiet;
    // The captured text would otherwise carry over from one case to the next.
    err.Clear();
    EXPECT_EQ(Draw(), 0);
    EXPECT_EQ(err.Text(), c.note);
    EXPECT_EQ(out.Text(), "");
  }
}

TEST(OverlayFontTest, GlyphsComeFromTheOctalRows) {
  // 222020: a vertical bar over a dot, in the middle column.
  const Glyph bang = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(OverlayFont['!' - 32], bang);
  // 035712 (g): the descender uses the bottom row.
  const Glyph g = {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0};
  EXPECT_EQ(OverlayFont['g' - 32], g);
  // Glyph 0 also stands for codes outside 33-127, so it must have no pixel set.
  EXPECT_EQ(OverlayFont[0], Glyph{});
  // 707770 (code 127).
  const Glyph last = {1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0};
  EXPECT_EQ(OverlayFont[95], last);
}

}  // namespace
}  // namespace kpx
