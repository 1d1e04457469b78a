/*
 * Checks the screen memory layout and the pixel operations against bytes worked out by hand or by
 * a slower route. The address and pattern tables come first, then single plots on the fixture's
 * image, whose non-zero bytes are gathered by offset and compared with an expected map, and then
 * the row operations, which are held to the results of the single-pixel ones. In the double hi-res
 * layout a row is 560 dots, seven to a byte from bit 0 up, with the bytes taken in turn from the
 * auxiliary and the main bank. Tests that gather non-zero bytes need a zeroed image, so their
 * loops clear it before each plot.
 */
#include "apple2/screen_image.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kpx {
namespace {

// Offset of the main-bank copy of an auxiliary-bank offset.
constexpr int kMain = kBankSize;

// Holds one image per test; GoogleTest builds a new fixture object for each test, so no plot
// carries over from one to another.
class ScreenImageTest : public ::testing::Test {
 protected:
  // Every byte that differs from zero, by offset.
  std::map<int, int> Changed() const {
    // A byte that a plot turned to 0 does not show up here, so clearing bits has to be checked on
    // a filled image by reading the bytes directly.
    std::map<int, int> changed;
    for (int i = 0; i < kScreenImageSize; ++i) {
      if ((*screen)[i] != 0) changed[i] = (*screen)[i];
    }
    return changed;
  }
  // Gives the offset in the auxiliary bank; add kMain for the main bank. Row 5, for example, has
  // address 0x3400 and so starts at offset 0x1400.
  int RowStart(int y) const { return HiresRowAddress(y) - 0x2000; }

