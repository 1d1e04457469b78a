/*
 * Checks the sprite writer byte for byte against an in-memory file system and captured text
 * output. The fixture holds the screen, settings, state and names that a run would pass in; a test
 * changes these, calls Write or WriteWith, and compares the file and the printed text. Tests with
 * a table of cases give each case a new disk, so that files and operation counts do not carry
 * over. The double hi-res tests come first, and those after UseHires cover the hi-res path through
 * the same entry point.
 */
#include "apple2/sprite_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_file_system.h"

namespace kpx {
namespace {

using Bytes = MemoryFileSystem::Bytes;

// Fits a sprite of 4 bytes by 5 rows (20 values) with background colour 6; a test that compares
// with it has to set that colour and size.
const char kFragmentHead[] =
    "#define SCENEWIDTH  4\n"
    "#define SCENEHEIGHT 5\n"
    "#define SCENESIZE   20\n\n"
    "uchar SCENEBackgroundColor = 6;\n\n"
    "/* Embedded DHGR Image Fragment created from scene.bmp */\n\n"
    "uchar SCENEPixelData[] = {\n";

class SpriteWriterTest : public ::testing::Test {
 protected:
  SpriteWriterTest() {
    names.outputBase = "SCENE";
    names.identifierPrefix = "SCENE";
    names.input = "scene.bmp";
    names.spriteFile = "SCENE.DHR";
    names.spriteMaskFile = "SCENE.DHM";
    // Layout 2 selects sprite output; with another value WriteSprite returns 0 before it opens a
    // file.
    settings.outputLayout = 2;
    ClearScreenImage(*screen, 0);
  }

  int Write(int width, int height) { return WriteWith(files, width, height); }
  // Takes the file system as a parameter so that a case can use its own disk while the fixture's
  // screen and settings stay shared.
  int WriteWith(FileSystem& fileSystem, int width, int height) {
    ScreenOutput output{fileSystem, out, settings, state, names, *screen, *hires};
    return WriteSprite(output, width, height);
  }
  // The writer takes the name as given and changes the extension only for full-width strips, so
  // the hi-res name has to be set here.
  void UseHires() {
    state.outputHires = true;
    names.spriteFile = "SCENE.RAG";
  }
  int RowStart(int y) const { return HiresRowAddress(y) - 0x2000; }
  // Rows of a 4-byte-wide sprite whose bytes count up from 0 in file order.
  void NumberFourByteRows(int rows) {
    // Row 1 holds 4, 5 in the first bank and 6, 7 in the second. The 0x7E lies just past the two
    // bytes taken from the first bank, so a row read too wide would show it.
    for (int y = 0; y < rows; ++y) {
      (*screen)[RowStart(y)] = static_cast<uint8_t>(4 * y);
      (*screen)[RowStart(y) + 1] = static_cast<uint8_t>(4 * y + 1);
      (*screen)[kBankSize + RowStart(y)] = static_cast<uint8_t>(4 * y + 2);
      (*screen)[kBankSize + RowStart(y) + 1] = static_cast<uint8_t>(4 * y + 3);
      (*screen)[RowStart(y) + 2] = 0x7E;  // beyond the sprite's width
    }
  }

