// Pictures of every format kpx reads, through whole runs in memory: the same
// pixels as PNG, GIF or any BMP variant give the same files and the same
// printed text as a 24-bit version-3 BMP of them; a refused picture gets
// one line on standard error saying why.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "app/run.h"
#include "core/memory_file_system.h"
#include "core/output_sink.h"
#include "core/png_codec.h"
#include "testing/bmp_writer.h"
#include "testing/picture_writers.h"

namespace kpx {
namespace {

using testing::BmpLayout;
using testing::Bytes;
using testing::LayoutOf;
using testing::PictureOf;

// Sixteen colours in blocks and stripes, so that every variant, RLE4 and GIF
// included, holds them exactly.
Rgb ColourOf(int index) {
  // For indexes 0 to 15 the parts stay within a byte: red reaches 15 x 17 = 255 and green falls to
  // 255 - 15 x 13 = 60. Red alone differs for each index, so no two colours are the same.
  return Rgb{static_cast<uint8_t>(index * 17), static_cast<uint8_t>(255 - index * 13),
             static_cast<uint8_t>((index * 71) & 255)};
}
int IndexAt(int x, int y) {
  // Blocks 5 wide and 3 high, varied by the product so that neighbours inside a block can differ.
  // At (7, 4) it is 1 + 1 + 28 % 3 = 3. The last % 16 keeps the index within the sixteen colours.
  return (x / 5 + y / 3 + (x * y) % 3) % 16;
}
Rgb ColourAt(int x, int y) {
  return ColourOf(IndexAt(x, y));
}

// Fills the whole colour table, 2 to the power of bits entries, by repeating the sixteen colours.
// An 8-bit table has 256 entries, and a 1-bit one gets only the first two colours.
BmpLayout Indexed(int width, int height, int bits) {
  BmpLayout layout = LayoutOf(width, height, bits);
  for (int i = 0; i < (1 << bits); ++i) layout.colourTable.push_back(ColourOf(i % 16));
  return layout;
}

// What one run leaves behind, kept as plain values so that two runs can be compared after their
// file systems are gone.
struct Result {
  int status = 0;
  std::string out;
  std::string notes;
  std::map<std::string, Bytes> files;  // all but the picture itself
};

// Does one whole run on a fresh file system that holds only the picture. A name ending in ".bmp"
// is passed without its ending, and any other name in full, so both ways of naming a picture are
// used. The test for ".bmp" is exact in case.
Result RunOn(const std::string& name, const Bytes& picture, std::vector<std::string> options) {
  MemoryFileSystem files;
  files.SetFile(name, picture);
  CapturedOutput out;
  CapturedOutput notes;
  Conversion run(files, out, notes);
  std::vector<std::string> args = {"kpx",
                                   name.ends_with(".bmp") ? name.substr(0, name.size() - 4) : name};
  args.insert(args.end(), options.begin(), options.end());
  Result result;
  result.status = RunKpx(args, run);
  result.out = out.Text();
  result.notes = notes.Text();
  for (const std::string& file : files.FileNames()) {
    // The picture is skipped by its name, so a run that wrote over it would not show in the
    // result.
    if (file != name) result.files[file] = files.FileContents(file);
  }
  return result;
}

// The notes must be empty whatever the other run printed there. Equal counts together with every
// wanted name being found mean that the two sets of files are the same.
void ExpectSame(const Result& got, const Result& want, const std::string& why) {
  EXPECT_EQ(got.status, want.status) << why;
  EXPECT_EQ(got.out, want.out) << why;
  EXPECT_EQ(got.notes, "") << why;
  ASSERT_EQ(got.files.size(), want.files.size()) << why;
  for (const auto& [file, bytes] : want.files) {
    const auto found = got.files.find(file);
    // Has to be an ASSERT, because the next line reads through the iterator.
    ASSERT_NE(found, got.files.end()) << why << ": " << file;
    // Compared inside EXPECT_TRUE, so a failure names the file and does not print its bytes.
    EXPECT_TRUE(found->second == bytes) << why << ": " << file << " differs";
  }
}

// The stored name decides how RunOn passes the picture to the program: in full, or without ".bmp".
struct Variant {
  const char* name;
  std::string file;  // the name it is stored under
  Bytes bytes;
};

// The same pixels in each format under test. All are named "scene", so that the files a run writes
// can be matched by name with those of the reference.
std::vector<Variant> VariantsOf(int w, int h) {
  const auto index = [](int x, int y) { return IndexAt(x, y); };
  const auto colour = [](int x, int y) { return ColourAt(x, y); };
  BmpLayout topDown = LayoutOf(w, h);
  topDown.topDown = true;
  BmpLayout v5 = LayoutOf(w, h);
  // 124 bytes is the length of a version 5 information header.
  v5.infoHeaderSize = 124;
  testing::GifLayout gif{w, h, 0, 0, w, h, {}, -1, false, 1};
  for (int i = 0; i < 16; ++i) gif.colours.push_back(ColourOf(i));
  // One PNG is stored under a .bmp name, so the format has to be found from the contents and not
  // from the ending.
  return {
      {"PNG", "scene.png", EncodePng(PictureOf(w, h, ColourAt))},
      {"PNG named .bmp", "scene.bmp", EncodePng(PictureOf(w, h, ColourAt))},
      {"GIF", "scene.gif", testing::MakeGif(gif, index)},
      {"32-bit", "scene.bmp", testing::MakeDeepBmp(LayoutOf(w, h, 32), colour)},
      {"top-down", "scene.bmp", testing::MakeBmp24(topDown, colour)},
      {"RLE8", "scene.bmp", testing::MakeRleBmp(Indexed(w, h, 8), index)},
      {"RLE4", "scene.bmp", testing::MakeRleBmp(Indexed(w, h, 4), index)},
      {"version 5 header", "scene.bmp", testing::MakeBmp24(v5, colour)},
  };
}

// For each set of options and each size, the 24-bit BMP is converted once as the reference and
// then each variant is held against it.
TEST(PictureFormats, EveryFormatTakesThePathOfTheSame24BitPicture) {
  struct Kind {
    std::vector<std::string> options;
    std::vector<std::pair<int, int>> sizes;
  };
  // 97 x 61 is the odd one out: its 24-bit rows are 291 bytes, which a BMP pads to 292, so a
  // reader that ignored the padding would shift the rows.
  const std::vector<std::pair<int, int>> colourSizes = {
      {140, 192}, {280, 192}, {320, 200}, {560, 384}, {640, 400}, {640, 480}, {97, 61}};
  const std::vector<std::pair<int, int>> loresSizes = {
      {40, 48}, {80, 48}, {88, 52}, {160, 96}, {176, 104}, {320, 200}, {560, 384}, {640, 480}};
  const Kind kinds[] = {
      {{}, colourSizes},
      {{"D1"}, colourSizes},
      {{"H"}, colourSizes},
      {{"V", "vbmp"}, colourSizes},
      {{"F"}, {{97, 61}, {280, 192}}},
      {{"mono"}, {{280, 192}, {560, 384}}},
      {{"mono", "D3", "V"}, {{280, 192}, {560, 384}}},
      {{"L"}, loresSizes},
      {{"DL", "V"}, loresSizes},
      {{"DL", "TOP"}, {{80, 40}, {160, 96}, {640, 480}}},
  };
  for (const Kind& kind : kinds) {
    for (const auto& [w, h] : kind.sizes) {
      const Result want =
          RunOn("scene.bmp", testing::MakeBmp24(LayoutOf(w, h), ColourAt), kind.options);
      std::string label = std::to_string(w) + " x " + std::to_string(h);
      for (const auto& option : kind.options) label += " " + option;
      // The reference must succeed first; otherwise a variant that failed in the same way would
      // count as equal.
      ASSERT_EQ(want.status, 0) << label << "\n" << want.out;
      for (const Variant& variant : VariantsOf(w, h)) {
        ExpectSame(RunOn(variant.file, variant.bytes, kind.options), want,
                   label + ", " + variant.name);
      }
    }
  }
}

// A picture of only black and white must give the same result from a PNG or a 32-bit BMP as from a
// 1-bit BMP.
TEST(PictureFormats, ABlackAndWhitePictureTakesTheMonochromePathOfA1BitBmp) {
  // Cells 3 wide and 2 high. This gives the index for the 1-bit file, and the next line gives the
  // same cells as colours; the two must be changed together.
  const auto pattern = [](int x, int y) { return (x / 3 + y / 2) % 2; };
  const auto colour = [](int x, int y) { return (x / 3 + y / 2) % 2 ? Rgb{255, 255, 255} : Rgb{}; };
  for (const auto& [w, h] : {std::pair{560, 192}, std::pair{280, 192}}) {
    BmpLayout oneBit = LayoutOf(w, h, 1);
    // Entry 0 is black and entry 1 white, which matches the 0 and 1 of the pattern.
    oneBit.colourTable = {Rgb{}, Rgb{255, 255, 255}};
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"mono"}, {"reverse", "V"}}) {
      const Result want = RunOn("scene.bmp", testing::MakeIndexedBmp(oneBit, pattern), options);
      ASSERT_EQ(want.status, 0);
      // The "+" turns the lambda into a plain function pointer, which is possible only because it
      // captures nothing. That is why the formula is written out again here.
      const RgbPicture pixels = PictureOf(
          w, h, +[](int x, int y) {
            return (x / 3 + y / 2) % 2 ? Rgb{255, 255, 255} : Rgb{};
          });
      ExpectSame(RunOn("scene.png", EncodePng(pixels), options), want, "PNG " + std::to_string(w));
      ExpectSame(RunOn("scene.bmp", testing::MakeDeepBmp(LayoutOf(w, h, 32), colour), options),
                 want, "32-bit " + std::to_string(w));
    }
  }
}

