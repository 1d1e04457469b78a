/*
 * Checks the round trip of a pixel file, RGBA bytes packed by PixelFileOf and read back by
 * DecodePixelFile over a background colour. One good 2 x 1 file is built first, and each bad file
 * is that one with a single change, so a failure points at that change.
 */
#include "input/pixel_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace kpx {
namespace {

TEST(PixelFile, DecodesOnlyWholeFilesOfAConvertibleSize) {
  const std::vector<uint8_t> rgba = {10, 20, 30, 255, 40, 50, 60, 0};
  const std::vector<uint8_t> file = PixelFileOf(rgba, 2, 1);
  ASSERT_EQ(file.size(), kPixelFileHeaderSize + 8);
  // Opaque pixels stay, a clear one takes the background.
  const DecodedPicture picture = DecodePixelFile(file, Rgb{1, 2, 3});
  ASSERT_EQ(picture.status, DecodedPicture::Status::kOk);
  EXPECT_EQ(picture.picture.pixels, (std::vector<uint8_t>{10, 20, 30, 1, 2, 3}));

  struct Case {
    std::vector<uint8_t> bytes;
    DecodedPicture::Status status;
    const char* reason;
  };
  std::vector<uint8_t> longer = file;
  longer.push_back(0);
  std::vector<uint8_t> empty = file;
  empty[8] = 0;  // width 0
  // The two header bytes at 8 and 10 belong to one little-endian number: 2 + 1 x 65,536. Only 8
  // pixel bytes follow, yet kTooLarge is expected, so the size limit has to come before the length
  // check.
  std::vector<uint8_t> wide = file;
  wide[10] = 1;  // width 65,538
  const Case cases[] = {
      {std::vector<uint8_t>(file.begin(), file.end() - 1), DecodedPicture::Status::kCorrupt,
       "it ends before its pixels do"},
      {std::vector<uint8_t>(file.begin(), file.begin() + 12), DecodedPicture::Status::kCorrupt,
       "it ends inside its header"},
      {longer, DecodedPicture::Status::kCorrupt, "bytes follow its pixels"},
      {empty, DecodedPicture::Status::kCorrupt, "it holds no pixels"},
      {wide, DecodedPicture::Status::kTooLarge, ""},
  };
  for (const Case& c : cases) {
    const DecodedPicture result = DecodePixelFile(c.bytes, Rgb{});
    EXPECT_EQ(result.status, c.status) << c.reason;
    EXPECT_EQ(result.reason, c.reason);
  }
  // 8 bytes are given where 1 x 1 needs 4.
  EXPECT_TRUE(PixelFileOf(rgba, 1, 1).empty());  // not the size given
  EXPECT_TRUE(PixelFileOf({}, 0, 0).empty());
}

}  // namespace
}  // namespace kpx
