// kpx --batch and --out-dir, run as the real program: a batch must give,
// picture by picture, what the single runs give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/png_codec.h"
#include "testing/bmp_writer.h"
#include "testing/disk_reader.h"
#include "testing/picture_writers.h"

// Spawns the kpx program in throwaway folders and compares its exit status, both output streams
// and the files it leaves. Most tests put the same pictures in two folders, run kpx once a picture
// in one and once with --batch in the other, then expect the joined texts and the two file trees
// to be equal, save for the batch's closing count. BatchTest owns the temporary root and starts
// the child; the free functions make the pictures and read the results back. The expected text is
// joined in the order the names are given, so a batch that reported in the order its workers end
// would fail.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using kpx::Rgb;
using kpx::testing::Bytes;

// The status stays -1 when the child could not be started or did not exit by itself, for instance
// when a signal ended it, so it matches no exit status a test expects.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as an empty string, so a comparison with "" does not tell a
// missing file from an empty one.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes ReadBytes(const fs::path& path) {
  const std::string text = Slurp(path);
  return Bytes(text.begin(), text.end());
}

// The stream is a temporary, closed at the end of its statement, so the bytes are in the file
// before a child started afterwards opens it. An existing file is replaced.
void Store(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every regular file under `dir`, by its path relative to it, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  // The map sorts by path, so two trees compare equal whatever order the file system lists them
  // in. Folders get no entry of their own: an empty one goes unnoticed.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = Slurp(entry);
  }
  return files;
}

// Each test works in a fresh root of its own. The three stream files lie directly in that root, so
// the pictures belong in folders below it: Tree of such a folder then sees only the pictures and
// what kpx wrote.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kpx_batch_XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own buffer,
    // and root_ can be taken only after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // A folder the test made read-only must be writable again to go.
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      // The iterator hands over a folder before it steps into it, so the rights are back by the
      // time its contents are listed, and remove_all can then delete the files inside.
      if (entry.is_directory()) fs::permissions(entry, fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(root_);
  }

  // Runs kpx in `dir` (under the test's root) with `input` on standard input.
  // With `merged` standard error goes where standard output goes (2>&1).
  Outcome Kpx(const std::string& dir, const std::vector<std::string>& args,
              const std::string& input = "", bool merged = false) {
    const fs::path in = root_ / "stdin", out = root_ / "stdout", err = root_ / "stderr";
    // The file must exist even for empty input, since the child opens it without O_CREAT. It also
    // keeps the child from reading the test runner's own standard input.
    Store(in, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions take place in the child, in the order they are added, so the test's own working
    // folder never changes and relative picture names resolve in `dir`.
    posix_spawn_file_actions_addchdir_np(&actions, (root_ / dir).c_str());
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (merged) {
      // Descriptor 1 must be open by now. The copy shares its file offset, so the writes to both
      // streams follow one another; opening the file a second time would give a second offset, and
      // the streams would overwrite each other. Callers with `merged` read both from `out`.
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    }
    // `words` owns the text that argv points into, so it must be complete before the pointers are
    // taken and must outlive the spawn. The list has to end in a null pointer.
    std::vector<std::string> words = {KPX_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    // Handing on environ lets a variable that a test sets with setenv, such as SOURCE_DATE_EPOCH,
    // reach the child.
    if (posix_spawn(&pid, KPX_BINARY, &actions, nullptr, argv.data(), environ) == 0) {
      int raw = 0;
      if (waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) outcome.status = WEXITSTATUS(raw);
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.out = Slurp(out);
    outcome.err = Slurp(err);
    return outcome;
  }

  // The name is relative to the test's root and may contain folders, which Store makes.
  void Put(const std::string& name, const Bytes& bytes) {
    Store(root_ / name, std::string(bytes.begin(), bytes.end()));
  }
  // The same pictures in each of the folders.
  void PutEach(const std::vector<std::string>& dirs, const std::map<std::string, Bytes>& files) {
    for (const std::string& dir : dirs) {
      // Made even when there are no files to put in it, so that kpx can still be run there.
      fs::create_directories(root_ / dir);
      for (const auto& [name, bytes] : files) Put(dir + "/" + name, bytes);
    }
  }

  fs::path root_;
};

// The casts keep the low eight bits, so the colours wrap in larger pictures: in row 200 green is
// 400 - 256 = 144.
Bytes Jpeg43(int width, int height) {
  kpx::testing::JpegLayout layout;
  layout.width = width;
  layout.height = height;
  return kpx::testing::MakeJpeg(layout, [](int x, int y) {
    return Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y * 2), static_cast<uint8_t>(x ^ y)};
  });
}

