/*
 * Checks the bitmaps written from screen memory byte by byte, using an in-memory file system and a
 * captured output. The fixture owns the screen, the hi-res page, the settings and the palettes; a
 * test changes these, writes a preview through a newly built context and reads the finished file
 * back. Bitmap rows are stored bottom up, so file row 191 is screen row 0 in the 192-row bitmaps.
 * Failure tests make one numbered file operation fail on a new file system, then look at the
 * return value, the message and what is left of the file.
 */
#include "preview/screen_preview.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/memory_file_system.h"
#include "core/output_sink.h"

namespace kpx {
namespace {

using Bytes = MemoryFileSystem::Bytes;

uint32_t Le16(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8);
}
uint32_t Le32(const Bytes& b, size_t at) {
  // The top byte is widened before the shift: as an int, a value of 128 or more shifted by 24
  // would not fit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Distinct colours, so that a wrong table entry shows.
Palette Numbered(uint8_t base) {
  // Red, green and blue lie 16 apart, so base 10 gives 10-25, 26-41 and 42-57: no value occurs
  // twice in a palette.
  Palette palette{};
  for (int i = 0; i < 16; ++i) {
    palette[i] = Rgb{static_cast<uint8_t>(base + i), static_cast<uint8_t>(base + 16 + i),
                     static_cast<uint8_t>(base + 32 + i)};
  }
  return palette;
}

class ScreenPreviewTest : public ::testing::Test {
 protected:
  ScreenPreviewTest() {
    names.screenPreview = "pic.vmp";
    names.preview = "pic.pmp";
  }

  // Built anew for each call, since the context keeps references: one made earlier would still
  // refer to a file system that has been replaced. Both sinks are the same capture, so notes and
  // messages land in one text.
  PreviewContext Context() {
    return PreviewContext{*files, out,     out,    settings,       state,
                          names,  *screen, *hires, previewPalette, bitmapColours};
  }
  int WriteVmp() {
    PreviewContext context = Context();
    return WriteScreenPreview(context);
  }
  int Rewrite() {
    PreviewContext context = Context();
    return RewriteOverlayPreview(context);
  }
  void FillColour(int colour) {
    for (int y = 0; y < kScreenRows; ++y) {
      for (int x = 0; x < kDhgrColumns; ++x) PlotDhgrPixel(*screen, x, y, colour);
    }
  }
  // Hi-res rows are not stored in screen order, so HiresRowAddress finds the row; its addresses
  // start at 0x2000, which is taken off to index the bank.
  uint8_t& PageByte(int y, int column) { return (*screen)[HiresRowAddress(y) - 0x2000 + column]; }
  uint8_t& MainByte(int y, int column) {
    return (*screen)[kBankSize + HiresRowAddress(y) - 0x2000 + column];
  }
  // The "%s.vmp" of a hi-res page with dot 0 of row 0 and dots 273-279 of
  // row 191 lit.
  void ExpectHiresVmp();

  std::unique_ptr<MemoryFileSystem> files = std::make_unique<MemoryFileSystem>();
  CapturedOutput out;
  RunSettings settings;
  RunState state;
  RunNames names;
  std::unique_ptr<ScreenImage> screen = std::make_unique<ScreenImage>();
  std::unique_ptr<HiresPage> hires = std::make_unique<HiresPage>();
  // The values 100-147 here and 10-57 below do not overlap, so a writer that uses the wrong
  // palette is caught.
  Palette previewPalette = Numbered(100);
  Palette bitmapColours = Numbered(10);
};

// The fixed header fields of every bitmap the previews write.
void ExpectHeader(const Bytes& file, uint32_t offset, uint32_t width, uint32_t height,
                  uint32_t bits, uint32_t imageSize) {
  // A failed ASSERT leaves only this helper, so a test that must not read past a short file
  // asserts the size itself as well.
  ASSERT_GE(file.size(), 54u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(Le32(file, 2), offset + imageSize);
  EXPECT_EQ(Le32(file, 6), 0u);
  EXPECT_EQ(Le32(file, 10), offset);
  EXPECT_EQ(Le32(file, 14), 40u);
  EXPECT_EQ(Le32(file, 18), width);
  EXPECT_EQ(Le32(file, 22), height);
  EXPECT_EQ(Le16(file, 26), 1u);
  EXPECT_EQ(Le16(file, 28), bits);
  EXPECT_EQ(Le32(file, 30), 0u);  // compression
  EXPECT_EQ(Le32(file, 34), imageSize);
  // Four 32-bit fields, at 38 to 50: two resolutions and two colour counts.
  for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(Le32(file, at), 0u) << "offset " << at;
  EXPECT_EQ(file.size(), offset + imageSize);
}

TEST_F(ScreenPreviewTest, ColourScreenGivesSixteenColourBitmapInScreenBitOrder) {
  FillColour(2);
  ASSERT_EQ(WriteVmp(), 0);
  EXPECT_EQ(out.Text(), "pic.vmp created!\n");
  const Bytes file = files->FileContents("pic.vmp");
  // 118 is 54 header bytes and 16 entries of 4; each row is 70 bytes of pixels padded to 72, and
  // 72 * 192 = 13824.
  ExpectHeader(file, 118, 140, 192, 4, 13824);
  ASSERT_EQ(file.size(), 13942u);

  // Entry i holds the colour whose screen pattern, leftmost bit first, is i.
  const int colourOfEntry[16] = {0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15};
  // The table is written out here rather than taken from ScreenBitOrder, so a wrong entry there
  // shows.
  for (int i = 0; i < 16; ++i) {
    const Rgb& colour = bitmapColours[colourOfEntry[i]];
    const Bytes entry(file.begin() + 54 + 4 * i, file.begin() + 58 + 4 * i);
    EXPECT_EQ(entry, (Bytes{colour.blue, colour.green, colour.red, 0})) << "entry " << i;
  }
  for (size_t row = 0; row < 192; ++row) {
    const size_t start = 118 + row * 72;
    // Colour 2 has the pattern 1000, and two pixels share a byte: 0x88.
    for (size_t i = 0; i < 70; ++i) ASSERT_EQ(file[start + i], 0x88) << row << " " << i;
    EXPECT_EQ(file[start + 70], 0);
    EXPECT_EQ(file[start + 71], 0);
  }
}

TEST_F(ScreenPreviewTest, ColourRowsRunBottomUpWithLeftPixelInHighNibble) {
  // Colour 1 shows as 0001, colour 8 as 0010, colour 13 as 0111.
  PlotDhgrPixel(*screen, 0, 0, 1);
  PlotDhgrPixel(*screen, 1, 0, 8);
  PlotDhgrPixel(*screen, 139, 191, 13);
  ASSERT_EQ(WriteVmp(), 0);
  const Bytes file = files->FileContents("pic.vmp");
  ASSERT_EQ(file.size(), 13942u);
  const size_t topRow = 118 + 191 * 72;
  EXPECT_EQ(file[topRow], 0x12);
  EXPECT_EQ(file[topRow + 1], 0x00);
  // Pixel 139 is the right one of byte 69, so its 0111 is in the low half and the high half stays
  // 0.
  EXPECT_EQ(file[118 + 69], 0x07);  // bottom row, pixels 138 and 139
  EXPECT_EQ(file[118 + 68], 0x00);
}

TEST_F(ScreenPreviewTest, MonochromeScreenGives560WideBitmapOfTheScreenDots) {
  settings.outputMono = true;
  FillColour(2);
  // Row 0 instead holds single dots 0, 13, 14 and 559.
  for (int x = 0; x < kDhgrColumns; ++x) PlotDhgrPixel(*screen, x, 0, 0);
  // Dot 13 ends the first main byte and dot 14 starts the next byte of the first bank, so the pair
  // crosses a bank change; 0 and 559 are the ends of the row.
  for (int dot : {0, 13, 14, 559}) PlotMono560(*screen, dot, 0, true);
  ASSERT_EQ(WriteVmp(), 0);
  const Bytes file = files->FileContents("pic.vmp");
  ExpectHeader(file, 62, 560, 192, 1, 13824);
  ASSERT_EQ(file.size(), 13886u);
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 62), (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));

  // Colour 2 reads 1000 1000 ... from the left.
  for (size_t row = 0; row < 191; ++row) {
    const size_t start = 62 + row * 72;
    for (size_t i = 0; i < 70; ++i) ASSERT_EQ(file[start + i], 0x88) << row << " " << i;
    EXPECT_EQ(file[start + 70], 0);
    EXPECT_EQ(file[start + 71], 0);
  }
  Bytes top(72, 0);
  top[0] = 0x80;   // dot 0
  // Byte 1 holds dots 8-15: dot 13 is 0x04 and dot 14 is 0x02.
  top[1] = 0x06;   // dots 13 and 14
  top[69] = 0x01;  // dot 559
  EXPECT_EQ(Bytes(file.begin() + 62 + 191 * 72, file.end()), top);
}

TEST_F(ScreenPreviewTest, HiresScreenGives280WideBitmapOfThePageBits) {
  // Colour: the encoder's page; monochrome: the screen's first bank, where
  // the dots were plotted. The other one plays no part, nor does the main
  // bank.
  for (bool mono : {false, true}) {
    SCOPED_TRACE(mono ? "monochrome" : "colour");
    // A new file system per pass, so the file of the first pass cannot satisfy the second.
    files = std::make_unique<MemoryFileSystem>();
    state.outputHires = true;
    settings.outputMono = mono;
    // The bank that must be ignored is filled with lit dots, so reading it would show in rows
    // expected to be black.
    screen->fill(mono ? 0 : 0x7F);
    hires->fill(mono ? 0x7F : 0);
    const auto page = [&](int y, int column) -> uint8_t& {
      return mono ? PageByte(y, column) : (*hires)[HiresRowAddress(y) - 0x2000 + column];
    };
    page(0, 0) = 0x81;  // one lit dot; bit 7 is not shown
    page(191, 39) = 0x7F;
    MainByte(0, 0) = 0x7F;
    ExpectHiresVmp();
  }
}

void ScreenPreviewTest::ExpectHiresVmp() {
  ASSERT_EQ(WriteVmp(), 0);
  const Bytes file = files->FileContents("pic.vmp");
  ExpectHeader(file, 62, 280, 192, 1, 6912);
  ASSERT_EQ(file.size(), 6974u);
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 62), (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));

  Bytes top(36, 0);
  top[0] = 0x80;  // white, then six black, then the next byte's black dots
  EXPECT_EQ(Bytes(file.begin() + 62 + 191 * 36, file.end()), top);
  Bytes bottom(36, 0);
  // Byte 34 holds dots 272-279, and 272 is dark: 0x7F.
  bottom[34] = 0x7F;  // dots 273-279; byte 35 is filler
  EXPECT_EQ(Bytes(file.begin() + 62, file.begin() + 62 + 36), bottom);
  for (size_t row = 1; row < 191; ++row) {
    for (size_t i = 0; i < 36; ++i) ASSERT_EQ(file[62 + row * 36 + i], 0) << row << " " << i;
  }
}

