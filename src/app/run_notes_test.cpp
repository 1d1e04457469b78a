/*
 * Checks which names count as pictures and which arguments draw a note, with a file system and
 * output sinks made inside each test.
 */
#include "app/run_notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory_file_system.h"
#include "core/output_sink.h"

namespace kpx {
namespace {

TEST(RunNotesTest, PictureExtensionsInAnyCase) {
  for (const char* name :
       {"b.bmp", "B.BMP", "c.png", "d.jpg", "e.JPEG", "f.Gif", "dir.v2/g.bmp", "-h.bmp", ".bmp"}) {
    EXPECT_TRUE(HasPictureExtension(name)) << name;
  }
  // "b.bmpx" and "b.bmp.txt" show that only the end of the name counts, "bmp" and "b_bmp" that the
  // dot is part of it.
  for (const char* name : {"bmp", "b.bmpx", "b.tif", "b.bmp.txt", "b_bmp", "", "hgrtitle"}) {
    EXPECT_FALSE(HasPictureExtension(name)) << name;
  }
}

TEST(RunNotesTest, OnlyLaterArgumentsNamingExistingPicturesAreNoted) {
  MemoryFileSystem files;
  files.SetFile("pic.bmp", std::string("x"));
  files.SetFile("b.bmp", std::string("x"));
  files.SetFile("notes.txt", std::string("x"));
  // "hgr" has no dash, so the check for one-dash options passes over it too.
  const std::vector<std::string> args = {"kpx", "pic.bmp", "b.bmp", "c.png", "notes.txt", "hgr"};
  const std::string note =
      "kpx: 'b.bmp' was read as an option; kpx converts one picture a run "
      "(for several: for f in *.bmp; do kpx \"$f\"; done)\n";

  CapturedOutput out, err;
  Conversion run(files, out, err);
  NoteArgumentsReadAsOptions(args, run);
  EXPECT_EQ(err.Text(), note);  // not the input, not a missing c.png, not a text file
  EXPECT_EQ(out.Text(), "");

  CapturedOutput quietOut, quietErr;
  Conversion quiet(files, quietOut, quietErr);
  // Set directly, because the function reads the parsed settings and does not look for "--quiet"
  // in args.
  quiet.settings.longOptions.quiet = true;
  NoteArgumentsReadAsOptions(args, quiet);
  EXPECT_EQ(quietErr.Text(), "");
}

}  // namespace
}  // namespace kpx
