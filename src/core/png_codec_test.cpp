#include "core/png_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace kpx {
namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(Bytes& out, const char* type, const Bytes& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  Put32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A PNG written by hand: the header, an optional palette and transparency,
// and the rows (each with its filter byte) compressed into one IDAT.
Bytes MakePng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
              const Bytes& filteredRows, const Bytes& palette = {}, const Bytes& trns = {}) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  Put32(header, width);
  Put32(header, height);
  header.insert(header.end(), {depth, colourType, 0, 0, 0});
  Chunk(out, "IHDR", header);
  if (!palette.empty()) Chunk(out, "PLTE", palette);
  if (!trns.empty()) Chunk(out, "tRNS", trns);
  uLongf size = compressBound(static_cast<uLong>(filteredRows.size()));
  Bytes packed(size);
  compress(packed.data(), &size, filteredRows.data(), static_cast<uLong>(filteredRows.size()));
  packed.resize(size);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  return out;
}

constexpr Rgb kRedBackground{200, 0, 0};

TEST(PngCodecTest, EncodedPictureDecodesToTheSamePixels) {
  RgbPicture picture{3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 251, 252, 0, 0, 0, 255, 255, 255}};
  for (PngEffort effort : {PngEffort::kFast, PngEffort::kSmall}) {
    const Bytes png = EncodePng(picture, effort);
    ASSERT_TRUE(IsPng(png));
    const PngDecodeResult decoded = DecodePng(png, Rgb{});
    ASSERT_EQ(decoded.status, PngDecodeResult::Status::kOk) << decoded.reason;
    EXPECT_EQ(decoded.picture.width, 3u);
    EXPECT_EQ(decoded.picture.height, 2u);
    EXPECT_EQ(decoded.picture.pixels, picture.pixels);
  }
}

TEST(PngCodecTest, IndexedPictureDecodesToItsPaletteColours) {
  // Palettes of 2, 3, 16 and 200 colours: bit depths 1, 2, 4 and 8, on an
  // odd width so that the last byte of each packed row is partly filler.
  for (size_t colours : {2u, 3u, 16u, 200u}) {
    SCOPED_TRACE(colours);
    IndexedPicture picture;
    picture.width = 13;
    picture.height = 3;
    for (size_t i = 0; i < colours; ++i) {
      picture.palette.push_back(
          {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
    }
    Bytes expected;
    for (uint32_t p = 0; p < picture.width * picture.height; ++p) {
      const uint8_t index = static_cast<uint8_t>((p * 5 + p / 13) % colours);
      picture.pixels.push_back(index);
      const Rgb& c = picture.palette[index];
      expected.insert(expected.end(), {c.red, c.green, c.blue});
    }
    const Bytes png = EncodeIndexedPng(picture);
    const PngDecodeResult decoded = DecodePng(png, Rgb{});
    ASSERT_EQ(decoded.status, PngDecodeResult::Status::kOk) << decoded.reason;
    EXPECT_EQ(decoded.picture.width, 13u);
    EXPECT_EQ(decoded.picture.pixels, expected);
    // The bit depth byte of the header (offset 24): the fewest that hold
    // the palette.
    EXPECT_EQ(png[24], colours == 2 ? 1 : colours == 3 ? 2 : colours == 16 ? 4 : 8);
  }
  IndexedPicture noPalette{1, 1, {}, {0}};
  EXPECT_TRUE(EncodeIndexedPng(noPalette).empty());
  IndexedPicture tooManyColours{1, 1, std::vector<Rgb>(257), {0}};
  EXPECT_TRUE(EncodeIndexedPng(tooManyColours).empty());
  IndexedPicture pastThePalette{2, 1, std::vector<Rgb>(2), {0, 2}};
  EXPECT_TRUE(EncodeIndexedPng(pastThePalette).empty());
}

TEST(PngCodecTest, EveryColourTypeBecomesEightBitRgb) {
  struct Case {
    const char* what;
    Bytes png;
    Bytes expected;  // RGB of a 2 x 1 picture
  };
  const Case cases[] = {
      // 1-bit grey, bits 1 0: white then black.
      {"grey 1-bit", MakePng(2, 1, 1, 0, {0, 0x80}), {255, 255, 255, 0, 0, 0}},
      // 2-bit palette, entries 1 then 0; entry 0 fully transparent.
      {"palette with tRNS",
       MakePng(2, 1, 2, 3, {0, 0x40}, {10, 20, 30, 40, 50, 60}, {0}),
       {40, 50, 60, 200, 0, 0}},
      // 16-bit RGB: 0xFF00 scales to 65280 * 255 / 65535 = 254; 0x0101 to 1.
      {"16-bit RGB",
       MakePng(2, 1, 16, 2, {0, 0xFF, 0x00, 0x01, 0x01, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}),
       {254, 1, 0, 255, 255, 0}},
      // Grey and alpha: grey 100 at alpha 128 over (200, 0, 0) is
      // (100 * 128 + 200 * 127) / 255 = 149.8 and 100 * 128 / 255 = 50.2.
      {"grey and alpha", MakePng(2, 1, 8, 4, {0, 100, 128, 7, 255}), {150, 50, 50, 7, 7, 7}},
      // RGBA fully transparent and fully opaque.
      {"RGBA", MakePng(2, 1, 8, 6, {0, 1, 2, 3, 0, 9, 8, 7, 255}), {200, 0, 0, 9, 8, 7}},
  };
  for (const Case& c : cases) {
    const PngDecodeResult decoded = DecodePng(c.png, kRedBackground);
    ASSERT_EQ(decoded.status, PngDecodeResult::Status::kOk) << c.what << ": " << decoded.reason;
    EXPECT_EQ(decoded.picture.pixels, c.expected) << c.what;
  }
}

TEST(PngCodecTest, RefusesWhatIsNotWholeOrTooLarge) {
  const Bytes good = MakePng(2, 2, 8, 2, Bytes(2 * (1 + 6), 0));
  Bytes badCrc = good;
  badCrc[good.size() - 20] ^= 0x55;  // inside the IDAT chunk
  Bytes noEnd(good.begin(), good.end() - 12);
  Bytes cutPixels(good.begin(), good.begin() + 50);
  const Bytes shortRows = MakePng(2, 2, 8, 2, Bytes(1 + 6, 0));  // one row of two

  for (const Bytes& bytes : {badCrc, noEnd, cutPixels, shortRows}) {
    EXPECT_EQ(DecodePng(bytes, Rgb{}).status, PngDecodeResult::Status::kCorrupt);
  }
  EXPECT_EQ(DecodePng(Bytes{'B', 'M', 0, 0}, Rgb{}).status, PngDecodeResult::Status::kNotPng);

  // Sizes past the limits are refused from the header alone.
  for (auto [w, h] : {std::pair{100000u, 100000u}, std::pair{16385u, 1u}, std::pair{8192u, 8193u},
                      std::pair{0x7FFFFFFFu, 1u}}) {
    const PngDecodeResult decoded = DecodePng(MakePng(w, h, 8, 2, {0}), Rgb{});
    EXPECT_EQ(decoded.status, PngDecodeResult::Status::kTooLarge) << w << " x " << h;
    EXPECT_EQ(decoded.width, w);
    EXPECT_EQ(decoded.height, h);
  }
}

}  // namespace
}  // namespace kpx
