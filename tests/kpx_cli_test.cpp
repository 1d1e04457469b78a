// Runs the real kpx program in a fresh directory and checks what it prints,
// its exit status and the files it leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/png_codec.h"
#include "testing/bmp_writer.h"
#include "testing/kpx_runner.h"

namespace {

namespace fs = std::filesystem;
using kpx::Rgb;
using kpx::testing::Bytes;

// Compared byte for byte with standard output when kpx is run without arguments. The help test
// also uses its first 40 characters, to show that the help is a different text.
constexpr const char* kUsage =
    "Rastrel Version 1.0\n"
    "Usage: \"kpx input.bmp options\"\n"
    "Input format: mono, 16 color, 256 color, or 24-bit Version 3 uncompressed BMP\n"
    "Default DHGR Colored Output: Full Screen Apple II A2FC file\n"
    "Optional Usage: \"kpx input.bmp hgr options\"\n"
    "  For HGR Colored Output: Full Screen Apple II BIN file\n"
    "Optional Usage: \"kpx input.bmp mono options\"\n"
    "  For Mono Output: Full Screen Apple II DHGR A2FM or HGR BIN file\n"
    "Free Scaled Input Sizes: Full Screen (default) or DHGR Sprite (option F) output\n"
    "  Full Scale: from 1 x 1 to 140 x 192 (default) - HGR and DHGR\n"
    "  Half Scale: from 1 x 1 to 280 x 192 (scaling option S2) - HGR and DHGR\n"
    "HGR and DHGR Fixed Scaled Input Sizes: Full Screen Output (default)\n"
    "  140 x 192 - Full Scale (for LGR use 40 x 48, for DLGR use 80 x 48)\n"
    "  280 x 192 - Double Width Scale (for LGR and DLGR use 160 x 96)\n"
    "  320 x 200 - Classic Size (also used for LGR and DLGR windowboxed output)\n"
    "  560 x 384 - Quadruple Width, Double Height Scale (also for LGR and DLGR)\n"
    "  640 x 400 - Classic Size (also used for LGR and DLGR mixed screen output)\n"
    "  640 x 480 - Classic Size (also used for LGR and DLGR full screen output)\n"
    "Full Screen Dithered Output (optional): Option D (D1 to D9)\n"
    "Optional Usage: \"kpx input.bmp L (or DL) options\"\n"
    "  For Color LGR or DLGR Full Screen or Mixed Screen (option \"TOP\") Output\n"
    "See documentation for more information including additional input size info\n";

// These lines come before the input is opened, so they also begin the output of runs that fail on
// a missing or refused picture.
constexpr const char* kDefaultReport =
    "Palette 5: tohgr NTSC DHGR Colors\n"
    "Preview Palette 5: tohgr NTSC DHGR Colors\n";

using kpx::testing::ReadWholeFile;

std::string Quote(const std::string& text) {
  return kpx::testing::ShellQuote(text);
}

std::string ReadWhole(const fs::path& path) {
  return ReadWholeFile(path);
}

// What one run left behind; the status stays -1 until a run fills it in.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Gives each test its own temporary folder with a work folder inside. kpx runs in the inner one
// and Files() lists that one alone, so anything kept beside it in the outer folder is not mistaken
// for output of kpx.
class KpxCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kpx_e2e_XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, which is why the pattern is a
    // string that can be changed and is only copied to root_ afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    work_ = root_ / "work";
    fs::create_directory(work_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs kpx with these arguments inside the work directory.
  Result Kpx(const std::vector<std::string>& args) {
    const kpx::testing::KpxResult r = kpx::testing::RunKpxIn(KPX_BINARY, work_, root_, args);
    return Result{r.status, r.out, r.err};
  }

  // Creates missing parent folders, so a name such as pics.v2/scene640.bmp works, and replaces a
  // file that is already there. The stream closes on return, so the bytes are written out before
  // kpx is started.
  void Put(const std::string& name, const Bytes& bytes) {
    fs::create_directories((work_ / name).parent_path());
    std::ofstream file(work_ / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // Files in the work directory, as paths relative to it.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(work_)) {
      // Folders are left out, and a file below one is listed with its path, such as
      // pics.v2/SCENE.2FC. The set makes the result independent of the order in which the folder
      // is walked.
      if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), work_).string());
    }
    return names;
  }

  Bytes Contents(const std::string& name) const {
    const std::string text = ReadWhole(work_ / name);
    return Bytes(text.begin(), text.end());
  }

  fs::path root_;
  fs::path work_;
};