  MemoryFileSystem files;
  CapturedOutput out;
  RunSettings settings;
  RunState state;
  RunNames names;
  std::unique_ptr<ScreenImage> screen = std::make_unique<ScreenImage>();
  std::unique_ptr<HiresPage> hires = std::make_unique<HiresPage>();
};

TEST_F(SpriteWriterTest, RowsAreAuxiliaryHalfThenMainHalf) {
  NumberFourByteRows(3);
  EXPECT_EQ(Write(7, 3), 0);
  EXPECT_EQ(files.FileNames(), std::vector<std::string>{"SCENE.DHR"});
  // Width 7 gives 4 bytes a row, two from each bank. Halves in the wrong order would start the
  // data with 2, 3, 0, 1.
  EXPECT_EQ(files.FileContents("SCENE.DHR"),
            (Bytes{'D', 'H', 'R', 4, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(out.Text(), "SCENE.DHR created!\n");
}

TEST_F(SpriteWriterTest, BytesPerRowFromTheWidth) {
  struct Case {
    bool halfScale;
    int width;
    int rowBytes;
  };
  // Half scale divides first and drops the remainder: 29 becomes 14 pixels and 8 bytes, while 3
  // becomes 1, is raised to 7 and gives 4 bytes. In full scale 8 is raised to 14, also 8 bytes.
  const Case cases[] = {
      {false, 1, 4}, {false, 7, 4}, {false, 8, 8}, {false, 140, 80}, {true, 2, 4},
      {true, 3, 4},  {true, 28, 8}, {true, 29, 8}, {true, 280, 80},
  };
  for (const Case& c : cases) {
    MemoryFileSystem disk;
    state.halfScale = c.halfScale;
    EXPECT_EQ(WriteWith(disk, c.width, 2), 0);
    const Bytes file = disk.FileContents("SCENE.DHR");
    // An assertion rather than an expectation, because the lines below index into the file.
    ASSERT_EQ(file.size(), 5u + 2 * c.rowBytes) << c.width;
    EXPECT_EQ(file[3], c.rowBytes) << c.width;
    EXPECT_EQ(file[4], 2);
  }
}

TEST_F(SpriteWriterTest, FillerPixelsCarryTheBackground) {
  ClearScreenImage(*screen, 6);
  for (int x = 0; x < 8; ++x) PlotDhgrPixel(*screen, x, 0, 1);
  EXPECT_EQ(Write(8, 1), 0);
  // Taken in turn from the two halves, the first bytes are 08 11 22 44; read low bit first, seven
  // bits each, they are the dots 0001 seven times, which is colour 1. The rest, 38 66 4C 19, gives
  // 0001 once and then 1100 six times, the background in the filler.
  const Bytes file = files.FileContents("SCENE.DHR");
  ASSERT_EQ(file.size(), 5u + 8);
  // Pixels 0-6 in colour 1; pixel 7 in colour 1, 8-13 in colour 6.
  EXPECT_EQ(Bytes(file.begin() + 5, file.end()),
            (Bytes{0x08, 0x22, 0x38, 0x4C, 0x11, 0x44, 0x66, 0x19}));
}

TEST_F(SpriteWriterTest, FullScreenSprite) {
  settings.messages = false;
  EXPECT_EQ(Write(140, 192), 0);
  const Bytes file = files.FileContents("SCENE.DHR");
  ASSERT_EQ(file.size(), 5u + 15360);
  EXPECT_EQ(file[3], 80);
  EXPECT_EQ(file[4], 192);
  const std::string& text = out.Text();
  EXPECT_NE(text.find("#define SCENEWIDTH  80\n#define SCENEHEIGHT 192\n"
                      "#define SCENESIZE   15360\n\n"),
            std::string::npos);
  const size_t values = text.find("{\n") + 2;
  const std::string data = text.substr(values);
  // 80 * 192 = 15360 values have one comma fewer than values.
  EXPECT_EQ(std::count(data.begin(), data.end(), ','), 15359);
  // 960 lines of 16 values have 959 breaks between them; the other two follow the closing brace.
  EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 959 + 2);
  EXPECT_EQ(data.substr(data.size() - 8), ",  0};\n\n");
}

// The last value, 19, is replaced by 255 to show that three digits leave no space after the comma,
// while shorter values are padded to three places.
TEST_F(SpriteWriterTest, FragmentOfTwentyValues) {
  settings.messages = false;
  settings.backgroundColour = 6;
  NumberFourByteRows(5);
  (*screen)[kBankSize + RowStart(4) + 1] = 255;
  EXPECT_EQ(Write(7, 5), 0);
  EXPECT_EQ(out.Text(), std::string(kFragmentHead) +
                            "  0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15,\n"
                            " 16, 17, 18,255};\n\n");
  // The 5 header bytes and 20 pixel bytes; the printed fragment leaves the header out.
  EXPECT_EQ(files.FileContents("SCENE.DHR").size(), 25u);
}

TEST_F(SpriteWriterTest, MaskOverTheRaisedWidth) {
  settings.spriteMask = true;
  settings.messages = false;
  settings.backgroundColour = 6;
  ClearScreenImage(*screen, 6);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 8; ++x) PlotDhgrPixel(*screen, x, y, x == 2 ? 6 : 1);
  }
  EXPECT_EQ(Write(8, 2), 0);
  EXPECT_EQ(files.FileNames(), std::vector<std::string>{"SCENE.DHM"});
  // Pixels 0, 1, 3-7 white; 2 and the filler 8-13 black.
  const Bytes row = {0x7F, 0x7F, 0x0F, 0x00, 0x61, 0x7F, 0x00, 0x00};
  // Taken in turn from the two halves, a row starts 7F 61 7F 7F. Bits 1 to 4 of the 61 are clear:
  // these are dots 8 to 11, the four of pixel 2. The 0F that follows is pixel 7, the last white
  // one.
  Bytes expected = {'D', 'H', 'M', 8, 2};
  expected.insert(expected.end(), row.begin(), row.end());
  expected.insert(expected.end(), row.begin(), row.end());
  EXPECT_EQ(files.FileContents("SCENE.DHM"), expected);
  // Outside the sprite's rectangle the screen keeps its colours.
  EXPECT_EQ(ReadDhgrPixel(*screen, 14, 0), 6);
  EXPECT_EQ(ReadDhgrPixel(*screen, 0, 2), 6);
  // The M joins the prefix in every name, and the background colour line is left out for a mask.
  // The 16 values fit one line, since a break comes only before a seventeenth.
  EXPECT_EQ(out.Text(),
            "#define SCENEMWIDTH  8\n"
            "#define SCENEMHEIGHT 2\n"
            "#define SCENEMSIZE   16\n\n"
            "/* Embedded DHGR Image Fragment created from scene.bmp */\n\n"
            "uchar SCENEMPixelData[] = {\n"
            "127,127, 15,  0, 97,127,  0,  0,127,127, 15,  0, 97,127,  0,  0};\n\n");
}

TEST_F(SpriteWriterTest, FullScreenOutputWritesNothing) {
  settings.outputLayout = 1;
  EXPECT_EQ(Write(140, 192), 0);
  EXPECT_TRUE(files.FileNames().empty());
  EXPECT_EQ(out.Text(), "");
}

TEST_F(SpriteWriterTest, FailuresFollowTheMessagesSetting) {
  struct Case {
    const char* what;
    int width;  // in half scale
    FileOperation operation;
    uint64_t number;
    const char* message;   // with `messages`
    const char* fragment;  // without: the values printed before "};"
  };
  // Width 14 in half scale is 7 pixels, or 4 bytes a row. Write 1 is the header, writes 2 and 3
  // the halves of the first row, and write 4 starts the second. A null fragment means nothing is
  // printed, as the writer returns before the head; an empty one means the head and closing brace
  // without values. When the close fails, all 20 values are already out.
  const Case cases[] = {
      {"too narrow", 1, FileOperation::kOpen, 0, "Width is too small for SCENE.DHR!\n", nullptr},
      {"create", 14, FileOperation::kOpen, 1, "Error Opening SCENE.DHR for writing!\n", nullptr},
      {"header", 14, FileOperation::kWrite, 1, "Error Writing SCENE.DHR!\n", ""},
      {"second row", 14, FileOperation::kWrite, 4, "Error Writing SCENE.DHR!\n", "  0,  1,  2,  3"},
      {"main half", 14, FileOperation::kWrite, 3, "Error Writing SCENE.DHR!\n", ""},
      {"close", 14, FileOperation::kClose, 1, "Error Writing SCENE.DHR!\n",
       "  0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15,\n"
       " 16, 17, 18, 19"},
  };
  state.halfScale = true;
  settings.backgroundColour = 6;
  NumberFourByteRows(5);
  for (bool messages : {true, false}) {
    for (const Case& c : cases) {
      MemoryFileSystem disk;
      out.Clear();
      settings.messages = messages;
      disk.FailOperation(c.number, c.operation);
      EXPECT_EQ(WriteWith(disk, c.width, 5), -1) << c.what;
      // Whichever step fails, no partly written file may remain.
      EXPECT_TRUE(disk.FileNames().empty()) << c.what;
      std::string expected;
      if (messages) {
        expected = c.message;
      } else if (c.fragment) {
        expected = std::string(kFragmentHead) + c.fragment + "};\n\n";
      }
      EXPECT_EQ(out.Text(), expected) << c.what;
    }
  }
}

TEST_F(SpriteWriterTest, HiresBytesPerRow) {
  struct Case {
    bool halfScale;
    int width;
    int rowBytes;
  };
  // In half scale the width is the dot count: 272 is raised to 273, or 39 bytes, but 273 is
  // exactly 39 bytes and goes up to 40. In full scale it is doubled first: 10 gives 20 dots,
  // raised to 21, or 3 bytes.
  const Case cases[] = {
      {true, 7, 2},    {true, 15, 3},   {true, 21, 4},    {true, 272, 39}, {true, 273, 40},
      {true, 274, 40}, {true, 276, 40}, {true, 280, 40},  {false, 1, 1},   {false, 3, 1},
      {false, 7, 2},   {false, 10, 3},  {false, 140, 40},
  };
  UseHires();
  for (const Case& c : cases) {
    MemoryFileSystem disk;
    out.Clear();
    state.halfScale = c.halfScale;
    // Ten rows keep the 40-byte cases clear of the TOP and BOT names.
    EXPECT_EQ(WriteWith(disk, c.width, 10), 0);
    const Bytes file = disk.FileContents("SCENE.RAG");
    ASSERT_EQ(file.size(), 2u + 10 * c.rowBytes) << c.width;
    EXPECT_EQ(file[0], c.rowBytes) << c.width;
    EXPECT_EQ(file[1], 10);
    EXPECT_EQ(out.Text(), "SCENE.RAG created!\n");
  }
}

TEST_F(SpriteWriterTest, HiresStripNames) {
  struct Case {
    bool halfScale;
    int width;
    int height;
    const char* name;
  };
  // Both conditions are needed: 272 dots give only 39 bytes, so 192 rows keep the RAG name, and
  // 139 pixels fill 40 bytes but 191 rows do not match.
  const Case cases[] = {
      {false, 140, 192, "SCENE.BOT"}, {false, 140, 160, "SCENE.TOP"},
      {false, 140, 100, "SCENE.RAG"}, {false, 139, 191, "SCENE.RAG"},
      {true, 273, 192, "SCENE.BOT"},  {true, 280, 160, "SCENE.TOP"},
      {true, 272, 192, "SCENE.RAG"},
  };
  UseHires();
  for (const Case& c : cases) {
    MemoryFileSystem disk;
    out.Clear();
    state.halfScale = c.halfScale;
    EXPECT_EQ(WriteWith(disk, c.width, c.height), 0);
    EXPECT_EQ(disk.FileNames(), std::vector<std::string>{c.name});
    EXPECT_EQ(out.Text(), std::string(c.name) + " created!\n");
  }
}

TEST_F(SpriteWriterTest, HiresRowsComeFromTheEncodedPage) {
  UseHires();
  settings.spriteMask = true;  // no mask for hi-res
  settings.hiresPrecedence = 'B';
  FillDhgrRow(*screen, 0, 3);  // purple
  // Filled with a value the expected rows lack, so a page that was not encoded again would show.
  hires->fill(0x33);
  EXPECT_EQ(Write(14, 2), 0);
  EXPECT_EQ(files.FileNames(), std::vector<std::string>{"SCENE.RAG"});
  EXPECT_EQ(files.FileContents("SCENE.RAG"),
            (Bytes{4, 2, 0x55, 0x2A, 0x55, 0x2A, 0x80, 0x80, 0x80, 0x80}));
  // Offset 120 lies after the three 40-byte rows of a 128-byte block, outside any screen row; the
  // encoder clears it as well.
  EXPECT_EQ((*hires)[120], 0);
}

TEST_F(SpriteWriterTest, HiresMessagesWhateverTheSetting) {
  struct Case {
    const char* what;
    int width;
    int height;
    FileOperation operation;
    uint64_t number;
    const char* message;
  };
  // The name in the create case is already SCENE.BOT, as the extension is changed before the open.
  // A hi-res row is a single write after the header's, so write 5 is the fourth row.
  const Case cases[] = {
      {"too narrow", 0, 10, FileOperation::kOpen, 0, "Width is too small for SCENE.RAG!\n"},
      {"create", 140, 192, FileOperation::kOpen, 1, "Error Opening SCENE.BOT for writing!\n"},
      {"header", 14, 10, FileOperation::kWrite, 1, "Error Writing SCENE.RAG!\n"},
      {"row", 7, 10, FileOperation::kWrite, 5, "Error Writing SCENE.RAG!\n"},
      {"flush", 7, 10, FileOperation::kFlush, 1, "Error Writing SCENE.RAG!\n"},
  };
  UseHires();
  settings.messages = false;
  for (const Case& c : cases) {
    MemoryFileSystem disk;
    out.Clear();
    disk.FailOperation(c.number, c.operation);
    EXPECT_EQ(WriteWith(disk, c.width, c.height), -1) << c.what;
    EXPECT_TRUE(disk.FileNames().empty()) << c.what;
    EXPECT_EQ(out.Text(), c.message) << c.what;
  }
}

}  // namespace
}  // namespace kpx