  // make_unique value-initialises the array, so a test starts with all bytes 0 and can call
  // Changed() without clearing first.
  std::unique_ptr<ScreenImage> screen = std::make_unique<ScreenImage>();
};

TEST(DhgrPatternTest, EveryPatternIsTheRotatedNibbleSevenTimes) {
  for (int c = 0; c < 16; ++c) {
    // Rotates the colour right by one bit: colour 1 gives nibble 8, so dots 3, 7, 11, 15, 19, 23
    // and 27 are lit and the bytes become 0x08, 0x11, 0x22, 0x44.
    const int nibble = (c >> 1) | ((c & 1) << 3);
    // 28 bits, the nibble's bit 0 first, cut into four 7-bit bytes.
    std::array<int, 4> expected{};
    for (int bit = 0; bit < 28; ++bit) {
      if ((nibble >> (bit % 4)) & 1) expected[bit / 7] |= 1 << (bit % 7);
    }
    const std::array<uint8_t, 4>& pattern = DhgrPattern(c);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(pattern[i], expected[i]) << "colour " << c << " byte " << i;
  }
}

TEST(DhgrPatternTest, SpotValues) {
  struct Case {
    int colour;
    std::array<uint8_t, 4> bytes;
  };
  const Case cases[] = {
      {1, {0x08, 0x11, 0x22, 0x44}},  {3, {0x19, 0x33, 0x66, 0x4C}},  {9, {0x4C, 0x19, 0x33, 0x66}},
      {13, {0x6E, 0x5D, 0x3B, 0x77}}, {15, {0x7F, 0x7F, 0x7F, 0x7F}},
  };
  for (const Case& c : cases) EXPECT_EQ(DhgrPattern(c.colour), c.bytes) << c.colour;
}

TEST(RowTableTest, KnownAddresses) {
  // The values follow from 0x400 per row within a group of eight, 0x80 per group within a third of
  // the screen and 0x28 per third. Row 191 is 0x2000 + 7 * 0x400 + 7 * 0x80 + 2 * 0x28 = 0x3FD0.
  const std::pair<int, int> hires[] = {{0, 0x2000},  {1, 0x2400},   {7, 0x3C00},
                                       {8, 0x2080},  {9, 0x2480},   {63, 0x3F80},
                                       {64, 0x2028}, {128, 0x2050}, {191, 0x3FD0}};
  for (const auto& [y, address] : hires) EXPECT_EQ(HiresRowAddress(y), address) << "row " << y;
  const std::pair<int, int> lores[] = {{0, 0x0400}, {1, 0x0480},  {7, 0x0780},
                                       {8, 0x0428}, {16, 0x0450}, {23, 0x07D0}};
  for (const auto& [r, address] : lores) EXPECT_EQ(LoresRowAddress(r), address) << "row " << r;
}

TEST(RowTableTest, RowsCoverThePageWithoutOverlapLeavingEightByteGaps) {
  std::set<int> used;
  for (int y = 0; y < kScreenRows; ++y) {
    // insert reports false in `second` for an address already in the set, so two rows sharing a
    // byte fail here.
    for (int c = 0; c < 40; ++c) EXPECT_TRUE(used.insert(HiresRowAddress(y) + c).second);
  }
  EXPECT_EQ(*used.begin(), 0x2000);
  EXPECT_LT(*used.rbegin(), 0x4000);
  // In every 128-byte block exactly the last eight bytes are unused.
  for (int block = 0x2000; block < 0x4000; block += 128) {
    // Three rows of 40 bytes, one from each third of the screen, fill the first 120 bytes of a
    // block.
    for (int i = 0; i < 128; ++i) EXPECT_EQ(used.count(block + i), i < 120 ? 1u : 0u);
  }
}

TEST_F(ScreenImageTest, ClearWithBackground) {
  screen->fill(0x5A);
  ClearScreenImage(*screen, 0);
  EXPECT_TRUE(Changed().empty());

  ClearScreenImage(*screen, 15);
  const std::map<int, int> changed = Changed();
  // 80 bytes a row, 40 in each bank; the gaps must stay 0, or the count would be higher.
  EXPECT_EQ(changed.size(), 192u * 80u);
  for (const auto& [offset, value] : changed) EXPECT_EQ(value, 0x7F) << offset;
  EXPECT_EQ((*screen)[120], 0);  // a gap between rows
  EXPECT_EQ((*screen)[kMain + 127], 0);
}

TEST_F(ScreenImageTest, PlotTouchesOnlyThePixelsBits) {
  // Colour 15 sets exactly the pixel's bits, so the changed bytes show them.
  struct Case {
    int x;
    std::map<int, int> bytes;  // offsets relative to the row start (aux bank)
  };
  // Pixel x covers dots 4x to 4x + 3, and dot d is bit d % 7 of byte d / 7 of the row, even bytes
  // being auxiliary and odd ones main. Pixel 3 has dots 12-15: bits 5-6 of main byte 0 (0x60) and
  // bits 0-1 of auxiliary byte 1 (0x03).
  const Case cases[] = {
      {0, {{0, 0x0F}}},
      {1, {{0, 0x70}, {kMain + 0, 0x01}}},
      {2, {{kMain + 0, 0x1E}}},
      {3, {{kMain + 0, 0x60}, {1, 0x03}}},
      {4, {{1, 0x3C}}},
      {5, {{1, 0x40}, {kMain + 1, 0x07}}},
      {6, {{kMain + 1, 0x78}}},
      {7, {{2, 0x0F}}},
      {139, {{kMain + 39, 0x78}}},
  };
  for (int y : {0, 5, 191}) {
    for (const Case& c : cases) {
      screen->fill(0);
      PlotDhgrPixel(*screen, c.x, y, 15);
      std::map<int, int> expected;
      for (const auto& [offset, value] : c.bytes) expected[RowStart(y) + offset] = value;
      EXPECT_EQ(Changed(), expected) << "x " << c.x << " y " << y;
    }
  }
}

TEST_F(ScreenImageTest, PlotExamples) {
  // Colour 1 starts with pattern byte 0x08, and pixel 0 owns bits 0-3 of that byte, so just bit 3
  // is lit.
  PlotDhgrPixel(*screen, 0, 0, 1);
  EXPECT_EQ(Changed(), (std::map<int, int>{{0, 0x08}}));
  screen->fill(0);
  PlotDhgrPixel(*screen, 1, 0, 15);
  EXPECT_EQ(Changed(), (std::map<int, int>{{0, 0x70}, {8192, 0x01}}));
}

TEST_F(ScreenImageTest, PlotKeepsOtherBitsAndClearsBitSeven) {
  screen->fill(0xFF);
  PlotDhgrPixel(*screen, 1, 0, 0);
  // Pixel 1 owns bits 4-6 here and bit 0 of the main byte. Plotting black clears those and bit 7
  // of both bytes, giving 0x0F and 0x7E, while the next bytes keep even their bit 7.
  EXPECT_EQ((*screen)[0], 0x0F);
  EXPECT_EQ((*screen)[kMain], 0x7E);
  EXPECT_EQ((*screen)[1], 0xFF);
  EXPECT_EQ((*screen)[kMain + 1], 0xFF);
}

TEST_F(ScreenImageTest, PlotAndReadBackAtEveryColumnWhateverTheNeighbours) {
  const int y = 77;
  for (int neighbour = 0; neighbour < 16; ++neighbour) {
    for (int colour = 0; colour < 16; ++colour) {
      FillDhgrRow(*screen, y, neighbour);
      // Going through all columns covers the seven ways a four-dot pixel can lie across the 7-bit
      // bytes.
      for (int x = 0; x < kDhgrColumns; ++x) {
        PlotDhgrPixel(*screen, x, y, colour);
        ASSERT_EQ(ReadDhgrPixel(*screen, x, y), colour) << "x " << x;
        if (x + 1 < kDhgrColumns) {
          ASSERT_EQ(ReadDhgrPixel(*screen, x + 1, y), neighbour);
        }
        // Puts the row back to one colour, so that the checks at the next column start from the
        // same surroundings.
        PlotDhgrPixel(*screen, x, y, neighbour);
        ASSERT_EQ(ReadDhgrPixel(*screen, x, y), neighbour);
      }
    }
  }
}

TEST_F(ScreenImageTest, ReadGivesTheColourOfTheDots) {
  // Lit dots d (0-3) of pixel 0 form its nibble; the colour is the nibble
  // rotated left by one bit.
  const std::pair<std::vector<int>, int> cases[] = {
      {{0, 1, 2, 3}, 15}, {{0}, 2}, {{1}, 4}, {{2}, 8}, {{3}, 1}, {{}, 0}, {{0, 2}, 10}};
  for (const auto& [dots, colour] : cases) {
    screen->fill(0);
    for (int dot : dots) PlotMono560(*screen, dot, 0, true);
    EXPECT_EQ(ReadDhgrPixel(*screen, 0, 0), colour);
  }
  // Pixel 1 straddles the auxiliary and the main byte.
  screen->fill(0);
  for (int dot = 4; dot < 8; ++dot) PlotMono560(*screen, dot, 0, true);
  EXPECT_EQ(ReadDhgrPixel(*screen, 1, 0), 15);
  EXPECT_EQ(ReadDhgrPixel(*screen, 0, 0), 0);
  EXPECT_EQ(ReadDhgrPixel(*screen, -1, 0), -1);
}

TEST_F(ScreenImageTest, Mono560Dots) {
  const int y = 9;
  // Dots 0-6 are in the auxiliary byte and 7-13 in the main byte of the same column; dot 560 is
  // the first one past the row and must change nothing.
  const std::pair<int, std::map<int, int>> cases[] = {
      {0, {{0, 0x01}}},
      {6, {{0, 0x40}}},
      {7, {{kMain, 0x01}}},
      {13, {{kMain, 0x40}}},
      {14, {{1, 0x01}}},
      {559, {{kMain + 39, 0x40}}},
      {560, {}},
  };
  for (const auto& [x, bytes] : cases) {
    screen->fill(0);
    PlotMono560(*screen, x, y, true);
    std::map<int, int> expected;
    for (const auto& [offset, value] : bytes) expected[RowStart(y) + offset] = value;
    EXPECT_EQ(Changed(), expected) << "x " << x;
  }
  screen->fill(0xFF);
  PlotMono560(*screen, 13, y, false);
  // Dot 13 is bit 6 of the main byte; clearing it along with bit 7 turns 0xFF into 0x3F.
  EXPECT_EQ((*screen)[kMain + RowStart(y)], 0x3F);
}

TEST_F(ScreenImageTest, Mono280Dots) {
  const int y = 100;
  // These dots use the first bank alone, seven to a byte, so dot 279 is bit 6 of byte 39 and no
  // offset needs kMain.
  const std::pair<int, std::map<int, int>> cases[] = {
      {0, {{0, 0x01}}}, {6, {{0, 0x40}}}, {7, {{1, 0x01}}}, {279, {{39, 0x40}}}, {280, {}}};
  for (const auto& [x, bytes] : cases) {
    screen->fill(0);
    PlotMono280(*screen, x, y, true);
    std::map<int, int> expected;
    for (const auto& [offset, value] : bytes) expected[RowStart(y) + offset] = value;
    EXPECT_EQ(Changed(), expected) << "x " << x;
  }
  screen->fill(0xFF);
  PlotMono280(*screen, 8, y, false);
  // Dot 8 is bit 1 of byte 1: 0xFF without bits 1 and 7 is 0x7D.
  EXPECT_EQ((*screen)[RowStart(y) + 1], 0x7D);
}

TEST_F(ScreenImageTest, OutsideTheScreenNothingIsTouched) {
  const std::pair<int, int> points[] = {{-1, 0},  {0, -1},      {140, 0},
                                        {0, 192}, {-100000, 5}, {5, 100000}};
  for (const auto& [x, y] : points) {
    PlotDhgrPixel(*screen, x, y, 15);
    // The factors 4 and 2 scale the column to 560 and 280 dots, so x = 140 lands exactly one past
    // the right edge in all three modes.
    PlotMono560(*screen, x * 4, y, true);
    PlotMono280(*screen, x * 2, y, true);
    EXPECT_EQ(ReadDhgrPixel(*screen, x, y), -1);
  }
  FillDhgrRow(*screen, -1, 15);
  FillDhgrRow(*screen, 192, 15);
  EXPECT_TRUE(Changed().empty());
}

// A row plotted at once must leave every byte as plotting its pixels one by
// one from the left does, on a screen full of other bits (bit 7 included),
// for whole and partial groups and for rows off the screen.
TEST_F(ScreenImageTest, RowPlotsEqualPlottingPixelByPixel) {
  // Sized for the largest count below, since the row calls are handed a pointer and a count and
  // cannot check the length themselves.
  std::vector<uint8_t> values(600);
  uint32_t noise = 12345;
  const auto next = [&] {
    // Unsigned arithmetic wraps by definition, so the sequence is the same on each run and a
    // failure can be repeated.
    noise = noise * 1103515245u + 12345u;
    return static_cast<uint8_t>(noise >> 16);
  };
  ScreenImage expected;
  for (int y : {0, 77, 191, -1, 192}) {
    for (int count : {0, 1, 6, 7, 13, 14, 15, 139, 140, 141, 279, 280, 559, 560, 600}) {
      for (int kind = 0; kind < 3; ++kind) {
        for (int i = 0; i < kScreenImageSize; ++i) (*screen)[i] = next();
        // Runs of the same colour (all dots on or off) as well as noise.
        for (int x = 0; x < 600; ++x) values[x] = (x / 14) % 3 == 0 ? 15 * (x / 42 % 2) : next();
        if (kind != 0) {
          // Dots count as on for any value but 0, which noise seldom gives; zeroing the even
          // values turns about half of them off and leaves many different non-zero ones.
          for (uint8_t& v : values) v = v & 1 ? v : 0;
        }
        // Both images start from the same noise, so comparing them whole also catches a row plot
        // that writes outside its row.
        expected = *screen;
        for (int x = 0; x < count; ++x) {
          if (kind == 0) PlotDhgrPixel(expected, x, y, values[x]);
          if (kind == 1) PlotMono560(expected, x, y, values[x] != 0);
          if (kind == 2) PlotMono280(expected, x, y, values[x] != 0);
        }
        if (kind == 0) PlotDhgrRow(*screen, y, values.data(), count);
        if (kind == 1) PlotMono560Row(*screen, y, values.data(), count);
        if (kind == 2) PlotMono280Row(*screen, y, values.data(), count);
        ASSERT_EQ(*screen, expected) << "kind " << kind << " row " << y << " count " << count;
      }
    }
  }
}

TEST_F(ScreenImageTest, RowReadEqualsReadingPixelByPixel) {
  uint32_t noise = 99;
  for (int i = 0; i < kScreenImageSize; ++i) {
    noise = noise * 1103515245u + 12345u;
    (*screen)[i] = static_cast<uint8_t>(noise >> 16);
  }
  // Longer than the 140 pixels of a row, so that counts of 150 check the -1 entries; int8_t is
  // signed and can hold them.
  std::vector<int8_t> row(150);
  for (int y : {0, 100, 191, -1, 192}) {
    for (int count : {0, 6, 7, 8, 139, 140, 150}) {
      ReadDhgrRow(*screen, y, row.data(), count);
      for (int x = 0; x < count; ++x) {
        // Rows -1 and 192 are compared as well, where both ways of reading must give -1.
        ASSERT_EQ(row[x], ReadDhgrPixel(*screen, x, y)) << x << " " << y << " " << count;
      }
    }
  }
}

TEST(ScreenBuffersTest, ReserveAndRelease) {
  ScreenBuffers buffers;
  ASSERT_TRUE(buffers.Reserve());
  ASSERT_NE(buffers.screen, nullptr);
  ASSERT_NE(buffers.hires, nullptr);
  // Both pointers must be null again afterwards, so that they tell whether the buffers are held.
  buffers.Release();
  EXPECT_EQ(buffers.screen, nullptr);
  EXPECT_EQ(buffers.hires, nullptr);
}

}  // namespace
}  // namespace kpx
