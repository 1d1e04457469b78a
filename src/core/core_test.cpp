#include <gtest/gtest.h>

#include "core/decimal.h"
#include "core/memory_file_system.h"
#include "core/text_lines.h"

namespace kpx {
namespace {

TEST(ParseDecimal, ReadsLikeStrtolSaturated) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"12", 12},        {"-7x", -7},         {"+3", 3},          {"", 0},
               {"abc", 0},        {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
               {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"007", 7}};
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << c.text;
}

TEST(TextLines, LongLinesComeInPiecesOf127) {
  MemoryFileSystem fs;
  fs.SetFile("t.txt", std::string(130, 'a') + "\nxy");
  auto file = fs.Open("t.txt", OpenMode::kReadText);
  char line[kTextLineBuffer];
  ASSERT_TRUE(ReadTextLine(*file, line));
  EXPECT_EQ(std::string(line), std::string(127, 'a'));
  ASSERT_TRUE(ReadTextLine(*file, line));
  EXPECT_EQ(std::string(line), "aaa\n");
  ASSERT_TRUE(ReadTextLine(*file, line));
  EXPECT_EQ(std::string(line), "xy");
  EXPECT_FALSE(ReadTextLine(*file, line));
}

TEST(TextLines, CutAtLineEndStopsAtFirstBreakOrHash) {
  char text[] = "abc#def\r\n";
  CutAtLineEnd(text);
  EXPECT_STREQ(text, "abc");
}

TEST(MemoryFileSystem, FailsTheNthOperation) {
  MemoryFileSystem fs;
  fs.FailOperation(2);
  auto file = fs.Open("a", OpenMode::kWriteBinary);  // operation 1
  ASSERT_NE(file, nullptr);
  const char data[4] = {1, 2, 3, 4};
  EXPECT_EQ(file->Write(data, 4), 0u);  // operation 2 fails
  EXPECT_TRUE(fs.FailureHappened());
  EXPECT_EQ(file->Write(data, 4), 4u);
  EXPECT_EQ(fs.FileContents("a").size(), 4u);
}

TEST(MemoryFileSystem, CapacityCutsWritesShort) {
  MemoryFileSystem fs;
  fs.SetCapacity(6);
  auto file = fs.Open("a", OpenMode::kWriteBinary);
  const char data[4] = {1, 2, 3, 4};
  EXPECT_EQ(file->Write(data, 4), 4u);
  EXPECT_EQ(file->Write(data, 4), 2u);
}

}  // namespace
}  // namespace kpx