// Three bytes a pixel. As 7 and 256 share no factor, the bytes run through all 256 values before
// they repeat. This needs an EncodePng that really encodes: the one in
// src/wasm/no_picture_libraries.cpp returns no bytes.
Bytes Png(uint32_t width, uint32_t height) {
  kpx::RgbPicture picture{width, height, std::vector<uint8_t>(width * height * 3)};
  for (size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = static_cast<uint8_t>(i * 7);
  return kpx::EncodePng(picture);
}

// Blocks of 7 by 5 pixels step through the four colours along both axes: at x = 15, y = 12 the
// index is (2 + 2) % 4 = 0, which is black.
Bytes Gif(int width, int height) {
  kpx::testing::GifLayout layout;
  layout.screenWidth = layout.width = width;
  layout.screenHeight = layout.height = height;
  layout.colours = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {255, 255, 255}};
  return kpx::testing::MakeGif(layout, [](int x, int y) { return (x / 7 + y / 5) % 4; });
}

// Pictures of every format and several sizes; with the rules alone the
// 4:3 ones and the too-wide BMP are refused, with --fit all are taken.
std::map<std::string, Bytes> MixedPictures() {
  return {
      {"wide.bmp", kpx::testing::MakeVariedBmp(280, 192)},
      {"narrow.bmp", kpx::testing::MakeVariedBmp(140, 192, 8)},
      {"small.png", Png(100, 80)},
      {"photo.jpg", Jpeg43(320, 240)},
      {"anim.gif", Gif(280, 192)},
      {"huge.bmp", kpx::testing::MakeVariedBmp(700, 100)},
      {"notes.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}},
  };
}

// In order; missing.bmp is not there. Enough of them that three workers
// finish out of order.
std::vector<std::string> MixedNames() {
  // "narrow" is given without its extension and must still find narrow.bmp, as the counts of
  // converted pictures below include it.
  std::vector<std::string> names = {"wide.bmp", "missing.bmp", "small.png", "photo.jpg",
                                    "anim.gif", "huge.bmp",    "notes.png", "narrow"};
  return names;
}

// The single runs put the options after the name, the batch puts them before the --. Both must
// lead to the same messages and the same files for every set of options.
TEST_F(BatchTest, EachPictureAsItsSingleRun) {
  struct Case {
    std::vector<std::string> options;
    int converted;  // of the eight, by the sizes and formats above
  };
  // With --fit only missing.bmp and notes.png still fail, which leaves 6 of the eight. Without it
  // photo.jpg and huge.bmp fail as well, which leaves 4.
  const Case cases[] = {
      {{"D1", "V"}, 4},  // wide, small, anim, narrow; photo 320 x 240 and huge refused
      {{"--fit", "H", "vbmp"}, 6},
      {{"mono", "--fit=crop", "--png", "--quiet"}, 6},
      {{"A", "DX3", "--fit=stretch"}, 6},
      {{"DL", "--fit"}, 6},
  };
  for (const Case& c : cases) {
    const std::string label = ::testing::PrintToString(c.options);
    // Both folders start empty for each set of options; files left by the set before would
    // otherwise count in the comparison of the trees.
    fs::remove_all(root_ / "single");
    fs::remove_all(root_ / "batch");
    PutEach({"single", "batch"}, MixedPictures());
    Outcome single;
    int converted = 0;
    for (const std::string& name : MixedNames()) {
      std::vector<std::string> args = {name};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const Outcome one = Kpx("single", args);
      single.out += one.out;
      single.err += one.err;
      converted += one.status == 0;
    }
    EXPECT_EQ(converted, c.converted) << label;
    // The 8 is the number of names in MixedNames and has to change with it.
    const int failed = 8 - converted;

    std::vector<std::string> args = {"--batch", "--jobs=3"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("--");
    for (const std::string& name : MixedNames()) args.push_back(name);
    const Outcome batch = Kpx("batch", args);
    // One failed picture is enough for status 1, though the others are converted and their files
    // kept.
    EXPECT_EQ(batch.status, failed > 0 ? 1 : 0) << label;
    EXPECT_EQ(batch.out, single.out) << label;
    EXPECT_EQ(batch.err, single.err + "kpx: " + std::to_string(converted) + " converted, " +
                             std::to_string(failed) + " failed\n")
        << label;
    EXPECT_EQ(Tree(root_ / "batch"), Tree(root_ / "single")) << label;
  }
}

// Read together, the two streams interleave as in the single runs: a note
// before the messages, the pictures of --png after them, a refusal's
// reason after its messages.
TEST_F(BatchTest, BothStreamsTogetherReadAsTheSingleRuns) {
  std::map<std::string, Bytes> pictures = MixedPictures();
  // This picture really is on the disk, yet it is passed among the options and not as a picture to
  // convert, in the single runs and in the batch alike.
  pictures["extra.bmp"] = kpx::testing::MakeVariedBmp(140, 192);
  PutEach({"single", "batch"}, pictures);
  const std::vector<std::string> names = {"wide.bmp", "huge.bmp", "missing.bmp", "narrow.bmp"};
  std::string single;
  for (const std::string& name : names)
    single += Kpx("single", {name, "--png", "extra.bmp"}, "", true).out;
  std::vector<std::string> args = {"--batch", "--png", "extra.bmp", "--jobs=2", "--"};
  args.insert(args.end(), names.begin(), names.end());
  const Outcome batch = Kpx("batch", args, "", true);
  EXPECT_EQ(batch.status, 1);
  // wide.bmp and narrow.bmp are converted; huge.bmp is refused for its size and missing.bmp is not
  // there.
  EXPECT_EQ(batch.out, single + "kpx: 2 converted, 2 failed\n");
  // These two checks make sure that the compared text holds a note and a message about a PNG
  // picture at all. Without them the equality above could pass with nothing to interleave.
  ASSERT_NE(single.find("kpx: 'extra.bmp' was read as an option"), std::string::npos);
  ASSERT_NE(single.find("WIDE.png created!"), std::string::npos);
}

// With --disk every picture's files go onto the one image in the order
// given, whatever order the runs end in, and the image is written once at
// the end; the notes of what went on it come then, in that order.
TEST_F(BatchTest, OneDiskForTheBatchInTheOrderGiven) {
  ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "86400", 1), 0);  // the files' dates
  // Different pictures, so that each screen file is its own.
  const std::map<std::string, Bytes> pictures = {
      {"a.bmp", kpx::testing::MakeVariedBmp(140, 192)},
      {"b.bmp", kpx::testing::MakeVariedBmp(280, 192)},
      {"c.bmp", kpx::testing::MakeVariedBmp(140, 192, 8)},
      {"d.bmp", kpx::testing::MakeVariedBmp(140, 192, 4)},
      {"e.bmp", kpx::testing::MakeVariedBmp(140, 192, 1)},
  };
  // Deliberately not alphabetical, so an image filled in sorted order would fail as surely as one
  // filled in the order the workers finish.
  const std::vector<std::string> order = {"d", "c", "a", "e", "b"};
  struct Case {
    const char* image;
    bool existing;  // holding OTHER.2FC already
    bool dos;
  };
  for (const Case& c : {Case{"new.po", false, false}, Case{"old.dsk", true, true}}) {
    SCOPED_TRACE(c.image);
    const std::string dir = std::string("w-") + c.image;
    // The nested folder is for the single runs without --disk, whose screen files serve as the
    // reference further down.
    PutEach({dir, dir + "/single"}, pictures);
    Put(dir + "/other.bmp", kpx::testing::MakeVariedBmp(140, 192, 24));
    const std::string disk = std::string("--disk=") + c.image;
    Bytes other;
    if (c.existing) {
      // This single run makes the image that the batch then adds to. The bytes of its one file are
      // remembered, to show that the batch leaves them alone.
      ASSERT_EQ(Kpx(dir, {"other.bmp", disk}).status, 0);
      other = kpx::testing::ReadDosImage(ReadBytes(root_ / dir / c.image)).files.at(0).data;
    }
    std::vector<std::string> args = {"--batch", disk, "--jobs=3", "--"};
    for (const std::string& name : order) args.push_back(name + ".bmp");
    const Outcome batch = Kpx(dir, args);
    EXPECT_EQ(batch.status, 0);
    std::string told;
    for (const std::string& name : order) {
      std::string upper = name;
      // Moves a lower-case letter to its capital: 'd' is 100, and 100 - 97 + 65 = 68 is 'D'.
      upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
      told += std::string(c.image) + ": /" + upper + ".2FC added\n";
    }
    // Only a new image is reported as created, and after the notes of its files, since it is
    // written once they are all on it.
    if (!c.existing) told += std::string(c.image) + " created!\n";
    EXPECT_EQ(batch.err, told + "kpx: 5 converted, 0 failed\n");

    const Bytes image = ReadBytes(root_ / dir / c.image);
    const kpx::testing::ReadImage read =
        c.dos ? kpx::testing::ReadDosImage(image) : kpx::testing::ReadProdosImage(image);
    ASSERT_EQ(read.fault, "");
    ASSERT_EQ(read.files.size(), order.size() + (c.existing ? 1 : 0));
    if (c.existing) {
      EXPECT_EQ(read.files[0].path, "/OTHER.2FC");
      EXPECT_EQ(read.files[0].data, other);
    }
    for (size_t k = 0; k < order.size(); ++k) {
      // In an image that existed before, OTHER.2FC keeps the first place and shifts the batch's
      // files by one: "d", the first in order, is then files[1].
      const kpx::testing::ReadFile& file = read.files[k + (c.existing ? 1 : 0)];
      std::string upper = order[k];
      upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
      EXPECT_EQ(file.path, "/" + upper + ".2FC");
      // As the single run, without --disk, writes it.
      ASSERT_EQ(Kpx(dir + "/single", {order[k] + ".bmp"}).status, 0);
      // The bytes on the image must equal the file a plain single run writes, and also the file
      // the batch leaves beside the picture.
      EXPECT_EQ(file.data, ReadBytes(root_ / dir / "single" / (upper + ".2FC"))) << order[k];
      EXPECT_EQ(file.data, ReadBytes(root_ / dir / (upper + ".2FC"))) << order[k];
    }
  }
}