TEST_F(ScreenPreviewTest, UnpacksAuxThenMainBitsAndPacksFirstDotHigh) {
  PageByte(5, 0) = 0x41;  // dots 0 and 6
  MainByte(5, 0) = 0x81;  // dot 7 of the double hi-res row; bit 7 not shown
  // Bit 6 of column 39 is dot 39 * 14 + 6 = 552 with the main bank and 39 * 7 + 6 = 279 without
  // it.
  PageByte(5, 39) = 0x40;
  std::array<uint8_t, kDhgrDots> dots{};
  ASSERT_EQ(UnpackScreenBits(*screen, 5, true, dots), 560);
  for (int i = 0; i < 560; ++i) {
    EXPECT_EQ(dots[i], (i == 0 || i == 6 || i == 7 || i == 552) ? 1 : 0) << i;
  }
  // Clears the marks of the wide call, so that the next check sees only what the narrow call
  // stored.
  dots.fill(0);
  ASSERT_EQ(UnpackScreenBits(*screen, 5, false, dots), 280);
  for (int i = 0; i < 280; ++i) EXPECT_EQ(dots[i], (i == 0 || i == 6 || i == 279) ? 1 : 0) << i;

  std::array<uint8_t, kPackedHiresBytes> packed{};
  PackBits(std::span<const uint8_t, kHiresDots>(dots.data(), kHiresDots), packed);
  std::array<uint8_t, kPackedHiresBytes> expected{};
  // Dots 0 and 6 are bits 7 and 1: 0x80 + 0x02.
  expected[0] = 0x82;
  expected[34] = 0x01;
  EXPECT_EQ(packed, expected);
}

