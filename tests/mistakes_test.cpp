// Every mistake a person is likely to make gets a clear answer: the exit
// status, the line on standard error that says what is wrong and what would
// be right, and files left as they were.
#include <gtest/gtest.h>
#include <unistd.h>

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

// The picture is built afresh on each call, so a case can put a second copy under another name, as
// the locked.bmp row does. Each pixel has the same red.
testing::Bytes Rose() {
  return testing::MakeFlatBmp24(140, 192, Rgb{200, 40, 40});
}

testing::Bytes Wizard() {
  testing::JpegLayout layout;
  layout.width = 64;
  layout.height = 48;
  // With x from 0 to 63 the red value runs from 0 to 252, so the cast to uint8_t loses nothing. A
  // picture wider than 64 would wrap back to 0 at x = 64.
  return testing::MakeJpeg(layout, [](int x, int) { return Rgb{uint8_t(x * 4), 90, 30}; });
}

// What every case finds in its folder: a picture, and a photograph under
// another base name.
void Standard(const KpxWorkspace& w) {
  // The two base names must stay different. The row for "wizard" expects wizard.bmp to be absent
  // and wizard.jpg to be suggested, while the rose.tif rows rely on rose.bmp standing ready as the
  // replacement.
  w.Put("rose.bmp", Rose());
  w.Put("wizard.jpg", Wizard());
}

// The rows of the table fill these fields by position, so reordering them changes what each row
// means. A row that sets `writes` has to give `extra` too, if only as nullptr: {{"rose.bmp",
// "--FIT"}, 0, "", nullptr, true}.
struct Mistake {
  std::vector<std::string> args;
  // In the rows below, 2 is a command line that is refused, 1 a picture that cannot be read or an
  // output that cannot be written, and 0 a run that goes through, with or without a note. A 2 also
  // makes the test demand an empty standard output.
  int status;
  std::string err;  // standard error, whole
  // Runs after the standard files are in place and before the snapshot is taken, so the files it
  // adds are also held to staying unchanged.
  std::function<void(const KpxWorkspace&)> extra = nullptr;
  // True only lifts the check on the number of files; the test does not then require that a new
  // one appears.
  bool writes = false;  // files may be added (never changed)
  // Set where the expected error comes from permission bits, which do not stop root from reading.
  bool needsUnprivileged = false;
};

// Three rows share this text: the misspelling after the picture, between two other options, and
// before the picture. The last one shows that the unknown option is reported ahead of the advice
// to put the picture first.
const std::string kUnknownFitt = "kpx: unknown option --fitt (did you mean --fit?)\n";