// The colour table of a 1-, 4- or 8-bit BMP follows its information header,
// whatever that header's size.
TEST(PictureFormats, TheColourTableFollowsTheInformationHeader) {
  const auto index = [](int x, int y) { return IndexAt(x, y); };
  // A 1-bit picture can hold only the indexes 0 and 1, so it needs a pattern of its own.
  const auto twoColours = [](int x, int y) { return (x + y) % 2; };
  const struct {
    int bits;
    int w, h;
    std::vector<std::string> options;
  } cases[] = {
      {8, 140, 192, {}},
      {4, 280, 192, {"D1"}},
      {8, 560, 384, {"mono"}},
      {1, 560, 192, {"mono"}},
  };
  for (const auto& c : cases) {
    // The two lambdas have different types, so both are converted to testing::IndexAt to give the
    // ?: a single type.
    const auto pixels = c.bits == 1 ? testing::IndexAt(twoColours) : testing::IndexAt(index);
    const Result want =
        RunOn("scene.bmp", testing::MakeIndexedBmp(Indexed(c.w, c.h, c.bits), pixels), c.options);
    ASSERT_EQ(want.status, 0);
    // The lengths of the version 4 and version 5 headers. After the 14-byte file header they put
    // the colour table at byte 122 or 138, where a 40-byte header has it at 54.
    for (int size : {108, 124}) {
      BmpLayout layout = Indexed(c.w, c.h, c.bits);
      layout.infoHeaderSize = size;
      ExpectSame(RunOn("scene.bmp", testing::MakeIndexedBmp(layout, pixels), c.options), want,
                 std::to_string(c.bits) + "-bit, header of " + std::to_string(size));
    }
  }
  // Read at byte 54, the table would have given other colours: the header's
  // own bytes there are zero, so everything would be black.
  BmpLayout layout = Indexed(140, 192, 8);
  layout.infoHeaderSize = 124;
  const Result got = RunOn("scene.bmp", testing::MakeIndexedBmp(layout, index), {"V"});
  const Result black = RunOn("scene.bmp", testing::MakeFlatBmp24(140, 192, Rgb{}), {"V"});
  // at() throws when the preview is missing, so a run that wrote none fails here and does not pass
  // as different.
  EXPECT_NE(got.files.at("scene.pmp"), black.files.at("scene.pmp"));
}