TEST_F(ScreenPreviewTest, QuietRunPrintsNothingOnSuccess) {
  settings.messages = false;
  ASSERT_EQ(WriteVmp(), 0);
  EXPECT_TRUE(files->HasFile("pic.vmp"));
  EXPECT_EQ(out.Text(), "");
}

// One injected failure: the operation of the given kind with this number fails, and `message` is
// what the writer must print.
struct FailureCase {
  const char* what;
  uint64_t number;
  FileOperation operation;
  const char* message;  // with %s for the file name
};

// Operation numbers count only the given kind: the header is write 1.
const FailureCase kFailures[] = {
    {"cannot create", 1, FileOperation::kOpen, "Error opening %s for writing!\n"},
    {"header write", 1, FileOperation::kWrite, "Error writing header to %s!\n"},
    {"first row", 2, FileOperation::kWrite, "Error Writing %s!\n"},
    {"last row", 2 + 191, FileOperation::kWrite, "Error Writing %s!\n"},
    {"flush", 1, FileOperation::kFlush, "Error Writing %s!\n"},
    {"close", 1, FileOperation::kClose, "Error Writing %s!\n"},
};

std::string Message(const char* format, const std::string& name) {
  char text[200];
  std::snprintf(text, sizeof text, format, name.c_str());
  return text;
}

