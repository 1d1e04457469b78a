/*
 * Runs the screen writer against an in-memory file system and a captured output sink, then
 * compares the files and the printed text with the screen banks. The fixture supplies names and a
 * patterned screen; a test changes the settings or state, calls Write and looks at what is left.
 * The last test makes single file operations fail, or limits the disk's capacity, and expects an
 * empty disk and one message each time.
 */
#include "apple2/screen_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/memory_file_system.h"

namespace kpx {
namespace {

using Bytes = MemoryFileSystem::Bytes;

class ScreenWriterTest : public ::testing::Test {
 protected:
  ScreenWriterTest() {
    names.outputBase = "SCENE";
    names.screenFile = "SCENE.2FC";
    names.auxFile = "SCENE.AUX";
    names.binFile = "SCENE.BIN";
    names.hiresFile = "SCENE";
    // A different value in every byte of each bank, so that a misplaced or
    // swapped bank shows.
    for (int i = 0; i < kScreenImageSize; ++i) (*screen)[i] = static_cast<uint8_t>(i * 7 + i / 256);
  }

  int Write() { return WriteWith(files); }
  // Takes the file system as an argument so that the failure test can use a new disk for each
  // case. ScreenOutput holds references, so whatever the writer puts into `hires` can be seen in
  // the fixture afterwards.
  int WriteWith(FileSystem& fileSystem) {
    ScreenOutput output{fileSystem, out, settings, state, names, *screen, *hires};
    return WriteScreenFile(output);
  }
  // Returns a copy, so a test can take a bank before Write and compare it later. `first` is 0 for
  // the auxiliary bank or kBankSize for the main one.
  Bytes Bank(int first) const {
    return Bytes(screen->begin() + first, screen->begin() + first + kBankSize);
  }

