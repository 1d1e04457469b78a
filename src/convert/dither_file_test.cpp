/*
 * Runs kernel texts through an in-memory file into ReadDitherFile, and single rows straight into
 * ParseKernelRow, checking return codes, stored numbers and printed text. Each fixture test starts
 * with its own kernel and output, which repeated reads within that test share. The last test goes
 * on to dither a grey pattern with a kernel read from a file and compares whole screens.
 */
#include "convert/dither_file.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/convert_test_support.h"
#include "core/memory_file_system.h"

namespace kpx {
namespace {

// The star takes up column 5 of the first row and reads as 0, so the 7 lands in column 6. The
// weights 7, 3, 5 and 1 add up to the divisor, 16.
constexpr const char* kFloydSteinbergFile =
    "16\n"
    "0,0,0,0,0,*,7,0,0,0,0\n"
    "0,0,0,0,3,5,1,0,0,0,0\n"
    "0,0,0,0,0,0,0,0,0,0,0\n";

class DitherFileTest : public ::testing::Test {
 protected:
  int Read(const std::string& contents) {
    files.SetFile("k.txt", contents);
    return ReadDitherFile(files, out, settings, "k.txt", kernel);
  }

  MemoryFileSystem files;
  CapturedOutput out;
  RunSettings settings;
  CustomKernel kernel;
};

TEST_F(DitherFileTest, ReadsDivisorAndRowsAndReports) {
  ASSERT_EQ(Read(kFloydSteinbergFile), 0);
  EXPECT_EQ(kernel.divisor, 16);
  using Row = std::array<int32_t, 11>;
  EXPECT_EQ(kernel.weights[0], (Row{0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0}));
  EXPECT_EQ(kernel.weights[1], (Row{0, 0, 0, 0, 3, 5, 1, 0, 0, 0, 0}));
  EXPECT_EQ(kernel.weights[2], Row{});
  EXPECT_EQ(out.Text(), "Imported Dither from k.txt\n");
}

TEST_F(DitherFileTest, SkipsCommentsCutsRowsAndReplacesAnEarlierKernel) {
  kernel.weights[2][10] = 9;  // left from an earlier file: cleared first
  settings.messages = false;
  // The line of -1 fields is skipped whole, since it begins with no digit, and does not use up a
  // row. In the row after it, the empty fields and the star store 0, and its ten commas still make
  // eleven fields. The divisor line is never cut: parsing stops by itself after 42.
  ASSERT_EQ(Read("; my kernel\n"
                 "\n"
                 "42 is the divisor\n"
                 "* a star line is a comment\n"
                 "1,2,3,4,5,6,7,8,9,10,11 first row\n"
                 "-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1\n"
                 "1,,*,,,,,,,,12\n"
                 "# between\n"
                 "0,,,,,,,,,,99\r\n"
                 "not read: 1,2\n"),
            0);
  EXPECT_EQ(out.Text(), "");
  EXPECT_EQ(kernel.divisor, 42);
  using Row = std::array<int32_t, 11>;
  EXPECT_EQ(kernel.weights[0], (Row{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(kernel.weights[1], (Row{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12}));
  EXPECT_EQ(kernel.weights[2], (Row{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 99}));
}

TEST_F(DitherFileTest, LongLinesAreReadInPieces) {
  // One read holds 127 characters: a comment line of 128 leaves its last
  // character, a digit, as a piece of its own, and that is the divisor line.
  const std::string comment = "x" + std::string(126, ' ') + "7\n";
  ASSERT_EQ(
      Read(comment + "0,0,0,0,0,0,1,0,0,0,0\n0,0,0,0,0,0,0,0,0,0,0\n" + "0,0,0,0,0,0,0,0,0,0,0\n"),
      0);
  EXPECT_EQ(kernel.divisor, 7);
}

TEST_F(DitherFileTest, EveryFaultMakesTheFileInvalidSilently) {
  const std::string zeros = "0,0,0,0,0,0,0,0,0,0,0\n";
  // The cases fail at different steps. Ten fields have nine commas and twelve have eleven, where
  // ten are needed. The cut at the minus sign leaves five. The row that begins with 130 zeros
  // arrives as a first piece of 127 zeros without a comma. Pieces of the endless comma line never
  // begin with a digit, so the search for a row runs to the end of the file.
  const struct {
    const char* why;
    std::string contents;
  } cases[] = {
      {"empty file", ""},
      {"no line begins with a digit", "; nothing\n*1,2\n"},
      {"divisor 0", "0\n" + zeros + zeros + zeros},
      {"divisor above 32767", "32768\n" + zeros + zeros + zeros},
      {"divisor that saturates", std::string(200, '9') + "\n" + zeros + zeros + zeros},
      {"only two row lines", "16\n" + zeros + zeros},
      {"ten fields", "16\n0,0,0,0,0,0,0,0,0,0\n" + zeros + zeros},
      {"twelve fields", "16\n" + zeros + "0,0,0,0,0,0,0,0,0,0,0,0\n" + zeros},
      {"minus sign cuts the row", "16\n" + zeros + zeros + "0,0,0,0,0,-1,0,0,0,0,0\n"},
      {"weight above 32767", "16\n" + zeros + "0,0,0,0,0,32768,0,0,0,0,0\n" + zeros},
      {"row line longer than one read",
       "16\n" + std::string(130, '0') + ",0,0,0,0,0,0,0,0,0,0\n" + zeros + zeros},
      {"binary garbage", std::string("\x01\xff\x00\x80\n\x7f", 6) + std::string(500, '\xfe')},
      {"an endless line of digits", std::string(100000, '5')},
      {"an endless line of commas after the divisor", "9\n" + std::string(100000, ',')},
  };
  for (const auto& c : cases) {
    out.Clear();
    EXPECT_EQ(Read(c.contents), -1) << c.why;
    // Messages are on by default, as the first test shows, so an empty text means that the failed
    // read printed nothing.
    EXPECT_EQ(out.Text(), "") << c.why;
  }
  // No file of this name was set, so this takes the path where the open itself fails.
  EXPECT_EQ(ReadDitherFile(files, out, settings, "missing.txt", kernel), -1);
  EXPECT_EQ(out.Text(), "");
}

TEST_F(DitherFileTest, ZeroWeightsAndTheLargestNumbersAreAccepted) {
  // Both limits are inclusive: 32767 passes as divisor and as weight. The long run of leading
  // zeros shows that a number's value counts, not its length.
  ASSERT_EQ(Read("32767\n0,0,0,0,0,0,32767,0,0,0,0\n0,0,0,0,0,0,0,0,0,0,0\n"
                 "00000000000000000000000000000000001,0,0,0,0,0,0,0,0,0,0\n"),
            0);
  EXPECT_EQ(kernel.divisor, 32767);
  EXPECT_EQ(kernel.weights[0][6], 32767);
  EXPECT_EQ(kernel.weights[2][0], 1);
}

TEST(ParseKernelRowTest, CountsFieldsAndKeepsWhatItStored) {
  CustomKernel kernel;
  // Two commas are too few, yet all three fields were stored before the count was tested.
  EXPECT_EQ(ParseKernelRow("5,6,7", 1, kernel), -1);
  EXPECT_EQ(kernel.weights[1][0], 5);
  EXPECT_EQ(kernel.weights[1][2], 7);
  EXPECT_EQ(ParseKernelRow("1,1,1,1,1,1,1,1,1,1,1,77", 2, kernel), -1);
  EXPECT_EQ(kernel.weights[2][10], 1);  // the twelfth field is not stored
  // Ten commas make eleven empty fields, each stored as 0. ReadDitherFile would skip such a line,
  // as it does not begin with a digit.
  EXPECT_EQ(ParseKernelRow(",,,,,,,,,,", 0, kernel), 0);
  EXPECT_EQ(kernel.weights[0], (std::array<int32_t, 11>{}));
}

// The Floyd-Steinberg kernel written as a file dithers exactly like kind 1.
TEST(CustomKernelFileTest, FloydSteinbergFileEqualsKindOne) {
  // Each call builds its own palettes, matcher, screen and state, so nothing carries over from one
  // kind to the other.
  const auto dither = [](int kind, const CustomKernel& custom) {
    RunSettings settings;
    settings.ditherKind = kind;
    settings.messages = false;
    PaletteState palettes;
    ColourMatcher matcher;
    testing::UsePalette(palettes, matcher, testing::BlackWhitePalette());
    auto screen = std::make_unique<ScreenImage>();
    screen->fill(0);
    auto state = std::make_unique<DitherState>();
    state->custom = custom;
    DiscardOutput out;
    const RunState run = StartRunState(settings);
    DitherContext context{settings, run, palettes, matcher, *screen, out, *state};
    testing::TestRows rows(*state);
    for (int y = 0; y < 6; ++y) {
      rows.pixels.emplace_back();
      for (int x = 0; x < 20; ++x) {
        // Wraps at 256 to give uneven greys, the same in both runs: x = 7, y = 0 gives 259 % 256 =
        // 3.
        const auto grey = static_cast<uint8_t>((x * 37 + y * 91) % 256);
        rows.pixels.back().push_back(Rgb{grey, grey, grey});
      }
    }
    DitherPicture(context, 20, 6, rows, rows);
    // Returned as a copy, since the screen itself is freed when the lambda ends.
    return *screen;
  };
  MemoryFileSystem files;
  files.SetFile("fs.txt", std::string(kFloydSteinbergFile));
  CapturedOutput out;
  RunSettings settings;
  CustomKernel custom;
  ASSERT_EQ(ReadDitherFile(files, out, settings, "fs.txt", custom), 0);
  // Kind 1 gets a default kernel, so equal screens cannot come from both runs using the file's
  // weights.
  EXPECT_EQ(dither(10, custom), dither(1, CustomKernel{}));
}

}  // namespace
}  // namespace kpx
