// kpx --view and --png in process: which kind each file is read as, the
// pictures written, and every way a view can be refused or fail.
#include "app/view_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "app/screen_file_reader.h"
#include "core/memory_file_system.h"
#include "core/output_sink.h"
#include "core/png_codec.h"
#include "testing/bmp_writer.h"

namespace kpx {
namespace {

using Bytes = std::vector<uint8_t>;

// Bytes that differ from place to place, so that halves swapped or a wrong
// layout show.
Bytes Pattern(size_t size, int seed) {
  // The seed shifts the whole run of values, so files made with different seeds can be told apart:
  // seed 2 starts with 22 >> 3 = 2, seed 3 with 33 >> 3 = 4.
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 37 + seed * 11) >> 3);
  return bytes;
}

// A two-byte header, width and text rows, then one byte for each cell: 40 x 24 gives 2 + 960 = 962
// bytes, 80 x 20 gives 1602. The header replaces the first two pattern bytes.
Bytes CompactLores(int width, int textRows) {
  Bytes file = Pattern(2 + width * textRows, 1);
  file[0] = static_cast<uint8_t>(width);
  file[1] = static_cast<uint8_t>(textRows);
  return file;
}

// Reads each file with no kind given, so that the reader has to find it from size, name and
// partner. "dir.x/pic.a2fm" has a dot in its directory and lower case in its ending, and neither
// may mislead it. The same PIC.BIN is hi-res alone and double hi-res beside PIC.AUX.
TEST(ScreenFileReader, TheSizeAndNameGiveTheKind) {
  struct Case {
    const char* name;
    size_t size;
    const char* partner;  // a file of the same size beside it, or null
    ScreenKind kind;
    size_t bytes;  // read in all (a pair: both halves)
  };
  const Case cases[] = {
      {"PIC.2FC", 16384, nullptr, ScreenKind::kDoubleHires, 16384},
      {"PIC.A2FC", 16384, nullptr, ScreenKind::kDoubleHires, 16384},
      {"PIC.2FM", 16384, nullptr, ScreenKind::kDoubleHiresMono, 16384},
      {"dir.x/pic.a2fm", 16384, nullptr, ScreenKind::kDoubleHiresMono, 16384},
      {"PIC", 8192, nullptr, ScreenKind::kHires, 8192},
      {"PIC.BIN", 8192, nullptr, ScreenKind::kHires, 8192},
      {"PIC.BIN", 8192, "PIC.AUX", ScreenKind::kDoubleHires, 16384},
      {"PIC.AUX", 8192, "PIC.BIN", ScreenKind::kDoubleHires, 16384},
      {"pic.bin", 8192, "pic.aux", ScreenKind::kDoubleHires, 16384},
      {"PIC.SL2", 1016, nullptr, ScreenKind::kLoresPage, 1016},
      {"PIC.DL2", 1016, "PIC.DL1", ScreenKind::kDoubleLoresPage, 2032},
      {"PIC.DL1", 1016, "PIC.DL2", ScreenKind::kDoubleLoresPage, 2032},
      {"PIC.DL1", 1016, nullptr, ScreenKind::kLoresPage, 1016},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.SetFile(c.name, Pattern(c.size, 2));
    // Another seed than the named file's, so that the order of the two halves can be seen in the
    // result.
    if (c.partner) files.SetFile(c.partner, Pattern(c.size, 3));
    const ScreenFileResult r = ReadScreenFile(files, c.name, std::nullopt);
    ASSERT_EQ(r.status, ScreenFileResult::Status::kOk);
    EXPECT_EQ(r.screen.kind, c.kind);
    ASSERT_EQ(r.screen.bytes.size(), c.bytes);
    // Only a pair comes back twice as long as the named file.
    if (c.bytes == 2 * c.size) {
      // The auxiliary half (AUX, DL1) first, whichever was named.
      const bool namedAux = std::string(c.name).find_first_of("aA") != std::string::npos ||
                            std::string(c.name).ends_with("DL1");
      const Bytes aux = namedAux ? Pattern(c.size, 2) : Pattern(c.size, 3);
      EXPECT_TRUE(std::equal(aux.begin(), aux.end(), r.screen.bytes.begin()));
    }
  }
  // The compact lo-res files, full and mixed.
  for (auto [width, rows, kind] :
       {std::tuple{40, 24, ScreenKind::kLores}, std::tuple{40, 20, ScreenKind::kLores},
        std::tuple{80, 24, ScreenKind::kDoubleLores},
        std::tuple{80, 20, ScreenKind::kDoubleLores}}) {
    MemoryFileSystem files;
    // The ending says nothing here, so the size and the header must give the kind.
    files.SetFile("PIC.XYZ", CompactLores(width, rows));
    const ScreenFileResult r = ReadScreenFile(files, "PIC.XYZ", std::nullopt);
    ASSERT_EQ(r.status, ScreenFileResult::Status::kOk) << width << " " << rows;
    EXPECT_EQ(r.screen.kind, kind);
  }
}

