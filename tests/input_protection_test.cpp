// No run replaces a file it reads: for every kind of input (picture, mask,
// palette file, dither file, overlay text) and each kind of output that can
// take its name, by the very name, a hard link or a symbolic link, the run
// is refused before anything is written and the input keeps its bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/kpx_runner.h"
#include "testing/picture_writers.h"

namespace kpx {
namespace {

namespace fs = std::filesystem;
using testing::KpxWorkspace;

// One flat colour is enough here, because these tests compare messages and file listings, never a
// converted screen. The same 24-bit picture is also planted as a mask under an output's name.
testing::Bytes Picture() {
  return testing::MakeFlatBmp24(140, 192, Rgb{30, 90, 220});
}

// A 4-bit picture for the case of the work file kept with debug, which puts it in place of the
// 24-bit rose.bmp.
testing::Bytes IndexedPicture() {
  testing::BmpLayout layout;
  layout.width = 140;
  layout.height = 192;
  layout.bitsPerPixel = 4;
  layout.colourTable = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
  // Columns alternate between index 0 and 1, which stays inside the two-entry colour table set
  // above.
  return testing::MakeIndexedBmp(layout, [](int x, int) { return x % 2; });
}

const char kPalette[] = "0 0 0\n255 255 255\n";
// A divisor of 16, then three rows of eleven weights. The weights 7, 3, 5 and 1 add up to 16, so
// the whole error is passed on, as in Floyd-Steinberg dithering.
const char kKernel[] = "16\n0 0 0 0 0 0 7 0 0 0 0\n0 0 0 0 3 5 1 0 0 0 0\n0 0 0 0 0 0 0 0 0 0 0\n";

// Both names are relative to the workspace. The file must already exist under the first name and
// the second must be free, or the call throws. Afterwards the two names share one file, so writing
// to either would change the input.
void HardLink(const KpxWorkspace& w, const char* from, const char* to) {
  fs::create_hard_link(w.Dir() / from, w.Dir() / to);
}

// One run that must be refused. The two names at the end are the ones the error message must
// print, and they are equal where the output takes the input's own name.
struct Case {
  const char* label;
  std::vector<std::string> args;
  // Called after rose.bmp is in the workspace, so it may link to that file or replace it.
  std::function<void(const KpxWorkspace&)> plant;
  std::string output;  // the output that would replace the input
  std::string input;
};

TEST(InputProtection, EveryOutputThatWouldReplaceAnInputIsRefused) {
  const Case cases[] = {
      {"picture, --png under its own name",
       {"ROSE.png", "--png"},
       [](const KpxWorkspace& w) {
         // The name is in capitals because result files take the picture's name in capitals; a
         // lower-case input would not collide with its own PNG.
         w.Put("ROSE.png", testing::MakeFlatPng(140, 192, Rgb{90, 90, 90}));
       },
       "ROSE.png",
       "ROSE.png"},
      {"picture, screen file a hard link of it",
       {"rose"},
       [](const KpxWorkspace& w) { HardLink(w, "rose.bmp", "ROSE.2FC"); },
       "ROSE.2FC",
       "rose.bmp"},
      {"picture, AUX and BIN",
       {"rose", "A"},
       [](const KpxWorkspace& w) { HardLink(w, "rose.bmp", "ROSE.BIN"); },
       "ROSE.BIN",
       "rose.bmp"},
      {"picture, hi-res page",
       {"rose", "H"},
       [](const KpxWorkspace& w) { HardLink(w, "rose.bmp", "ROSE"); },
       "ROSE",
       "rose.bmp"},
      {"picture, monochrome screen",
       {"rose", "mono"},
       [](const KpxWorkspace& w) { HardLink(w, "rose.bmp", "ROSE.2FM"); },
       "ROSE.2FM",
       "rose.bmp"},
      {"picture, sprite",
       {"rose", "F"},
       [](const KpxWorkspace& w) { HardLink(w, "rose.bmp", "ROSE.DHR"); },
       "ROSE.DHR",
       "rose.bmp"},
      {"picture, lo-res",
       {"rose", "DL"},
       [](const KpxWorkspace& w) { HardLink(w, "rose.bmp", "ROSE.DLO"); },
       "ROSE.DLO",
       "rose.bmp"},
      {"picture, preview through a symbolic link",
       {"rose", "V"},
       [](const KpxWorkspace& w) { fs::create_symlink("rose.bmp", w.Dir() / "rose.pmp"); },
       "rose.pmp",
       "rose.bmp"},
      {"picture, screen preview",
       {"rose", "vbmp"},
       [](const KpxWorkspace& w) { HardLink(w, "rose.bmp", "rose.vmp"); },
       "rose.vmp",
       "rose.bmp"},
      {"picture, work file kept with debug",
       {"rose", "debug"},
       [](const KpxWorkspace& w) {
         // The picture is replaced before the link is made, so that both names are sure to lead to
         // the indexed version.
         w.Put("rose.bmp", IndexedPicture());
         HardLink(w, "rose.bmp", "rose.rmp");
       },
       "rose.rmp",
       "rose.bmp"},
      {"picture, smoothing work file",
       {"rose", "E", "debug"},
       [](const KpxWorkspace& w) { HardLink(w, "rose.bmp", "rose.dib"); },
       "rose.dib",
       "rose.bmp"},
      {"picture, disk image",
       {"rose", "--disk=rose.po"},
       [](const KpxWorkspace& w) { HardLink(w, "rose.bmp", "rose.po"); },
       "rose.po",
       "rose.bmp"},
      {"picture, packed screen",
       {"rose", "--pack"},
       [](const KpxWorkspace& w) { HardLink(w, "rose.bmp", "ROSE.PAK"); },
       "ROSE.PAK",
       "rose.bmp"},
      {"mask, preview",
       {"rose", "V", "Orose.pmp"},
       [](const KpxWorkspace& w) { w.Put("rose.pmp", Picture()); },
       "rose.pmp",
       "rose.pmp"},
      {"mask, --png",
       {"rose", "OROSE.png", "--png"},
       [](const KpxWorkspace& w) { w.Put("ROSE.png", Picture()); },
       "ROSE.png",
       "ROSE.png"},
      {"palette file, screen file",
       {"rose", "PROSE.2FC"},
       [](const KpxWorkspace& w) { w.Put("ROSE.2FC", std::string(kPalette)); },
       "ROSE.2FC",
       "ROSE.2FC"},
      {"preview palette file, preview",
       {"rose", "V", "Vrose.pmp"},
       [](const KpxWorkspace& w) { w.Put("rose.pmp", std::string(kPalette)); },
       "rose.pmp",
       "rose.pmp"},
      {"dither file, BIN",
       {"rose", "A", "DROSE.BIN"},
       [](const KpxWorkspace& w) { w.Put("ROSE.BIN", std::string(kKernel)); },
       "ROSE.BIN",
       "ROSE.BIN"},
      {"overlay text, screen file a hard link of it",
       {"rose"},
       [](const KpxWorkspace& w) {
         w.Put("rose.txt", std::string("HELLO\n"));
         // The link leads to the text and not to the picture, so the message has to name rose.txt
         // as the input in danger.
         HardLink(w, "rose.txt", "ROSE.2FC");
       },
       "ROSE.2FC",
       "rose.txt"},
      {"shared overlay text, hi-res page",
       {"rose", "H"},
       [](const KpxWorkspace& w) {
         // There is no rose.txt in this case, so the text shared by all pictures is the one that
         // gets read.
         w.Put("kpx.txt", std::string("HELLO\n"));
         HardLink(w, "kpx.txt", "ROSE");
       },
       "ROSE",
       "kpx.txt"},
  };
  KpxWorkspace w(KPX_BINARY);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    w.Clear();
    w.Put("rose.bmp", Picture());
    c.plant(w);
    // Taken after planting, so the links and planted files count as part of the state that must
    // survive the run.
    const auto before = w.Files();
    const testing::KpxResult r = w.Run(c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    // The whole of standard error is compared, so a refused run may print no other note, such as
    // the one about drawing the text of kpx.txt.
    EXPECT_EQ(r.err, "kpx: writing " + c.output + " would replace " + c.input +
                         ", which this run reads; nothing was written (rename or move " + c.input +
                         " and run again)\n");
    EXPECT_EQ(w.Files(), before) << "a file was written or changed";
  }
}

}  // namespace
}  // namespace kpx
