// The renderer on hand-made screen bytes: each kind's layout, each monitor's
// colours, and the NTSC monitor's flat fields and fringes.
#include "render/screen_render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "apple2/screen_image.h"

namespace kpx {
namespace {

using Bytes = std::vector<uint8_t>;

// The default preview palette ("tohgr NTSC DHGR").
constexpr Palette kPalette = {{{0x00, 0x00, 0x00},
                               {0x94, 0x0C, 0x7D},
                               {0x20, 0x36, 0xD4},
                               {0xBC, 0x37, 0xFF},
                               {0x33, 0x6F, 0x00},
                               {0x7E, 0x7E, 0x7E},
                               {0x07, 0xA8, 0xE1},
                               {0x9E, 0xAC, 0xFF},
                               {0x63, 0x4D, 0x00},
                               {0xF9, 0x56, 0x1D},
                               {0x7E, 0x7E, 0x7E},
                               {0xFF, 0x81, 0xEC},
                               {0x43, 0xC8, 0x00},
                               {0xDD, 0xCE, 0x17},
                               {0x5D, 0xF8, 0x85},
                               {0xFF, 0xFF, 0xFF}}};

// The four bytes (aux0, main0, aux1, main1) of seven pixels of colour c:
// the colour rotated right by one bit, repeated over 28 bits.
std::array<uint8_t, 4> Group(int colour) {
  const uint32_t nibble = ((colour >> 1) | ((colour & 1) << 3)) & 0x0F;
  uint32_t bits = 0;
  for (int k = 0; k < 7; ++k) bits |= nibble << (4 * k);
  return {static_cast<uint8_t>(bits & 0x7F), static_cast<uint8_t>((bits >> 7) & 0x7F),
          static_cast<uint8_t>((bits >> 14) & 0x7F), static_cast<uint8_t>((bits >> 21) & 0x7F)};
}

// Screen offset of row y in a bank, from the row address formula.
int RowOffset(int y) {
  return (y % 8) * 0x400 + ((y / 8) % 8) * 0x80 + (y / 64) * 0x28;
}

// A double hi-res file whose pixel x of every row has colour colourAt(x).
template <typename ColourAt>
Bytes DoubleHires(ColourAt colourAt) {
  Bytes file(16384, 0);
  for (int y = 0; y < 192; ++y) {
    for (int x = 0; x < 140; ++x) {
      const std::array<uint8_t, 4> g = Group(colourAt(x));
      // Pixel k of a group owns bits 4k .. 4k + 3 of the 28; copy those.
      for (int bit = 4 * (x % 7); bit < 4 * (x % 7) + 4; ++bit) {
        const int byte = bit / 7;  // aux0, main0, aux1, main1
        const int offset = RowOffset(y) + 2 * (x / 7) + byte / 2 + (byte % 2) * 8192;
        file[offset] |= g[byte] & (1 << (bit % 7));
      }
    }
  }
  return file;
}

Bytes Hires(uint8_t even, uint8_t odd) {
  Bytes file(8192, 0);
  for (int y = 0; y < 192; ++y)
    for (int c = 0; c < 40; ++c) file[RowOffset(y) + c] = c % 2 ? odd : even;
  return file;
}

IndexedPicture Render(const Bytes& bytes, ScreenKind kind, Monitor monitor,
                      Tint tint = Tint::kWhite, int scale = 1) {
  RenderOptions options;
  options.monitor = monitor;
  options.tint = tint;
  options.palette = kPalette;
  options.scale = scale;
  std::optional<IndexedPicture> picture = RenderScreen(bytes, kind, options);
  EXPECT_TRUE(picture.has_value());
  return picture.value_or(IndexedPicture{});
}

Rgb At(const IndexedPicture& p, int x, int y) {
  return p.palette.at(p.pixels.at(size_t(y) * p.width + x));
}

int Distance(Rgb a, Rgb b) {
  return std::max(
      {std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

bool IsGrey(Rgb c) {
  return Distance(c, Rgb{c.red, c.red, c.red}) <= 2;
}

// Whether every pixel of the picture between columns `from` and `to`
// (inclusive) is within `tolerance` of the one at (from, 0).
::testing::AssertionResult Flat(const IndexedPicture& p, int from, int to, int tolerance) {
  const Rgb first = At(p, from, 0);
  for (uint32_t y = 0; y < p.height; ++y)
    for (int x = from; x <= to; ++x)
      if (Distance(At(p, x, y), first) > tolerance)
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
  return ::testing::AssertionSuccess();
}

TEST(ScreenRender, EachDoubleHiresColourIsItsPaletteColourAndAFlatNtscField) {
  for (int c = 0; c < 16; ++c) {
    SCOPED_TRACE(c);
    const Bytes screen = DoubleHires([c](int) { return c; });
    const IndexedPicture rgb = Render(screen, ScreenKind::kDoubleHires, Monitor::kRgb);
    ASSERT_EQ(rgb.width, 560u);
    ASSERT_EQ(rgb.height, 384u);
    EXPECT_TRUE(Flat(rgb, 0, 559, 0));
    EXPECT_EQ(At(rgb, 0, 0), kPalette[c]);

    // The first and last two dots see the black beyond the line.
    const IndexedPicture ntsc = Render(screen, ScreenKind::kDoubleHires, Monitor::kNtsc);
    EXPECT_TRUE(Flat(ntsc, 2, 557, 2));
    // Near the NTSC palette: the decoder's phase puts each hue in its place
    // (a quarter cycle off, most colours would be more than 100 away).
    EXPECT_LE(Distance(At(ntsc, 100, 100), kPalette[c]), 60);
  }
}

TEST(ScreenRender, HiresFieldsShowTheirGroupsColours) {
  struct Case {
    uint8_t even, odd;  // bytes of even and odd columns
    int colour;
  };
  const Case cases[] = {
      {0x55, 0x2A, 3},   // even dots, bit 7 clear: violet
      {0x2A, 0x55, 12},  // odd dots: green
      {0xD5, 0xAA, 6},   // even dots, bit 7 set: blue
      {0xAA, 0xD5, 9},   // odd dots, bit 7 set: orange
      {0x7F, 0x7F, 15}, {0xFF, 0xFF, 15}, {0x80, 0x80, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    const Bytes page = Hires(c.even, c.odd);
    const IndexedPicture rgb = Render(page, ScreenKind::kHires, Monitor::kRgb);
    EXPECT_TRUE(Flat(rgb, 0, 559, 0));
    EXPECT_EQ(At(rgb, 0, 0), kPalette[c.colour]);
    const IndexedPicture ntsc = Render(page, ScreenKind::kHires, Monitor::kNtsc);
    EXPECT_TRUE(Flat(ntsc, 3, 556, 2));
    EXPECT_LE(Distance(At(ntsc, 100, 100), kPalette[c.colour]), 60);
  }
}

TEST(ScreenRender, HiresBit7DelaysTheBytesDotsByHalfADot) {
  // Mono monitor: the 560 dots as they are sent.
  Bytes page(8192, 0);
  page[0] = 0x01;  // column 0: dot 0 (14 MHz dots 0, 1)
  page[1] = 0x81;  // column 1, delayed: dots 15, 16
  page[2] = 0xC0;  // column 2, delayed: bit 6 at dots 41, 42 (cut off by column 3)
  page[3] = 0x00;  // column 3, not delayed: starts at dot 42
  page[4] = 0xC0;  // column 4, delayed: bit 6 at dots 69, 70
  page[5] = 0x80;  // column 5, delayed: dot 70 repeats column 4's last dot
  const IndexedPicture p = Render(page, ScreenKind::kHiresMono, Monitor::kMono);
  std::vector<int> lit;
  for (int x = 0; x < 560; ++x)
    if (At(p, x, 0) == Rgb{255, 255, 255}) lit.push_back(x);
  EXPECT_EQ(lit, (std::vector<int>{0, 1, 15, 16, 41, 69, 70}));
}

TEST(ScreenRender, AWhiteLineUnderNtscIsWhiteInItsMiddleWithColouredFringes) {
  // Pixels 60-63 white on black: dots 240-255.
  const Bytes screen = DoubleHires([](int x) { return x >= 60 && x < 64 ? 15 : 0; });
  const IndexedPicture p = Render(screen, ScreenKind::kDoubleHires, Monitor::kNtsc);
  for (int x = 242; x <= 253; ++x) EXPECT_EQ(At(p, x, 7), (Rgb{255, 255, 255})) << x;
  for (int x : {239, 240, 241, 254, 255, 256}) EXPECT_FALSE(IsGrey(At(p, x, 7))) << x;
  for (int x : {100, 237, 258, 400}) EXPECT_EQ(At(p, x, 7), (Rgb{0, 0, 0})) << x;

  // The same under rgb: no fringes.
  const IndexedPicture rgb = Render(screen, ScreenKind::kDoubleHires, Monitor::kRgb);
  for (int x = 230; x < 270; ++x) EXPECT_TRUE(IsGrey(At(rgb, x, 7))) << x;

  // A hi-res white line (dots 14-27 of a row): fringed too.
  Bytes page(8192, 0);
  for (int y = 0; y < 192; ++y) page[RowOffset(y) + 1] = 0x7F;
  const IndexedPicture h = Render(page, ScreenKind::kHires, Monitor::kNtsc);
  for (int x = 16; x <= 25; ++x) EXPECT_EQ(At(h, x, 0), (Rgb{255, 255, 255})) << x;
  EXPECT_FALSE(IsGrey(At(h, 14, 0)));
  EXPECT_FALSE(IsGrey(At(h, 27, 0)));
}

// Lo-res files in each form, block (column, row) of colour (column + row) % 16.
Bytes CompactLores(bool isDouble, bool mixed) {
  const int width = isDouble ? 80 : 40, textRows = mixed ? 20 : 24;
  Bytes file = {static_cast<uint8_t>(width), static_cast<uint8_t>(textRows)};
  for (int t = 0; t < textRows; ++t) {
    for (int b = 0; b < width; ++b) {
      // Double: bytes 0-39 the even screen columns' rotated codes, 40-79 the odd ones.
      const int column = isDouble ? (b < 40 ? 2 * b : 2 * (b - 40) + 1) : b;
      const auto code = [&](int row) {
        const int c = (column + row) % 16;
        return isDouble && b < 40 ? ((c >> 1) | ((c & 1) << 3)) & 15 : c;
      };
      file.push_back(static_cast<uint8_t>(code(2 * t) | code(2 * t + 1) << 4));
    }
  }
  return file;
}

Bytes LoresPages(bool isDouble) {
  Bytes file(isDouble ? 2032 : 1016, 0);
  for (int t = 0; t < 24; ++t) {
    const int row = (t % 8) * 0x80 + (t / 8) * 0x28;
    for (int c = 0; c < 40; ++c) {
      for (int half = 0; half < 2; ++half) {
        const int block = 2 * t + half;
        if (isDouble) {
          const int even = (2 * c + block) % 16, odd = (2 * c + 1 + block) % 16;
          file[row + c] |= (((even >> 1) | ((even & 1) << 3)) & 15) << (4 * half);
          file[1016 + row + c] |= odd << (4 * half);
        } else {
          file[row + c] |= ((c + block) % 16) << (4 * half);
        }
      }
    }
  }
  return file;
}

TEST(ScreenRender, EachLoresBlockShowsItsColour) {
  struct Case {
    ScreenKind kind;
    Bytes bytes;
    int columns;
    bool mixed;
  };
  const Case cases[] = {
      {ScreenKind::kLores, CompactLores(false, false), 40, false},
      {ScreenKind::kLores, CompactLores(false, true), 40, true},
      {ScreenKind::kDoubleLores, CompactLores(true, false), 80, false},
      {ScreenKind::kDoubleLores, CompactLores(true, true), 80, true},
      {ScreenKind::kLoresPage, LoresPages(false), 40, false},
      {ScreenKind::kDoubleLoresPage, LoresPages(true), 80, false},
  };
  // The flat NTSC colour of each double hi-res colour, to compare blocks with.
  std::array<Rgb, 16> ntscColour;
  for (int c = 0; c < 16; ++c) {
    ntscColour[c] =
        At(Render(DoubleHires([c](int) { return c; }), ScreenKind::kDoubleHires, Monitor::kNtsc),
           280, 0);
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(ScreenKindName(k.kind)) + (k.mixed ? " mixed" : ""));
    const IndexedPicture rgb = Render(k.bytes, k.kind, Monitor::kRgb);
    const IndexedPicture ntsc = Render(k.bytes, k.kind, Monitor::kNtsc);
    const int blockWidth = 560 / k.columns;
    for (int row = 0; row < 48; ++row) {
      for (int column = 0; column < k.columns; ++column) {
        const int x = column * blockWidth + blockWidth / 2, y = row * 8 + 4;
        const bool text = k.mixed && row >= 40;
        const int colour = text ? 0 : (column + row) % 16;
        ASSERT_EQ(At(rgb, x, y), kPalette[colour]) << column << "," << row;
        // The middle dot's window (5 dots) lies inside the block, even a
        // double lo-res one of 7 dots.
        ASSERT_EQ(At(ntsc, x, y), ntscColour[colour]) << column << "," << row;
      }
    }
    if (k.mixed) {
      // The four text lines stay black, every dot of them.
      for (int y = 320; y < 384; ++y) {
        for (int x = 0; x < 560; ++x) ASSERT_EQ(At(ntsc, x, y), (Rgb{0, 0, 0}));
      }
    }
  }
}

TEST(ScreenRender, MonochromeKindsAndTheMonoMonitorShowDots) {
  // Colour 1's pattern (dots 3, 7, 11, ...) as a 560-dot monochrome screen.
  const Bytes screen = DoubleHires([](int) { return 1; });
  const Rgb green{51, 255, 51};
  const IndexedPicture mono =
      Render(screen, ScreenKind::kDoubleHires, Monitor::kMono, Tint::kGreen);
  const IndexedPicture ntsc = Render(screen, ScreenKind::kDoubleHiresMono, Monitor::kNtsc);
  const IndexedPicture rgb = Render(screen, ScreenKind::kDoubleHiresMono, Monitor::kRgb);
  for (int x = 0; x < 16; ++x) {
    const bool lit = x % 4 == 3;
    const Rgb black{0, 0, 0}, white{255, 255, 255};
    EXPECT_EQ(At(mono, x, 0), lit ? green : black) << x;
    EXPECT_EQ(At(ntsc, x, 0), lit ? white : black) << x;
    EXPECT_EQ(At(rgb, x, 0), lit ? kPalette[15] : kPalette[0]) << x;
  }
  const IndexedPicture amber =
      Render(screen, ScreenKind::kDoubleHires, Monitor::kMono, Tint::kAmber);
  EXPECT_EQ(At(amber, 3, 0), (Rgb{255, 176, 0}));
}

TEST(ScreenRender, EachLineIsShownTwiceTimesTheScale) {
  // Row 1 white, every other row black.
  Bytes screen(16384, 0);
  for (int c = 0; c < 40; ++c) screen[RowOffset(1) + c] = screen[8192 + RowOffset(1) + c] = 0x7F;
  const IndexedPicture p = Render(screen, ScreenKind::kDoubleHires, Monitor::kRgb, Tint::kWhite, 3);
  ASSERT_EQ(p.width, 1680u);
  ASSERT_EQ(p.height, 1152u);
  for (int y = 0; y < 18; ++y)
    EXPECT_EQ(At(p, 800, y), y >= 6 && y < 12 ? kPalette[15] : kPalette[0]) << y;
  EXPECT_EQ(ToRgbPicture(p).pixels.size(), 1680u * 1152u * 3);
}

// A sprite file: its header, then `rows` rows of `width` bytes that differ
// from place to place.
Bytes Sprite(Bytes header, int width, int rows) {
  for (int i = 0; i < width * rows; ++i) header.push_back(static_cast<uint8_t>(i * 29 + 3));
  return header;
}

TEST(ScreenRender, ASpriteShowsAtTheTopLeftOfABlackScreen) {
  const struct {
    const char* what;
    ScreenKind kind;
    Bytes file;
    int width, rows;
    size_t headerSize;
    ScreenKind placedKind;
  } cases[] = {
      {"dhr", ScreenKind::kDoubleHiresSprite, Sprite({'D', 'H', 'R', 8, 3}, 8, 3), 8, 3, 5,
       ScreenKind::kDoubleHires},
      {"dhm", ScreenKind::kDoubleHiresSprite, Sprite({'D', 'H', 'M', 4, 9}, 4, 9), 4, 9, 5,
       ScreenKind::kDoubleHires},
      {"full width", ScreenKind::kDoubleHiresSprite, Sprite({'D', 'H', 'R', 80, 192}, 80, 192), 80,
       192, 5, ScreenKind::kDoubleHires},
      {"rag", ScreenKind::kHiresSprite, Sprite({3, 2}, 3, 2), 3, 2, 2, ScreenKind::kHires},
      {"bot", ScreenKind::kHiresSprite, Sprite({40, 192}, 40, 192), 40, 192, 2, ScreenKind::kHires},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The screen the sprite was cut from: a double hi-res row's first half
    // in the auxiliary bank, its second in the main bank.
    const bool doubleHires = c.placedKind == ScreenKind::kDoubleHires;
    Bytes screen(doubleHires ? 16384 : 8192, 0);
    const int part = doubleHires ? c.width / 2 : c.width;
    for (int y = 0; y < c.rows; ++y) {
      for (int i = 0; i < c.width; ++i) {
        const int bank = i / part;
        screen[bank * 8192 + RowOffset(y) + i % part] = c.file[c.headerSize + y * c.width + i];
      }
    }
    const std::optional<PlacedSprite> placed = PlaceSprite(c.kind, c.file);
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->kind, c.placedKind);
    EXPECT_EQ(placed->screen, screen);
    for (Monitor monitor : {Monitor::kNtsc, Monitor::kRgb}) {
      EXPECT_EQ(Render(c.file, c.kind, monitor).pixels,
                Render(screen, c.placedKind, monitor).pixels);
    }
  }
  EXPECT_FALSE(PlaceSprite(ScreenKind::kHires, Bytes(8192)).has_value());
}

TEST(ScreenRender, BytesThatAreNoFileOfTheKindAreRefused) {
  RenderOptions options;
  const struct {
    ScreenKind kind;
    Bytes bytes;
  } cases[] = {
      {ScreenKind::kDoubleHires, Bytes(16383)},
      {ScreenKind::kDoubleHires, Bytes(8192)},
      {ScreenKind::kHires, Bytes(8193)},
      {ScreenKind::kLores, Bytes{40, 24}},  // cut short
      {ScreenKind::kLores,
       [] {
         Bytes b(962);
         b[0] = 80;
         b[1] = 24;
         return b;
       }()},
      {ScreenKind::kLores,
       [] {
         Bytes b(962);
         b[0] = 40;
         b[1] = 20;
         return b;
       }()},
      {ScreenKind::kDoubleLores,
       [] {
         Bytes b(1922);
         b[0] = 80;
         b[1] = 23;
         return b;
       }()},
      {ScreenKind::kLoresPage, Bytes(2032)},
      {ScreenKind::kDoubleLoresPage, Bytes(1016)},
      // Sprites whose header does not fit their rows, or no sprite kpx writes.
      {ScreenKind::kDoubleHiresSprite, Sprite({'D', 'H', 'X', 4, 1}, 4, 1)},
      {ScreenKind::kDoubleHiresSprite, Sprite({'d', 'H', 'R', 4, 1}, 4, 1)},
      {ScreenKind::kDoubleHiresSprite, Sprite({'D', 'H', 'R', 6, 1}, 6, 1)},  // not 7 pixels
      {ScreenKind::kDoubleHiresSprite, Sprite({'D', 'H', 'R', 84, 1}, 84, 1)},
      {ScreenKind::kDoubleHiresSprite, Sprite({'D', 'H', 'R', 0, 1}, 0, 1)},
      {ScreenKind::kDoubleHiresSprite, Sprite({'D', 'H', 'R', 4, 0}, 4, 0)},
      {ScreenKind::kDoubleHiresSprite, Sprite({'D', 'H', 'R', 4, 193}, 4, 193)},
      {ScreenKind::kDoubleHiresSprite, Sprite({'D', 'H', 'R', 4, 2}, 4, 1)},  // a row short
      {ScreenKind::kDoubleHiresSprite, Sprite({'D', 'H', 'R', 4, 1}, 4, 2)},  // a row too many
      {ScreenKind::kDoubleHiresSprite, Bytes{'D', 'H', 'R', 4}},
      {ScreenKind::kHiresSprite, Sprite({0, 5}, 0, 5)},
      {ScreenKind::kHiresSprite, Sprite({41, 5}, 41, 5)},
      {ScreenKind::kHiresSprite, Sprite({40, 0}, 40, 0)},
      {ScreenKind::kHiresSprite, Sprite({40, 193}, 40, 193)},
      {ScreenKind::kHiresSprite, Sprite({40, 192}, 40, 191)},
      {ScreenKind::kHiresSprite, Bytes{1}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(RenderScreen(c.bytes, c.kind, options).has_value())
        << ScreenKindName(c.kind) << " " << c.bytes.size();
  }
}

TEST(ScreenKinds, NamesReadBack) {
  for (ScreenKind kind :
       {ScreenKind::kDoubleHires, ScreenKind::kDoubleHiresMono, ScreenKind::kHires,
        ScreenKind::kHiresMono, ScreenKind::kLores, ScreenKind::kDoubleLores,
        ScreenKind::kLoresPage, ScreenKind::kDoubleLoresPage, ScreenKind::kDoubleHiresSprite,
        ScreenKind::kHiresSprite}) {
    EXPECT_EQ(ParseScreenKind(ScreenKindName(kind)), kind);
    EXPECT_NE(ScreenKindNames().find(ScreenKindName(kind)), std::string::npos);
  }
  EXPECT_FALSE(ParseScreenKind("DHGR").has_value());
}

}  // namespace
}  // namespace kpx