  MemoryFileSystem files;
  CapturedOutput out;
  RunSettings settings;
  RunState state;
  RunNames names;
  std::unique_ptr<ScreenImage> screen = std::make_unique<ScreenImage>();
  std::unique_ptr<HiresPage> hires = std::make_unique<HiresPage>();
};

TEST_F(ScreenWriterTest, SingleFileIsTheWholeImage) {
  // Relies on the default settings and state leading to the single file with messages on.
  EXPECT_EQ(Write(), 0);
  EXPECT_EQ(files.FileNames(), std::vector<std::string>{"SCENE.2FC"});
  EXPECT_EQ(files.FileContents("SCENE.2FC"), Bytes(screen->begin(), screen->end()));
  EXPECT_EQ(out.Text(), "SCENE.2FC created!\n");
}

TEST_F(ScreenWriterTest, PairSplitsTheBanksAuxFirst) {
  settings.auxBinPair = true;
  EXPECT_EQ(Write(), 0);
  EXPECT_EQ(files.FileContents("SCENE.AUX"), Bank(0));
  EXPECT_EQ(files.FileContents("SCENE.BIN"), Bank(kBankSize));
  EXPECT_EQ(files.FileNames().size(), 2u);
  EXPECT_EQ(out.Text(), "SCENE.AUX created!\nSCENE.BIN created!\n");
}

TEST_F(ScreenWriterTest, MessagesOffPrintsNothing) {
  settings.messages = false;
  EXPECT_EQ(Write(), 0);
  EXPECT_TRUE(files.HasFile("SCENE.2FC"));
  EXPECT_EQ(out.Text(), "");
}

TEST_F(ScreenWriterTest, SpriteOutputWritesNothingHere) {
  settings.outputLayout = 2;
  EXPECT_EQ(Write(), 0);
  EXPECT_TRUE(files.FileNames().empty());
  EXPECT_EQ(out.Text(), "");
}

TEST_F(ScreenWriterTest, LoresOutputGoesToTheLoresWriter) {
  settings.outputLores = true;
  state.lores.single = true;
  EXPECT_EQ(Write(), 0);
  EXPECT_EQ(files.FileNames(), std::vector<std::string>{"SCENE.SLO"});
  // The text differs from the "created!" line of the other outputs, which shows that the lo-res
  // writer did its own reporting.
  EXPECT_EQ(out.Text(), "SCENE.SLO Saved!");
}

TEST_F(ScreenWriterTest, HiresColourIsEncodedIntoThePage) {
  state.outputHires = true;
  settings.hiresPrecedence = 'B';
  ClearScreenImage(*screen, 0);
  FillDhgrRow(*screen, 0, 3);  // purple
  const Bytes before = Bank(0);
  // Old contents that must not survive: byte 120 lies in a gap between rows and would still be
  // 0x11 if the page were not cleared.
  hires->fill(0x11);
  EXPECT_EQ(Write(), 0);
  const Bytes file = files.FileContents("SCENE");
  ASSERT_EQ(file.size(), 8192u);
  EXPECT_EQ(file, Bytes(hires->begin(), hires->end()));
  // Purple lights every other dot, the even columns: bits 0, 2, 4 and 6 of the first byte are
  // columns 0-6 (0x55), and bits 1, 3 and 5 of the second are columns 8-12 (0x2A).
  EXPECT_EQ(file[0], 0x55);
  EXPECT_EQ(file[1], 0x2A);
  // Row 1 starts at address 0x2400, thus offset 0x400. Its dots are all off but bit 7 is set,
  // unlike the gap bytes, which are 0.
  EXPECT_EQ(file[0x400], 0x80);  // row 1, black
  EXPECT_EQ(file[120], 0x00);    // the page was cleared first
  EXPECT_EQ(Bank(0), before);    // the screen stays
  EXPECT_EQ(out.Text(), "SCENE created!\n");
}

TEST_F(ScreenWriterTest, HiresColourWithPreviewLeavesTheScreenAsItWas) {
  // The screen preview reads the encoded page from `hires`.
  state.outputHires = true;
  settings.screenPreview = true;
  const Bytes aux = Bank(0);
  const Bytes main = Bank(kBankSize);
  EXPECT_EQ(Write(), 0);
  EXPECT_EQ(files.FileContents("SCENE"), Bytes(hires->begin(), hires->end()));
  // Encoding reads the screen image, so both banks must come out unchanged.
  EXPECT_EQ(Bank(0), aux);
  EXPECT_EQ(Bank(kBankSize), main);
}

TEST_F(ScreenWriterTest, HiresMonochromeIsTheFirstBank) {
  state.outputHires = true;
  settings.outputMono = true;
  settings.screenPreview = true;
  const Bytes aux = Bank(0);
  // A marker: if it is still there after Write, the encoder did not run for monochrome output.
  hires->fill(0x11);
  EXPECT_EQ(Write(), 0);
  EXPECT_EQ(files.FileContents("SCENE"), aux);
  EXPECT_EQ(Bank(0), aux);
  EXPECT_EQ((*hires)[0], 0x11);
}

TEST_F(ScreenWriterTest, FailuresLeaveNoFile) {
  enum Kind { kSingle, kPair, kHires };
  struct Case {
    const char* what;
    Kind kind;
    FileOperation operation;
    uint64_t number;
    std::optional<size_t> capacity;
    const char* message;
  };
  // The number picks which call of the operation fails. A pair stores AUX first, so call 2 belongs
  // to BIN. The full-disk rows use number 0 and depend on the capacity: 16383 is one byte short of
  // the single file, and 8192 + 100 holds all of AUX but just 100 bytes of BIN.
  const Case cases[] = {
      {"2FC create",
       kSingle,
       FileOperation::kOpen,
       1,
       {},
       "Error Opening SCENE.2FC for writing!\n"},
      {"2FC write", kSingle, FileOperation::kWrite, 1, {}, "Error Writing SCENE.2FC!\n"},
      {"2FC flush", kSingle, FileOperation::kFlush, 1, {}, "Error Writing SCENE.2FC!\n"},
      {"2FC close", kSingle, FileOperation::kClose, 1, {}, "Error Writing SCENE.2FC!\n"},
      {"2FC full disk", kSingle, FileOperation::kOpen, 0, 16383, "Error Writing SCENE.2FC!\n"},
      {"AUX create", kPair, FileOperation::kOpen, 1, {}, "Error Opening SCENE.AUX for writing!\n"},
      {"AUX write", kPair, FileOperation::kWrite, 1, {}, "Error Writing SCENE.AUX!\n"},
      {"BIN create", kPair, FileOperation::kOpen, 2, {}, "Error Opening SCENE.BIN for writing!\n"},
      {"BIN write", kPair, FileOperation::kWrite, 2, {}, "Error Writing SCENE.BIN!\n"},
      {"BIN close", kPair, FileOperation::kClose, 2, {}, "Error Writing SCENE.BIN!\n"},
      {"BIN full disk", kPair, FileOperation::kOpen, 0, 8192 + 100, "Error Writing SCENE.BIN!\n"},
      {"hi-res create", kHires, FileOperation::kOpen, 1, {}, "Error Opening SCENE for writing!\n"},
      {"hi-res write", kHires, FileOperation::kWrite, 1, {}, "Error Writing SCENE!\n"},
      {"hi-res flush", kHires, FileOperation::kFlush, 1, {}, "Error Writing SCENE!\n"},
  };
  for (bool messages : {true, false}) {
    for (const Case& c : cases) {
      // A new disk for each case keeps files, call counts and the set failure from reaching the
      // next one.
      MemoryFileSystem disk;
      out.Clear();
      // Resets the settings first, so that just the fields assigned below differ from the
      // defaults.
      settings = RunSettings{};
      settings.messages = messages;
      settings.auxBinPair = c.kind == kPair;
      state.outputHires = c.kind == kHires;
      disk.FailOperation(c.number, c.operation);
      disk.SetCapacity(c.capacity);
      EXPECT_EQ(WriteWith(disk), -1) << c.what;
      // For the BIN cases this also demands that the AUX file, already stored in full, has been
      // removed.
      EXPECT_TRUE(disk.FileNames().empty()) << c.what;
      // With messages off the failure shows in the return value alone.
      EXPECT_EQ(out.Text(), messages ? c.message : "") << c.what;
    }
  }
}

}  // namespace
}  // namespace kpx