// The table is built on the first call and kept, so the returned reference stays good for the
// whole run of the test. Messages are compared whole, final line feed included, so rewording one
// in the program means changing its rows here.
const std::vector<Mistake>& Mistakes() {
  static const std::vector<Mistake> kMistakes = {
      // Our own options, misspelt or given a wrong value: refused before
      // anything is read, status 2.
      {{"rose.bmp", "--fitt"}, 2, kUnknownFitt},
      {{"rose.bmp", "--ift"}, 2, "kpx: unknown option --ift (did you mean --fit?)\n"},
      {{"rose.bmp", "--qualty"}, 2, "kpx: unknown option --qualty (did you mean --quality?)\n"},
      {{"rose.bmp", "--quite"}, 2, "kpx: unknown option --quite (did you mean --quiet?)\n"},
      {{"rose.bmp", "--pgn"}, 2, "kpx: unknown option --pgn (did you mean --png?)\n"},
      {{"rose.bmp", "--zebra"}, 2, "kpx: unknown option --zebra (kpx --help lists the options)\n"},
      {{"rose.bmp", "D1", "--fitt", "V"}, 2, kUnknownFitt},
      {{"rose.bmp", "--mono"},
       2,
       "kpx: unknown option --mono (did you mean mono, with no dashes?)\n"},
      {{"rose.bmp", "--hgr"}, 2, "kpx: unknown option --hgr (did you mean hgr, with no dashes?)\n"},
      {{"rose.bmp", "--D1"}, 2, "kpx: unknown option --D1 (did you mean D1, with no dashes?)\n"},
      {{"rose.bmp", "--debug"},
       2,
       "kpx: unknown option --debug (did you mean debug, with no dashes?)\n"},
      {{"rose.bmp", "--S2"}, 2, "kpx: unknown option --S2 (did you mean S2, with no dashes?)\n"},
      {{"rose.bmp", "--fit=wrong"}, 2, "kpx: --fit takes crop or stretch, not wrong\n"},
      {{"rose.bmp", "--fit="}, 2, "kpx: --fit takes crop or stretch, not an empty value\n"},
      {{"rose.bmp", "--monitor=bogus", "--png"},
       2,
       "kpx: --monitor takes ntsc, rgb, mono, mono=green or mono=amber, not bogus\n"},
      {{"rose.bmp", "--png", "--monitor"},
       2,
       "kpx: --monitor needs a value: ntsc, rgb, mono, mono=green or mono=amber\n"},
      {{"rose.bmp", "--png", "--scale=9"}, 2, "kpx: --scale takes 1, 2 or 3, not 9\n"},
      {{"rose.bmp", "--png=yes"}, 2, "kpx: --png takes no value, not yes\n"},
      {{"rose.bmp", "--quiet=1"}, 2, "kpx: --quiet takes no value, not 1\n"},
      {{"rose.bmp", "--kind"},
       2,
       "kpx: --kind needs a value: a screen kind (kpx --help lists them)\n"},
      {{"--view", "ROSE.2FC", "--out"}, 2, "kpx: --out needs a name ending in .png\n"},
      {{"--view", "ROSE.2FC", "--fit"},
       2,
       "kpx: --view takes --monitor, --kind, --out, --scale and --quiet, not --fit\n"},
      {{"--view", "ROSE.2FC", "--scale=0"}, 2, "kpx: --scale takes 1, 2 or 3, not 0\n"},
      {{"--view", "ROSE.2FC", "--monitr=rgb"},
       2,
       "kpx: unknown option --monitr (did you mean --monitor?)\n"},
      {{"rose.bmp", "--view"}, 2, "kpx: --view comes first: kpx --view ...\n"},
      {{"rose.bmp", "D1", "--batch"}, 2, "kpx: --batch comes first: kpx --batch ...\n"},
      // Names and word values match in any case.
      {{"rose.bmp", "--FIT"}, 0, "", nullptr, true},
      {{"wizard.jpg", "--Fit=Crop"}, 0, "", nullptr, true},
      {{"rose.bmp", "--PNG", "--monitor=RGB", "--Quiet"}, 0, "", nullptr, true},
      // The picture comes first.
      {{"--fit", "wizard.jpg"}, 2, "kpx: put the picture first: kpx wizard.jpg --fit\n"},
      {{"--png", "D1", "rose.bmp"}, 2, "kpx: put the picture first: kpx rose.bmp --png D1\n"},
      {{"--fit"}, 2, "kpx: the picture comes first, then the options: kpx PICTURE --fit\n"},
      {{"--fitt", "wizard.jpg"}, 2, kUnknownFitt},
      // Help and version wherever they stand; nothing converted.
      {{"-h", "rose.bmp"}, 0, ""},
      {{"rose.bmp", "--help"}, 0, ""},
      {{"rose.bmp", "D1", "--HELP"}, 0, ""},
      {{"rose.bmp", "--version"}, 0, ""},
      // One dash: the rules' letter option, with a note.
      {{"rose.bmp", "-fit"},
       0,
       "kpx: -fit was read as the letter option F; did you mean --fit?\n",
       nullptr,
       true},
      {{"rose.bmp", "-png"},
       0,
       "kpx: -png was read as the letter option P; did you mean --png?\n",
       nullptr,
       true},
      // Pictures that cannot be read say why.
      {{"missing"}, 1, "kpx: missing.bmp: No such file or directory\n"},
      {{"missing", "--quiet"}, 1, "kpx: missing.bmp: No such file or directory\n"},
      {{"wizard"}, 1, "kpx: wizard.bmp: No such file or directory (did you mean wizard.jpg?)\n"},
      {{"album"},
       1,
       "kpx: album.bmp: Is a directory\n",
       [](const KpxWorkspace& w) { fs::create_directory(w.Dir() / "album.bmp"); }},
      {{"locked"},
       1,
       "kpx: locked.bmp: Permission denied\n",
       [](const KpxWorkspace& w) {
         w.Put("locked.bmp", Rose());
         // The bits go only after the file is written, since an ordinary user could not open it
         // for writing afterwards.
         fs::permissions(w.Dir() / "locked.bmp", fs::perms::none);
       },
       false,
       true},
      {{"rose.tif"},
       0,
       "kpx: rose.tif: kpx does not read TIFF pictures; it reads BMP, PNG, JPEG and GIF; "
       "converting rose.bmp instead\n",
       nullptr,
       true},
      {{"rose.tif", "--quiet"}, 0, "", nullptr, true},
      {{"photo.webp", "--quiet"},
       1,
       "kpx: photo.webp: kpx does not read WebP pictures; it reads BMP, PNG, JPEG and GIF\n"
       "kpx: photo.bmp: No such file or directory\n"},
      // Side files that are missing: a note, and what is used instead.
      {{"rose.bmp", "Pmypal.gpl"},
       0,
       "kpx: cannot read the palette file mypal.gpl: No such file or directory; palette 5 "
       "stays in use\n",
       nullptr,
       true},
      // The rest of the option still reads as a palette letter: N is palette 3.
      {{"rose.bmp", "Pnew.gpl"},
       0,
       "kpx: cannot read the palette file new.gpl: No such file or directory; palette 3 is "
       "used instead\n",
       nullptr,
       true},
      {{"rose.bmp", "V", "Vmypal.gpl"},
       0,
       "kpx: cannot read the palette file mypal.gpl: No such file or directory; preview palette "
       "5 stays in use\n",
       nullptr,
       true},
      {{"rose.bmp", "Dnosuch.txt"},
       0,
       "kpx: cannot read the dither file nosuch.txt: No such file or directory; dithering with "
       "Floyd-Steinberg instead\n",
       nullptr,
       true},
      {{"rose.bmp", "Omask"},
       0,
       "kpx: cannot read the mask file mask.bmp: No such file or directory; converting without "
       "a mask\n",
       nullptr,
       true},
      {{"rose.bmp", "Omask", "Pmypal.gpl", "--quiet"}, 0, "", nullptr, true},
      // Outputs that cannot be written say why; the picture stays.
      {{"rose.bmp"},
       1,
       "kpx: ROSE.2FC: Is a directory\n",
       [](const KpxWorkspace& w) { fs::create_directory(w.Dir() / "ROSE.2FC"); }},
      // An output that would replace the picture.
      {{"ROSE.png", "--png"},
       1,
       "kpx: writing ROSE.png would replace ROSE.png, which this run reads; nothing was written "
       "(rename or move ROSE.png and run again)\n",
       [](const KpxWorkspace& w) {
         // The input bears exactly the name the run would write, capitals included, so the two
         // collide even where file names are case-sensitive.
         w.Put("ROSE.png", testing::MakeFlatPng(140, 192, Rgb{200, 0, 0}));
       }},
  };
  return kMistakes;
}

