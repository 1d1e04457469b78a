/*
 * Runs ConvertColour on pictures built as bytes and compares the screen image, the files left and
 * the printed text with values worked out from the picture itself. Each test makes a PipelineRun,
 * sets its settings and files, hands it the picture, calls Run and only then reads pixels, files
 * and text, since the conversion starts its run state afresh from the settings. Pictures are
 * mostly painted in exact palette colours, so the entry number painted is the number expected on
 * the screen, and Pattern can serve both as paint and as expectation. The preview helpers do the
 * same for the stored preview rows. The last test repeats one small conversion with a different
 * file operation failing each time.
 */
#include "convert/colour_pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/convert_test_support.h"
#include "palette/colour_match.h"
#include "palette/match_tables.h"
#include "testing/bmp_writer.h"

namespace kpx {
namespace {

using testing::BlackWhitePalette;
using testing::BmpLayout;
using testing::Bytes;
using testing::DistinctPalette;
using testing::DropLast;
using testing::LayoutOf;
using testing::MakeBmp24;
using testing::MakeFlatBmp24;
using testing::MakeIndexedBmp;
using testing::PipelineRun;
using testing::ReadLe16;
using testing::ReadLe32;

// The expectations need sixteen entries that differ from one another: a pixel painted with entry i
// must match back to i and to no other entry.
const Palette kColours = DistinctPalette();

// A 24-bit picture whose pixel (x, y) has the colour of palette entry
// entry(x, y).
template <typename Entry>
Bytes Picture(int width, int height, Entry entry) {
  // The mask keeps the index inside the sixteen entries, whatever the entry function returns.
  return MakeBmp24(LayoutOf(width, height),
                   [&](int x, int y) { return kColours[entry(x, y) & 15]; });
}

// Steps by 3 along a row and by 1 down a column, so a picture shifted by one column or row gives
// other values: (5, 2) is 17 % 16 = 1, (6, 2) is 4. At half scale the step from pair to pair is 6,
// so neighbouring pairs still differ.
int Pattern(int x, int y) {
  return (3 * x + y) % 16;
}

TEST(ColourPipelineTest, PicksFullOrHalfScaleByWidth) {
  // 141 is the first width past kFullScaleWidth and turns half scale on without being asked. Its
  // (141 + 1) / 2 = 71 pixels end in a pair of one, taken from column 140. 280 is the widest that
  // half scale accepts.
  const struct {
    int width, height;
    bool halfScale;
    int rowPixels;
  } cases[] = {{140, 192, false, 140},
               {141, 192, true, 71},
               {280, 192, true, 140},
               {1, 1, false, 1},
               {2, 5, false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    PipelineRun p;
    p.Picture(Picture(c.width, c.height, Pattern));
    ASSERT_EQ(p.Run(ConvertColour), 0);
    EXPECT_EQ(p.run->state.halfScale, c.halfScale);
    EXPECT_EQ(p.out.Text(), "PIC.2FC created!\n");
    // Gathered over the whole screen, so that a wrong scale gives one failure and not one for each
    // pixel.
    bool same = true;
    for (int y = 0; y < kScreenRows; ++y) {
      for (int k = 0; k < kDhgrColumns; ++k) {
        // Without mergePairs half scale takes the first pixel of each pair and ignores the second,
        // hence column 2 * k.
        const int source = c.halfScale ? 2 * k : k;
        const int expected = k < c.rowPixels && y < c.height ? Pattern(source, y) : 0;
        same = same && p.Pixel(k, y) == expected;
      }
    }
    EXPECT_TRUE(same);
    const Bytes file = p.files.FileContents("PIC.2FC");
    EXPECT_EQ(file, Bytes(p.Screen().begin(), p.Screen().end()));
  }
}

TEST(ColourPipelineTest, RefusesWhatItCannotConvert) {
  // Each of these layouts breaks one field of a 10 x 10 picture that would otherwise be converted,
  // so the refusal can only come from that field.
  BmpLayout compressed = LayoutOf(10, 10);
  compressed.compression = 1;
  BmpLayout twoPlanes = LayoutOf(10, 10);
  twoPlanes.planes = 2;
  BmpLayout wrongSignature = LayoutOf(10, 10);
  wrongSignature.signature = "BA";
  const auto flat = [](int, int) { return Rgb{}; };
  const struct {
    const char* why;
    Bytes picture;
  } cases[] = {
      {"281 wide", MakeFlatBmp24(281, 192, {})},   {"193 high", MakeFlatBmp24(140, 193, {})},
      {"0 wide", MakeFlatBmp24(0, 10, {})},        {"0 high", MakeFlatBmp24(10, 0, {})},
      {"compressed", MakeBmp24(compressed, flat)}, {"two planes", MakeBmp24(twoPlanes, flat)},
      {"no BM", MakeBmp24(wrongSignature, flat)},  {"shorter than its header", Bytes(20, 'B')},
  };
  for (const auto& c : cases) {
    PipelineRun p;
    p.Picture(c.picture);
    EXPECT_EQ(p.Run(ConvertColour), -1) << c.why;
    EXPECT_EQ(p.out.Text(), "pic.bmp is in the wrong format!\n") << c.why;
    // The input must be the only file left: a refusal comes before the preview or the screen file
    // is created.
    EXPECT_EQ(p.files.FileNames(), std::vector<std::string>{"pic.bmp"}) << c.why;
  }
  // A picture that cannot be opened fails before any header is read, with its own message in place
  // of the format one.
  PipelineRun missing;
  EXPECT_EQ(missing.Run(ConvertColour), -1);
  EXPECT_EQ(missing.out.Text(), "Error Opening pic.bmp for reading!\n");
}

TEST(ColourPipelineTest, HalfScaleAsAskedAndPairMerging) {
  // Width 5 at half scale: three pixels per row. With M each pair is
  // averaged, the last pixel with the background colour (6).
  const std::vector<int> row = {2, 4, 6, 12, 10};
  const struct {
    bool merge;
    std::vector<int> expected;
  } cases[] = {{false, {2, 6, 10, 6}}, {true, {3, 9, 8, 6}}};
  // The pairs are (2, 4), (6, 12) and 10 alone. Unmerged they give their first entries 2, 6, 10.
  // Merged they give 3, 9 and, from 10 and background 6, 8, which relies on the average of two
  // palette colours matching the entry halfway between. The fourth value is background, as column
  // 3 lies past the picture.
  for (const auto& c : cases) {
    PipelineRun p;
    p.settings.halfScale = true;
    p.settings.mergePairs = c.merge;
    p.settings.backgroundColour = 6;
    p.Picture(Picture(5, 1, [&](int x, int) { return row[x]; }));
    ASSERT_EQ(p.Run(ConvertColour), 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p.Pixel(k, 0), c.expected[k]) << k;
    EXPECT_EQ(p.Pixel(0, 1), 6);  // below the picture: background
  }
  // Option S with a 100 x 100 picture: 50 pixels per row.
  PipelineRun s;
  // 100 columns would fit full scale, so only the setting can halve them. Pixel 49 then comes from
  // column 98, and pixel 50 is the first of the background.
  s.settings.halfScale = true;
  s.Picture(Picture(100, 100, Pattern));
  ASSERT_EQ(s.Run(ConvertColour), 0);
  EXPECT_EQ(s.Pixel(49, 99), Pattern(98, 99));
  EXPECT_EQ(s.Pixel(50, 99), 0);
}

// Without dithering each pixel gets what MatchColourAt gives for it at its
// column and row: the table by the parity of x + y under cross-hatch, the
// one table of Y1 / Y3, with and without the tables' terms, at full scale
// and from the first pixel of each pair at half scale.
TEST(ColourPipelineTest, EveryPixelMatchedAsMatchColourAtMatchesIt) {
  // An odd width gives half scale a last pair of one, pixel 18 from column 36, and six rows give
  // both row parities to the cross-hatch tables.
  const int width = 37;
  const int height = 6;
  uint32_t seed = 12345;
  const auto next = [&] {
    // Unsigned arithmetic wraps, so the sequence is the same on every machine and run. The byte is
    // taken from bits 16 to 23 because the low bits of such a generator repeat after short
    // periods.
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  std::vector<Rgb> pixels(width * height);
  // The values of a braced list are evaluated left to right, which fixes the order in which red,
  // green and blue draw from the sequence.
  for (Rgb& p : pixels) p = Rgb{next(), next(), next()};
  const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y * width + x)]; };
  const struct {
    int crossHatch, pattern, brightness;
    bool halfScale, termsForSettings;
  } cases[] = {{0, 0, 0, false, false}, {10, 1, 0, false, true},  {10, 2, 0, false, true},
               {10, 3, 0, true, true},  {10, 2, 0, false, false}, {0, 0, 1, false, true},
               {0, 0, 3, true, true},   {0, 0, 3, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("cross-hatch " + std::to_string(c.crossHatch) + " pattern " +
                 std::to_string(c.pattern) + " brightness " + std::to_string(c.brightness) +
                 (c.halfScale ? " half scale" : "") + (c.termsForSettings ? " terms" : ""));
    PipelineRun p;
    p.settings.crossHatch = c.crossHatch;
    p.settings.crossHatchPattern = c.pattern;
    p.settings.matchBrightness = c.brightness;
    p.settings.halfScale = c.halfScale;
    // The run's own tables, or only the normal table's terms (the others
    // searched from the tables themselves).
    if (c.termsForSettings) BuildMatchTables(p.run->palettes, p.run->matcher, p.settings);
    p.Picture(MakeBmp24(LayoutOf(width, height), at));
    ASSERT_EQ(p.Run(ConvertColour), 0);
    const MatchMode mode = MatchModeOf(p.settings);
    const int count = c.halfScale ? (width + 1) / 2 : width;
    int differing = 0;
    for (int y = 0; y < height; ++y) {
      for (int k = 0; k < count; ++k) {
        const Rgb pixel = at(c.halfScale ? 2 * k : k, y);
        // The position passed is the screen column k, not the picture column: at half scale the
        // picture column 2 * k is even throughout, and the table choice by parity would never
        // change. MatchPixels fetches its tables once per row, so this call for each single pixel
        // is an independent check of that shortcut.
        const int expected = MatchColourAt(p.run->matcher, mode, PaletteGroup::kNone, pixel.red,
                                           pixel.green, pixel.blue, k, y);
        if (p.Pixel(k, y) != expected) ++differing;
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

TEST(ColourPipelineTest, BackgroundFillsTheRestOfTheScreen) {
  PipelineRun p;
  p.settings.backgroundColour = 15;
  p.Picture(Picture(10, 10, [](int, int) { return 3; }));
  ASSERT_EQ(p.Run(ConvertColour), 0);
  EXPECT_EQ(p.Pixel(9, 9), 3);
  EXPECT_EQ(p.Pixel(10, 0), 15);
  EXPECT_EQ(p.Pixel(0, 10), 15);
  // Rows do not follow one another in memory, so the offset of row 100 inside a bank comes from
  // its hi-res address less the page's start.
  const int start = HiresRowAddress(100) - 0x2000;
  for (int i = 0; i < 40; ++i) {
    // Entry 15 sets all four dots of a pixel. A byte holds seven dots, and 140 pixels of 4 dots
    // fill 560 = 80 x 7, which is 40 bytes in each of the two banks, all with their seven dot bits
    // set.
    EXPECT_EQ(p.Screen()[start + i], 0x7F);
    EXPECT_EQ(p.Screen()[kBankSize + start + i], 0x7F);
  }
}

// Preview pixel of palette entry i: (i, 2i, 3i) as red, green, blue.
Palette PreviewColours() {
  Palette shown{};
  for (int i = 0; i < 16; ++i) {
    // The channels are different multiples of i, so swapped channels show up as well as wrong
    // entries; the largest value, 3 * 15 = 45, fits a byte.
    shown[i] =
        Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(3 * i)};
  }
  return shown;
}

// The preview row of picture row y as stored (bottom-up) in "pic.pmp".
Bytes PreviewRowBytes(const Bytes& file, int height, int rowLength, int y) {
  // The pixels follow 14 bytes of file header and 40 of info header. Row 0 of a 50-row preview
  // with 600-byte rows therefore starts at 54 + 49 * 600 = 29454.
  const size_t start = 54 + size_t(height - 1 - y) * rowLength;
  return Bytes(file.begin() + start, file.begin() + start + rowLength);
}

// Blue, green, red of PreviewColours() for the entries, each `copies` times,
// padded to `rowLength`.
Bytes ExpectedPreview(const std::vector<int>& entries, int copies, int rowLength) {
  Bytes bytes;
  for (const int i : entries) {
    for (int n = 0; n < copies; ++n) {
      bytes.insert(bytes.end(), {uint8_t(3 * i), uint8_t(2 * i), uint8_t(i)});
    }
  }
  // This may also shorten the row. For a picture 141 wide, 71 entries painted twice make 426
  // bytes, cut here to 424: the last byte expected is then the blue of the final entry's second
  // copy, not a zero.
  bytes.resize(rowLength, 0);
  return bytes;
}

TEST(ColourPipelineTest, PreviewHasTheConvertedRowsTopRowLast) {
  // Full scale shows each pixel twice, so 100 columns become 200; half scale keeps the picture's
  // width. Stored rows are rounded up to a multiple of 4 bytes: 141 * 3 = 423 becomes 424. The
  // dithered case expects the same entries as the plain one, because exact palette colours leave
  // no error to spread.
  const struct {
    int width, height;
    int previewWidth, rowLength;
    bool dither;
  } cases[] = {{100, 50, 200, 600, false},
               {141, 3, 141, 424, false},
               {140, 192, 280, 840, false},
               {100, 50, 200, 600, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + (c.dither ? " dithered" : ""));
    PipelineRun p;
    p.run->palettes.preview = PreviewColours();
    p.settings.preview = true;
    p.settings.ditherKind = c.dither ? 1 : 0;
    p.settings.messages = true;
    p.Picture(Picture(c.width, c.height, Pattern));
    ASSERT_EQ(p.Run(ConvertColour), 0);
    const std::string report =
        c.dither ? "Color Dithered Output:\nDither = 1 - Floyd-Steinberg\n" : "";
    EXPECT_EQ(p.out.Text(), report + "Preview file pic.pmp created!\nPIC.2FC created!\n");
    const Bytes file = p.files.FileContents("pic.pmp");
    ASSERT_EQ(file.size(), 54u + size_t(c.height) * c.rowLength);
    // The BMP header holds the width at byte 18, the height at 22 and the bits per pixel at 28.
    EXPECT_EQ(ReadLe32(file, 18), uint32_t(c.previewWidth));
    EXPECT_EQ(ReadLe32(file, 22), uint32_t(c.height));
    EXPECT_EQ(ReadLe16(file, 28), 24);
    const bool half = c.width > 140;
    for (const int y : {0, c.height - 1}) {
      std::vector<int> entries;
      for (int k = 0; k < (half ? (c.width + 1) / 2 : c.width); ++k) {
        entries.push_back(Pattern(half ? 2 * k : k, y));
      }
      EXPECT_EQ(PreviewRowBytes(file, c.height, c.rowLength, y),
                ExpectedPreview(entries, 2, c.rowLength))
          << "row " << y;
    }
  }
}

TEST(ColourPipelineTest, DitheringCarriesErrorIntoTheNextRow) {
  // Black and white, Floyd-Steinberg. Row 0: 0, 0, 100: the 100 becomes
  // black and leaves 18 under column 1. Row 1: 0, 110, 100: column 1 is
  // 128 and turns white; column 2 gets 100 + 31 - 55 = 76: black.
  PipelineRun p(BlackWhitePalette());
  p.settings.ditherKind = 1;
  // The shares are those of Floyd-Steinberg with fractions dropped: 100 * 3 / 16 = 18 to the lower
  // left, 100 * 5 / 16 = 31 straight down, and (128 - 255) * 7 / 16 = -55 to the right.
  const int greys[2][3] = {{0, 0, 100}, {0, 110, 100}};
  p.Picture(MakeBmp24(LayoutOf(3, 2), [&](int x, int y) {
    const auto v = static_cast<uint8_t>(greys[y][x]);
    return Rgb{v, v, v};
  }));
  ASSERT_EQ(p.Run(ConvertColour), 0);
  EXPECT_EQ(p.Pixel(0, 0), 0);
  EXPECT_EQ(p.Pixel(1, 0), 0);
  EXPECT_EQ(p.Pixel(2, 0), 0);
  EXPECT_EQ(p.Pixel(0, 1), 0);
  // White only through the 18 carried down, as 110 alone is nearer black. Column 2 in turn is
  // black only through the -55: without it, 100 + 31 = 131 would be white.
  EXPECT_EQ(p.Pixel(1, 1), 15);
  EXPECT_EQ(p.Pixel(2, 1), 0);
}

// A 140 x 192 mask whose palette entry 0 is the key colour 5 and entry 1
// colour 9, painted with entry 1 at (10, 7) only.
Bytes Mask() {
  BmpLayout layout = LayoutOf(140, 192, 8);
  // The mask's own entry numbers are not palette numbers: they have to be matched by colour to 5
  // and 9. Taken as they stand, 0 would differ from the key colour and be forced over nearly the
  // whole screen.
  layout.colourTable = {kColours[5], kColours[9]};
  return MakeIndexedBmp(layout, [](int x, int y) { return x == 10 && y == 7 ? 1 : 0; });
}

TEST(ColourPipelineTest, MaskForcesItsColoursWithAndWithoutDithering) {
  // Mask columns count screen pixels, not picture pixels, so the forced pixel stays at (10, 7) for
  // a picture 280 wide. With quality set, the dither kind is passed over and the quality rows do
  // the work.
  const struct {
    int width;
    int dither;
    bool quality;
  } cases[] = {{140, 0, false}, {140, 1, false}, {280, 0, false},
               {280, 1, false}, {140, 0, true},  {280, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " dither " + std::to_string(c.dither) +
                 (c.quality ? " --quality" : ""));
    PipelineRun p;
    p.files.SetFile("mask.bmp", Mask());
    p.settings.maskFileWanted = true;
    p.settings.maskFileName = "mask.bmp";
    p.settings.messages = false;
    p.settings.ditherKind = c.dither;
    p.settings.longOptions.quality = c.quality;
    // On the ideal monitor: with fringes the forced pixel's neighbours would
    // be chosen for what they show beside it.
    p.settings.longOptions.monitor = LongOptions::Monitor::kRgb;
    p.Picture(Picture(c.width, 192, [](int, int) { return 2; }));
    ASSERT_EQ(p.Run(ConvertColour), 0);
    EXPECT_EQ(p.Pixel(10, 7), 9);
    // The neighbours must keep the picture's 2 with dithering too, so the forced pixel may not
    // pass them an error large enough to change their match. At (5, 7) the mask holds the key
    // colour, which lets the picture through.
    EXPECT_EQ(p.Pixel(11, 7), 2);
    EXPECT_EQ(p.Pixel(10, 6), 2);
    EXPECT_EQ(p.Pixel(5, 7), 2);
  }
}

TEST(ColourPipelineTest, TruncatedInputIsRefusedBeforeAnyFileIsMade) {
  // The rows of these three pictures are 420, 140 and 960 bytes, multiples of 4 without padding,
  // so even one dropped byte is missing pixel data. They take different routes: direct, through
  // the indexed expansion and through the classic rescaling.
  const Bytes cut = DropLast(Picture(140, 192, Pattern), 10);
  BmpLayout indexed = LayoutOf(140, 192, 8);
  indexed.colourTable.assign(kColours.begin(), kColours.end());
  const Bytes cutIndexed = DropLast(MakeIndexedBmp(indexed, Pattern), 1);
  const Bytes cutClassic = DropLast(MakeFlatBmp24(320, 200, kColours[7]), 1);
  for (const Bytes& picture : {cut, cutIndexed, cutClassic}) {
    PipelineRun p;
    // With the preview asked for, a check made too late would leave a preview file behind.
    p.settings.preview = true;
    p.Picture(picture);
    EXPECT_EQ(p.Run(ConvertColour), -1);
    EXPECT_EQ(p.out.Text(), "Error Reading pic.bmp!\n");
    EXPECT_EQ(p.files.FileNames(), std::vector<std::string>{"pic.bmp"});
  }
  // The top row, stored last, needs only its pixel bytes: 141 pixels are
  // 423 bytes of a 424-byte row.
  Bytes unpadded = Picture(141, 192, Pattern);
  unpadded.pop_back();
  PipelineRun p;
  p.Picture(unpadded);
  EXPECT_EQ(p.Run(ConvertColour), 0);
  // Pixel 70 at half scale comes from column 140, whose three bytes are the last ones left in the
  // file.
  EXPECT_EQ(p.Pixel(70, 0), Pattern(140, 0));
}

TEST(ColourPipelineTest, StagesHandOnTheirPictures) {
  // 256 colours: expanded first.
  BmpLayout indexed = LayoutOf(140, 192, 8);
  indexed.colourTable.assign(kColours.begin(), kColours.end());
  PipelineRun expanded;
  expanded.Picture(MakeIndexedBmp(indexed, Pattern));
  ASSERT_EQ(expanded.Run(ConvertColour), 0);
  EXPECT_EQ(expanded.Pixel(139, 191), Pattern(139, 191));
  // 320 x 200 is rescaled to 140 x 192 at full scale; a flat picture stays flat.
  PipelineRun classic;
  classic.Picture(MakeFlatBmp24(320, 200, kColours[7]));
  ASSERT_EQ(classic.Run(ConvertColour), 0);
  // Scale is decided on the rescaled width of 140; judged by the original 320 it would have been
  // half.
  EXPECT_FALSE(classic.run->state.halfScale);
  EXPECT_EQ(classic.Pixel(0, 0), 7);
  EXPECT_EQ(classic.Pixel(139, 191), 7);
  // Smoothing a flat picture changes nothing.
  PipelineRun smooth;
  smooth.settings.smoothing = 2;
  smooth.Picture(MakeFlatBmp24(140, 192, kColours[11]));
  ASSERT_EQ(smooth.Run(ConvertColour), 0);
  EXPECT_EQ(smooth.Pixel(70, 100), 11);
  // No work file is left by name without "debug".
  for (const PipelineRun* p : {&expanded, &classic, &smooth}) {
    EXPECT_EQ(p->files.FileNames(), (std::vector<std::string>{"PIC.2FC", "pic.bmp"}));
  }
}

TEST(ColourPipelineTest, LoresOutputUsesFortyOrEightyColumns) {
  // Both kinds give a preview 80 pixels wide, hence 240-byte rows: 80 colours painted once, or 40
  // painted twice.
  const struct {
    bool single;
    int rowPixels, copies;
  } cases[] = {{false, 80, 1}, {true, 40, 2}};
  for (const auto& c : cases) {
    PipelineRun p;
    p.run->palettes.preview = PreviewColours();
    p.settings.outputLores = true;
    p.settings.loresSingle = c.single;
    p.settings.preview = true;
    p.settings.messages = false;
    // Already the size that lo-res conversion demands, 80 x 48, and the checks below expect it to
    // come through the reduction stage pixel for pixel.
    p.Picture(Picture(80, 48, Pattern));
    ASSERT_EQ(p.Run(ConvertColour), 0);
    EXPECT_EQ(p.run->state.halfScale, c.single);
    for (int k = 0; k < c.rowPixels; ++k) {
      EXPECT_EQ(p.Pixel(k, 47), Pattern(c.single ? 2 * k : k, 47)) << k;
    }
    const Bytes file = p.files.FileContents("pic.pmp");
    ASSERT_EQ(file.size(), 54u + 48 * 240);
    std::vector<int> entries;
    for (int k = 0; k < c.rowPixels; ++k) entries.push_back(Pattern(c.single ? 2 * k : k, 0));
    EXPECT_EQ(PreviewRowBytes(file, 48, 240, 0), ExpectedPreview(entries, c.copies, 240));
    EXPECT_FALSE(p.files.HasFile("PIC.2FC"));
  }
}

TEST(ColourPipelineTest, OverlayAndScreenPreviewOnlyForFullScreens) {
  const auto run = [](bool lores, bool withText) {
    auto p = std::make_unique<PipelineRun>();
    p->settings.outputLores = lores;
    p->settings.screenPreview = true;
    p->settings.messages = false;
    if (withText) p->files.SetFile("pic.txt", std::string("HELLO\n"));
    // A size accepted both as lo-res input and as a full-scale picture, so the output kind and the
    // text file are all that differ between the runs.
    p->Picture(MakeFlatBmp24(80, 48, kColours[2]));
    // An ASSERT would not compile here, since it returns without a value and this lambda returns
    // the run.
    EXPECT_EQ(p->Run(ConvertColour), 0);
    return p;
  };
  const auto plain = run(false, false);
  const auto text = run(false, true);
  EXPECT_NE(plain->Screen(), text->Screen());
  EXPECT_TRUE(text->files.HasFile("pic.vmp"));
  const auto loresPlain = run(true, false);
  const auto loresText = run(true, true);
  EXPECT_EQ(loresPlain->Screen(), loresText->Screen());
  EXPECT_FALSE(loresText->files.HasFile("pic.vmp"));
}

TEST(ColourPipelineTest, SpriteOutputWritesTheSpriteInstead) {
  PipelineRun p;
  p.settings.outputLayout = 2;
  p.Picture(Picture(14, 2, Pattern));
  ASSERT_EQ(p.Run(ConvertColour), 0);
  EXPECT_FALSE(p.files.HasFile("PIC.2FC"));
  const Bytes sprite = p.files.FileContents("PIC.DHR");
  // A five-byte header, then two rows of 14 * 4 / 7 = 8 bytes.
  ASSERT_EQ(sprite.size(), 5u + 2 * 8);
  EXPECT_EQ(sprite[3], 8);  // 14 pixels: 8 bytes per row
  EXPECT_EQ(sprite[4], 2);
}

// Every write and close of the preview may fail: the preview is then
// deleted with its message and the screen file is still written; a failure
// of the screen file fails the conversion with no preview lost.
TEST(ColourPipelineTest, PreviewFailuresLeaveNoPreviewAndTheScreenStillWritten) {
  for (const FileOperation kind :
       {FileOperation::kCheck, FileOperation::kCreate, FileOperation::kWrite, FileOperation::kSeek,
        FileOperation::kFlush, FileOperation::kClose}) {
    int previewFailures = 0;
    // Moves the failure on by one operation each round, with a new run so that nothing carries
    // over. The loop ends at the first n beyond the operations made: that run meets no failure and
    // must succeed in full.
    for (uint64_t n = 1;; ++n) {
      PipelineRun p;
      p.settings.preview = true;
      p.Picture(Picture(4, 3, Pattern));
      p.files.FailOperation(n, kind);
      const int result = p.Run(ConvertColour);
      if (!p.files.FailureHappened()) {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(p.files.HasFile("pic.pmp"));
        break;
      }
      const std::string& text = p.out.Text();
      SCOPED_TRACE(text);
      // Told apart by the text alone: the success line reads "pic.pmp created!", so "pic.pmp!"
      // with the mark directly after the name occurs only in a failure message.
      const bool previewFailed = text.find("pic.pmp!") != std::string::npos ||
                                 text.find("opening pic.pmp") != std::string::npos;
      if (previewFailed) {
        ++previewFailures;
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(p.files.HasFile("pic.pmp"));
        EXPECT_EQ(text.find("Preview file"), std::string::npos);
        EXPECT_TRUE(p.files.HasFile("PIC.2FC"));
      } else if (text.find("PIC.2FC created!") == std::string::npos) {
        // The input or the screen file failed.
        EXPECT_EQ(result, -1);
        EXPECT_FALSE(p.files.HasFile("PIC.2FC"));
      }
    }
    // Guards against an empty pass: each kind of operation must have hit the preview at least
    // once, or the checks above never ran for it.
    EXPECT_GT(previewFailures, 0) << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace kpx