// The same PNG bytes go in under three names: with the ending in either case, and as a .bmp named
// without its ending. Each must give the same converted file as the BMP.
TEST(PictureFormats, TheArgumentNamesThePictureOrItsBmp) {
  const Bytes png = EncodePng(PictureOf(140, 192, ColourAt));
  const Result want = RunOn("scene.bmp", testing::MakeBmp24(LayoutOf(140, 192), ColourAt), {});
  for (const char* name : {"scene.png", "scene.PNG", "scene.bmp"}) {
    const Result got = RunOn(name, png, {});
    // Stops here when the file is missing, before at() on the next line would throw.
    ASSERT_EQ(got.files.count("SCENE.2FC"), 1u) << name;
    EXPECT_TRUE(got.files.at("SCENE.2FC") == want.files.at("SCENE.2FC")) << name;
  }
  // JPEG does not keep pixels exactly, so these runs are checked for their status only and not
  // against the BMP's files.
  const Bytes jpeg = testing::MakeJpeg({140, 192}, ColourAt);
  for (const char* name : {"Scene.jpg", "scene.JPEG"}) {
    EXPECT_EQ(RunOn(name, jpeg, {}).status, 0) << name;
  }
  // A picture named as such is read under that name, never "%s.bmp".
  MemoryFileSystem files;
  // Only scene.bmp is stored, so a run that fell back from "scene.gif" to the BMP would succeed
  // and fail this test.
  files.SetFile("scene.bmp", testing::MakeBmp24(LayoutOf(140, 192), ColourAt));
  CapturedOutput out;
  Conversion run(files, out);
  EXPECT_EQ(RunKpx({"kpx", "scene.gif"}, run), 1);
  EXPECT_NE(out.Text().find("Error Opening scene.gif for reading!\n"), std::string::npos);
}