// A sprite file: its header, then rows of bytes that differ from place to
// place.
Bytes Sprite(Bytes header, size_t rowBytes) {
  // The caller keeps rowBytes equal to the product of the header's last two bytes, as in 8 x 3 =
  // 24 or 80 x 192 = 15360; nothing here checks it.
  const Bytes rows = Pattern(rowBytes, 5);
  header.insert(header.end(), rows.begin(), rows.end());
  return header;
}

// Checks first pages that are a few bytes short, alone and as halves of a pair, then sprites. The
// results are compared byte for byte, so the zeros that fill a page and the order of the halves
// are both covered.
TEST(ScreenFileReader, TakesWhatDiskToolsHandBack) {
  // Hi-res pages and halves without the screen hole at their end: the
  // bytes as stored, then zeros up to 8,192.
  const struct {
    const char* name;
    size_t size;
    const char* partner;
    size_t partnerSize;
    ScreenKind kind;
  } pages[] = {
      {"PIC", 8184, nullptr, 0, ScreenKind::kHires},
      {"PIC.BIN", 8188, nullptr, 0, ScreenKind::kHires},
      {"PIC.AUX", 8184, "PIC.BIN", 8188, ScreenKind::kDoubleHires},
      {"PIC.BIN", 8192, "PIC.AUX", 8184, ScreenKind::kDoubleHires},
      {"PIC.BIN", 8184, "PIC.AUX", 1016, ScreenKind::kHires},  // no half of a pair
  };
  for (const auto& c : pages) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
    MemoryFileSystem files;
    files.SetFile(c.name, Pattern(c.size, 2));
    if (c.partner) files.SetFile(c.partner, Pattern(c.partnerSize, 3));
    const ScreenFileResult r = ReadScreenFile(files, c.name, std::nullopt);
    ASSERT_EQ(r.status, ScreenFileResult::Status::kOk);
    EXPECT_EQ(r.screen.kind, c.kind);
    Bytes expected = Pattern(c.size, 2);
    // What the reader should give for a short page: 8184 stored bytes are followed by 8 zeros,
    // 8188 by 4.
    expected.resize(8192, 0);
    if (c.kind == ScreenKind::kDoubleHires) {
      Bytes partner = Pattern(c.partnerSize, 3);
      partner.resize(8192, 0);
      const bool namedAux = std::string(c.name).ends_with("AUX");
      // The auxiliary half belongs in front. If the named file is that half, the partner goes
      // behind it, otherwise before it.
      expected.insert(namedAux ? expected.end() : expected.begin(), partner.begin(), partner.end());
    }
    EXPECT_EQ(r.screen.bytes, expected);
  }
  // Sprites, whole as they are: a double hi-res one by its signature, a
  // hi-res one by its name (40 x 24 bytes are also a compact lo-res file).
  const struct {
    const char* name;
    Bytes bytes;
    // No kind here means that the file must be refused.
    std::optional<ScreenKind> kind;
  } sprites[] = {
      {"PIC.DHR", Sprite({'D', 'H', 'R', 8, 3}, 24), ScreenKind::kDoubleHiresSprite},
      {"PIC.DHM", Sprite({'D', 'H', 'M', 80, 192}, 15360), ScreenKind::kDoubleHiresSprite},
      {"renamed", Sprite({'D', 'H', 'R', 4, 1}, 4), ScreenKind::kDoubleHiresSprite},
      {"PIC.RAG", Sprite({3, 2}, 6), ScreenKind::kHiresSprite},
      {"PIC.RAG", Sprite({40, 24}, 960), ScreenKind::kHiresSprite},
      {"PIC.TOP", Sprite({40, 160}, 6400), ScreenKind::kHiresSprite},
      {"d/pic.bot", Sprite({40, 192}, 7680), ScreenKind::kHiresSprite},
      {"PIC.SLO", Sprite({40, 24}, 960), ScreenKind::kLores},
      {"PIC", Sprite({3, 2}, 6), std::nullopt},
  };
  for (const auto& c : sprites) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.SetFile(c.name, c.bytes);
    const ScreenFileResult r = ReadScreenFile(files, c.name, std::nullopt);
    // Three by two bytes under a plain name: a hi-res sprite has no signature, so without its
    // ending nothing marks it as one. The same bytes are read at the end of this test with the
    // kind given.
    if (!c.kind) {
      EXPECT_EQ(r.status, ScreenFileResult::Status::kNotScreenFile);
      continue;
    }
    ASSERT_EQ(r.status, ScreenFileResult::Status::kOk);
    EXPECT_EQ(r.screen.kind, *c.kind);
    EXPECT_EQ(r.screen.bytes, c.bytes);
  }
  // A hi-res sprite under any name, when the kind is given.
  MemoryFileSystem files;
  files.SetFile("PIC", Sprite({3, 2}, 6));
  EXPECT_EQ(ReadScreenFile(files, "PIC", ScreenKind::kHiresSprite).status,
            ScreenFileResult::Status::kOk);
}

