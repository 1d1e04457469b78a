/*
 * Checks the lo-res writer against an in-memory file system: how blocks are packed into bytes, the
 * layout of compact files and page images, and what stays on the disk after a failure. Each test
 * paints colour pixels, sets the single, mixed and page-image switches, runs the writer and
 * compares file names, bytes and printed text. Tests that go through several cases give each one
 * its own empty disk.
 */
#include "apple2/lores_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/memory_file_system.h"

namespace kpx {
namespace {

using Bytes = MemoryFileSystem::Bytes;

// Offsets of text rows 20 and 23 in a page image.
constexpr int kTextRow20 = 0x250;
// 7 * 0x80 + 2 * 0x28; row 20 is 4 * 0x80 + 2 * 0x28.
constexpr int kTextRow23 = 0x3D0;

class LoresWriterTest : public ::testing::Test {
 protected:
  LoresWriterTest() {
    names.outputBase = "SCENE";
    settings.outputLores = true;
    ClearScreenImage(*screen, 0);
  }

  int Write() { return WriteWith(files); }
  // Builds the ScreenOutput anew on each call from the fixture's current state. The file system is
  // a parameter so that a case can use a fresh disk and see no files of the case before.
  int WriteWith(FileSystem& fileSystem) {
    ScreenOutput output{fileSystem, out, settings, state, names, *screen, *hires};
    return WriteLoresFiles(output);
  }
  void FillBlockRows(int first, int last, int colour) {
    // Fills all 140 pixels of the row, so single and double lo-res read the same colour
    // everywhere.
    for (int y = first; y <= last; ++y) FillDhgrRow(*screen, y, colour);
  }