// A PNG's size patched into its header, with the header's checksum mended.
Bytes PngClaiming(uint32_t width, uint32_t height) {
  Bytes png = EncodePng(PictureOf(4, 4, ColourAt));
  // A PNG starts with 8 bytes of signature, then 4 of length and 4 of chunk type, so the width is
  // at byte 16 and the height at 20. Both are stored high byte first: 100000 becomes 00 01 86 A0.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  // The checksum covers the chunk's type and its 13 bytes of data, 17 bytes from byte 12, and is
  // stored right after them at 29. Left as it was, the PNG would be corrupt and not just too
  // large.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return png;
}

// Each refused picture must give status 1, the same last line on standard output as a BMP would,
// its reason on standard error, and no files.
TEST(PictureFormats, EveryRefusalSaysWhyOnStandardError) {
  const Bytes jpeg = testing::MakeJpeg({64, 48}, ColourAt);
  Bytes jpegHuge = jpeg;
  for (size_t i = 0; i + 8 < jpegHuge.size(); ++i) {
    // FF C0 opens a JPEG frame header. Two bytes of length and one of precision follow, then the
    // height at i + 5 and the width at i + 7, high byte first. FF DC is 65500. The loop's bound
    // keeps i + 8 inside the data.
    if (jpegHuge[i] == 0xFF && jpegHuge[i + 1] == 0xC0) {
      jpegHuge[i + 5] = jpegHuge[i + 7] = 0xFF;
      jpegHuge[i + 6] = jpegHuge[i + 8] = 0xDC;
      break;
    }
  }
  testing::GifLayout gifLayout{20, 20, 0, 0, 20, 20, {Rgb{}, Rgb{1, 2, 3}}, -1, false, 1};
  Bytes gifHuge = testing::MakeGif(gifLayout, [](int x, int) { return x % 2; });
  // The screen's width and height are two bytes each, right after the 6-byte signature. With all
  // four at FF both are 65535, while the image inside stays 20 x 20.
  gifHuge[6] = gifHuge[7] = gifHuge[8] = gifHuge[9] = 0xFF;
  Bytes pngCut = EncodePng(PictureOf(64, 48, ColourAt));
  // The closing chunk of a PNG is 12 bytes, so cutting 30 also removes 18 bytes of what stands
  // before it.
  pngCut.resize(pngCut.size() - 30);
  const Bytes jpegCut(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
  // The sizes beyond the limit are tried with --fit too, since scaling must not get round the
  // limit. The PNG that is cut short is named .bmp, yet its reason has to speak of a PNG.
  const struct {
    const char* why;
    std::string name;
    Bytes bytes;
    std::vector<std::string> options;
    std::string out;  // the last line on standard output, as for a BMP
    std::string reason;
  } cases[] = {
      {"PNG of a size kpx does not convert",
       "rose.png",
       EncodePng(PictureOf(300, 192, ColourAt)),
       {},
       "rose.png is in the wrong format!\n",
       "rose.png: 300 x 192 is not a size kpx converts (use --fit to scale it)\n"},
      {"the same, monochrome",
       "rose.png",
       EncodePng(PictureOf(300, 192, ColourAt)),
       {"mono"},
       "Invalid size for Monochrome conversion!\n",
       "rose.png: 300 x 192 is not a size kpx converts (use --fit to scale it)\n"},
      {"PNG of 100000 x 100000",
       "rose.png",
       PngClaiming(100000, 100000),
       {},
       "rose.png is in the wrong format!\n",
       "rose.png: 100000 x 100000 is larger than kpx reads (64 megapixels, 16384 pixels a side)\n"},
      {"PNG of 100000 x 100000 with --fit",
       "rose.png",
       PngClaiming(100000, 100000),
       {"--fit"},
       "rose.png is in the wrong format!\n",
       "rose.png: 100000 x 100000 is larger than kpx reads (64 megapixels, 16384 pixels a side)\n"},
      {"GIF with a huge screen",
       "rose.gif",
       gifHuge,
       {"L"},
       "rose.gif is in the wrong format!\n",
       "rose.gif: 65535 x 65535 is larger than kpx reads (64 megapixels, 16384 pixels a side)\n"},
      {"JPEG claiming 65500 x 65500",
       "rose.jpg",
       jpegHuge,
       {"--fit", "D1"},
       "rose.jpg is in the wrong format!\n",
       "rose.jpg: 65500 x 65500 is larger than kpx reads (64 megapixels, 16384 pixels a side)\n"},
      {"PNG cut short",
       "rose.bmp",
       pngCut,
       {},
       "rose.bmp is in the wrong format!\n",
       "rose.bmp: the PNG is cut short or corrupt ("},
      {"JPEG cut short",
       "rose.jpg",
       jpegCut,
       {"--fit"},
       "rose.jpg is in the wrong format!\n",
       "rose.jpg: the JPEG is cut short or corrupt ("},
      {"not a picture",
       "rose.png",
       Bytes(100, 'x'),
       {},
       "rose.png is in the wrong format!\n",
       "rose.png: not a picture kpx can read (PNG, JPEG, GIF or BMP)\n"},
  };
  for (const auto& c : cases) {
    const Result got = RunOn(c.name, c.bytes, c.options);
    EXPECT_EQ(got.status, 1) << c.why;
    EXPECT_TRUE(got.out.ends_with(c.out)) << c.why << "\n" << got.out;
    // A reason that ends in "(" is only the start of the line, so the note is compared over the
    // reason's length.
    EXPECT_EQ(got.notes.substr(0, c.reason.size()), c.reason) << c.why;
    // A reason cut at "(" cannot equal the whole note, so there the note must at least close its
    // bracket and end the line.
    EXPECT_TRUE(got.notes.ends_with(")\n") || got.notes == c.reason) << c.why << ": " << got.notes;
    EXPECT_TRUE(got.files.empty()) << c.why;
  }
}

// The bands follow from a canvas shown at 4:3, not from 280:192. A 16:9 picture across its full
// width takes 192 x (4/3) / (16/9) = 144 rows, which leaves (192 - 144) / 2 = 24 above and below.
TEST(PictureFormats, FitScalesAnyPictureToTheCanvas) {
  // A white 16:9 picture on the 280 x 192 hi-res monochrome canvas: bands
  // of black above and below (24 rows each), white between.
  const RgbPicture white = PictureOf(
      320, 180, +[](int, int) {
        return Rgb{255, 255, 255};
      });
  const Result fitted = RunOn("wide.png", EncodePng(white), {"mono", "S", "--fit", "V"});
  ASSERT_EQ(fitted.status, 0) << fitted.out << fitted.notes;
  const Bytes& preview = fitted.files.at("wide.pmp");
  // 54 bytes of headers and 192 rows of 280 x 3 = 840 bytes. 840 is a multiple of 4, so the rows
  // have no padding.
  ASSERT_EQ(preview.size(), 54u + 840 * 192);
  // BMP rows run from the bottom up, so row y from the top is stored as row 191 - y. One byte of
  // the three is enough to tell black from white.
  const auto at = [&](int x, int y) { return preview[54 + size_t(191 - y) * 840 + 3 * x]; };
  // The left edge, the middle and the right edge, so a band at either side would show as well.
  // Rows 23 and 24 lie on either side of the upper border, and 167 and 168 of the lower one.
  for (int x : {0, 140, 279}) {
    EXPECT_EQ(at(x, 0), 0);
    EXPECT_EQ(at(x, 23), 0);
    EXPECT_EQ(at(x, 24), 255);
    EXPECT_EQ(at(x, 167), 255);
    EXPECT_EQ(at(x, 168), 0);
  }
  // Cropped, it fills the whole canvas.
  const Result cropped = RunOn("wide.png", EncodePng(white), {"mono", "S", "--fit=crop", "V"});
  ASSERT_EQ(cropped.status, 0);
  // Goes over every byte after the 54 of the headers, and stops at the first that is not white.
  for (uint8_t v :
       Bytes(cropped.files.at("wide.pmp").begin() + 54, cropped.files.at("wide.pmp").end())) {
    ASSERT_EQ(v, 255);
  }
  // A 6000 x 4000 photograph converts, decoded at an eighth.
  const Bytes photo = testing::MakeJpeg(
      {6000, 4000, testing::JpegKind::kColour, false, 80}, +[](int x, int y) {
        // The divisors keep the values within a byte: 5999 / 24 and 3999 / 16 are both 249.
        return Rgb{static_cast<uint8_t>(x / 24), static_cast<uint8_t>(y / 16), 90};
      });
  // 6000 x 4000 is 24 megapixels, within the limits of 64 megapixels and 16384 pixels a side, so
  // each way of fitting has to accept it. Only the status and the file's presence are checked, not
  // its pixels.
  for (const char* fit : {"--fit", "--fit=crop", "--fit=stretch"}) {
    const Result got = RunOn("photo.jpg", photo, {fit, "D1"});
    EXPECT_EQ(got.status, 0) << fit << got.out << got.notes;
    EXPECT_EQ(got.files.count("PHOTO.2FC"), 1u) << fit;
  }
  // Without --fit the size is refused as before.
  EXPECT_EQ(RunOn("photo.jpg", photo, {}).status, 1);
}

}  // namespace
}  // namespace kpx