// Each file is stored as PIC.XYZ, a name that gives no hint, so the refusal comes from the size,
// the header or the kind asked for. The cases after the loop are about files that are not there.
TEST(ScreenFileReader, RefusesWhatIsNoScreenFile) {
  using Status = ScreenFileResult::Status;
  struct Case {
    const char* what;
    Bytes bytes;
    std::optional<ScreenKind> kind;
    Status status;
  };
  Bytes badHeader = CompactLores(40, 24);
  // The file keeps its 962 bytes, but 23 rows would need only 2 + 40 * 23 = 922.
  badHeader[1] = 23;
  const Case cases[] = {
      {"cut short", Pattern(16000, 1), std::nullopt, Status::kNotScreenFile},
      {"one byte too many", Pattern(16385, 1), std::nullopt, Status::kNotScreenFile},
      {"far too large", Pattern(100000, 1), std::nullopt, Status::kNotScreenFile},
      {"empty", {}, std::nullopt, Status::kEmpty},
      {"a lo-res header that lies", badHeader, std::nullopt, Status::kNotScreenFile},
      {"not the kind given", Pattern(8192, 1), ScreenKind::kLores, Status::kNotScreenFile},
      {"a half with no name of a pair", Pattern(8192, 1), ScreenKind::kDoubleHires,
       Status::kNotScreenFile},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files;
    files.SetFile("PIC.XYZ", c.bytes);
    const ScreenFileResult r = ReadScreenFile(files, "PIC.XYZ", c.kind);
    EXPECT_EQ(r.status, c.status) << c.what;
    // Holds for the accepted limit plus one: the 100000-byte file must not be reported, or read,
    // beyond 16385.
    EXPECT_LE(r.size, 16385u) << c.what;  // never more read than the largest screen file
  }
  MemoryFileSystem files;
  EXPECT_EQ(ReadScreenFile(files, "NONE.2FC", std::nullopt).status, Status::kMissing);
  // A half named as one, read as a pair, whose other half is missing.
  files.SetFile("PIC.BIN", Pattern(8192, 1));
  // Without a kind a lone PIC.BIN is a hi-res page; asking for double hi-res makes the absent half
  // an error.
  const ScreenFileResult r = ReadScreenFile(files, "PIC.BIN", ScreenKind::kDoubleHires);
  EXPECT_EQ(r.status, Status::kMissing);
  // The name reported is that of the half looked for, not of the one given.
  EXPECT_EQ(r.missing, "PIC.AUX");
}

