/*
 * Draws colour pixels into a screen image, runs the hi-res encoder and compares the result with
 * fixed expected values. The fixture's helper encodes one row and returns its 40 bytes, leaving
 * the row's working state behind for tests that look at pixel codes. The palette-bit test skips
 * the screen and writes codes straight into that state, and the last test encodes a whole page.
 */
#include "apple2/hires_encoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kpx {
namespace {

constexpr int kPurple = 3;
constexpr int kMediumBlue = 6;
constexpr int kOrange = 9;
constexpr int kLightGreen = 12;
constexpr int kWhite = 15;

class HiresEncoderTest : public ::testing::Test {
 protected:
  // Under 'B' a byte without colour dots gets 0x80, so black bytes read 0x80 in tests that leave
  // the precedence and the forced bit alone.
  HiresEncoderTest() { settings.hiresPrecedence = 'B'; }

  // Encodes row y and returns its 40 stored bytes.
  std::vector<uint8_t> EncodeRow(int y) {
    EncodeHiresRow(*screen, y, settings, work);
    page->fill(0);
    StoreHiresRow(work, y, *page);
    // Row addresses count from 0x2000, page offsets from 0: row 70 is at 0x3828, so its bytes
    // start at 0x1828.
    const int start = HiresRowAddress(y) - 0x2000;
    return std::vector<uint8_t>(page->begin() + start, page->begin() + start + 40);
  }