  MemoryFileSystem files;
  CapturedOutput out;
  RunSettings settings;
  RunState state;
  RunNames names;
  std::unique_ptr<ScreenImage> screen = std::make_unique<ScreenImage>();
  std::unique_ptr<HiresPage> hires = std::make_unique<HiresPage>();
};

TEST_F(LoresWriterTest, PlotLoresPixelFillsOneHalfOfTheByte) {
  hires->fill(0);
  PlotLoresPixel(*hires, 0x1A, 3, 4, true);  // only the low four bits count
  EXPECT_EQ((*hires)[2 * 80 + 3], 0x0A);
  PlotLoresPixel(*hires, 3, 3, 5, true);
  EXPECT_EQ((*hires)[2 * 80 + 3], 0x3A);
  // Colour 0 must replace the low half, not be OR-ed into it, while the 3 above it stays.
  PlotLoresPixel(*hires, 0, 3, 4, true);
  EXPECT_EQ((*hires)[2 * 80 + 3], 0x30);
  // Screen order: block row 17 is the lower half of text row 8, at 0x428.
  PlotLoresPixel(*hires, 5, 3, 17, false);
  EXPECT_EQ((*hires)[0x28 + 3], 0x50);

  const Bytes before(hires->begin(), hires->end());
  PlotLoresPixel(*hires, 15, 80, 0, true);
  // Column 40 is valid in file order but not in screen order, where a text row has only 40
  // columns.
  PlotLoresPixel(*hires, 15, 40, 0, false);
  PlotLoresPixel(*hires, 15, -1, 0, true);
  PlotLoresPixel(*hires, 15, 0, 48, true);
  PlotLoresPixel(*hires, 15, 0, -1, false);
  EXPECT_EQ(Bytes(hires->begin(), hires->end()), before);
}

TEST_F(LoresWriterTest, CompactFilesHeaderAndSize) {
  struct Case {
    bool single;
    bool mixed;
    const char* name;
    // Two header bytes plus width times text rows, such as 2 + 80 * 20 = 1602 for .DTO.
    size_t size;
    uint8_t width;
    uint8_t rows;
  };
  const Case cases[] = {
      {true, false, "SCENE.SLO", 962, 40, 24},
      {true, true, "SCENE.STO", 802, 40, 20},
      {false, false, "SCENE.DLO", 1922, 80, 24},
      {false, true, "SCENE.DTO", 1602, 80, 20},
  };
  FillBlockRows(0, 47, 1);
  for (const Case& c : cases) {
    MemoryFileSystem disk;
    out.Clear();
    state.lores.single = c.single;
    state.lores.mixed = c.mixed;
    EXPECT_EQ(WriteWith(disk), 0) << c.name;
    EXPECT_EQ(disk.FileNames(), std::vector<std::string>{c.name});
    const Bytes file = disk.FileContents(c.name);
    ASSERT_EQ(file.size(), c.size) << c.name;
    EXPECT_EQ(file[0], c.width);
    EXPECT_EQ(file[1], c.rows);
    // Colour 1 everywhere: 0x11 in main memory, rotated 0x88 in auxiliary.
    for (size_t i = 2; i < file.size(); ++i) {
      // A double row of 80 bytes starts with its 40 auxiliary columns; i - 2 takes off the header.
      const bool aux = !c.single && (i - 2) % 80 < 40;
      ASSERT_EQ(file[i], aux ? 0x88 : 0x11) << c.name << " byte " << i;
    }
    EXPECT_EQ(out.Text(), std::string(c.name) + " Saved!");
  }
}

TEST_F(LoresWriterTest, DoublePageImagesKeepTheGapsZero) {
  settings.auxBinPair = true;
  FillBlockRows(0, 47, 1);
  EXPECT_EQ(Write(), 0);
  EXPECT_EQ(files.FileNames().size(), 2u);
  const Bytes dl1 = files.FileContents("SCENE.DL1");
  const Bytes dl2 = files.FileContents("SCENE.DL2");
  ASSERT_EQ(dl1.size(), 1016u);
  ASSERT_EQ(dl2.size(), 1016u);
  // 1016 is 7 * 128 + 120, so the image stops at the end of a text row, without a last gap.
  for (int i = 0; i < 1016; ++i) {
    // The last eight bytes of every 128 belong to no text row.
    const bool inRow = i % 128 < 120;
    ASSERT_EQ(dl1[i], inRow ? 0x88 : 0) << i;
    ASSERT_EQ(dl2[i], inRow ? 0x11 : 0) << i;
  }
  EXPECT_EQ(out.Text(), "SCENE.DL1 Saved!SCENE.DL2 Saved!");
}

TEST_F(LoresWriterTest, MixedScreenPageImagesHoldAllRows) {
  settings.auxBinPair = true;
  state.lores.single = true;
  state.lores.mixed = true;
  // Block rows 40-47 are text rows 20-23, which a compact mixed file leaves out; the page image
  // must still hold them, as 0x77.
  FillBlockRows(40, 47, 7);
  EXPECT_EQ(Write(), 0);
  EXPECT_EQ(files.FileNames(), std::vector<std::string>{"SCENE.SL2"});
  const Bytes sl2 = files.FileContents("SCENE.SL2");
  ASSERT_EQ(sl2.size(), 1016u);
  EXPECT_EQ(sl2[kTextRow20], 0x77);
  EXPECT_EQ(sl2[kTextRow23 + 39], 0x77);
  EXPECT_EQ(sl2[0], 0x00);
  EXPECT_EQ(out.Text(), "SCENE.SL2 Saved!");
}

TEST_F(LoresWriterTest, TwoBlocksInOneByte) {
  struct Case {
    bool single;
    bool pair;
    const char* name;
    size_t offset;
    uint8_t value;
  };
  // Blocks of rows 0 and 1 in screen column 0: colours 15 and 4; auxiliary
  // memory holds 4 rotated, 2.
  const Case cases[] = {
      {true, false, "SCENE.SLO", 2, 0x4F},
      {true, true, "SCENE.SL2", 0, 0x4F},
      {false, false, "SCENE.DLO", 2, 0x2F},
      {false, true, "SCENE.DL1", 0, 0x2F},
  };
  // Row 0 fills the low half and row 1 the high half: 0x40 | 0x0F = 0x4F. Rotated for auxiliary
  // memory, 15 stays 15 and 4 becomes 2, giving 0x2F.
  PlotDhgrPixel(*screen, 0, 0, 15);
  PlotDhgrPixel(*screen, 0, 1, 4);
  for (const Case& c : cases) {
    MemoryFileSystem disk;
    state.lores.single = c.single;
    settings.auxBinPair = c.pair;
    EXPECT_EQ(WriteWith(disk), 0);
    EXPECT_EQ(disk.FileContents(c.name).at(c.offset), c.value) << c.name;
  }
}

TEST_F(LoresWriterTest, ColumnsComeFromTheirPixels) {
  PlotDhgrPixel(*screen, 1, 0, 9);    // double: main half of text column 0
  PlotDhgrPixel(*screen, 2, 0, 9);    // double: auxiliary half of column 1, rotated 12
  PlotDhgrPixel(*screen, 79, 47, 6);  // double: main half of column 39, last row
  PlotDhgrPixel(*screen, 39, 47, 6);  // single: column 39, last row
  const Bytes dlo = [&] {
    MemoryFileSystem disk;
    EXPECT_EQ(WriteWith(disk), 0);
    return disk.FileContents("SCENE.DLO");
  }();
  ASSERT_EQ(dlo.size(), 1922u);
  EXPECT_EQ(dlo[2 + 40], 0x09);
  EXPECT_EQ(dlo[2 + 1], 0x0C);
  // Block row 47 is the odd half of text row 23, so colour 6 lies in the high four bits.
  EXPECT_EQ(dlo[2 + 23 * 80 + 40 + 39], 0x60);
  // Pixel 39 = 2 * 19 + 1 is the main half of text column 19.
  EXPECT_EQ(dlo[2 + 23 * 80 + 40 + 19], 0x60);

  state.lores.single = true;
  EXPECT_EQ(Write(), 0);
  const Bytes slo = files.FileContents("SCENE.SLO");
  ASSERT_EQ(slo.size(), 962u);
  // Single lo-res takes one pixel per column, so pixels 1 and 2 land unrotated in columns 1 and 2,
  // and pixel 79 is not read.
  EXPECT_EQ(slo[2 + 1], 0x09);
  EXPECT_EQ(slo[2 + 2], 0x09);
  EXPECT_EQ(slo[2 + 23 * 40 + 39], 0x60);

  settings.auxBinPair = true;
  state.lores.single = false;
  EXPECT_EQ(Write(), 0);
  EXPECT_EQ(files.FileContents("SCENE.DL2").at(kTextRow23 + 39), 0x60);
  EXPECT_EQ(files.FileContents("SCENE.DL1").at(1), 0x0C);
}

TEST_F(LoresWriterTest, FailuresDeleteOnlyTheShortFile) {
  struct Case {
    const char* what;
    bool single;
    bool pair;
    FileOperation operation;
    // Counted over the whole disk, not per file: in the page-image cases write 1 belongs to .DL1
    // and write 2 to .DL2.
    uint64_t number;
    // Files expected to remain: a finished .DL1 stays when .DL2 fails.
    std::vector<std::string> left;
    const char* saved;  // printed only with `messages`
    const char* error;  // printed only with `messages`
  };
  // The create cases expect no error text, since the writer returns before there is a file to
  // delete.
  const Case cases[] = {
      {"DLO create", false, false, FileOperation::kOpen, 1, {}, "", ""},
      {"DLO header", false, false, FileOperation::kWrite, 1, {}, "", "Error Writing SCENE.DLO!\n"},
      {"DLO row", false, false, FileOperation::kWrite, 5, {}, "", "Error Writing SCENE.DLO!\n"},
      {"SLO close", true, false, FileOperation::kClose, 1, {}, "", "Error Writing SCENE.SLO!\n"},
      {"DL1 create", false, true, FileOperation::kOpen, 1, {}, "", ""},
      {"DL1 write", false, true, FileOperation::kWrite, 1, {}, "", "Error Writing SCENE.DL1!\n"},
      {"DL2 create", false, true, FileOperation::kOpen, 2, {"SCENE.DL1"}, "SCENE.DL1 Saved!", ""},
      {"DL2 write",
       false,
       true,
       FileOperation::kWrite,
       2,
       {"SCENE.DL1"},
       "SCENE.DL1 Saved!",
       "Error Writing SCENE.DL2!\n"},
      {"SL2 flush", true, true, FileOperation::kFlush, 1, {}, "", "Error Writing SCENE.SL2!\n"},
  };
  // The switch may change only the printed text; the result and the remaining files must match in
  // both passes.
  for (bool messages : {true, false}) {
    for (const Case& c : cases) {
      MemoryFileSystem disk;
      out.Clear();
      settings.messages = messages;
      state.lores.single = c.single;
      settings.auxBinPair = c.pair;
      disk.FailOperation(c.number, c.operation);
      EXPECT_EQ(WriteWith(disk), -1) << c.what;
      EXPECT_EQ(disk.FileNames(), c.left) << c.what;
      EXPECT_EQ(out.Text(), messages ? std::string(c.saved) + c.error : "") << c.what;
    }
  }
}

}  // namespace
}  // namespace kpx
