#include "app/input_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "core/memory_file_system.h"
#include "core/output_sink.h"
#include "testing/bmp_writer.h"

namespace kpx {
namespace {

// On a folder that ignores case, "ROSE.png" finds "rose.png": every output
// that would land on an input is refused before anything is written.
TEST(InputGuardTest, ACaseFoldingFolderIsGuardedAsTheVeryName) {
  const testing::Bytes picture = testing::MakeFlatBmp24(140, 192, Rgb{10, 200, 30});
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> inputs;  // files put there first, each holding `picture`
    std::string output;               // the name that clashes
    std::string input;                // the name of the file it reaches
  } cases[] = {
      {{"rose.png", "--png"}, {"rose.png"}, "ROSE.png", "rose.png"},
      {{"rose", "V", "Orose.PMP"}, {"rose.bmp", "rose.PMP"}, "rose.pmp", "rose.PMP"},
      {{"rose", "debug", "Orose.RMP"}, {"rose.bmp", "rose.RMP"}, "rose.rmp", "rose.RMP"},
      {{"rose", "Prose.2fc"}, {"rose.bmp", "rose.2fc"}, "ROSE.2FC", "rose.2fc"},
      {{"rose", "A", "Drose.bin"}, {"rose.bmp", "rose.bin"}, "ROSE.BIN", "rose.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    MemoryFileSystem files;
    files.SetCaseFolding(true);
    for (const std::string& name : c.inputs) files.SetFile(name, picture);
    CapturedOutput out;
    CapturedOutput err;
    Conversion run(files, out, err);
    std::vector<std::string> args = {"kpx"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(RunKpx(args, run), 1);
    EXPECT_EQ(err.Text(), InputClashLine(c.output, c.input));
    // Refused before the palettes are reported: only what the options said.
    EXPECT_EQ(out.Text().find("Palette"), std::string::npos) << out.Text();
    EXPECT_EQ(files.FileNames().size(), c.inputs.size());
    for (const std::string& name : c.inputs) EXPECT_EQ(files.FileContents(name), picture) << name;
  }
}

TEST(InputGuardTest, OnAFolderThatKeepsCaseTheNamesAreOtherFiles) {
  MemoryFileSystem files;
  const testing::Bytes picture = testing::MakeFlatBmp24(140, 192, Rgb{10, 200, 30});
  files.SetFile("rose.png", picture);  // read as a BMP by its contents
  CapturedOutput out;
  CapturedOutput err;
  Conversion run(files, out, err);
  EXPECT_EQ(RunKpx({"kpx", "rose.png", "--png"}, run), 0) << err.Text();
  EXPECT_EQ(files.FileContents("rose.png"), picture);
  EXPECT_TRUE(files.HasFile("ROSE.png"));
  EXPECT_TRUE(files.HasFile("ROSE.2FC"));
}

// A name the plan does not foresee is still refused when it is opened.
TEST(InputGuardTest, TheOutputSetRefusesAProtectedFileAtAnyName) {
  MemoryFileSystem files;
  files.SetCaseFolding(true);
  files.SetFile("notes.txt", std::string("keep"));
  OutputSet outputs(files);
  outputs.Protect("notes.txt");
  outputs.Protect("absent.txt");  // nothing there: nothing to protect
  EXPECT_EQ(outputs.Open("NOTES.TXT", OpenMode::kWriteBinary), nullptr);
  ASSERT_EQ(outputs.Clashes().size(), 1u);
  EXPECT_EQ(outputs.Clashes()[0].output, "NOTES.TXT");
  EXPECT_EQ(outputs.Clashes()[0].input, "notes.txt");
  EXPECT_NE(outputs.Open("absent.txt", OpenMode::kWriteBinary), nullptr);
  EXPECT_TRUE(outputs.Failures().empty());
}

}  // namespace
}  // namespace kpx