  std::unique_ptr<ScreenImage> screen = std::make_unique<ScreenImage>();
  std::unique_ptr<HiresPage> page = std::make_unique<HiresPage>();
  RunSettings settings;
  HiresRowWork work;
};

// The byte values of a row that alternate between even and odd bytes.
std::vector<uint8_t> Alternating(uint8_t even, uint8_t odd) {
  std::vector<uint8_t> row(40);
  // A byte holds seven dots, so even bytes start on an even dot and odd bytes on an odd one; a
  // pattern of two dots therefore repeats every two bytes.
  for (int k = 0; k < 40; ++k) row[k] = k % 2 == 0 ? even : odd;
  return row;
}

TEST_F(HiresEncoderTest, FlatRowsInDoublePixelMode) {
  struct Case {
    const char* what;
    int colour;
    char precedence;
    // 0xFF leaves the palette bit to the codes and the precedence; 0x80 or 0x00 forces it, so
    // purple's 0x55 becomes 0xD5 under 0x80.
    uint8_t groupBit;
    uint8_t even;
    uint8_t odd;
  };
  const Case cases[] = {
      // Lit even dots 0, 2, 4, 6 then 8, 10, 12.
      {"purple", kPurple, 'B', 0xFF, 0x55, 0x2A},
      {"medium blue", kMediumBlue, 'B', 0xFF, 0xD5, 0xAA},
      // Lit odd dots 1, 3, 5 then 7, 9, 11, 13.
      {"light green", kLightGreen, 'B', 0xFF, 0x2A, 0x55},
      {"orange", kOrange, 'B', 0xFF, 0xAA, 0xD5},
      {"white", kWhite, 'B', 0xFF, 0xFF, 0xFF},
      {"white under V", kWhite, 'V', 0xFF, 0x7F, 0x7F},
      {"black under B", 0, 'B', 0xFF, 0x80, 0x80},
      {"black under V", 0, 'V', 0xFF, 0x00, 0x00},
      {"black under 0", 0, 0, 0xFF, 0x80, 0x80},
      {"black under G", 0, 'G', 0xFF, 0x00, 0x00},
      {"red is black", 1, 'V', 0xFF, 0x00, 0x00},
      {"grey is black", 10, 'B', 0xFF, 0x80, 0x80},
      {"hgro on purple", kPurple, 'B', 0x80, 0xD5, 0xAA},
      {"hgrg on medium blue", kMediumBlue, 'B', 0x00, 0x55, 0x2A},
      {"hgro on black", 0, 'V', 0x80, 0x80, 0x80},
  };
  for (const Case& c : cases) {
    settings.hiresPrecedence = c.precedence;
    settings.hiresGroupBit = c.groupBit;
    FillDhgrRow(*screen, 70, c.colour);
    EXPECT_EQ(EncodeRow(70), Alternating(c.even, c.odd)) << c.what;
  }
}

TEST_F(HiresEncoderTest, SingleDotAlignmentOfAnOrangePixel) {
  settings.hiresDoublePixels = false;
  PlotDhgrPixel(*screen, 0, 0, kOrange);
  const std::vector<uint8_t> row = EncodeRow(0);
  EXPECT_EQ(work.codes[0], kHiresOrange);
  EXPECT_EQ(work.codes[1], kHiresOrange);
  EXPECT_EQ(work.codes[2], kHiresOrange);
  EXPECT_EQ(work.codes[3], kHiresBlack);
  // Only the odd dot 1 is lit; three orange codes give the high group.
  EXPECT_EQ(row[0], 0x82);
  EXPECT_EQ(row[1], 0x80);
}

TEST_F(HiresEncoderTest, PairRulesWithSingleDotAlignment) {
  struct Case {
    const char* what;
    bool whitePairs;
    bool blackPairs;
    int second;  // colour of pixel 1; pixel 0 is white
    // Bits 0-6 are dots 0-6. The white dots alone give 0x07; a white pair adds dot 3 for 0x0F, a
    // black pair drops dot 2 for 0x03, and violet lights its even dot 4 for 0x17.
    uint8_t byte0;
  };
  // After the move: dots 0-2 white, dots 3-4 from pixel 1, the rest black.
  const Case cases[] = {
      {"own white dots", false, false, 0, 0x07},
      {"white pair", true, false, 0, 0x0F},
      {"black pair", false, true, 0, 0x03},
      {"black pair beats white pair", true, true, 0, 0x03},
      // Dot 3 holds violet: an odd dot it cannot light, also in a white pair.
      {"colour overrides white", true, false, kPurple, 0x17},
      {"violet on its own", false, false, kPurple, 0x17},
  };
  settings.hiresDoublePixels = false;
  settings.hiresGroupBit = 0x00;
  for (const Case& c : cases) {
    settings.hiresWhitePairs = c.whitePairs;
    settings.hiresBlackPairs = c.blackPairs;
    FillDhgrRow(*screen, 1, 0);
    PlotDhgrPixel(*screen, 0, 1, kWhite);
    PlotDhgrPixel(*screen, 1, 1, c.second);
    EXPECT_EQ(EncodeRow(1)[0], c.byte0) << c.what;
  }
}

// Both dots of a pair come from one colour pixel here, so no pair mixes white and black. Dot 3 is
// violet too, but odd, so it stays dark.
TEST_F(HiresEncoderTest, PairRulesChangeNothingInDoublePixelMode) {
  settings.hiresWhitePairs = true;
  settings.hiresBlackPairs = true;
  settings.hiresGroupBit = 0x00;
  PlotDhgrPixel(*screen, 0, 2, kWhite);
  PlotDhgrPixel(*screen, 1, 2, kPurple);
  // Dots 0, 1 white, dot 2 violet, everything else black.
  EXPECT_EQ(EncodeRow(2)[0], 0x07);
}

// Orange and blue dots count for 0x80, green and violet for 0x00. A tie gives 0x80 under 0, 'B'
// and 'O', and 0x00 under 'V' and 'G'. A byte without colour dots takes 0x80 under 'B', 0x00 under
// 'V', and otherwise the bit of the byte before it.
TEST_F(HiresEncoderTest, GroupBitsUnderEveryPrecedence) {
  struct Case {
    const char* what;
    std::vector<uint8_t> codes;  // dots from 0; the rest black
    char precedence;
    uint8_t first;
    uint8_t second;  // byte 1 holds no colour dots
  };
  const std::vector<uint8_t> mixed = {3, 3, 3, 1, 1, 1, 0};
  const std::vector<uint8_t> green = {1, 1, 1, 1, 1, 1, 1};
  const std::vector<uint8_t> blue = {4, 4, 0, 0, 0, 0, 0};
  // One high dot against two low ones: the majority gives 0x00, yet under 'O' the single orange
  // dot wins. White does not count as high, or the tie would give 0x80 under 0.
  const std::vector<uint8_t> oneHiTwoLo = {3, 0, 2, 2, 0, 0, 5};
  const std::vector<uint8_t> none = {};
  const Case cases[] = {
      {"3 orange 3 green", mixed, 0, 0x80, 0x80},
      {"3 orange 3 green", mixed, 'B', 0x80, 0x80},
      {"3 orange 3 green", mixed, 'V', 0x00, 0x00},
      {"3 orange 3 green", mixed, 'O', 0x80, 0x80},
      {"3 orange 3 green", mixed, 'G', 0x00, 0x00},
      {"green inherited", green, 0, 0x00, 0x00},
      {"green then B", green, 'B', 0x00, 0x80},
      {"green inherited under O", green, 'O', 0x00, 0x00},
      {"blue inherited", blue, 0, 0x80, 0x80},
      {"blue inherited under G", blue, 'G', 0x80, 0x80},
      {"blue then V", blue, 'V', 0x80, 0x00},
      {"strong orange", oneHiTwoLo, 'O', 0x80, 0x80},
      {"strong green", oneHiTwoLo, 'G', 0x00, 0x00},
      {"more green", oneHiTwoLo, 0, 0x00, 0x00},
      {"more green under B", oneHiTwoLo, 'B', 0x00, 0x80},
      {"nothing under 0", none, 0, 0x80, 0x80},
      {"nothing under O", none, 'O', 0x80, 0x80},
      {"nothing under G", none, 'G', 0x00, 0x00},
      {"nothing under V", none, 'V', 0x00, 0x00},
  };
  for (const Case& c : cases) {
    // Removes the codes of the case before; the black left in byte 1 exercises the rule for bytes
    // without colour dots.
    work.codes.fill(kHiresBlack);
    for (size_t i = 0; i < c.codes.size(); ++i) work.codes[i] = c.codes[i];
    settings.hiresPrecedence = c.precedence;
    ChooseHiresGroupBits(settings, work);
    EXPECT_EQ(work.groupBits[0], c.first) << c.what << " under " << c.precedence;
    EXPECT_EQ(work.groupBits[1], c.second) << c.what << " under " << c.precedence;
  }
}

TEST_F(HiresEncoderTest, PageEncodesEveryRowAndClearsTheGaps) {
  ClearScreenImage(*screen, 0);
  FillDhgrRow(*screen, 100, kPurple);
  FillDhgrRow(*screen, 191, kMediumBlue);
  page->fill(0x33);
  EncodeHiresPage(*screen, *page, settings);
  const int row100 = HiresRowAddress(100) - 0x2000;
  const int row99 = HiresRowAddress(99) - 0x2000;
  EXPECT_EQ((*page)[row100], 0x55);
  EXPECT_EQ((*page)[row100 + 1], 0x2A);
  EXPECT_EQ((*page)[row99], 0x80);
  EXPECT_EQ((*page)[0x1FD0], 0xD5);
  EXPECT_EQ((*page)[0x1FD0 + 39], 0xAA);
  // Rows 0, 64 and 128 fill offsets 0-119; the next eight bytes belong to no row.
  for (int gap = 120; gap < 128; ++gap) EXPECT_EQ((*page)[gap], 0) << gap;
  EXPECT_EQ((*page)[0x1FF8], 0);
}

}  // namespace
}  // namespace kpx