// Joins the arguments with single spaces and no quoting, which suits a failure message; an
// argument holding a space would look like two.
std::string Shown(const std::vector<std::string>& args) {
  std::string text = "kpx";
  for (const std::string& arg : args) text += " " + arg;
  return text;
}

TEST(Mistakes, EachGetsItsStatusItsReasonAndLeavesTheFiles) {
  // This is a floor, not an exact count: rows can be added freely, but a table cut below 40 fails
  // at once.
  ASSERT_GE(Mistakes().size(), 40u);
  KpxWorkspace w(KPX_BINARY);
  for (const Mistake& m : Mistakes()) {
    SCOPED_TRACE(Shown(m.args));
    // The row is passed over silently, so a run as root still reports the test as passed.
    if (m.needsUnprivileged && geteuid() == 0) continue;  // root reads any file
    // One workspace serves all rows, so it is emptied first; otherwise outputs of an earlier row
    // could hide or cause a failure in this one.
    w.Clear();
    Standard(w);
    // Calling an empty std::function throws, and most rows leave this one empty.
    if (m.extra) m.extra(w);
    // Taken after the extra step and just before the run, so any difference found later comes from
    // the run itself.
    const auto before = w.Files();
    const testing::KpxResult r = w.Run(m.args);
    EXPECT_EQ(r.status, m.status) << r.out << r.err;
    // An empty `err` demands silence, so a stray warning fails the row even when the status is
    // right.
    EXPECT_EQ(r.err, m.err);
    if (m.status == 2) {
      EXPECT_EQ(r.out, "");
    }
    const auto after = w.Files();
    for (const auto& [name, bytes] : before) {
      const auto found = after.find(name);
      // This has to be an ASSERT because the iterator is dereferenced next. It leaves the whole
      // test, so the rows after a lost file are not tried.
      ASSERT_NE(found, after.end()) << name << " is gone";
      // Comparing inside EXPECT_TRUE keeps a failure from printing the bytes of both pictures.
      EXPECT_TRUE(found->second == bytes) << name << " changed";
    }
    // Each earlier name has been found again by now, so equal counts mean that no new name
    // appeared. With rose.bmp and wizard.jpg before, an added ROSE.2FC would make three against
    // two.
    if (!m.writes) {
      EXPECT_EQ(after.size(), before.size()) << "a file was written";
    }
  }
}

}  // namespace
}  // namespace kpx