TEST_F(ScreenPreviewTest, FailedScreenPreviewLeavesNoFileAndSaysSoEvenWhenQuiet) {
  for (bool hires : {false, true}) {
    for (const FailureCase& failure : kFailures) {
      SCOPED_TRACE(std::string(failure.what) + (hires ? " hires" : " colour"));
      files = std::make_unique<MemoryFileSystem>();
      out.Clear();
      state.outputHires = hires;
      settings.messages = false;
      // Counting starts with the new file system. Write 1 is the header and writes 2 to 193 are
      // the 192 rows, bottom row first.
      files->FailOperation(failure.number, failure.operation);
      EXPECT_EQ(WriteVmp(), -1);
      EXPECT_TRUE(files->FailureHappened());
      EXPECT_FALSE(files->HasFile("pic.vmp"));
      EXPECT_EQ(out.Text(), Message(failure.message, "pic.vmp"));
    }
  }
}

TEST_F(ScreenPreviewTest, FullDiskLeavesNoScreenPreview) {
  // Room for the 118-byte header but not for the 13824 bytes of rows, so the message for rows is
  // expected, not the one for the header.
  files->SetCapacity(1000);
  EXPECT_EQ(WriteVmp(), -1);
  EXPECT_FALSE(files->HasFile("pic.vmp"));
  EXPECT_EQ(out.Text(), "Error Writing pic.vmp!\n");
}

TEST_F(ScreenPreviewTest, RewriteOfMonochromeDoubleHiresIs560By384WithRowsTwice) {
  settings.outputMono = true;
  state.preview = true;
  PlotMono560(*screen, 0, 0, true);
  PlotMono560(*screen, 7, 0, true);  // first dot of the main byte
  ASSERT_EQ(Rewrite(), 0);
  EXPECT_EQ(out.Text(), "");
  EXPECT_TRUE(state.preview);
  const Bytes file = files->FileContents("pic.pmp");
  ExpectHeader(file, 54, 560, 384, 24, 1680 * 384);

  // Screen row 0 is the last two rows of the file.
  for (size_t row : {382u, 383u}) {
    const size_t start = 54 + row * 1680;
    for (size_t dot = 0; dot < 560; ++dot) {
      const uint8_t level = (dot == 0 || dot == 7) ? 255 : 0;
      for (size_t i = 0; i < 3; ++i)
        ASSERT_EQ(file[start + 3 * dot + i], level) << row << " " << dot;
    }
  }
  for (size_t at = 54; at < 54 + 382 * 1680; ++at) ASSERT_EQ(file[at], 0) << at;
}