// Only the ending changes: the directory stays, and "Dl1" becomes "Dl2" with its mixed case. An
// empty string means that the name belongs to no pair, as with another ending or with "BIN"
// without a dot.
TEST(ScreenFileReader, PartnerNamesKeepTheCaseTyped) {
  EXPECT_EQ(PairPartnerName("a/PIC.BIN"), "a/PIC.AUX");
  EXPECT_EQ(PairPartnerName("pic.aux"), "pic.bin");
  EXPECT_EQ(PairPartnerName("pic.Dl1"), "pic.Dl2");
  EXPECT_EQ(PairPartnerName("pic.2FC"), "");
  EXPECT_EQ(PairPartnerName("BIN"), "");
}

// Runs whole views on files in memory. The files and both captured outputs live as long as the
// test, so pictures stay from one view to the next and text piles up until it is cleared.
class ViewTest : public ::testing::Test {
 protected:
  // Goes through RunKpx, so that the way from "--view" to the command is tested too. Each call has
  // a Conversion of its own, and no option of one view reaches the next.
  int View(std::vector<std::string> options) {
    std::vector<std::string> args = {"kpx", "--view"};
    args.insert(args.end(), options.begin(), options.end());
    Conversion run(files, out, err);
    return RunKpx(args, run);
  }

  RgbPicture Picture(const std::string& name) {
    const PngDecodeResult decoded = DecodePng(files.FileContents(name), Rgb{});
    EXPECT_EQ(decoded.status, PngDecodeResult::Status::kOk) << name;
    return decoded.picture;
  }

  // Red, green and blue of the top left pixel, enough to tell which palette was used.
  Bytes FirstPixel(const std::string& name) {
    const RgbPicture picture = Picture(name);
    return Bytes(picture.pixels.begin(), picture.pixels.begin() + 3);
  }

  MemoryFileSystem files;
  CapturedOutput out;
  CapturedOutput err;
};

