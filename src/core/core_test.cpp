#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/decimal.h"
#include "core/memory_file_system.h"
#include "core/prefault.h"
#include "core/real_file_system.h"
#include "core/text_lines.h"

namespace kpx {
namespace {

TEST(ParseDecimal, ReadsLikeStrtolSaturated) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"12", 12},
               {"-7x", -7},
               {"+3", 3},
               {"", 0},
               {"abc", 0},
               {"99999999999", INT32_MAX},
               {"-99999999999", INT32_MIN},
               {"2147483647", INT32_MAX},
               {"-2147483648", INT32_MIN},
               {"007", 7}};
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

// Pictures are read by seeking to each row from the end of the file back;
// a file opened for binary reading must give the same bytes whatever its
// size (empty, within one window of 32 KB, just over one, many) and whatever
// the order of the reads: rows from the end back, forward, and one read
// longer than the window.
TEST(RealFileSystem, BinaryReadsSeekAndReadLikeABufferedFile) {
  std::string directory = (std::filesystem::temp_directory_path() / "kpx_core_XXXXXX").string();
  ASSERT_NE(mkdtemp(directory.data()), nullptr);
  RealFileSystem fs;
  for (size_t size :
       {size_t{0}, size_t{5000}, size_t{32768}, size_t{32769}, size_t{(2 << 20) + 7}}) {
    const std::string name = directory + "/f" + std::to_string(size);
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    {
      auto out = fs.Open(name, OpenMode::kWriteBinary);
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(out->Write(bytes.data(), size), size);
      ASSERT_TRUE(out->Close());
    }
    auto in = fs.Open(name, OpenMode::kReadBinary);
    ASSERT_NE(in, nullptr);
    std::vector<uint8_t> piece(1000);
    for (size_t at = size >= 1000 ? size - 1000 : 0;; at -= 1000) {  // rows from the end back
      ASSERT_TRUE(in->Seek(at));
      const size_t n = in->Read(piece.data(), piece.size());
      ASSERT_EQ(n, std::min<size_t>(1000, size - at)) << size << " at " << at;
      ASSERT_TRUE(std::equal(piece.begin(), piece.begin() + n, bytes.begin() + at)) << at;
      if (at < 1000) break;
    }
    ASSERT_TRUE(in->Seek(0));
    for (size_t at = 0; at < size; at += 1000) {  // forward
      const size_t n = in->Read(piece.data(), piece.size());
      ASSERT_EQ(n, std::min<size_t>(1000, size - at)) << size << " at " << at;
      ASSERT_TRUE(std::equal(piece.begin(), piece.begin() + n, bytes.begin() + at)) << at;
    }
    std::vector<uint8_t> whole(size + 1);
    ASSERT_TRUE(in->Seek(size / 3));
    ASSERT_EQ(in->Read(whole.data(), whole.size()), size - size / 3);
    EXPECT_TRUE(std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(size / 3), bytes.end(),
                           whole.begin()));
    ASSERT_TRUE(in->Seek(size >= 10 ? size - 10 : 0));
    EXPECT_EQ(in->Read(piece.data(), piece.size()),
              std::min<size_t>(size, 10));  // short at the end
    EXPECT_EQ(in->Read(piece.data(), piece.size()), 0u);
    EXPECT_TRUE(in->Seek(size + 100));  // past the end: allowed, nothing to read
    EXPECT_EQ(in->Read(piece.data(), 1), 0u);
    EXPECT_EQ(in->Write(piece.data(), 1), 0u);
    EXPECT_TRUE(in->Flush());
    EXPECT_TRUE(in->Close());
    EXPECT_FALSE(in->Close());
    EXPECT_EQ(in->Read(piece.data(), 1), 0u);
  }
  std::filesystem::remove_all(directory);
}

// A picture cut short by someone else while it is read reads short; the
// program then reports the picture as it would a short file.
TEST(RealFileSystem, FileCutShortWhileReadReadsShort) {
  std::string directory = (std::filesystem::temp_directory_path() / "kpx_core_XXXXXX").string();
  ASSERT_NE(mkdtemp(directory.data()), nullptr);
  const std::string name = directory + "/cut";
  RealFileSystem fs;
  std::vector<uint8_t> bytes(100000, 0x5A);
  {
    auto out = fs.Open(name, OpenMode::kWriteBinary);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->Write(bytes.data(), bytes.size()), bytes.size());
    ASSERT_TRUE(out->Close());
  }
  auto in = fs.Open(name, OpenMode::kReadBinary);
  ASSERT_NE(in, nullptr);
  std::vector<uint8_t> piece(1000);
  ASSERT_TRUE(in->Seek(99000));
  ASSERT_EQ(in->Read(piece.data(), piece.size()), 1000u);
  std::filesystem::resize_file(name, 50500);
  ASSERT_TRUE(in->Seek(60000));  // past the new end
  EXPECT_EQ(in->Read(piece.data(), piece.size()), 0u);
  ASSERT_TRUE(in->Seek(50000));
  EXPECT_EQ(in->Read(piece.data(), piece.size()), 500u);
  EXPECT_EQ(piece[499], 0x5A);
  EXPECT_TRUE(in->Close());
  std::filesystem::remove_all(directory);
}

// Only the whole pages inside the block are mapped, and only when the block
// is fresh; what it holds is never changed.
TEST(PrefaultForWriting, MapsTheWholePagesOfAFreshBlockOnly) {
  constexpr size_t kPage = 4096;
  if (sysconf(_SC_PAGESIZE) != static_cast<long>(kPage)) GTEST_SKIP() << "pages of another size";
  void* mapping =
      mmap(nullptr, 8 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  auto* bytes = static_cast<uint8_t*>(mapping);
  const auto mapped = [&] {
    std::vector<unsigned char> pages(8);
    EXPECT_EQ(mincore(mapping, 8 * kPage, pages.data()), 0);
    std::string map;
    for (unsigned char page : pages) map += (page & 1) != 0 ? 'x' : '.';
    return map;
  };
  PrefaultForWriting(bytes + 100, kPage);  // no whole page in it
  EXPECT_EQ(mapped(), "........");
  PrefaultForWriting(bytes + 100, 6 * kPage);
  const std::string after = mapped();
  if (after != "........") {  // where the system cannot, nothing is mapped
    EXPECT_EQ(after, ".xxxxx..");
  }
  bytes[7 * kPage] = 1;  // in use: the block ending there is left alone
  PrefaultForWriting(bytes + 6 * kPage, 2 * kPage);
  EXPECT_EQ(mapped().substr(6), ".x");
  EXPECT_TRUE(std::all_of(bytes, bytes + 7 * kPage, [](uint8_t b) { return b == 0; }));
  munmap(mapping, 8 * kPage);
}

}  // namespace
}  // namespace kpx
