// Conversions that go onto disk images, run in memory: every image is read
// back by the test side's own reader (tests/testing/disk_reader.h).
#include "app/disk_output.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "core/memory_file_system.h"
#include "core/output_sink.h"
#include "disk/pack_bytes.h"
#include "testing/bmp_writer.h"
#include "testing/disk_reader.h"

namespace kpx {
namespace {

using testing::Bytes;
using testing::ReadImage;

// 2026-12-26 06:49:00 UTC: year 26, month 12, day 26.
constexpr const char* kEpoch = "1798267740";
// The packed ProDOS date keeps the year from bit 9 up, the month in bits 5 to 8 and the day in
// bits 0 to 4: 13312 + 384 + 26 = 13722. It must be changed together with kEpoch, since the tests
// expect this date on what a run creates.
constexpr uint16_t kEpochDate = 26 << 9 | 12 << 5 | 26;

// Picks the reader by the image's extension, matched in lower case as the tests spell it. The
// names not caught by the two tests, .po and .hdv here, hold bare ProDOS blocks and share the last
// reader.
ReadImage ReadBack(const std::string& image, const Bytes& bytes) {
  if (image.ends_with(".2mg")) return testing::ReadTwoImgImage(bytes);
  if (image.ends_with(".dsk") || image.ends_with(".do")) return testing::ReadDosImage(bytes);
  return testing::ReadProdosImage(bytes);
}

// Looks for the ".kpx-" marker anywhere in a name, so a hidden file that should have been renamed
// into place or removed by the end of a run is found whatever output it stood for.
bool HasTemporary(const MemoryFileSystem& files) {
  for (const std::string& name : files.FileNames()) {
    if (name.find(".kpx-") != std::string::npos) return true;
  }
  return false;
}

// Runs the whole program in memory. The file system belongs to the fixture and outlives each run,
// so a later Kpx call in the same test sees the images and screens of the earlier ones; a test
// that needs a clean start assigns a new one.
class DiskOutputTest : public ::testing::Test {
 protected:
  // The last argument makes setenv replace a value already in the environment, so the dates don't
  // depend on the shell that starts the tests.
  void SetUp() override { setenv("SOURCE_DATE_EPOCH", kEpoch, 1); }
  void TearDown() override { unsetenv("SOURCE_DATE_EPOCH"); }

  struct Result {
    int status;
    std::string out;
    std::string err;
  };
  // Puts the program name before the arguments, as main would get them, and runs them with a new
  // Conversion on the shared files. Standard output and standard error are captured apart because
  // several tests need to tell which of the two a message went to.
  Result Kpx(const std::vector<std::string>& args) {
    CapturedOutput out, err;
    Conversion run(files, out, err);
    std::vector<std::string> all = {"kpx"};
    all.insert(all.end(), args.begin(), args.end());
    const int status = RunKpx(all, run);
    return {status, out.Text(), err.Text()};
  }