// The default name, message and size for files of many kinds. Each picture is 560 by 384 whatever
// the file's own resolution.
TEST_F(ViewTest, EveryKindBecomesAPictureNamedAfterTheFile) {
  const struct {
    const char* name;
    Bytes bytes;
    const char* picture;
  } cases[] = {
      {"PIC.2FC", Pattern(16384, 1), "PIC.2FC.png"},
      {"PIC.2FM", Pattern(16384, 1), "PIC.2FM.png"},
      {"PIC", Pattern(8192, 1), "PIC.png"},
      {"d.x/PIC", Pattern(8192, 1), "d.x/PIC.png"},
      {"PIC.SLO", CompactLores(40, 24), "PIC.SLO.png"},
      {"PIC.STO", CompactLores(40, 20), "PIC.STO.png"},
      {"PIC.DLO", CompactLores(80, 24), "PIC.DLO.png"},
      {"PIC.DTO", CompactLores(80, 20), "PIC.DTO.png"},
      {"PIC.SL2", Pattern(1016, 1), "PIC.SL2.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts without the pictures of earlier cases, so the one looked up below must come from this
    // view.
    files = MemoryFileSystem();
    out.Clear();
    err.Clear();
    files.SetFile(c.name, c.bytes);
    ASSERT_EQ(View({c.name}), 0) << err.Text();
    // The whole text is compared, so any further message would fail the test.
    EXPECT_EQ(err.Text(), std::string(c.picture) + " created!\n");
    EXPECT_EQ(out.Text(), "");
    const RgbPicture picture = Picture(c.picture);
    EXPECT_EQ(picture.width, 560u);
    EXPECT_EQ(picture.height, 384u);
  }
}

// Shows the same screen once as a single file and once as two halves, and expects equal pixels.
// The named half is the main one, so the reader has to find the auxiliary one and put it in front.
TEST_F(ViewTest, APairShowsAsTheSingleFileOfItsTwoHalves) {
  const Bytes screen = Pattern(16384, 4);
  files.SetFile("ONE.2FC", screen);
  files.SetFile("TWO.AUX", Bytes(screen.begin(), screen.begin() + 8192));
  files.SetFile("TWO.BIN", Bytes(screen.begin() + 8192, screen.end()));
  for (const char* monitor : {"--monitor=ntsc", "--monitor=rgb"}) {
    // The second monitor's view replaces the picture of the first under the same name, which is
    // why the comparison stands inside the loop.
    ASSERT_EQ(View({"ONE.2FC", monitor}), 0);
    ASSERT_EQ(View({"TWO.BIN", monitor}), 0);
    EXPECT_EQ(Picture("ONE.2FC.png").pixels, Picture("TWO.BIN.png").pixels) << monitor;
  }
  // The double lo-res pair likewise, against the same blocks in the compact file.
  Bytes dl1(1016, 0), dl2(1016, 0);
  dl1[0] = 0x12;  // text row 0, column 0: aux half, rotated codes
  dl2[0] = 0x34;
  files.SetFile("LO.DL1", dl1);
  files.SetFile("LO.DL2", dl2);
  Bytes compact = CompactLores(80, 24);
  // Clears the pattern but keeps the two header bytes, so that only the two cells set below can
  // differ from black.
  std::fill(compact.begin() + 2, compact.end(), 0);
  compact[2] = 0x12;       // the row's 40 aux bytes first
  // Offset 42: two header bytes, then the 40 auxiliary bytes of text row 0.
  compact[2 + 40] = 0x34;  // then its 40 main bytes
  files.SetFile("LO.DLO", compact);
  // The two views also try both spellings of the option, "--out=NAME" and "--out NAME".
  ASSERT_EQ(View({"LO.DL2", "--out=pair.png"}), 0);
  ASSERT_EQ(View({"LO.DLO", "--out", "compact.png"}), 0);
  EXPECT_EQ(Picture("pair.png").pixels, Picture("compact.png").pixels);
}

// Views one file with different options and looks at the first pixel. The file does not change, so
// another colour can come only from the palette.
TEST_F(ViewTest, TheRgbMonitorTakesThePaletteOptionsOfAConversion) {
  // A screen of colour 2 (dark blue): every byte of its pattern 0x11 0x22 0x44 0x08.
  Bytes screen(16384, 0);
  for (int i = 0; i < 8192; i += 2) {
    screen[i] = (i / 2) % 2 ? 0x44 : 0x11;
    screen[8192 + i] = (i / 2) % 2 ? 0x08 : 0x22;
  }
  // Only the bytes of rows matter; row 0 starts at offset 0.
  files.SetFile("B.2FC", screen);
  ASSERT_EQ(View({"B.2FC", "--monitor=rgb"}), 0);
  EXPECT_EQ(FirstPixel("B.2FC.png"), (Bytes{0x20, 0x36, 0xD4}));  // palette 5's dark blue
  // V0 is a letter option, which the view hands on unchecked to the ordinary parser.
  ASSERT_EQ(View({"B.2FC", "--monitor=rgb", "V0"}), 0);
  EXPECT_EQ(FirstPixel("B.2FC.png"), (Bytes{0x00, 0x00, 0x99}));  // palette 0's
  ASSERT_EQ(View({"B.2FC", "--monitor=rgb", "--scale=2"}), 0);
  // Twice the normal width, 2 * 560.
  EXPECT_EQ(Picture("B.2FC.png").width, 1120u);
  // The output is not cleared between the views, so this covers all three of them.
  EXPECT_TRUE(out.Text().find("Palette") == std::string::npos);  // no palette report
}

// Failures other than a bad option: no file named, a file missing or empty, a wrong size, or bytes
// that do not fit the kind asked for. An option where the file belongs, as in the second case,
// gets the usage text.
TEST_F(ViewTest, RefusalsGoToStandardErrorWithStatus1AndNoPicture) {
  files.SetFile("CUT.2FC", Pattern(16000, 1));
  files.SetFile("EMPTY", Bytes{});
  files.SetFile("BIG.2FC", Pattern(20000, 1));
  files.SetFile("H.BIN", Pattern(8192, 1));
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "Usage: kpx --view FILE"},
      {{"--monitor=rgb"}, "Usage: kpx --view FILE"},
      {{"NONE.2FC"}, "cannot open NONE.2FC"},
      {{"CUT.2FC"}, "CUT.2FC is no screen file kpx writes: 16000 bytes"},
      {{"EMPTY"}, "EMPTY is empty"},
      {{"BIG.2FC"}, "BIG.2FC is no screen file kpx writes: more than 16384 bytes"},
      {{"H.BIN", "--kind=dhgr"}, "cannot open H.AUX"},
      {{"H.BIN", "--kind=lores"}, "H.BIN is not a lores screen file (8192 bytes)"},
      {{"H.BIN", "--kind=hgr-sprite"}, "H.BIN is not a hgr-sprite screen file (8192 bytes)"},
  };
  for (const auto& c : cases) {
    err.Clear();
    out.Clear();
    EXPECT_EQ(View(c.args), 1);
    // Only a part is looked for, because the usage and the size message go on after it.
    EXPECT_NE(err.Text().find(c.says), std::string::npos) << err.Text();
    EXPECT_EQ(out.Text(), "");
  }
  // The cases share their files, so one look at the end shows that none of them left a picture.
  for (const std::string& name : files.FileNames()) EXPECT_FALSE(name.ends_with(".png")) << name;
}