// 280 blocks less the volume's own 7 (2 boot, 4 directory, 1 bitmap) hold
// eight screen files of 33 blocks (32 of data and an index block), 9 left:
// the ninth picture is refused by name, the others kept; its screen file
// beside it stays, as its single run leaves it.
TEST_F(BatchTest, APictureThatDoesNotFitIsRefusedByName) {
  // The trees compared below include the image itself, byte by byte, so the dates stored in it
  // must not come from the clock.
  ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "86400", 1), 0);
  std::map<std::string, Bytes> pictures;
  std::vector<std::string> names;
  std::string told;
  for (int i = 0; i < 9; ++i) {
    // Appended piece by piece: "literal" + std::string trips a false
    // -Wrestrict warning of g++ 12 in optimised builds.
    std::string name = "p";
    name += std::to_string(i);
    names.push_back(name + ".bmp");
    pictures[names.back()] = kpx::testing::MakeVariedBmp(140, 192);
    if (i < 8) told += "all.po: /P" + std::to_string(i) + ".2FC added\n";
  }
  PutEach({"single", "batch"}, pictures);
  Outcome single;
  // Only standard output is joined here. The single runs open and write the image nine times, the
  // batch once, so their messages on standard error differ and the batch's are spelled out
  // instead.
  for (const std::string& name : names) single.out += Kpx("single", {name, "--disk=all.po"}).out;
  std::vector<std::string> args = {"--batch", "--disk=all.po", "--jobs=4", "--"};
  args.insert(args.end(), names.begin(), names.end());
  const Outcome batch = Kpx("batch", args);
  EXPECT_EQ(batch.status, 1);
  EXPECT_EQ(batch.out, single.out);
  // The refusal of p8.bmp comes after the eight notes and before the image is reported as created.
  // 273 usable blocks less 8 * 33 = 264 leave the 9 it names.
  EXPECT_EQ(batch.err, told +
                           "kpx: p8.bmp: not on all.po: no room for P8.2FC (33 blocks needed, 9 "
                           "free)\nall.po created!\nkpx: 8 converted, 1 failed\n");
  // The image as the single runs one after another leave it, and the same
  // files beside the pictures.
  EXPECT_EQ(Tree(root_ / "batch"), Tree(root_ / "single"));
  const kpx::testing::ReadImage read =
      kpx::testing::ReadProdosImage(ReadBytes(root_ / "batch/all.po"));
  ASSERT_EQ(read.fault, "");
  EXPECT_EQ(read.files.size(), 8u);
  EXPECT_EQ(read.free, 9u);
}