  MemoryFileSystem files;
};

// Runs 13 option sets on 5 image names, 65 conversions in all, and compares what the image holds
// with the files beside the picture.
TEST_F(DiskOutputTest, EveryScreenKindGoesOntoEveryImageKindWithItsType) {
  struct Case {
    int width, height;
    std::vector<std::string> options;
    // Name on the image, ProDOS type, aux type (a DOS B file's address).
    std::vector<std::tuple<std::string, uint8_t, uint16_t>> stored;
  };
  // With --pack the only file expected is SCENE.PAK, even where "A" alone would give two halves.
  // Its aux type tells the screens apart: $4001 for double hi-res, $4000 for "H".
  const Case cases[] = {
      {140, 192, {}, {{"SCENE.2FC", 0x06, 0x2000}}},
      {140, 192, {"A"}, {{"SCENE.AUX", 0x06, 0x2000}, {"SCENE.BIN", 0x06, 0x2000}}},
      {140, 192, {"H"}, {{"SCENE", 0x06, 0x2000}}},
      {40, 48, {"L"}, {{"SCENE.SLO", 0x06, 0x0000}}},
      {40, 48, {"L", "A"}, {{"SCENE.SL2", 0x06, 0x0400}}},
      {80, 48, {"DL", "A"}, {{"SCENE.DL1", 0x06, 0x0400}, {"SCENE.DL2", 0x06, 0x0400}}},
      {80, 40, {"DL"}, {{"SCENE.DTO", 0x06, 0x0000}}},
      {21, 10, {"F"}, {{"SCENE.DHR", 0x06, 0x0000}}},
      {21, 10, {"F", "FM"}, {{"SCENE.DHM", 0x06, 0x0000}}},
      {28, 10, {"F", "H"}, {{"SCENE.RAG", 0x06, 0x0000}}},
      {140, 192, {"--pack"}, {{"SCENE.PAK", 0x08, 0x4001}}},
      {140, 192, {"A", "--pack"}, {{"SCENE.PAK", 0x08, 0x4001}}},
      {140, 192, {"H", "--pack"}, {{"SCENE.PAK", 0x08, 0x4000}}},
  };
  for (const char* image : {"pics.po", "pics.hdv", "pics.2mg", "pics.dsk", "pics.do"}) {
    for (const Case& c : cases) {
      // Starting empty makes each run create its image, so the file count below covers this case
      // alone.
      files = MemoryFileSystem();
      files.SetFile("scene.bmp", testing::MakeVariedBmp(c.width, c.height));
      std::vector<std::string> args = {"scene", std::string("--disk=") + image};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const Result result = Kpx(args);
      std::string what = image;
      for (const std::string& option : c.options) what.append(" ").append(option);
      SCOPED_TRACE(what);
      ASSERT_EQ(result.status, 0) << result.err;
      const ReadImage read = ReadBack(image, files.FileContents(image));
      ASSERT_EQ(read.fault, "");
      // The exact count also catches an unpacked screen stored next to the SCENE.PAK that should
      // replace it.
      ASSERT_EQ(read.files.size(), c.stored.size());
      const bool dos =
          std::string_view(image).ends_with(".dsk") || std::string_view(image).ends_with(".do");
      for (const auto& [name, type, aux] : c.stored) {
        const testing::ReadFile* f = read.Find(std::string("/").append(name));
        ASSERT_TRUE(f) << name;
        EXPECT_EQ(f->data, files.FileContents(name)) << name;  // as written beside the picture
        // On DOS 3.3 each of these files is expected as type B ($04), including the packed one
        // that is $08 on ProDOS; the aux value is then the load address of the B file.
        EXPECT_EQ(f->type, dos ? 0x04 : type) << name;
        EXPECT_EQ(f->aux, aux) << name;
        // A DOS 3.3 catalog has no dates, so there is nothing to compare on those images.
        if (!dos) {
          EXPECT_EQ(f->created, kEpochDate);
        }
      }
      EXPECT_FALSE(HasTemporary(files));
    }
  }
}

TEST_F(DiskOutputTest, StandardOutputStaysAsWithoutTheImage) {
  files.SetFile("scene.bmp", testing::MakeVariedBmp(140, 192));
  const Result plain = Kpx({"scene", "A"});
  // The same conversion again, now with both disk options: their notes belong on standard error,
  // so a script reading standard output sees no difference.
  const Result onto = Kpx({"scene", "A", "--disk=pics.po", "--type-suffix"});
  EXPECT_EQ(onto.out, plain.out);
  // The order is part of the check: first the names given by --type-suffix, then the files added
  // under their plain names, and the new image last.
  EXPECT_EQ(onto.err,
            "SCENE.AUX is written as SCENE.AUX#062000\n"
            "SCENE.BIN is written as SCENE.BIN#062000\n"
            "pics.po: /SCENE.AUX added\n"
            "pics.po: /SCENE.BIN added\n"
            "pics.po created!\n");
  // The image exists by now and already holds both names, so this run replaces them, and --quiet
  // drops the notes.
  EXPECT_EQ(Kpx({"scene", "A", "--disk=pics.po", "--quiet"}).err, "");
}

TEST_F(DiskOutputTest, SizesAndFoldersOfNewImages) {
  files.SetFile("scene.bmp", testing::MakeVariedBmp(140, 192));
  // A ProDOS block is 512 bytes, so 140K is 280 blocks and 800K is 1600. 32M would be 65536, one
  // more than a 16-bit block count can hold, hence 65535.
  for (const auto& [size, blocks] : {std::pair<const char*, uint32_t>{"", 280},
                                     {"--disk-size=140K", 280},
                                     {"--disk-size=800K", 1600},
                                     {"--disk-size=32M", 65535}}) {
    // The size matters when an image is made, so the one from the turn before has to go first.
    files.Remove("disk.po");
    ASSERT_EQ(Kpx({"scene", "--disk=disk.po", size, "--disk-dir=/shows/winter"}).status, 0);
    const ReadImage read = testing::ReadProdosImage(files.FileContents("disk.po"));
    ASSERT_EQ(read.fault, "");
    // The volume takes its name from the image file, disk.po, in upper case. The folders given in
    // lower case are looked up in upper case below for the same reason.
    EXPECT_EQ(read.volume, "DISK");
    EXPECT_EQ(read.total, blocks);
    ASSERT_TRUE(read.Find("/SHOWS/WINTER/SCENE.2FC"));
    EXPECT_EQ(read.Find("/SHOWS/WINTER/SCENE.2FC")->data, files.FileContents("SCENE.2FC"));
  }
  const Result dos = Kpx({"scene", "--disk=old.dsk", "--disk-dir=/X"});
  EXPECT_EQ(dos.status, 1);
  EXPECT_EQ(dos.err, "old.dsk: a DOS 3.3 disk has no folders\n");
  // The refusal must come without leaving an empty or partial image behind.
  EXPECT_FALSE(files.HasFile("old.dsk"));
  EXPECT_EQ(Kpx({"scene", "--disk=old.dsk", "--disk-size=800K"}).status, 1);
  EXPECT_EQ(Kpx({"scene", "--disk=pics.img"}).err,
            "kpx: pics.img: a disk image is named .po, .hdv, .2mg, .dsk or .do\n");
}

// A new 280-block volume has 273 blocks free, as 7 go to the boot blocks, the volume directory and
// the bitmap. Each 16384-byte screen takes 32 data blocks and an index block, 33 in all, so eight
// use 264 and leave 9.
TEST_F(DiskOutputTest, TheNinthScreenIsRefusedAndTheImageStaysAsItWas) {
  for (int i = 1; i <= 8; ++i) {
    const std::string name = std::string("pic").append(1, static_cast<char>('0' + i));
    files.SetFile(name + ".bmp", testing::MakeVariedBmp(140, 192));
    ASSERT_EQ(Kpx({name, "--disk=pics.po", "--quiet"}).status, 0);
  }
  const Bytes full = files.FileContents("pics.po");
  EXPECT_EQ(testing::ReadProdosImage(full).files.size(), 8u);
  files.SetFile("pic9.bmp", testing::MakeVariedBmp(140, 192));
  const Result ninth = Kpx({"pic9", "--disk=pics.po"});
  EXPECT_EQ(ninth.status, 1);
  EXPECT_EQ(ninth.err, "pics.po: no room for PIC9.2FC (33 blocks needed, 9 free)\n");
  // Comparing all bytes shows that the refused run changed nothing, not even a directory entry or
  // a bitmap bit.
  EXPECT_EQ(files.FileContents("pics.po"), full);
  EXPECT_TRUE(files.HasFile("PIC9.2FC"));  // beside the picture as always
  // Again: replacing one keeps the count at 8.
  ASSERT_EQ(Kpx({"pic3", "D1", "--disk=pics.po"}).status, 0);
  const ReadImage read = testing::ReadProdosImage(files.FileContents("pics.po"));
  EXPECT_EQ(read.files.size(), 8u);
  // The new PIC3.2FC needs 33 blocks while only 9 are free, so the run can succeed only if the
  // blocks of the copy it replaces are counted as free. The same 9 remain afterwards.
  EXPECT_EQ(read.free, 9u);
}

TEST_F(DiskOutputTest, DamagedImagesAreRefusedUnchanged) {
  files.SetFile("scene.bmp", testing::MakeVariedBmp(140, 192));
  ASSERT_EQ(Kpx({"scene", "--disk=pics.po"}).status, 0);
  Bytes damaged = files.FileContents("pics.po");
  // The volume bitmap is in block 6, one bit a block from the high bit down, with 1 meaning free.
  // Bit 0 of its first byte is therefore block 7.
  damaged[6 * 512] |= 0x01;  // block 7, SCENE.2FC's index block, marked free
  files.SetFile("pics.po", damaged);
  const Result result = Kpx({"scene", "--disk=pics.po"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "kpx: pics.po: the bitmap marks block 7 free, but it is in use; the image is left as "
            "it was\n");
  EXPECT_EQ(files.FileContents("pics.po"), damaged);
  // Listing checks the image in the same way but never writes it, so its message lacks the part
  // about the image being left as it was.
  const Result list = Kpx({"--list", "pics.po"});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.err, "kpx: pics.po: the bitmap marks block 7 free, but it is in use\n");
  EXPECT_EQ(Kpx({"--list", "none.po"}).err, "kpx: none.po: no such file\n");
}

TEST_F(DiskOutputTest, ListShowsEveryFileAndFolder) {
  files.SetFile("scene.bmp", testing::MakeVariedBmp(140, 192));
  ASSERT_EQ(Kpx({"scene", "--disk=pics.po"}).status, 0);
  ASSERT_EQ(Kpx({"scene", "H", "--pack", "--disk=pics.po", "--disk-dir=/HGR"}).status, 0);
  const Result list = Kpx({"--list", "pics.po"});
  EXPECT_EQ(list.status, 0);
  // The listing goes to standard error, and standard output stays empty.
  EXPECT_EQ(list.out, "");
  const uint32_t packed = static_cast<uint32_t>(files.FileContents("SCENE.PAK").size());
  // A file of up to 512 bytes takes one block. A longer one takes its data blocks, rounded up, and
  // an index block: 513 bytes give (513 + 511) / 512 + 1 = 3.
  const uint32_t packedBlocks = packed <= 512 ? 1 : (packed + 511) / 512 + 1;
  char expected[1024];
  // The packed size is taken from the file just written, so the expected text holds if the
  // packer's output changes. The free count starts from the 273 blocks of an empty volume and
  // takes off the screen's 33, one for the folder and those of the packed file.
  std::snprintf(expected, sizeof expected,
                "/PICS: ProDOS volume of 280 blocks\n"
                "NAME                             TYPE     AUX      BYTES  BLOCKS\n"
                "SCENE.2FC                        BIN $06  $2000    16384      33\n"
                "HGR/                             DIR $0F  $0000      512       1\n"
                "HGR/SCENE.PAK                    FOT $08  $4000 %8u %7u\n"
                "%u blocks free of 280\n",
                packed, packedBlocks, 273 - 33 - 1 - packedBlocks);
  EXPECT_EQ(list.err, expected);
}

TEST_F(DiskOutputTest, TypeSuffixNamesTheFilesBesideThePicture) {
  files.SetFile("scene.bmp", testing::MakeVariedBmp(140, 192));
  ASSERT_EQ(Kpx({"scene", "--type-suffix", "--pack", "--disk=pics.po"}).status, 0);
  EXPECT_TRUE(files.HasFile("SCENE.2FC#062000"));
  // The suffix is the type in two hex digits and the aux type in four: 08 and 4001 for a packed
  // double hi-res screen.
  EXPECT_TRUE(files.HasFile("SCENE.PAK#084001"));
  EXPECT_FALSE(files.HasFile("SCENE.2FC"));
  EXPECT_FALSE(files.HasFile("SCENE.PAK"));
  const ReadImage read = testing::ReadProdosImage(files.FileContents("pics.po"));
  ASSERT_TRUE(read.Find("/SCENE.PAK"));  // the image's names carry no suffix
  EXPECT_EQ(read.Find("/SCENE.PAK")->data, files.FileContents("SCENE.PAK#084001"));
  files = MemoryFileSystem();
  files.SetFile("scene.bmp", testing::MakeVariedBmp(40, 48));
  ASSERT_EQ(Kpx({"scene", "L", "A", "--type-suffix"}).status, 0);
  // Comparing the whole list also proves that no copy without the suffix was left. Upper case
  // sorts before lower case, so the screen comes before the picture.
  EXPECT_EQ(files.FileNames(), (std::vector<std::string>{"SCENE.SL2#060400", "scene.bmp"}));
}

TEST_F(DiskOutputTest, TheSamplePacksSmallAndUnpacksWhole) {
  // Reads the real sample from the source tree; the other tests here use generated pictures. If it
  // can't be opened, the picture is empty and the status check below is meant to stop the test.
  std::ifstream in(std::string(KPX_SOURCE_DIR) + "/samples/scene.bmp", std::ios::binary);
  files.SetFile("scene.bmp", Bytes(std::istreambuf_iterator<char>(in), {}));
  for (const auto& [option, screen, size] :
       {std::tuple<const char*, const char*, size_t>{"D1", "SCENE.2FC", 16384},
        {"H", "SCENE", 8192}}) {
    ASSERT_EQ(Kpx({"scene", option, "--pack"}).status, 0);
    const Bytes packed = files.FileContents("SCENE.PAK");
    // PackBytes can make data longer when it has few repeats, so a smaller result is worth
    // checking on a real picture.
    EXPECT_LT(packed.size(), size) << option;
    // Without --disk or a suffix the unpacked screen stays beside SCENE.PAK and serves as the
    // reference for the round trip.
    EXPECT_EQ(UnpackBytes(packed, size), files.FileContents(screen)) << option;
  }
}

TEST_F(DiskOutputTest, SourceDateEpochMakesTheSameImageTwice) {
  Bytes first;
  for (int run = 0; run < 2; ++run) {
    // Without a new file system the second run would update the first image instead of making its
    // own.
    files = MemoryFileSystem();
    files.SetFile("scene.bmp", testing::MakeVariedBmp(140, 192));
    ASSERT_EQ(Kpx({"scene", "--disk=pics.2mg", "--disk-dir=/A"}).status, 0);
    if (run == 0) first = files.FileContents("pics.2mg");
  }
  EXPECT_EQ(files.FileContents("pics.2mg"), first);
  // The trailing slash asks the reader for the folder itself, whose date must come from the
  // variable too.
  EXPECT_EQ(testing::ReadTwoImgImage(first).Find("/A/")->created, kEpochDate);
}

TEST_F(DiskOutputTest, SourceDateEpochMustBeSeconds) {
  files.SetFile("scene.bmp", testing::MakeVariedBmp(140, 192));
  // Replaces the valid value from SetUp; TearDown removes it again, so the next test isn't
  // affected.
  setenv("SOURCE_DATE_EPOCH", "soon", 1);
  const Result result = Kpx({"scene", "--disk=pics.po"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "kpx: SOURCE_DATE_EPOCH is not a number of seconds since 1970\n");
  EXPECT_FALSE(files.HasFile("pics.po"));
}

// Every open, read, write, flush, close, create and rename of the run made
// to fail in turn: the image is the old one or a whole new one that holds
// the run's packed screen beside the old file, never a part, and a new one
// only when the run says it succeeded. (A failed read of the picture may
// change the screen, which the run takes as it comes.)
TEST_F(DiskOutputTest, AFailedImageWriteLeavesTheOldImage) {
  files.SetFile("scene.bmp", testing::MakeVariedBmp(140, 192));
  ASSERT_EQ(Kpx({"scene", "--disk=pics.po", "--quiet"}).status, 0);
  files.Rename("SCENE.2FC", "OTHER.2FC");
  const Bytes old = files.FileContents("pics.po");
  const Bytes other = testing::ReadProdosImage(old).Find("/SCENE.2FC")->data;
  const MemoryFileSystem::Bytes picture = files.FileContents("scene.bmp");
  for (FileOperation kind :
       {FileOperation::kOpen, FileOperation::kRead, FileOperation::kWrite, FileOperation::kFlush,
        FileOperation::kClose, FileOperation::kCreate, FileOperation::kRename}) {
    // The count rises until a run ends without reaching its n-th operation of this kind, so the
    // loop adapts when the program performs more or fewer of them.
    for (uint64_t n = 1;; ++n) {
      files = MemoryFileSystem();
      files.SetFile("scene.bmp", picture);
      files.SetFile("pics.po", old);
      files.FailOperation(n, kind);
      // The old image holds SCENE.2FC and this run adds SCENE.PAK, a different name, so a complete
      // new image has exactly two files and the old one must come through unchanged.
      const Result result = Kpx({"scene", "D1", "--disk=pics.po", "--pack"});
      if (!files.FailureHappened()) break;
      SCOPED_TRACE(::testing::Message() << static_cast<int>(kind) << " #" << n);
      EXPECT_FALSE(HasTemporary(files));
      const Bytes now = files.FileContents("pics.po");
      // An unchanged image is fine only if the run admits it failed; status 0 here would mean a
      // lost update went unreported.
      if (now == old) {
        // The run's files are put in place one by one at its end: when the
        // image's rename fails, the others may be in place all the same.
        EXPECT_EQ(result.status, 1);
        continue;
      }
      const ReadImage read = testing::ReadProdosImage(now);
      ASSERT_EQ(read.fault, "");
      ASSERT_EQ(read.files.size(), 2u);
      EXPECT_EQ(read.Find("/SCENE.2FC")->data, other);
      // When a rename fails, the image may be in place while another output isn't, so neither the
      // status nor a SCENE.PAK beside the picture can be relied on.
      if (kind != FileOperation::kRename) {
        EXPECT_EQ(result.status, 0);
        // Compared with this run's own packed file, not with a fixed reference, because a failed
        // read of the picture may have changed the screen.
        EXPECT_EQ(read.Find("/SCENE.PAK")->data, files.FileContents("SCENE.PAK"));
      }
    }
  }
}

}  // namespace
}  // namespace kpx