TEST_F(ScreenPreviewTest, RewriteOfMonochromeHiresShowsThePageBitsOnly) {
  settings.outputMono = true;
  state.outputHires = true;
  PageByte(0, 0) = 0x81;
  // Would light dots 7-13 if the main bank were read.
  MainByte(0, 0) = 0x7F;
  ASSERT_EQ(Rewrite(), 0);
  const Bytes file = files->FileContents("pic.pmp");
  ExpectHeader(file, 54, 280, 192, 24, 840 * 192);
  const size_t top = 54 + 191 * 840;
  for (size_t at = 54; at < file.size(); ++at) {
    ASSERT_EQ(file[at], (at >= top && at < top + 3) ? 255 : 0) << at;
  }
}

TEST_F(ScreenPreviewTest, RewriteOfColourShowsEachPixelTwiceInPreviewColours) {
  state.outputHires = true;  // colour hi-res is still the double hi-res image here
  PlotDhgrPixel(*screen, 0, 0, 9);
  PlotDhgrPixel(*screen, 1, 0, 3);
  PlotDhgrPixel(*screen, 139, 191, 15);
  ASSERT_EQ(Rewrite(), 0);
  const Bytes file = files->FileContents("pic.pmp");
  ExpectHeader(file, 54, 280, 192, 24, 840 * 192);

  auto pixel = [&](size_t row, size_t x) {
    const size_t at = 54 + row * 840 + 3 * x;
    return Bytes(file.begin() + at, file.begin() + at + 3);
  };
  auto bgr = [](const Rgb& c) { return Bytes{c.blue, c.green, c.red}; };
  // Colours index the preview palette directly. ScreenBitOrder swaps 9 and 3, so applying it here
  // would exchange these two pixels.
  EXPECT_EQ(pixel(191, 0), bgr(previewPalette[9]));
  EXPECT_EQ(pixel(191, 1), bgr(previewPalette[9]));
  EXPECT_EQ(pixel(191, 2), bgr(previewPalette[3]));
  EXPECT_EQ(pixel(191, 3), bgr(previewPalette[3]));
  EXPECT_EQ(pixel(191, 4), bgr(previewPalette[0]));
  EXPECT_EQ(pixel(0, 277), bgr(previewPalette[0]));
  // Pixel 139 covers dots 278 and 279 of the bottom row, which is file row 0.
  EXPECT_EQ(pixel(0, 278), bgr(previewPalette[15]));
  EXPECT_EQ(pixel(0, 279), bgr(previewPalette[15]));
}

TEST_F(ScreenPreviewTest, FailedRewriteSwitchesThePreviewOff) {
  for (bool mono : {false, true}) {
    for (const FailureCase& failure : kFailures) {
      SCOPED_TRACE(std::string(failure.what) + (mono ? " mono" : " colour"));
      files = std::make_unique<MemoryFileSystem>();
      files->SetFile("pic.pmp", std::string("from the pipeline"));
      out.Clear();
      settings.outputMono = mono;
      // Set again in each pass, because the failed rewrite before it switched the flag off.
      state.preview = true;
      settings.messages = false;
      // In monochrome each screen row is written twice, 384 writes after the header, so the case
      // named "last row" fails halfway there: write 193 is the 192nd of them.
      files->FailOperation(failure.number, failure.operation);
      EXPECT_EQ(Rewrite(), -1);
      EXPECT_TRUE(files->FailureHappened());
      EXPECT_FALSE(state.preview);
      EXPECT_EQ(out.Text(), Message(failure.message, "pic.pmp"));
      // Only a file that cannot be created leaves the pipeline's one.
      if (failure.operation == FileOperation::kOpen) {
        EXPECT_EQ(files->FileContents("pic.pmp"), ToBytes("from the pipeline"));
      } else {
        EXPECT_FALSE(files->HasFile("pic.pmp"));
      }
    }
  }
}

}  // namespace
}  // namespace kpx