// Left half white, right half black.
Bytes HalfWhitePicture() {
  kpx::testing::BmpLayout layout;
  layout.width = 280;
  layout.height = 192;
  return kpx::testing::MakeBmp24(layout, [](int x, int) {
    // At 280 columns, two input columns make one of the 140 screen pixels. The edge at 140 falls
    // between two such pairs, so 70 pixels are purely white and no pixel mixes both colours.
    return x < 140 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
  });
}

// The screen of HalfWhitePicture: in every row the first 70 double hi-res
// pixels are white, i.e. bytes 0-19 of the row are 0x7F in both banks.
Bytes HalfWhiteScreen() {
  // Two banks of 8192 bytes, one after the other. Bytes that no row covers stay zero, and the
  // comparison expects the same of the program.
  Bytes screen(16384, 0);
  for (int y = 0; y < 192; ++y) {
    // Screen rows are not stored in order: neighbours lie 0x400 apart, groups of eight rows 0x80
    // apart and thirds of the screen 0x28 apart. Row 0 is at 0, row 1 at 0x400, row 8 at 0x80 and
    // row 191 at 7168 + 896 + 80 = 8144, whose 40 bytes still fit in the bank.
    const int offset = (y % 8) * 0x400 + ((y / 8) % 8) * 0x80 + (y / 64) * 0x28;
    for (int i = 0; i < 20; ++i) {
      // A pixel is four dots and a byte holds seven, so 70 pixels are 280 dots or 40 bytes, 20 in
      // each bank. 0x7F lights all seven dots and leaves the top bit clear.
      screen[offset + i] = 0x7F;
      screen[8192 + offset + i] = 0x7F;
    }
  }
  return screen;
}

// Running without arguments counts as a failure, yet the text goes to standard output and standard
// error stays empty.
TEST_F(KpxCliTest, NoArgumentsPrintsUsage) {
  const Result result = Kpx({});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kUsage);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(Files().empty());
}