// Renders each cut or small file and a full screen built by hand from the same bytes, and expects
// equal pixels. This tests the placing of the rows without relying on the reader's own idea of the
// layout.
TEST_F(ViewTest, SpritesAndShortPagesShowAsTheScreensTheyComeFrom) {
  // Each file beside the whole screen it shows, made by hand: a sprite's
  // rows at the top left (screen row 1 starts 0x400 bytes into a bank), a
  // double hi-res row's first half in the auxiliary bank.
  const Bytes rows = Pattern(16, 6);
  // Eight bytes by two rows, which takes all 16 bytes of the pattern.
  Bytes dhr = {'D', 'H', 'R', 8, 2};
  dhr.insert(dhr.end(), rows.begin(), rows.end());
  Bytes dhgr(16384, 0);
  // A row of eight bytes is split four and four: rows[0] to rows[3] go to the auxiliary bank,
  // rows[4] to rows[7] to the main bank at 8192. The second row does the same 0x400 bytes further
  // on.
  for (int i = 0; i < 4; ++i) {
    dhgr[i] = rows[i];
    dhgr[8192 + i] = rows[4 + i];
    dhgr[0x400 + i] = rows[8 + i];
    dhgr[8192 + 0x400 + i] = rows[12 + i];
  }
  Bytes dhm = dhr;
  // Only the third letter differs, and the picture is expected to be the same.
  dhm[2] = 'M';
  // Three bytes by two rows, so only the first six pattern bytes are used.
  Bytes rag = {3, 2};
  rag.insert(rag.end(), rows.begin(), rows.begin() + 6);
  Bytes hgr(8192, 0);
  for (int i = 0; i < 3; ++i) {
    hgr[i] = rows[i];
    hgr[0x400 + i] = rows[3 + i];
  }
  const Bytes page = Pattern(8192, 7);
  Bytes cutPage = page;
  // The last 8 of 8192 bytes, which the 8184-byte file lacks, must read as zeros.
  std::fill(cutPage.begin() + 8184, cutPage.end(), 0);
  const Bytes screen = Pattern(16384, 8);
  Bytes cutScreen = screen;
  // The auxiliary half is cut to 8184 bytes and loses 8; the main half below is cut to 8188 and
  // loses 4. Unequal cuts show whether each half is filled up on its own.
  std::fill(cutScreen.begin() + 8184, cutScreen.begin() + 8192, 0);
  std::fill(cutScreen.begin() + 8192 + 8188, cutScreen.end(), 0);
  const struct {
    const char* name;
    Bytes bytes;
    const char* partner;
    Bytes partnerBytes;
    const char* whole;
    Bytes wholeBytes;
  } cases[] = {
      {"S.DHR", dhr, nullptr, {}, "S.2FC", dhgr},
      {"S.DHM", dhm, nullptr, {}, "S.2FC", dhgr},
      {"S.RAG", rag, nullptr, {}, "S", hgr},
      {"P", Bytes(page.begin(), page.begin() + 8184), nullptr, {}, "W", cutPage},
      {"P.BIN", Bytes(screen.begin() + 8192, screen.begin() + 8192 + 8188), "P.AUX",
       Bytes(screen.begin(), screen.begin() + 8184), "W.2FC", cutScreen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    files = MemoryFileSystem();
    err.Clear();
    files.SetFile(c.name, c.bytes);
    if (c.partner) files.SetFile(c.partner, c.partnerBytes);
    files.SetFile(c.whole, c.wholeBytes);
    for (const char* monitor : {"--monitor=ntsc", "--monitor=rgb"}) {
      ASSERT_EQ(View({c.name, monitor}), 0) << err.Text();
      ASSERT_EQ(View({c.whole, monitor}), 0) << err.Text();
      EXPECT_EQ(Picture(std::string(c.name) + ".png").pixels,
                Picture(std::string(c.whole) + ".png").pixels)
          << monitor;
    }
    // The error text was cleared for this case, so its first line belongs to the first view, that
    // of the short file or sprite.
    EXPECT_EQ(err.Text().substr(0, err.Text().find('\n')), std::string(c.name) + ".png created!");
  }
}

// Wrong values, missing values, options of other commands and misspelt names. Besides the message,
// the status tells the two kinds of failure apart: 2 here, 1 for a file that cannot be shown.
TEST_F(ViewTest, ItsOwnBadOptionsAreRefusedWithStatus2BeforeTheFileIsRead) {
  // The file is missing: a view that read it first would say so, status 1.
  const std::string kinds =
      "dhgr, dhgr-mono, hgr, hgr-mono, lores, dlores, lores-page, dlores-page, dhgr-sprite, "
      "hgr-sprite";
  const struct {
    std::vector<std::string> options;
    std::string says;
  } cases[] = {
      {{"--scale=9"}, "--scale takes 1, 2 or 3, not 9"},
      {{"--scale=0"}, "--scale takes 1, 2 or 3, not 0"},
      {{"--scale=22"}, "--scale takes 1, 2 or 3, not 22"},
      {{"--scale"}, "--scale needs a value: 1, 2 or 3"},
      {{"--out"}, "--out needs a name ending in .png"},
      {{"--out="}, "--out needs a name ending in .png"},
      {{"--out=pic.bmp"}, "--out needs a name ending in .png"},
      {{"--out", "pic"}, "--out needs a name ending in .png"},
      {{"--out", ".png"}, "--out needs a name ending in .png"},
      {{"--monitor=bogus"}, "--monitor takes ntsc, rgb, mono, mono=green or mono=amber, not bogus"},
      {{"--monitor"}, "--monitor needs a value: ntsc, rgb, mono, mono=green or mono=amber"},
      {{"--kind=colour"}, "--kind takes " + kinds + ", not colour"},
      {{"--kind="}, "--kind takes " + kinds + ", not "},
      {{"--quiet=yes"}, "--quiet takes no value"},
      {{"--fit"}, "--view takes --monitor, --kind, --out, --scale and --quiet, not --fit"},
      {{"--scale=2", "--sacle=3"}, "unknown option --sacle (did you mean --scale?)"},
  };
  for (const auto& c : cases) {
    err.Clear();
    out.Clear();
    std::vector<std::string> args = {"NONE.2FC"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(View(args), 2) << c.says;
    // Compared whole, so a second message, such as one about the missing file, would show.
    EXPECT_EQ(err.Text(), "kpx: " + c.says + "\n");
    EXPECT_EQ(out.Text(), "");
  }
  // NONE.2FC was never stored, and no view may have created anything either.
  EXPECT_TRUE(files.FileNames().empty());

  // Names and words in any case, as the letter options take them.
  files.SetFile("PIC.2FC", Pattern(16384, 1));
  // Option names and words are lowered, but the picture's name is kept as typed: it is looked up
  // below as X.PNG.
  ASSERT_EQ(View({"PIC.2FC", "--SCALE=2", "--Monitor=RGB", "--KIND=DHGR-MONO", "--OUT", "X.PNG"}),
            0)
      << err.Text();
  EXPECT_EQ(Picture("X.PNG").width, 1120u);
}

// Makes one file operation fail at a time, from the opening to the final rename. Each time the
// view must end with status 1, say why, and leave the screen file as the only file.
TEST_F(ViewTest, APictureThatCannotBeWrittenLeavesNothing) {
  const struct {
    // Which call of that operation fails, counted from 1. Closing needs 2, because the first close
    // is that of the screen file read before.
    uint64_t number;
    FileOperation operation;
    const char* says;
  } cases[] = {
      {1, FileOperation::kCheck, "Error Opening PIC.2FC.png for writing!\n"},
      {1, FileOperation::kCreate, "Error Opening PIC.2FC.png for writing!\n"},
      {1, FileOperation::kWrite, "Error Writing PIC.2FC.png!\n"},
      {1, FileOperation::kFlush, "Error Writing PIC.2FC.png!\n"},
      {2, FileOperation::kClose, "Error Writing PIC.2FC.png!\n"},  // after the screen file's
      // Put in place at the end, after its "created" line.
      {1, FileOperation::kRename, "PIC.2FC.png created!\nError Writing PIC.2FC.png!\n"},
  };
  for (const auto& c : cases) {
    // New files for each case, so that nothing stored by an earlier one is found in the list at
    // the end.
    files = MemoryFileSystem();
    out.Clear();
    files.SetFile("PIC.2FC", Pattern(16384, 1));
    err.Clear();
    files.FailOperation(c.number, c.operation);
    EXPECT_EQ(View({"PIC.2FC"}), 1) << c.says;
    // Makes sure that the planned failure was reached, so that status 1 has no other cause.
    EXPECT_TRUE(files.FailureHappened()) << c.says;
    // Each failure also says why.
    EXPECT_EQ(err.Text(), c.says + std::string("kpx: PIC.2FC.png: Input/output error\n"));
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(files.FileNames(), std::vector<std::string>{"PIC.2FC"}) << c.says;
  }
  // A disk that fills up part way.
  files = MemoryFileSystem();
  out.Clear();
  files.SetFile("PIC.2FC", Pattern(16384, 1));
  // Room for the screen file and 1000 bytes more, too little for the picture, so the writing
  // starts but cannot finish.
  files.SetCapacity(16384 + 1000);
  EXPECT_EQ(View({"PIC.2FC"}), 1);
  // The part already written must be gone too.
  EXPECT_EQ(files.FileNames(), std::vector<std::string>{"PIC.2FC"});
}

}  // namespace
}  // namespace kpx