// An image refused as a whole is told once, as a single run tells it: every
// picture for it fails, their files beside them stay, and the image is left
// as it was.
TEST_F(BatchTest, ARefusedImageFailsEveryPictureAndStaysAsItWas) {
  // A null `image` means that no such file is there beforehand; the options alone are then the
  // reason for the refusal, and `bytes` is not used.
  struct Case {
    const char* option;
    const char* image;  // there before, as these bytes
    Bytes bytes;
  };
  const Case cases[] = {
      {"--disk=bad.po", "bad.po", Bytes(280 * 512, 0)},  // no volume directory
      {"--disk=pics.img", nullptr, {}},
      {"--disk=pics.dsk --disk-size=800K", nullptr, {}},
  };
  const std::map<std::string, Bytes> pictures = {
      {"a.bmp", kpx::testing::MakeVariedBmp(140, 192)},
      {"b.bmp", kpx::testing::MakeVariedBmp(140, 192, 8)}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const std::string dir = "case" + std::to_string(n++);
    PutEach({dir + "/single", dir + "/batch"}, pictures);
    std::vector<std::string> options;
    // Splits the options at blanks. In "--disk=pics.dsk --disk-size=800K" the blank is at 15: the
    // first word is taken and 16 characters are erased. The second word has no blank, so both
    // bounds fall back to the length of the rest, which empties it and ends the loop.
    for (std::string rest = c.option; !rest.empty();) {
      const size_t space = std::min(rest.find(' '), rest.size());
      options.push_back(rest.substr(0, space));
      rest.erase(0, std::min(space + 1, rest.size()));
    }
    if (c.image) {
      Put(dir + "/single/" + c.image, c.bytes);
      Put(dir + "/batch/" + c.image, c.bytes);
    }
    std::vector<std::string> first = {"a.bmp"}, second = {"b.bmp"};
    first.insert(first.end(), options.begin(), options.end());
    second.insert(second.end(), options.begin(), options.end());
    const Outcome one = Kpx(dir + "/single", first);
    EXPECT_EQ(one.status, 1);
    // Run only for the files it leaves beside the picture. Its messages are not collected, because
    // the batch gives the reason once and not once a picture.
    Kpx(dir + "/single", second);
    std::vector<std::string> args = {"--batch"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--jobs=2", "--", "a.bmp", "b.bmp"});
    const Outcome batch = Kpx(dir + "/batch", args);
    EXPECT_EQ(batch.status, 1);
    // The reason must really have been given; two silent runs would otherwise satisfy the
    // comparison below.
    ASSERT_FALSE(one.err.empty());
    EXPECT_EQ(batch.err, one.err + "kpx: 0 converted, 2 failed\n");
    EXPECT_EQ(Tree(root_ / dir / "batch"), Tree(root_ / dir / "single"));
    if (c.image) {
      EXPECT_EQ(ReadBytes(root_ / dir / "batch" / c.image), c.bytes);
    }
  }
}

TEST_F(BatchTest, AllConvertedGivesStatusZero) {
  PutEach({"w"}, {{"a.bmp", kpx::testing::MakeVariedBmp(140, 192)},
                  {"b.bmp", kpx::testing::MakeVariedBmp(280, 192)}});
  const Outcome batch = Kpx("w", {"--batch", "--", "a.bmp", "b.bmp"});
  EXPECT_EQ(batch.status, 0);
  EXPECT_EQ(batch.err, "kpx: 2 converted, 0 failed\n");
  // A -- with no names after it is a valid, empty batch and succeeds. Leaving out both the -- and
  // --files-from is an error, as BadBatchArgumentsAreRefused shows.
  const Outcome none = Kpx("w", {"--batch", "D1", "--"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "kpx: 0 converted, 0 failed\n");
}

// rose.png, rose.jpg, ./ROSE.bmp and rose640.bmp would all write ROSE.2FC in the same folder, and
// the first one named keeps it. The second rose.png clashes with itself. sub/rose.bmp writes to
// another folder and is converted, so 3 of the 7 names succeed.
TEST_F(BatchTest, ClashingOutputsAreRefusedBeforeAnythingIsWritten) {
  const Bytes picture = kpx::testing::MakeVariedBmp(140, 192);
  PutEach({"single", "batch"}, {{"rose.png", Png(140, 192)},
                                {"rose.jpg", Jpeg43(140, 192)},
                                {"ROSE.bmp", picture},
                                {"rose640.bmp", picture},
                                {"tulip.bmp", picture},
                                {"sub/rose.bmp", picture}});
  // Only the three pictures that the batch is to convert are run singly, so the tree they leave is
  // the one expected of the batch.
  const Outcome first = Kpx("single", {"rose.png", "base"});
  const Outcome other = Kpx("single", {"tulip.bmp", "base"});
  const Outcome elsewhere = Kpx("single", {"sub/rose.bmp", "base"});
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(other.status, 0);
  ASSERT_EQ(elsewhere.status, 0);

  const Outcome batch =
      Kpx("batch", {"--batch", "base", "--jobs=4", "--", "rose.png", "rose.jpg", "tulip.bmp",
                    "./ROSE.bmp", "rose640.bmp", "sub/rose.bmp", "rose.png"});
  EXPECT_EQ(batch.status, 1);
  EXPECT_EQ(batch.out, first.out + other.out + elsewhere.out);
  const std::string theFirst = ") would replace those of rose.png\n";
  EXPECT_EQ(batch.err, "rose.jpg: not converted: its files (ROSE.2FC" + theFirst +
                           "./ROSE.bmp: not converted: its files (./ROSE.2FC" + theFirst +
                           "rose640.bmp: not converted: its files (ROSE.2FC" + theFirst +
                           "rose.png: not converted: its files (ROSE.2FC" + theFirst +
                           "kpx: 3 converted, 4 failed\n");
  // Only the first rose's files, whole, and no temporaries.
  EXPECT_EQ(Tree(root_ / "batch"), Tree(root_ / "single"));
}

// The blank in "b c.png" shows that a list is split at line ends only, and "missing" that a bad
// name in it fails alone.
TEST_F(BatchTest, ListsOfNames) {
  PutEach({"single", "batch"}, {{"a.bmp", kpx::testing::MakeVariedBmp(140, 192)},
                                {"b c.png", Png(140, 192)},
                                {"d.bmp", kpx::testing::MakeVariedBmp(280, 192, 4)}});
  std::map<std::string, Outcome> single;
  for (const char* name : {"a.bmp", "b c.png", "missing", "d.bmp"})
    single[name] = Kpx("single", {name, "D3"});
  const std::string listed = single["a.bmp"].out + single["b c.png"].out + single["missing"].out;
  const std::string listedErr = single["a.bmp"].err + single["b c.png"].err + single["missing"].err;
  // Line ends of either kind, blank lines passed over, the last line
  // without an end.
  const std::string list = "a.bmp\r\n\nb c.png\r\nmissing\n\n";
  Put("batch/list.txt", Bytes(list.begin(), list.end()));

  const Outcome fromStdin = Kpx("batch", {"--batch", "D3", "--files-from=-"}, list);
  EXPECT_EQ(fromStdin.status, 1);
  EXPECT_EQ(fromStdin.out, listed);
  EXPECT_EQ(fromStdin.err, listedErr + "kpx: 2 converted, 1 failed\n");
  // The names after -- first, then the list's.
  const Outcome fromFile = Kpx("batch", {"--batch", "--files-from=list.txt", "D3", "--", "d.bmp"});
  EXPECT_EQ(fromFile.status, 1);
  EXPECT_EQ(fromFile.out, single["d.bmp"].out + listed);
  EXPECT_EQ(fromFile.err, single["d.bmp"].err + listedErr + "kpx: 3 converted, 1 failed\n");
  std::map<std::string, std::string> files = Tree(root_ / "batch");
  // The list lies only in the batch's folder and must go before the trees are compared; the
  // returned count confirms that it was still there.
  EXPECT_EQ(files.erase("list.txt"), 1u);
  EXPECT_EQ(files, Tree(root_ / "single"));
}

// Wrong usage ends with status 2, a list that cannot be read with status 1. In each case standard
// output stays empty and no picture is tried.
TEST_F(BatchTest, BadBatchArgumentsAreRefused) {
  fs::create_directories(root_ / "w");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string jobs = "kpx: --jobs takes a number of workers from 1 to 1024, not ";
  const Case cases[] = {
      {{"--batch", "D1"},
       2,
       "kpx: --batch converts the pictures named after --, or in --files-from=LIST\n"},
      {{"--batch", "--jobs=0", "--", "a"}, 2, jobs + "0\n"},
      {{"--batch", "--jobs=1025", "--", "a"}, 2, jobs + "1025\n"},
      {{"--batch", "--JOBS=two", "--", "a"}, 2, jobs + "two\n"},
      {{"--batch", "--jobs", "--", "a"},
       2,
       "kpx: --jobs needs a value: a number of workers from 1 to 1024\n"},
      {{"--batch", "--files-from=", "--", "a"},
       2,
       "kpx: --files-from takes a file of picture names, or - for standard input, not an empty "
       "value\n"},
      // Checked once for the batch, before any picture.
      {{"--batch", "D1", "--fitt", "--", "a"},
       2,
       "kpx: unknown option --fitt (did you mean --fit?)\n"},
      {{"--batch", "--files-from=nothere"}, 1, "kpx: could not read the list nothere\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Kpx("w", c.args);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(outcome.status, c.status) << label;
    EXPECT_EQ(outcome.out, "") << label;
    EXPECT_EQ(outcome.err, c.err) << label;
  }
  // None of the refused runs may leave a file behind.
  EXPECT_TRUE(Tree(root_ / "w").empty());
  // Help and version among the batch's options answer as in a single run;
  // after -- they are pictures' names.
  const Outcome help = Kpx("w", {"--help"});
  EXPECT_EQ(Kpx("w", {"--batch", "D1", "--help", "--", "a.bmp"}).out, help.out);
  EXPECT_EQ(Kpx("w", {"--batch", "--version"}).out, Kpx("w", {"--version"}).out);
  const Outcome named = Kpx("w", {"--batch", "--", "--version"});
  EXPECT_EQ(named.out, Kpx("w", {"--version"}).out);
  EXPECT_EQ(named.err, "kpx: 1 converted, 0 failed\n");
}

// Every file goes to the output folder, under the names the single run
// gives beside the picture, and the messages name them there.
TEST_F(BatchTest, OutDirTakesEveryFile) {
  const std::map<std::string, Bytes> pictures = {
      {"photo.jpg", Jpeg43(320, 240)},
      {"scene.bmp", kpx::testing::MakeVariedBmp(280, 192)},
  };
  PutEach({"beside", "pics"}, pictures);
  fs::create_directories(root_ / "w");
  const std::vector<std::string> options = {"V", "vbmp", "--png", "--fit", "debug"};
  Outcome beside;
  for (const auto& [name, bytes] : pictures) {
    std::vector<std::string> args = {name};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome one = Kpx("beside", args);
    ASSERT_EQ(one.status, 0) << one.out;
    beside.out += one.out;
    beside.err += one.err;
  }
  // Starts as everything in the folder; with the source pictures taken out below, what kpx wrote
  // remains.
  std::map<std::string, std::string> written = Tree(root_ / "beside");
  for (const auto& [name, bytes] : pictures) written.erase(name);
  // Guards against comparing nearly nothing: the options must yield at least ten files from the
  // two pictures.
  ASSERT_GE(written.size(), 10u);

  // Named from elsewhere, with the folder made at two levels.
  Outcome single;
  for (const auto& [name, bytes] : pictures) {
    std::vector<std::string> args = {"../pics/" + name, "--out-dir=made/here"};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome one = Kpx("w", args);
    EXPECT_EQ(one.status, 0) << one.out;
    single.out += one.out;
    single.err += one.err;
  }
  std::vector<std::string> batchArgs = {"--batch", "--out-dir=../batched/"};
  batchArgs.insert(batchArgs.end(), options.begin(), options.end());
  // photo before scene, the order in which the map is walked above, since the expected messages
  // were joined in that order.
  batchArgs.insert(batchArgs.end(), {"--", "../pics/photo.jpg", "../pics/scene.bmp"});
  const Outcome batch = Kpx("w", batchArgs);
  EXPECT_EQ(batch.status, 0);

  // Turns the messages of the runs beside the pictures into those expected with --out-dir by
  // putting the folder before every file name. The search resumes behind the inserted text, or it
  // would find the same name for ever: with "made/here/" and SCENE found at 0, it goes on at 10 +
  // 5 = 15. The folder itself must contain none of the four names.
  const auto inFolder = [](std::string text, const std::string& folder) {
    for (const std::string name : {"SCENE", "PHOTO", "scene", "photo"}) {
      for (size_t at = 0; (at = text.find(name, at)) != std::string::npos;
           at += folder.size() + name.size())
        text.replace(at, name.size(), folder + name);
    }
    return text;
  };
  EXPECT_EQ(single.out, inFolder(beside.out, "made/here/"));
  EXPECT_EQ(single.err, inFolder(beside.err, "made/here/"));
  EXPECT_EQ(batch.out, inFolder(beside.out, "../batched/"));
  EXPECT_EQ(batch.err, inFolder(beside.err, "../batched/") + "kpx: 2 converted, 0 failed\n");
  EXPECT_EQ(Tree(root_ / "w/made/here"), written);
  EXPECT_EQ(Tree(root_ / "batched"), written);
  // The source folder still holds its two pictures and nothing else.
  EXPECT_EQ(Tree(root_ / "pics").size(), 2u);
}

TEST_F(BatchTest, OutDirConvertsFromAReadOnlyFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "run as root, which writes a read-only folder anyway";
  Put("pics/scene.bmp", kpx::testing::MakeVariedBmp(140, 192));
  fs::create_directories(root_ / "w");
  // Reading and entering remain allowed, writing does not: kpx can open the picture but can make
  // no file beside it.
  fs::permissions(root_ / "pics", fs::perms::owner_read | fs::perms::owner_exec);
  // The control: without --out-dir the same picture must fail, which proves that the folder really
  // refuses new files.
  EXPECT_EQ(Kpx("w", {"../pics/scene.bmp"}).status, 1);
  const Outcome out = Kpx("w", {"../pics/scene.bmp", "--out-dir=o"});
  EXPECT_EQ(out.status, 0);
  // 16384 bytes are the 32 data blocks of 512 bytes that a screen file takes on a disk image.
  EXPECT_EQ(fs::file_size(root_ / "w/o/SCENE.2FC"), 16384u);
  EXPECT_EQ(Tree(root_ / "pics").size(), 1u);
}

// "file" is a regular file, so neither a folder of that name nor one below it can be made. The
// batch gives the reason once and counts its picture as failed.
TEST_F(BatchTest, OutDirThatCannotBeMadeConvertsNothing) {
  Put("w/scene.bmp", kpx::testing::MakeVariedBmp(140, 192));
  Put("w/file", {'x'});
  const Outcome single = Kpx("w", {"scene.bmp", "--out-dir=file/sub"});
  EXPECT_EQ(single.status, 1);
  EXPECT_EQ(single.out, "");
  EXPECT_EQ(single.err, "kpx: could not make the folder file/sub (--out-dir)\n");
  const Outcome batch = Kpx("w", {"--batch", "--out-dir=file", "--", "scene.bmp"});
  EXPECT_EQ(batch.status, 1);
  EXPECT_EQ(batch.err,
            "kpx: could not make the folder file (--out-dir)\nkpx: 0 converted, 1 failed\n");
  // Still just the picture and "file": nothing was written beside the picture instead.
  EXPECT_EQ(Tree(root_ / "w").size(), 2u);
}

}  // namespace
