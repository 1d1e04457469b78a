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

BatchRun Batch(std::vector<std::string> options, bool terminal) {
  MemoryFileSystem files;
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

}  // namespace
}  // namespace kpx
