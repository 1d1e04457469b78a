#include "disk/pack_bytes.h"

#include <gtest/gtest.h>

#include <random>

namespace kpx {
namespace {

using Bytes = std::vector<uint8_t>;

// 9, a hundred zeros, 8.
Bytes Mixed() {
  Bytes bytes(102, 0);
  bytes.front() = 9;
  bytes.back() = 8;
  return bytes;
}

TEST(PackBytesTest, RunsOfEachKindAreChosenAsTheFormatCounts) {
  struct Case {
    const char* what;
    Bytes data;
    Bytes packed;
  };
  const Case cases[] = {
      {"literal", {1, 2, 3}, {0x02, 1, 2, 3}},
      {"one byte repeated", {5, 5, 5}, {0x42, 5}},
      {"a group of four repeated", {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}, {0x82, 1, 2, 3, 4}},
      {"one byte four times over", Bytes(80, 7), {0xD3, 7}},  // past a run of 64
      {"runs mixed", Mixed(), {0x00, 9, 0xD8, 0, 0x00, 8}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackBytes(c.data), c.packed) << c.what;
    EXPECT_EQ(UnpackBytes(c.packed, c.data.size()), c.data) << c.what;
  }
  // 8,192 equal bytes: 32 runs of 4 x 64, two bytes each.
  EXPECT_EQ(PackBytes(Bytes(8192, 0)).size(), 64u);
}

TEST(PackBytesTest, ScreensUnpackToThemselves) {
  std::mt19937 random(7);
  Bytes noise(16384), stripes(16384), steps(8192);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  for (size_t i = 0; i < stripes.size(); ++i) stripes[i] = (i / 40) % 2 ? 0x55 : 0x2A;
  for (size_t i = 0; i < steps.size(); ++i) steps[i] = static_cast<uint8_t>(i % 7 == 0 ? i : i % 4);
  for (const Bytes& screen : {noise, stripes, steps, Bytes(16384, 0x7F)}) {
    const Bytes packed = PackBytes(screen);
    EXPECT_EQ(UnpackBytes(packed, screen.size()), screen);
    // Never more than one flag byte for every 64 bytes left as they are.
    EXPECT_LE(packed.size(), screen.size() + screen.size() / 64);
  }
  EXPECT_LT(PackBytes(stripes).size(), 16384u / 8);
}

TEST(PackBytesTest, BrokenStreamsAreRefused) {
  EXPECT_EQ(UnpackBytes(Bytes{0x03, 1, 2}, 4), std::nullopt);        // cut short
  EXPECT_EQ(UnpackBytes(Bytes{0x45, 1}, 4), std::nullopt);           // runs past the end
  EXPECT_EQ(UnpackBytes(Bytes{0x41, 1, 0x00, 9}, 2), std::nullopt);  // goes on after it
  EXPECT_EQ(UnpackBytes(Bytes{0x41, 1}, 3), std::nullopt);           // too little
  EXPECT_EQ(UnpackBytes(Bytes{0xFF, 3}, 256), Bytes(256, 3));
}

}  // namespace
}  // namespace kpx
