#include "app/batch.h"

#include <gtest/gtest.h>

#include "core/memory_file_system.h"
#include "testing/bmp_writer.h"

namespace kpx {
namespace {

struct BatchRun {
  int status = -1;
  std::string out;
  std::string err;
};

BatchRun Batch(std::vector<std::string> options, bool terminal, MemoryFileSystem& files) {
  files.SetFile("a.bmp", testing::MakeVariedBmp(140, 192));
  files.SetFile("b.bmp", testing::MakeVariedBmp(140, 192));
  files.SetFile("names", std::string("a.bmp\nb.bmp\n"));
  std::unique_ptr<File> input = files.Open("names", OpenMode::kReadBinary);
  CapturedOutput out;
  CapturedOutput err;
  BatchEnvironment env{files, out, err, *input, terminal, 1};
  std::vector<std::string> args = {"kpx", "--batch", "--files-from=-"};
  args.insert(args.end(), options.begin(), options.end());
  BatchRun run;
  run.status = RunBatch(args, env);
  run.out = out.Text();
  run.err = err.Text();
  return run;
}

BatchRun Batch(std::vector<std::string> options, bool terminal) {
  MemoryFileSystem files;
  return Batch(std::move(options), terminal, files);
}

// On a terminal one line is drawn over and over (a carriage return before
// it), and taken away before the counting line; never without a terminal
// or with --quiet. The first picture done always draws it.
TEST(BatchTest, ProgressLineOnlyOnATerminal) {
  const std::string count = "kpx: 2 converted, 0 failed\n";
  const BatchRun shown = Batch({}, true);
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err.rfind("\rkpx: 1 of 2 done, 0 failed, ", 0), 0u) << shown.err;
  const std::string end = "\r\033[K" + count;
  ASSERT_GT(shown.err.size(), end.size());
  EXPECT_EQ(shown.err.substr(shown.err.size() - end.size()), end);
  EXPECT_EQ(shown.err.find('\n'), shown.err.size() - 1);

  const BatchRun plain = Batch({}, false);
  EXPECT_EQ(plain.err, count);
  EXPECT_EQ(plain.out, shown.out);
  EXPECT_EQ(Batch({"--quiet"}, true).err, count);
}

// What went on the image is told after every picture, in its folder;
// --quiet keeps those notes back.
TEST(BatchTest, TheImageNotesComeLastAndQuietKeepsThemBack) {
  const BatchRun told = Batch({"--disk=all.po", "--disk-dir=/SHOW"}, false);
  EXPECT_EQ(told.status, 0);
  EXPECT_EQ(told.err,
            "all.po: /SHOW/A.2FC added\nall.po: /SHOW/B.2FC added\nall.po created!\n"
            "kpx: 2 converted, 0 failed\n");
  EXPECT_EQ(Batch({"--disk=all.po", "--quiet"}, false).err, "kpx: 2 converted, 0 failed\n");
}

// The image of a --disk batch is made once, after every picture: one file
// more than the same batch without --disk, not one a picture. When it
// cannot be put in place, no picture counts as converted and the image is
// not there, but the screen files beside the pictures are.
TEST(BatchTest, TheDiskImageIsWrittenOnceAtTheEnd) {
  constexpr uint64_t kNever = ~uint64_t{0};
  const auto count = [&](FileOperation kind, std::vector<std::string> options) {
    MemoryFileSystem files;
    files.FailOperation(kNever, kind);
    EXPECT_EQ(Batch(std::move(options), false, files).status, 0);
    return files.OperationCount();
  };
  EXPECT_EQ(count(FileOperation::kCreate, {"--disk=all.po"}),
            count(FileOperation::kCreate, {}) + 1);
  EXPECT_EQ(count(FileOperation::kRename, {"--disk=all.po"}),
            count(FileOperation::kRename, {}) + 1);

  // The last write and the last rename of the batch are the image's.
  for (FileOperation kind : {FileOperation::kWrite, FileOperation::kRename}) {
    SCOPED_TRACE(static_cast<int>(kind));
    MemoryFileSystem files;
    files.FailOperation(count(kind, {"--disk=all.po"}), kind);
    const BatchRun failed = Batch({"--disk=all.po"}, false, files);
    EXPECT_TRUE(files.FailureHappened());
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("Error Writing all.po!\n"), std::string::npos) << failed.err;
    EXPECT_EQ(failed.err.find("added"), std::string::npos) << failed.err;
    EXPECT_EQ(failed.err.substr(failed.err.rfind("kpx: ")), "kpx: 0 converted, 2 failed\n");
    EXPECT_FALSE(files.HasFile("all.po"));
    EXPECT_TRUE(files.HasFile("A.2FC") && files.HasFile("B.2FC"));
  }
}

}  // namespace
}  // namespace kpx