TEST_F(KpxCliTest, HelpAndVersion) {
  for (const char* help : {"--help", "-h"}) {
    const Result result = Kpx({help});
    // Help that was asked for is a success, unlike the usage text printed by a bare call.
    EXPECT_EQ(result.status, 0) << help;
    // A text of its own, not the usage text of kpx alone.
    EXPECT_EQ(result.out.find(std::string(kUsage).substr(0, 40)), std::string::npos) << help;
    EXPECT_GT(result.out.size(), 4000u) << help;
    const std::string end =
        "\nManual: man kpx once installed, or man -l doc/kpx.1 in the sources; "
        "guide: README.md there\n";
    EXPECT_EQ(result.out.substr(result.out.size() - end.size()), end) << help;
    EXPECT_EQ(result.err, "") << help;
  }
  const Result version = Kpx({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Rastrel Version 1.0\n");
  EXPECT_TRUE(Files().empty());
}

TEST_F(KpxCliTest, DefaultConversionWritesTheScreenFile) {
  Put("scene.bmp", HalfWhitePicture());
  const Result result = Kpx({"scene"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, std::string(kDefaultReport) + "SCENE.2FC created!\n");
  EXPECT_EQ(result.err, "");
  // Comparing the whole listing also shows that no preview or work file is left behind by a plain
  // conversion.
  EXPECT_EQ(Files(), (std::set<std::string>{"scene.bmp", "SCENE.2FC"}));
  EXPECT_EQ(Contents("SCENE.2FC"), HalfWhiteScreen());
}

// The dot in the folder's name must not be taken for the start of an extension. With base, the 640
// at the end is left out of the result's name, and only the file name is put in capitals, not the
// folder.
TEST_F(KpxCliTest, PathsKeepTheirDirectory) {
  Put("pics.v2/scene640.bmp", HalfWhitePicture());
  const Result result = Kpx({"pics.v2/scene640.bmp", "base"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, std::string(kDefaultReport) + "pics.v2/SCENE.2FC created!\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"pics.v2/scene640.bmp", "pics.v2/SCENE.2FC"}));
  EXPECT_EQ(Contents("pics.v2/SCENE.2FC"), HalfWhiteScreen());
}

TEST_F(KpxCliTest, QualityBySearchGivesTheSameBytesEveryRun) {
  // Colour across, lightness down, and fine stripes: every kind of detail.
  kpx::testing::BmpLayout layout;
  layout.width = 280;
  layout.height = 192;
  // The divisors 279 and 191 are the last column and row, so both ramps end at exactly 255 and the
  // casts never wrap. The blue stripes repeat every three columns and so do not line up with the
  // two columns that make a screen pixel.
  Put("scene.bmp", kpx::testing::MakeBmp24(layout, [](int x, int y) {
        return Rgb{static_cast<uint8_t>(x * 255 / 279), static_cast<uint8_t>(y * 255 / 191),
                   static_cast<uint8_t>(x % 3 == 0 ? 200 : 40)};
      }));
  for (const auto& [option, file] :
       {std::pair<std::string, std::string>{"", "SCENE.2FC"}, {"H", "SCENE"}, {"mono", "SCENE"}}) {
    std::vector<std::string> args = {"scene", "--quality=best"};
    // An empty string would reach kpx as an argument of its own, so the plain run must leave it
    // out.
    if (!option.empty()) args.push_back(option);
    ASSERT_EQ(Kpx(args).status, 0) << option;
    const Bytes first = Contents(file);
    // Without this, a second run that wrote nothing would be compared with the first run's file
    // and pass.
    fs::remove(work_ / file);
    ASSERT_EQ(Kpx(args).status, 0) << option;
    EXPECT_EQ(Contents(file), first) << option;
    // Only the run without an option gives a double hi-res screen of two banks. H gives one hi-res
    // page of 8192 bytes, and so does mono for a picture 280 wide.
    EXPECT_EQ(first.size(), option.empty() ? 16384u : 8192u) << option;
    fs::remove(work_ / file);
  }
}

TEST_F(KpxCliTest, MissingInputFails) {
  const Result result = Kpx({"scene"});
  EXPECT_EQ(result.status, 1);
  // The name was given without an extension, and the message shows that .bmp was added to it.
  EXPECT_EQ(result.out, std::string(kDefaultReport) + "Error Opening scene.bmp for reading!\n");
  EXPECT_TRUE(Files().empty());
}

// A 1-, 4- or 8-bit bitmap decoded here, independently of the program, into
// the same picture as 24 bits, so that the program's reading of another
// writer's colour table, pixel offset and row padding can be compared with
// its reading of our own 24-bit file.
Bytes IndexedAsTwentyFourBit(const Bytes& bmp) {
  // The fixed places read below are those of the BMP headers: pixel offset at 10, width at 18,
  // height at 22 and bits per pixel at 28.
  const auto le32 = [&](size_t at) { return kpx::testing::ReadLe32(bmp, at); };
  const int width = static_cast<int>(le32(18));
  const int height = static_cast<int>(le32(22));
  const int bits = kpx::testing::ReadLe16(bmp, 28);
  const size_t offset = le32(10);
  // Rows are padded to a multiple of four bytes. A row of 141 pixels at 4 bits is 564 bits, and
  // (564 + 31) / 32 * 4 gives 72 bytes.
  const size_t row = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  kpx::testing::BmpLayout layout;
  layout.width = width;
  layout.height = height;
  return kpx::testing::MakeBmp24(layout, [&](int x, int y) {
    // BMP rows are stored from the bottom up, so picture row 0 is the last one in the file.
    const uint8_t* line = bmp.data() + offset + (height - 1 - y) * row;
    const int bit = x * bits;
    // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 0 shifts by 4 and x =
    // 1 by 0; at 1 bit, x = 10 is in byte 1 and shifts by 5. The mask then drops the pixels
    // further left.
    const int index = (line[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
    if (bits == 1) return index ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    // The colour table starts at 54 only behind a 14-byte file header and a 40-byte info header,
    // so the input must be a version-3 file. Entries hold blue, green, red and an unused byte,
    // hence the reversed order below.
    const uint8_t* entry = bmp.data() + 54 + 4 * index;
    return Rgb{entry[2], entry[1], entry[0]};
  });
}

// Notes on standard error: what they say, that --quiet drops them, and that
// standard output and the files are those of the same run without them.
TEST_F(KpxCliTest, NotesExplainSurprisesOnStandardError) {
  // The common end of each note about a second picture; it begins with the semicolon that follows
  // "was read as an option".
  const std::string several =
      "; kpx converts one picture a run (for several: for f in *.bmp; do kpx \"$f\"; done)\n";
  struct Case {
    std::vector<std::string> files;  // besides scene.bmp
    std::vector<std::string> args;
    std::string notes;
  };
  // Notes depend on both the name and the folder: d.bmp gets none because it is not there, and
  // c.PNG gets one although its extension is in capitals. A text named after the picture,
  // scene.txt, silences the note about kpx.txt.
  const Case cases[] = {
      {{"b.bmp", "c.PNG"},
       {"scene.bmp", "b.bmp", "c.PNG", "d.bmp"},  // d.bmp does not exist
       "kpx: 'b.bmp' was read as an option" + several + "kpx: 'c.PNG' was read as an option" +
           several},
      {{"hgrtitle.bmp"},
       {"scene", "hgrtitle.bmp"},
       "kpx: 'hgrtitle.bmp' was read as an option" + several},
      {{"pics/b.jpeg", "b.gif", "b.jpg"},
       {"scene", "pics/b.jpeg", "b.gif", "b.jpg"},
       "kpx: 'pics/b.jpeg' was read as an option" + several + "kpx: 'b.gif' was read as an option" +
           several + "kpx: 'b.jpg' was read as an option" + several},
      {{"notes.txt", "bmp"}, {"scene", "notes.txt", "bmp"}, ""},  // not pictures
      {{"kpx.txt"}, {"scene"}, "kpx: drawing the text of kpx.txt onto SCENE.2FC\n"},
      {{"kpx.txt"},
       {"scene", "A"},
       "kpx: drawing the text of kpx.txt onto SCENE.AUX and SCENE.BIN\n"},
      {{"kpx.txt"}, {"scene", "H", "V"}, "kpx: drawing the text of kpx.txt onto SCENE\n"},
      {{"kpx.txt"}, {"scene", "mono"}, "kpx: drawing the text of kpx.txt onto SCENE\n"},
      {{"kpx.txt"}, {"scene", "F"}, ""},  // no text on a sprite
      {{"kpx.txt", "scene.txt"}, {"scene"}, ""},
      {{"kpx.txt", "b.bmp"},
       {"scene", "b.bmp"},
       "kpx: 'b.bmp' was read as an option" + several +
           "kpx: drawing the text of kpx.txt onto SCENE.2FC\n"},
      {{}, {"scene"}, ""},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& arg : c.args) trace += arg + " ";
    SCOPED_TRACE(trace);
    // A text file left over from an earlier case would bring its own note into this one, so the
    // folder is emptied first.
    fs::remove_all(work_);
    fs::create_directory(work_);
    Put("scene.bmp", HalfWhitePicture());
    // Any name without .txt gets picture bytes, even the file called bmp. That it causes no note
    // is therefore due to its name and not to what it holds.
    for (const std::string& name : c.files) {
      Put(name,
          name.find(".txt") != std::string::npos ? Bytes{'H', 'I', '\n'} : HalfWhitePicture());
    }
    const Result noted = Kpx(c.args);
    EXPECT_EQ(noted.err, c.notes);
    const std::set<std::string> files = Files();
    std::vector<Bytes> contents;
    // The set is sorted, so the contents are collected in the same order after both runs and can
    // be compared as lists.
    for (const std::string& name : files) contents.push_back(Contents(name));

    std::vector<std::string> quiet = c.args;
    quiet.push_back("--quiet");
    // This run works over the results of the first in the same folder, so a byte that differs or
    // an additional file shows up in the comparisons below.
    const Result quietly = Kpx(quiet);
    EXPECT_EQ(quietly.err, "");
    EXPECT_EQ(quietly.out, noted.out);
    EXPECT_EQ(quietly.status, noted.status);
    EXPECT_EQ(Files(), files);
    std::vector<Bytes> quietContents;
    for (const std::string& name : Files()) quietContents.push_back(Contents(name));
    EXPECT_EQ(quietContents, contents);
  }
}

// Standard output of a run with a note is that of the run the note is about.
TEST_F(KpxCliTest, NotesLeaveStandardOutputAsItWas) {
  Put("scene.bmp", HalfWhitePicture());
  Put("b.bmp", HalfWhitePicture());
  const Result alone = Kpx({"scene"});
  const Result noted = Kpx({"scene", "b.bmp"});
  EXPECT_EQ(noted.out, std::string(kDefaultReport) + "SCENE.2FC created!\n");
  EXPECT_EQ(noted.out, alone.out);
  // The exact words are checked in the test above; here it matters only that a note was printed at
  // all, so that the equal output means something.
  EXPECT_NE(noted.err, "");
  EXPECT_EQ(Contents("SCENE.2FC"), HalfWhiteScreen());
}

TEST_F(KpxCliTest, PicturesWrittenByImageMagickConvert) {
  if (std::system("test -x /usr/bin/convert") != 0) {
    GTEST_SKIP() << "ImageMagick's /usr/bin/convert was not found: test skipped";
  }
  struct Case {
    const char* make;     // ImageMagick's arguments, writing pic.bmp
    const char* options;  // kpx options
    const char* screen;   // the file to compare
  } cases[] = {
      {"-size 280x192 gradient:black-white -monochrome", "mono", "PIC"},
      {"-size 141x100 gradient:yellow-blue -colors 12 -type Palette", "", "PIC.2FC"},
      {"-size 5x7 plasma:fractal -seed 2 -colors 16 -type Palette", "D1", "PIC.2FC"},
      {"-size 280x192 plasma:fractal -seed 3 -colors 200 -type Palette", "D2", "PIC.2FC"},
      {"-size 320x200 plasma:fractal -seed 4 -colors 256 -type Palette", "", "PIC.2FC"},
      {"-size 160x96 plasma:fractal -seed 5 -colors 40 -type Palette", "DL", "PIC.DLO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    // BMP3 and no compression give the 40-byte header and unpacked rows that
    // IndexedAsTwentyFourBit depends on.
    const std::string make = "cd " + Quote(work_.string()) + " && /usr/bin/convert " + c.make +
                             " -compress none BMP3:pic.bmp";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const Bytes theirs = Contents("pic.bmp");
    // A 24-bit file has no colour table to look up, so the case must stop here if ImageMagick did
    // not write an indexed one.
    ASSERT_NE(kpx::testing::ReadLe16(theirs, 28), 24);
    std::vector<std::string> args = {"pic"};
    if (*c.options) args.push_back(c.options);
    ASSERT_EQ(Kpx(args).status, 0);
    // Read now, because the second run writes its screen under the same name.
    const Bytes fromTheirs = Contents(c.screen);
    // The 24-bit copy takes the name of the original, so the same arguments serve for both runs
    // and the picture's format is all that differs.
    Put("pic.bmp", IndexedAsTwentyFourBit(theirs));
    ASSERT_EQ(Kpx(args).status, 0);
    EXPECT_EQ(fromTheirs, Contents(c.screen));
    // Several cases end in PIC.2FC, and a screen left from one of them could pass for the result
    // of the next.
    fs::remove_all(work_);
    fs::create_directory(work_);
  }
}

// A picture of many colours: gradients across and down.
Bytes ColourfulPicture() {
  kpx::testing::BmpLayout layout;
  layout.width = 280;
  layout.height = 192;
  return kpx::testing::MakeBmp24(layout, [](int x, int y) {
    // Red rises from 0 to 255 across while blue falls from 255 to 0, and green rises downwards, so
    // hues change over the whole picture.
    return Rgb{static_cast<uint8_t>(x * 255 / 279), static_cast<uint8_t>(y * 255 / 191),
               static_cast<uint8_t>(255 - x * 255 / 279)};
  });
}

kpx::RgbPicture DecodedPng(const Bytes& png) {
  const kpx::PngDecodeResult decoded = kpx::DecodePng(png, Rgb{});
  // ASSERT cannot be used in a function that returns a value, so a failed decode is recorded and
  // the picture returned anyway. Callers that index the pixels must first assert the size.
  EXPECT_EQ(decoded.status, kpx::PngDecodeResult::Status::kOk);
  return decoded.picture;
}

TEST_F(KpxCliTest, PngOfAConversionIsTheScreenAsTheVmpPreviewShowsIt) {
  Put("scene.bmp", ColourfulPicture());
  const Result result = Kpx({"scene", "D1", "V", "vbmp", "--png", "--monitor=rgb"});
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(DecodedPng(Contents("scene-pmp.png")).width, 280u);
  EXPECT_EQ(DecodedPng(Contents("scene-vmp.png")).width, 140u);
  const kpx::RgbPicture png = DecodedPng(Contents("SCENE.png"));
  // 560 x 384 is the 140 x 192 screen with each pixel 4 wide and 2 high. The loops below index by
  // these sizes, so a wrong one has to end the test.
  ASSERT_EQ(png.width, 560u);
  ASSERT_EQ(png.height, 384u);
  // The 16-colour preview: its colour table at 54 (blue, green, red, 0),
  // rows of 72 bytes from the bottom at 118, two pixels a byte, the left
  // one in the high half. Each of its pixels is 4 x 2 pixels of the PNG.
  const Bytes vmp = Contents("scene.vmp");
  // The header is 14 + 40 bytes and 16 table entries of 4, together 118. A row of 140 pixels at
  // two a byte is 70 bytes, padded to 72.
  ASSERT_EQ(vmp.size(), 118u + 72 * 192);
  // Mismatches are counted and checked once at the end, instead of reporting each of the 215040
  // pixels on its own.
  int differences = 0;
  for (int y = 0; y < 192; ++y) {
    for (int x = 0; x < 140; ++x) {
      // For y = 0 and x = 5 this reads byte 118 + 191 * 72 + 2 = 13872, and the odd x takes its
      // low half.
      const uint8_t pair = vmp[118 + (191 - y) * 72 + x / 2];
      const int index = x % 2 ? pair & 0x0F : pair >> 4;
      const uint8_t* entry = &vmp[54 + 4 * index];
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 4; ++dx) {
          // The PNG is stored from the top down with red, green and blue for each pixel, while the
          // table entry starts with blue; the comparison therefore crosses the first and third
          // bytes.
          const uint8_t* p = &png.pixels[((2 * y + dy) * 560 + 4 * x + dx) * 3];
          if (p[0] != entry[2] || p[1] != entry[1] || p[2] != entry[0]) ++differences;
        }
      }
    }
  }
  EXPECT_EQ(differences, 0);

  // Standard output is the conversion's own; the pictures are noted on
  // standard error.
  EXPECT_EQ(result.err, "SCENE.png created!\nscene-pmp.png created!\nscene-vmp.png created!\n");
  // The same conversion without --png is run again for its output, which shows that asking for
  // pictures adds nothing to standard output.
  EXPECT_EQ(result.out, Kpx({"scene", "D1", "V", "vbmp"}).out);
  EXPECT_EQ(Kpx({"scene", "D1", "V", "vbmp", "--png", "--quiet"}).err, "");
}

TEST_F(KpxCliTest, ViewRendersAScreenFileAndRefusesWhatIsNone) {
  Put("scene.bmp", ColourfulPicture());
  ASSERT_EQ(Kpx({"scene", "A"}).status, 0);  // SCENE.AUX and SCENE.BIN
  // Option A splits the screen over two files, and only one is named here while the other lies
  // beside it.
  const Result view = Kpx({"--view", "SCENE.BIN", "--out", "pair.png"});
  EXPECT_EQ(view.status, 0);
  EXPECT_EQ(view.out, "");
  EXPECT_EQ(view.err, "pair.png created!\n");
  EXPECT_EQ(DecodedPng(Contents("pair.png")).width, 560u);

  fs::create_directory(work_ / "folder");
  // A folder can be found under its name but not read as a screen, so it has to give the same
  // message as a missing file.
  const Result folder = Kpx({"--view", "folder"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.out, "");
  EXPECT_EQ(folder.err, "kpx: cannot open folder (no such file, a directory, or not readable)\n");

  const Result missing = Kpx({"--view", "NONE.2FC"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "kpx: cannot open NONE.2FC (no such file, a directory, or not readable)\n");

  // A whole double hi-res file has 16384 bytes. The test asks only that the refusal mention the
  // actual size and leaves the rest of its wording free.
  Put("CUT.2FC", Bytes(1000, 0x55));
  const Result cut = Kpx({"--view", "CUT.2FC"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("1000 bytes"), std::string::npos) << cut.err;
  // The refused views left no picture behind. The folder made above is missing from this list
  // because Files() counts regular files only.
  EXPECT_EQ(Files(),
            (std::set<std::string>{"scene.bmp", "SCENE.AUX", "SCENE.BIN", "pair.png", "CUT.2FC"}));
}

}  // namespace

namespace {

// The same 16-colour picture written by ImageMagick as PNG, GIF and the BMP
// kinds it makes: each converts to exactly the screen of its 24-bit
// version-3 BMP.
TEST_F(KpxCliTest, EveryFormatImageMagickWritesConvertsLikeTheSamePixelsIn24Bits) {
  if (std::system("test -x /usr/bin/convert") != 0) {
    GTEST_SKIP() << "ImageMagick's /usr/bin/convert was not found: test skipped";
  }
  // Runs convert in the work folder, hides its warnings and returns whether it succeeded.
  const auto magick = [&](const std::string& arguments) {
    const std::string command =
        "cd " + Quote(work_.string()) + " && /usr/bin/convert " + arguments + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
  };
  ASSERT_TRUE(magick("-size 280x192 -seed 7 plasma:fractal -colors 16 ref.png"));
  // The reference is made from the same ref.png as the cases, so all of them hold the same pixels
  // and exact equality can be demanded.
  ASSERT_TRUE(magick("ref.png -type TrueColor -compress none BMP3:pic.bmp"));
  const Result want = Kpx({"pic", "D1", "V"});
  ASSERT_EQ(want.status, 0) << want.out;
  // Both results are kept in memory, since the loop replaces pic.bmp and removes the files made
  // from it.
  const Bytes screen = Contents("PIC.2FC");
  const Bytes preview = Contents("pic.pmp");
  struct Case {
    const char* file;
    const char* make;  // ImageMagick's arguments before the file name
    // The BMP kind it must have written: header size, bits, compression.
    int header, bits, compression;
  } cases[] = {
      {"pic.png", "ref.png", 0, 0, 0},
      {"pic.gif", "ref.png", 0, 0, 0},
      {"pic.bmp", "ref.png -type Palette BMP:", 124, 4, 0},
      {"pic.bmp", "ref.png BMP:", 124, 24, 0},
      {"pic.bmp", "ref.png -define bmp:format=bmp4 -alpha on BMP:", 124, 32, 3},
      {"pic.bmp", "ref.png -type Palette -compress RLE BMP:", 124, 8, 1},
      {"pic.bmp", "ref.png -type Palette -define bmp:bits-per-pixel=4 -compress RLE BMP3:", 40, 8,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.make) + c.file);
    // Arguments ending in a colon are a format prefix and must touch the name, as in BMP:pic.bmp;
    // the others need a space, as in ref.png pic.gif.
    ASSERT_TRUE(
        magick(std::string(c.make) + (std::string(c.make).back() == ':' ? "" : " ") + c.file));
    if (c.header != 0) {
      const Bytes bmp = Contents(c.file);
      // Without these checks, a convert that chose another kind of BMP would let the case pass
      // without trying the kind it is meant for.
      EXPECT_EQ(kpx::testing::ReadLe32(bmp, 14), uint32_t(c.header));
      EXPECT_EQ(kpx::testing::ReadLe16(bmp, 28), c.bits);
      EXPECT_EQ(kpx::testing::ReadLe32(bmp, 30), uint32_t(c.compression));
    }
    // The extension is given because pic.bmp, pic.png and pic.gif come to lie side by side in the
    // folder.
    const Result got = Kpx({c.file, "D1", "V"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, "");
    // Comparing inside EXPECT_TRUE keeps a failure from printing the bytes of both files.
    EXPECT_TRUE(Contents("PIC.2FC") == screen);
    EXPECT_TRUE(Contents("pic.pmp") == preview);
    // Removing the results makes each case write its own, and leaves only names in small letters
    // for the check after the loop.
    fs::remove(work_ / "PIC.2FC");
    fs::remove(work_ / "pic.pmp");
  }
  // Nothing but the pictures and the results.
  for (const std::string& name : Files()) {
    EXPECT_TRUE(name.starts_with("ref") || name.starts_with("pic")) << name;
  }
}

TEST_F(KpxCliTest, APhotographOfAnySizeConvertsWithFitAndARefusalSaysWhy) {
  if (std::system("test -x /usr/bin/convert") != 0) {
    GTEST_SKIP() << "ImageMagick's /usr/bin/convert was not found: test skipped";
  }
  // The exclamation mark makes ImageMagick resize to exactly 6000 x 4000. The result is a JPEG far
  // larger than any size listed in the usage text.
  const std::string make = "cd " + Quote(work_.string()) +
                           " && /usr/bin/convert -size 600x400 -seed 3 plasma:fractal"
                           " -resize 6000x4000! -quality 85 photo.jpg";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const Result refused = Kpx({"photo.jpg"});
  EXPECT_EQ(refused.status, 1);
  // Standard output has just the general message about the format; the actual size and the hint at
  // --fit go to standard error.
  EXPECT_EQ(refused.out, std::string(kDefaultReport) + "photo.jpg is in the wrong format!\n");
  EXPECT_EQ(refused.err,
            "photo.jpg: 6000 x 4000 is not a size kpx converts (use --fit to scale it)\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"photo.jpg"}));

  const Result fitted = Kpx({"photo.jpg", "--fit", "D1"});
  EXPECT_EQ(fitted.status, 0) << fitted.err;
  EXPECT_EQ(fitted.err, "");
  // There is no reference screen for a scaled photograph, so the test is content with a file of
  // full length and no others beside it.
  EXPECT_EQ(Contents("PHOTO.2FC").size(), 16384u);
  EXPECT_EQ(Files(), (std::set<std::string>{"photo.jpg", "PHOTO.2FC"}));
}

}  // namespace
