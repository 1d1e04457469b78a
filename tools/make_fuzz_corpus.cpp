// Writes the seed corpora of the fuzz targets, all made by our own fixture
// writer:
//
//   make_fuzz_corpus fuzz/corpus
//
// gives fuzz/corpus/{picture,mask,palette,dither,overlay,options,view,disk}/<seed>. A picture
// seed is one selector byte (the option list, and 0x80 for "complete the
// file with zero bytes", see fuzz_picture.cpp) followed by the bitmap; large
// pictures are stored as their header and first rows only, with the 0x80
// bit set, to keep the corpus small.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/png_codec.h"
#include "disk/disk_image.h"
#include "fuzz/picture_option_lists.h"
#include "input/pixel_file.h"
#include "testing/bmp_writer.h"
#include "testing/picture_writers.h"

namespace {

namespace fs = std::filesystem;
using kpx::Rgb;
using kpx::fuzz::PictureKind;
using kpx::testing::BmpLayout;
using kpx::testing::Bytes;

// Bit 7 of the selector byte; the list index has bits 0-6, which is why PictureSeeds stops above
// 128 lists.
constexpr uint8_t kPad = 0x80;

// Set once by main before the first seed function runs; Save builds each path from it.
fs::path root;
// Counts calls of Save, so two seeds with one name under one target would count twice but leave
// one file.
int written = 0;

// Creates the target's folder on demand and truncates an existing seed, so a rerun overwrites
// seeds of the same name. Files whose names are no longer produced stay in the folder. Within a
// target, names have to differ, or the later seed replaces the earlier one.
void Save(const std::string& target, const std::string& name, const Bytes& bytes) {
  const fs::path dir = root / target;
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ++written;
}

void SaveText(const std::string& target, const std::string& name, const std::string& text) {
  Save(target, name, Bytes(text.begin(), text.end()));
}

// The casts keep the low byte, so the channels wrap instead of clamping: x = 7, y = 0 gives red
// 259, stored as 3.
Rgb Gradient(int x, int y) {
  return Rgb{static_cast<uint8_t>(x * 37 + y * 3), static_cast<uint8_t>(y * 29 + 40),
             static_cast<uint8_t>((x * 11) ^ (y * 7))};
}

// Values wrap to a byte: entry 9 has blue 255 - 279 = -24, stored as 232. As 53 is odd, the reds
// of up to 256 entries all differ, so no two entries are equal.
std::vector<Rgb> ColourTable(int entries) {
  std::vector<Rgb> table;
  for (int i = 0; i < entries; ++i) {
    table.push_back(Rgb{static_cast<uint8_t>(i * 53), static_cast<uint8_t>(i * 97 + 20),
                        static_cast<uint8_t>(255 - i * 31)});
  }
  return table;
}

// A picture of the given depth (16 and 32 bits: zero rows).
Bytes Picture(int width, int height, int bits) {
  BmpLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bitsPerPixel = bits;
  if (bits == 24 || bits == 16 || bits == 32) return kpx::testing::MakeBmp24(layout, Gradient);
  // One entry for each index the depth can express, so the table is full: 2, 16 or 256 entries.
  // Prefix and HeaderOf count on that when they compute where the table ends.
  layout.colourTable = ColourTable(1 << bits);
  // Blocks two pixels wide and three rows high, with the index wrapped to stay inside the table.
  // For 4 bits, x = 6, y = 4 gives 3 + 1 * 5 = 8.
  return kpx::testing::MakeIndexedBmp(
      layout, [bits](int x, int y) { return (x / 2 + y / 3 * 5) % (1 << bits); });
}

// Only shortens: bytes that already fit come back unchanged. The parameter is a copy, so the
// caller's own bytes keep their length.
Bytes Cut(Bytes bytes, size_t size) {
  if (bytes.size() > size) bytes.resize(size);
  return bytes;
}

// The header, colour table and the first `rows` stored rows; the fuzz
// target completes the rest.
Bytes Prefix(int width, int height, int bits, int rows) {
  // Four bytes for each of the 2^bits entries: 8 bytes at 1 bit, 1024 at 8 bits. Deeper pictures
  // carry no table.
  const size_t table = bits <= 8 ? size_t{4} << bits : 0;
  // A row is rounded up to whole bytes and then to a multiple of four, as BMP stores it: 281
  // pixels of 24 bits are 843 bytes, stored as 844; 280 pixels of 1 bit are 35, stored as 36.
  const size_t row = ((static_cast<size_t>(width) * bits + 7) / 8 + 3) / 4 * 4;
  // The full picture is built first and then cut, so the header still states the full size. 54 is
  // the 14-byte file header plus the 40-byte info header. A 280x192 picture of 1 bit with two rows
  // comes to 54 + 8 + 72 = 134 bytes.
  return Cut(Picture(width, height, bits), 54 + table + row * rows);
}

// Writes the low byte first whatever the host's byte order. It overwrites in place and never grows
// the vector, so at + 4 must not exceed its size.
void PutLe32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The header (and colour table) of a picture too large to build, with its
// size written into the header afterwards.
Bytes HeaderOf(uint32_t width, uint32_t height, int bits) {
  const size_t table = bits <= 8 ? size_t{4} << bits : 0;
  // A 1x1 picture supplies a well-formed header and table; the cut drops its one pixel row.
  Bytes bytes = Cut(Picture(1, 1, bits), 54 + table);
  // In a BMP file the width is at offset 18 and the height at 22. The other header fields keep the
  // values of the 1x1 picture.
  PutLe32(bytes, 18, width);
  PutLe32(bytes, 22, height);
  return bytes;
}

// Needs the same options in the same order; the first match wins. An unknown list ends the program
// instead of falling back, so a changed list can't quietly yield seeds that test something else.
// The index goes into the seeds, so reordering the lists changes what existing seeds select.
int ListIndex(const std::vector<std::string>& options) {
  const auto& lists = kpx::fuzz::PictureOptionLists();
  for (size_t i = 0; i < lists.size(); ++i) {
    if (lists[i].options == options) return static_cast<int>(i);
  }
  std::fprintf(stderr, "no such option list\n");
  std::exit(1);
}

// The index must be below 128, or it would run into the padding bit. List 5 with padding gives
// 0x85. The bytes after the selector are stored unchanged, which lets DecoderSeeds pass other
// formats through here too.
void SavePicture(const std::string& name, int list, bool pad, const Bytes& bitmap) {
  Bytes seed = {static_cast<uint8_t>(list | (pad ? kPad : 0))};
  seed.insert(seed.end(), bitmap.begin(), bitmap.end());
  Save("picture", name, seed);
}

void PictureSeeds() {
  const auto& lists = kpx::fuzz::PictureOptionLists();
  // Checked before any picture seed is written, because an index of 128 or more would be read as a
  // lower index with the padding bit set.
  if (lists.size() > 128) {
    std::fprintf(stderr, "more option lists than the selector byte can pick\n");
    std::exit(1);
  }
  // Every option list with a picture of the kind it converts.
  for (size_t i = 0; i < lists.size(); ++i) {
    // Stays empty for a kind the switch doesn't handle, and the seed would then be the selector
    // byte alone. A new PictureKind needs its own case.
    Bytes bitmap;
    switch (lists[i].kind) {
      case PictureKind::kColour:
        bitmap = Picture(30, 20, 24);
        break;
      case PictureKind::kMono:
        bitmap = Picture(280, 192, 1);
        break;
      case PictureKind::kLores:
        bitmap = Picture(80, 48, 8);
        break;
      case PictureKind::kSprite:
        bitmap = Picture(9, 5, 24);
        break;
    }
    SavePicture("list" + std::to_string(i), static_cast<int>(i), false, bitmap);
  }

  // The lists are looked up by their options, not by fixed numbers, so the named seeds below
  // follow a list when it moves.
  const int plain = ListIndex({});
  const int dither = ListIndex({"D1"});
  const int mono = ListIndex({"mono"});
  const int reverse = ListIndex({"reverse"});
  const int lores = ListIndex({"L"});
  const int dlores = ListIndex({"DL"});
  const int top = ListIndex({"TOP"});
  const int sprite = ListIndex({"F"});
  const int crop = ListIndex({"J", "M"});
  const int hires = ListIndex({"H"});

  // Every depth, small and complete.
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    const std::string depth = "d" + std::to_string(bits);
    SavePicture(depth + "-7x5", plain, false, Picture(7, 5, bits));
    SavePicture(depth + "-5x3-sprite", sprite, false, Picture(5, 3, bits));
    // Two rows stand for the whole picture, so the padding bit must be set; without it the seed
    // would be a cut-short file.
    SavePicture(depth + "-280x192-mono", mono, true, Prefix(280, 192, bits, 2));
    SavePicture(depth + "-80x48-dl", dlores, true, Prefix(80, 48, bits, 2));
  }
  SavePicture("d1-560x192-mono", mono, false, Picture(560, 192, 1));
  SavePicture("d1-560x192-reverse", reverse, false, Picture(560, 192, 1));
  SavePicture("d8-140x192", dither, false, Picture(140, 192, 8));
  SavePicture("d4-140x192-hires", hires, false, Picture(140, 192, 4));
  SavePicture("d8-320x200", plain, false, Picture(320, 200, 8));
  SavePicture("d4-640x480-lores", lores, false, Picture(640, 480, 4));
  SavePicture("d24-40x48-lores", lores, false, Picture(40, 48, 24));

  // Every accepted size (the large ones completed by the fuzz target).
  const int fullSizes[][2] = {{1, 1},     {140, 192}, {141, 192}, {280, 192}, {279, 191},
                              {320, 200}, {560, 384}, {640, 400}, {640, 480}};
  for (const auto& size : fullSizes) {
    const std::string name = std::to_string(size[0]) + "x" + std::to_string(size[1]);
    SavePicture("d24-" + name, plain, true, Prefix(size[0], size[1], 24, 2));
    SavePicture("d8-" + name + "-crop", crop, true, Prefix(size[0], size[1], 8, 2));
  }
  SavePicture("d4-560x384-mono", mono, true, Prefix(560, 384, 4, 2));
  SavePicture("d24-560x384-mono", mono, true, Prefix(560, 384, 24, 2));
  const int loresSizes[][2] = {{40, 40},   {40, 48},   {80, 40},   {80, 48},   {88, 52},
                               {160, 80},  {160, 96},  {176, 104}, {320, 160}, {320, 192},
                               {320, 200}, {560, 320}, {560, 384}, {640, 400}, {640, 480}};
  const int loresLists[] = {lores, dlores, top};
  int turn = 0;
  for (const auto& size : loresSizes) {
    const std::string name = std::to_string(size[0]) + "x" + std::to_string(size[1]);
    // The three lists take turns, so each size meets just one of them: 40x40 gets L, 40x48 gets
    // DL, 80x40 gets TOP, 80x48 gets L again. Fifteen sizes give each list five. Inserting a size
    // shifts the list of those after it.
    SavePicture("lores-" + name, loresLists[turn++ % 3], true, Prefix(size[0], size[1], 24, 1));
  }

  // Refused and absurd pictures.
  SavePicture("refused-281x192", plain, true, Prefix(281, 192, 24, 1));
  SavePicture("refused-140x193", plain, true, Prefix(140, 193, 24, 1));
  SavePicture("refused-0x0", plain, false, Picture(0, 0, 24));
  SavePicture("refused-lores-320x240", lores, true, Prefix(320, 240, 24, 1));
  SavePicture("refused-lores-100x48", dlores, true, Prefix(100, 48, 24, 1));
  SavePicture("refused-mono-140x192", mono, true, Prefix(140, 192, 1, 1));
  // At 24 bits a row is 196608 bytes, and 65535 rows come to about 12.9 billion, far beyond 32
  // bits. The 8-bit picture below has rows of 65536 bytes and a total of 4294901760, which just
  // fits into 32 unsigned bits.
  SavePicture("huge-65535x65535", plain, true, HeaderOf(65535, 65535, 24));
  SavePicture("huge-65535x65535-d8", lores, true, HeaderOf(65535, 65535, 8));
  Bytes pastEnd = Picture(7, 5, 24);
  // Offset 10 holds where the pixels begin. The value is so near the top of 32 bits that adding
  // one 24-byte row in 32-bit arithmetic would wrap round to 8.
  PutLe32(pastEnd, 10, 0xFFFFFFF0u);
  SavePicture("offset-past-end", plain, false, pastEnd);
  SavePicture("offset-past-end-sprite", sprite, false, pastEnd);
  Bytes topDown = Picture(7, 5, 24);
  // A negative height marks rows stored from the top down; -5 is written as 0xFFFFFFFB. The rows
  // themselves are left as they were.
  PutLe32(topDown, 22, static_cast<uint32_t>(-5));
  SavePicture("top-down", plain, false, topDown);
  // 300 bytes hold 75 of the 256 table entries. None of the cut seeds here sets the padding bit,
  // since filling them up would undo the cut.
  SavePicture("table-cut-short", plain, false, Cut(Picture(7, 5, 8), 54 + 300));
  // 30 pixels of 24 bits take 90 bytes, stored as 92: nineteen whole rows and 10 bytes of the
  // twentieth remain.
  SavePicture("rows-cut-short", plain, false, Cut(Picture(30, 20, 24), 54 + 92 * 19 + 10));
  // 62 is the header plus the two-entry table and 36 the stored row, so 100 of 192 rows remain.
  SavePicture("rows-cut-short-mono", mono, false, Cut(Picture(280, 192, 1), 62 + 36 * 100));
  SavePicture("header-only", plain, false, Cut(Picture(7, 5, 24), 54));
  // Ends in the middle of the width field, which covers bytes 18 to 21.
  SavePicture("header-cut", plain, false, Cut(Picture(7, 5, 24), 20));
  SavePicture("empty", plain, false, {});
  // One layout is reused, and each step restores the previous field before changing the next, so
  // each seed departs from a plain bitmap in one respect. A new variant must do the same.
  BmpLayout odd;
  odd.width = 7;
  odd.height = 5;
  odd.signature = "BA";
  SavePicture("bad-signature", plain, false, kpx::testing::MakeBmp24(odd, Gradient));
  odd.signature = "BM";
  odd.compression = 1;
  SavePicture("compressed", plain, false, kpx::testing::MakeBmp24(odd, Gradient));
  odd.compression = 0;
  odd.planes = 2;
  SavePicture("two-planes", plain, false, kpx::testing::MakeBmp24(odd, Gradient));
  odd.planes = 1;
  odd.gapBeforePixels = 13;
  SavePicture("gap-before-pixels", plain, false, kpx::testing::MakeBmp24(odd, Gradient));
  BmpLayout used;
  used.width = 9;
  used.height = 4;
  used.bitsPerPixel = 8;
  // The table is 16 entries long instead of the 256 that 8 bits allow, so Prefix and its fixed
  // table size would not fit this file. The indexes stay inside it: x + y is at most 8 + 3 = 11.
  used.colorsUsed = 16;
  used.colourTable = ColourTable(16);
  SavePicture("d8-sixteen-used", plain, false,
              kpx::testing::MakeIndexedBmp(used, [](int x, int y) { return (x + y) % 16; }));
}

void MaskSeeds() {
  // Needs at least 2 bits, since it sets entries 0 to 2. The 4-bit form draws with black and white
  // only; the 8-bit one uses indexes up to 23, so it also has greys and colours from ColourTable.
  const auto mask = [](int width, int height, int bits) {
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitsPerPixel = bits;
    layout.colourTable = ColourTable(1 << bits);
    layout.colourTable[0] = Rgb{0, 0, 0};
    layout.colourTable[1] = Rgb{255, 255, 255};
    layout.colourTable[2] = Rgb{128, 128, 128};
    return kpx::testing::MakeIndexedBmp(
        layout, [bits](int x, int y) { return ((x / 7) ^ (y / 5)) % (bits == 8 ? 24 : 2); });
  };
  Save("mask", "m140x192", mask(140, 192, 8));
  Save("mask", "m280x192", mask(280, 192, 8));
  Save("mask", "m560x192", mask(560, 192, 8));
  Save("mask", "m140x191", mask(140, 191, 8));
  // 1078 is the 54-byte header plus 1024 bytes of table; 50 of the 192 rows follow.
  Save("mask", "m140x192-cut", Cut(mask(140, 192, 8), 1078 + 140 * 50));
  // Leaves 125 of the 256 table entries and no pixels.
  Save("mask", "m140x192-table-cut", Cut(mask(140, 192, 8), 54 + 500));
  Save("mask", "m140x192-d24-header", Cut(Picture(140, 192, 24), 54));
  Save("mask", "m140x192-d4-header", Cut(mask(140, 192, 4), 54 + 64));
  Bytes pastEnd = mask(140, 192, 8);
  // Still positive as a signed 32-bit number, unlike the offset in the picture seeds, but adding
  // one row of 140 bytes would pass the signed maximum.
  PutLe32(pastEnd, 10, 0x7FFFFFF0u);
  Save("mask", "m140x192-offset-past-end", pastEnd);
  // Thirty bytes end right after the bit depth, before the compression field.
  Save("mask", "header-cut", Cut(mask(140, 192, 8), 30));
  Save("mask", "empty", {});
}

void PaletteSeeds() {
  std::string lines;
  // Sixteen rows whose values stay within 0-255: row 7 is "112 150 24", the last number being 280
  // wrapped to 24. The palette seeds below share these rows and vary the header or the lines
  // around them.
  for (int i = 0; i < 16; ++i) {
    lines += std::to_string(i * 16) + " " + std::to_string(255 - i * 15) + " " +
             std::to_string((i * 40) % 256) + "\n";
  }
  SaveText("palette", "gimp", "GIMP Palette\nName: seed\nColumns: 4\n#\n" + lines);
  // Mixes separators and names with rows that have a value above 255, too few numbers or too many.
  SaveText("palette", "gimp-tabs",
           "GIMP Palette\n  0   0   0\tblack\n255,128,\t64 orange\n300 0 0\n10 20\n1 2 3 4\n");
  SaveText("palette", "jasc", "JASC-PAL\r\n0100\r\n16\r\n" + lines);
  SaveText("palette", "jasc-bad-version", "JASC-PAL\n0101\n16\n" + lines);
  // The header announces eight colours but two follow. The cwclr seed below does the reverse, with
  // 20 announced and 32 rows.
  SaveText("palette", "jasc-eight", "JASC-PAL\n0100\n8\n1 2 3\n4 5 6\n");
  SaveText("palette", "neopaint", "NeoPaint Palette File\nanything\n16\n63, 0, 32\n" + lines);
  SaveText("palette", "cwpal", "CWPAL\n100\n16\n" + lines);
  SaveText("palette", "cwclr", "CWCLR\n100\n20\n" + lines + lines);
  SaveText("palette", "plain", lines);
  SaveText("palette", "plain-three", "255,128,64\n0 0 0\n9 9 9\n");
  // Sixty characters end just before the line break of the sixth row, so the closing comment
  // sticks to it: "80 180 200# end".
  SaveText("palette", "plain-comments", "# colours\n" + lines.substr(0, 60) + "# end\n");
  SaveText("palette", "long-line", std::string(300, '1') + " 2 3\n" + lines);
  // Numbers too large for 32 bits, a negative one and one just past the largest signed 32-bit
  // value, before sixteen ordinary rows.
  SaveText("palette", "huge-numbers", "99999999999 1 1\n-5 2 2\n2147483648 3 3\n" + lines);
  SaveText("palette", "empty", "");
}

void DitherSeeds() {
  // A divisor, then three rows of eleven weights. The star in the sixth field stands for the
  // current pixel, and here the weights 7 + 3 + 5 + 1 add up to the divisor, 16.
  SaveText("dither", "floyd",
           "# Floyd-Steinberg\n16\n0,0,0,0,0,*,7,0,0,0,0\n0,0,0,0,3,5,1,0,0,0,0\n"
           "0,0,0,0,0,0,0,0,0,0,0\n");
  SaveText("dither", "jarvis",
           "48\n0,0,0,0,0,*,7,5,0,0,0\n0,0,0,3,5,7,5,3,0,0,0\n0,0,0,1,3,5,3,1,0,0,0\n");
  // The weights add up to 90 + 66 + 66 = 222, more than the divisor of 200, and the first row also
  // has weights to the left of the star.
  SaveText("dither", "wide",
           "200\n9,9,9,9,9,*,9,9,9,9,9\n1,2,3,4,5,6,7,8,9,10,11\n11,10,9,8,7,6,5,4,3,2,1\n");
  SaveText("dither", "comments",
           "comment\n\n# another\n42 divisor\nrow follows\n0,0,0,0,0,*,8,4,0,0,0 first\n"
           "*,skipped\n0,0,0,2,4,8,4,2,0,0,0\n-\n0,0,0,1,2,4,2,1,0,0,0\n");
  SaveText("dither", "ten-fields", "16\n0,0,0,0,*,7,0,0,0,0\n0,0,0,3,5,1,0,0,0,0\n0\n");
  SaveText("dither", "twelve-fields",
           "16\n0,0,0,0,0,*,7,0,0,0,0,0\n0,0,0,0,3,5,1,0,0,0,0\n0,0,0,0,0,0,0,0,0,0,0\n");
  SaveText("dither", "minus", "16\n0,0,0,0,0,*,-7,0,0,0,0\n0,0,0,0,3,5,1,0,0,0,0\n0\n");
  SaveText("dither", "zero-divisor", "0\n0,0,0,0,0,*,7,0,0,0,0\n");
  SaveText("dither", "two-rows", "16\n0,0,0,0,0,*,7,0,0,0,0\n0,0,0,0,3,5,1,0,0,0,0\n");
  SaveText("dither", "big",
           "32767\n32767,32767,1,1,1,*,32767,40000,99999999999,0,0\n"
           "2147483647,0,0,0,0,0,0,0,0,0,0\n0,0,0,0,0,0,0,0,0,0,32767\n");
  SaveText("dither", "all-zero",
           "1\n0,0,0,0,0,0,0,0,0,0,0\n0,0,0,0,0,0,0,0,0,0,0\n0,0,0,0,0,0,0,0,0,0,0\n");
  // The 200 zeros are a single field, so the row still has eleven of them and only its length is
  // unusual.
  SaveText("dither", "long-line", "16\n" + std::string(200, '0') + ",1,1,1,1,1,1,1,1,1,1\n1\n1\n");
  SaveText("dither", "empty", "");
}

void OverlaySeeds() {
  const auto seed = [](const std::string& name, int mode, const std::string& text) {
    // Builds the mode as a one-character string because a mode of 0 is a zero byte, which a C
    // string would treat as its end.
    SaveText("overlay", name, std::string(1, static_cast<char>(mode)) + text);
  };
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "Line " + std::to_string(i) + "\n";
  std::string every;
  // Codes 1 to 255 on a single line: the line feed becomes a space, as it would split the text in
  // two.
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c == '\n' ? ' ' : c);
  seed("hello", 0, "HELLO\n");
  seed("blank-first", 1, "\nA\n");
  seed("comment", 2, "Title #comment\n");
  seed("forty-lines", 3, forty);
  seed("long-line", 4, std::string(40, 'W') + "\n" + std::string(300, 'x') + "\n");
  seed("shared-file", 5, "kpx\r\nshared\r\n");
  seed("every-code", 0, every);
  seed("only-comments", 2, "#a\n\n#b\n\r\n");
  seed("mono-hires", 6, "Mono {hires} |~\n");
  seed("mono-double", 7, "Double\tmono\n" + forty);
  seed("empty", 0, "");
}

void OptionSeeds() {
  // Every option list of the picture target, one argument per line, but
  // those of --quality=best: one line taken out of them reaches a whole
  // search with its descent, some 15 s under the fuzzing build.
  const auto& lists = kpx::fuzz::PictureOptionLists();
  for (size_t i = 0; i < lists.size(); ++i) {
    const auto& o = lists[i].options;
    // The index is kept for the file name, so a skipped list leaves a gap in the numbers instead
    // of renaming the lists after it.
    if (std::find(o.begin(), o.end(), "--quality=best") != o.end()) continue;
    std::string text;
    for (const auto& option : lists[i].options) text += option + "\n";
    SaveText("options", "list" + std::to_string(i), text);
  }
  // The corners of the option rules.
  const char* const lines[] = {
      "-mono\n--mono\nMONO",
      "DEBUGX\nDX\nD0\nD10",
      "DSL\nDXS2\nDXk.txt",
      "R0\nR101\nR-100\nD1",
      "S1\nS\nZ60\nX2\nX5",
      "Bwhite\nBP\nB15\nB16\nBfoo",
      "Base\nbasename",
      "O12\nOmask\nOmask.dib",
      "P3\nPN\nPnew\nVcanvas",
      "P15\nPP15\nPP17\nPP-1\nPP0\nVP3",
      "TOP\nTOPS\nT\nL",
      "HO\nhv\nHX\nhgrclean",
      "HGRCLEAN\nhgrsclip\nhgrwsum",
      "O7\nH\nhgrg\nO7",
      "J\nJL99999999999\nJT-99999999999\nTOP",
      "Pk.txt\nVpal.txt\nDpal.txt",
      "F\nH\nS\nQ\nM\nB9",
      "plain\nmono\nA\nvbmp\nV",
      "",
  };
  int n = 0;
  // Seeds are numbered by position, so a text inserted in the middle renames those after it;
  // adding at the end avoids that.
  for (const char* text : lines) SaveText("options", "rules" + std::to_string(n++), text);
}

// Batch seeds: the batch's arguments, an empty line, then the list read
// from standard input.
void BatchSeeds() {
  SaveText("batch", "list", "D1\n\na.bmp\nb.bmp\nmissing\n");
  // The first empty line ends the arguments; the later one belongs to the list. The names differ
  // in extension, a leading "./" or letter case, and one line ends in CR LF.
  SaveText("batch", "clash", "base\n--out-dir=o\n\na.bmp\n./a.png\nb\r\n\nB.gif");
  SaveText("batch", "both", "--files-from=list\nH\n--\nb.bmp\n\na.bmp");
  SaveText("batch", "refused", "--jobs=0\n--files-from=\n\n");
  SaveText("batch", "quiet", "--quiet\n--fit\nmono\n\nb.bmp\nb.bmp");
}

// View seeds: two selector bytes (the file's name, then --kind and monitor,
// see fuzz_view.cpp), then a screen or sprite file of each kind, or a
// preview bitmap.
void ViewSeeds() {
  // Name 0 "S.2FC", 1 "S.2FM", 2 "S", 3 "S.BIN", 4 "S.AUX", 5 "S.DL1",
  // 6 "S.SL2", 7 "S.DLO", 8 "S.DHR", 9 "S.RAG", 10 "S.TOP"; kind 0 none,
  // 1-10 as listed there, plus 11 for each next monitor.
  const auto seed = [](const std::string& name, uint8_t file, uint8_t kind, Bytes header,
                       size_t size) {
    Bytes bytes = {file, kind};
    bytes.insert(bytes.end(), header.begin(), header.end());
    // Filler that rises by 9 or 10 per byte and wraps, repeating after 1024 bytes. The size counts
    // the filler alone, without selectors or header.
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>((i * 37) >> 2));
    Save("view", name, bytes);
  };
  seed("dhgr", 0, 0, {}, 16384);
  seed("dhgr-mono-rgb", 1, 11, {}, 16384);
  // The second selector is the kind plus 11 times the monitor: 26 is kind 4 on monitor 2, and a
  // plain 11 is no kind on monitor 1.
  seed("hgr-mono", 2, 22 + 4, {}, 8192);
  seed("hgr-short", 2, 0, {}, 8184);
  seed("pair", 3, 0, {}, 8192);
  seed("pair-short", 4, 11, {}, 8188);
  seed("lores-page", 6, 11, {}, 1016);
  seed("dlores-pages", 5, 0, {}, 1016);
  // In this seed and the next three, the filler is as long as the product of the last two header
  // bytes: 8 * 3 = 24 here, 40 * 160 = 6400 for top-kind.
  seed("dhr", 8, 0, {'D', 'H', 'R', 8, 3}, 24);
  seed("dhm-rgb", 8, 11, {'D', 'H', 'M', 80, 2}, 160);
  seed("rag", 9, 0, {3, 4}, 12);
  seed("top-kind", 10, 10, {40, 160}, 6400);
  // The first two bytes are the selectors, name 7 with no kind, followed by 80 and 20 and then 80
  // * 20 bytes. As 13 is odd, any 256 bytes in a row take each value once.
  Bytes compact = {7, 0, 80, 20};
  for (int i = 0; i < 80 * 20; ++i) compact.push_back(static_cast<uint8_t>(i * 13));
  Save("view", "dlores-mixed", compact);
  Bytes preview = {0, 0};
  const Bytes vmp = kpx::testing::MakeVariedBmp(140, 8, 4);
  preview.insert(preview.end(), vmp.begin(), vmp.end());
  Save("view", "preview-4bit", preview);
}

// Disk seeds: one selector byte (the format, and whether and where a file
// is added, see fuzz_disk.cpp), then an image with files and a folder in
// it: small ProDOS volumes, a DOS 3.3 disk, and damaged ones (a directory
// chain that loops, a bitmap that lies, a file's block outside).
void DiskSeeds() {
  // Year, month and day are packed as ProDOS does it, in 7, 4 and 5 bits. The date is fixed
  // instead of read from the clock, so it doesn't make the images differ between runs.
  const kpx::DiskDate date{static_cast<uint16_t>(26 << 9 | 12 << 5 | 26), 0, 12};
  const Bytes screen(8192, 0x2A), small(700, 0x11);
  const auto seed = [](const std::string& name, uint8_t choice, const Bytes& image) {
    Bytes bytes = {choice};
    bytes.insert(bytes.end(), image.begin(), image.end());
    Save("disk", name, bytes);
  };
  for (const auto& [name, format, choice] :
       {std::tuple<const char*, kpx::DiskFormat, uint8_t>{"prodos", kpx::DiskFormat::kProdos, 0x14},
        {"twoimg", kpx::DiskFormat::kTwoImg, 0x05},
        {"dos", kpx::DiskFormat::kDos, 0x06}}) {
    kpx::DiskImage image = kpx::DiskImage::Create(format, 48, "SEEDS", date);
    // DOS 3.3 has no folders, so its files go to the top level, while the ProDOS volumes get one
    // folder inside another.
    const bool dos = format == kpx::DiskFormat::kDos;
    image.Add(kpx::DiskFile{"SCENE.BIN", 0x06, 0x2000, screen}, "", date);
    image.Add(kpx::DiskFile{"LORES.SL2", 0x06, 0x0400, small}, dos ? "" : "/A", date);
    image.Add(kpx::DiskFile{"TINY", 0x06, 0x0000, Bytes(20, 3)}, dos ? "" : "/A/B", date);
    seed(name, choice, image.Bytes());
    if (dos) {
      Bytes loop = image.Bytes();
      // A DOS 3.3 sector is found at (track * 16 + sector) * 256, here 286 * 256 = 73216. Bytes 1
      // and 2 of a catalog sector name the track and sector of the next one.
      loop[(17 * 16 + 14) * 256 + 1] = 17;  // the catalog's second sector back to its first
      loop[(17 * 16 + 14) * 256 + 2] = 15;
      seed("dos-catalog-loop", choice, loop);
      // The damage below is to ProDOS structures, which this disk doesn't have.
      continue;
    }
    Bytes lying = image.Bytes();
    // A 2IMG file puts a 64-byte header before the volume, so block offsets move by that much.
    const size_t base = format == kpx::DiskFormat::kTwoImg ? 64 : 0;
    // Block 6 holds the volume bitmap, where a set bit means free. This byte covers the boot
    // blocks, the volume directory and the bitmap itself, all of which are in use.
    lying[base + 6 * 512] = 0xFF;  // blocks 0-7 marked free
    seed(std::string(name) + "-bitmap-lies", choice, lying);
    // Starts from a fresh copy, so this seed has the loop but not the false bitmap. Bytes 2 and 3
    // of a directory block hold the number of the next one.
    Bytes loop = image.Bytes();
    loop[base + 5 * 512 + 2] = 2;  // the last directory block leads back to the first
    seed(std::string(name) + "-directory-loop", choice, loop);
  }
}

}  // namespace

// Seeds of the decoder targets: small pictures of each kind a decoder
// reads, whole, cut short and with absurd sizes.
void DecoderSeeds() {
  const auto colour = [](int x, int y) {
    return Rgb{static_cast<uint8_t>(x * 37), static_cast<uint8_t>(y * 53),
               static_cast<uint8_t>((x ^ y) * 11)};
  };
  // Gives 0 to 6, matching the seven colours handed to the GIF writer below.
  const auto index = [](int x, int y) { return (x + 3 * y) % 7; };
  kpx::RgbPicture rgb;
  rgb.width = 9;
  rgb.height = 7;
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 9; ++x) {
      const Rgb c = colour(x, y);
      rgb.pixels.insert(rgb.pixels.end(), {c.red, c.green, c.blue});
    }
  }
  const Bytes png = kpx::EncodePng(rgb, kpx::PngEffort::kSmall);
  Save("png", "rgb9x7", png);
  // A PNG ends with a 12-byte IEND chunk, so the cut removes that and 8 bytes of the chunk before
  // it.
  Save("png", "rgb9x7-cut", Cut(png, png.size() - 20));
  Bytes pngHuge = png;
  // Width and height are big-endian at offsets 16 and 20. Setting the second byte of each turns 9
  // x 7 into 1048585 x 1048583.
  pngHuge[17] = pngHuge[21] = 0x10;  // 1 MB x 1 MB, checksum left wrong
  Save("png", "rgb-huge", pngHuge);

  using kpx::testing::JpegKind;
  for (const auto& [name, kind, progressive] :
       {std::tuple{"colour", JpegKind::kColour, false}, std::tuple{"grey", JpegKind::kGrey, false},
        std::tuple{"cmyk", JpegKind::kCmyk, false},
        std::tuple{"progressive", JpegKind::kColour, true}}) {
    // A height of 17 is no multiple of 8, so the last row of JPEG blocks is only partly covered by
    // the picture.
    const Bytes jpeg = kpx::testing::MakeJpeg({24, 17, kind, progressive, 80}, colour);
    Save("jpeg", name, jpeg);
    Save("jpeg", std::string(name) + "-cut", Cut(jpeg, jpeg.size() * 2 / 3));
  }

  std::vector<Rgb> colours;
  for (int i = 0; i < 7; ++i) colours.push_back(colour(i, 2 * i));
  Save("gif", "frame", kpx::testing::MakeGif({12, 10, 2, 1, 9, 7, colours, 3, false, 2}, index));
  const Bytes interlaced = kpx::testing::MakeGif({9, 17, 0, 0, 9, 17, colours, -1, true, 1}, index);
  Save("gif", "interlaced", interlaced);
  Save("gif", "interlaced-cut", Cut(interlaced, interlaced.size() - 12));

  BmpLayout palette = kpx::testing::LayoutOf(11, 6, 8);
  for (int i = 0; i < 16; ++i) palette.colourTable.push_back(colour(i, i));
  // Copied after the table is filled, so the 4-bit layout carries the sixteen entries too, which
  // is as many as 4 bits can address. The v5 layout relies on the same order.
  BmpLayout palette4 = palette;
  palette4.bitsPerPixel = 4;
  BmpLayout topDown = kpx::testing::LayoutOf(11, 6, 24);
  topDown.topDown = true;
  BmpLayout v5 = palette;
  v5.infoHeaderSize = 124;
  Save("bmp", "rle8", kpx::testing::MakeRleBmp(palette, index));
  Save("bmp", "rle4", kpx::testing::MakeRleBmp(palette4, index));
  Save("bmp", "deep32", kpx::testing::MakeDeepBmp(kpx::testing::LayoutOf(11, 6, 32), colour));
  Save("bmp", "deep16", kpx::testing::MakeDeepBmp(kpx::testing::LayoutOf(11, 6, 16), colour));
  Save("bmp", "top-down", kpx::testing::MakeBmp24(topDown, colour));
  Save("bmp", "v5-8bit", kpx::testing::MakeIndexedBmp(v5, index));
  Save("bmp", "os2-8bit", kpx::testing::MakeOs2Bmp(palette, colour, index));
  Save("bmp", "one-bit", kpx::testing::MakeIndexedBmp(kpx::testing::LayoutOf(13, 5, 1), index));

  std::vector<uint8_t> rgba;
  // Steps by whole pixels, so alpha grows by 15 from one to the next, starting fully transparent;
  // pixel 17 reaches 255 and pixel 18 wraps to 14.
  for (size_t i = 0; i < rgb.pixels.size(); i += 3) {
    rgba.insert(rgba.end(),
                {rgb.pixels[i], rgb.pixels[i + 1], rgb.pixels[i + 2], static_cast<uint8_t>(i * 5)});
  }
  const Bytes pixels = kpx::PixelFileOf(rgba, rgb.width, rgb.height);
  Save("pixels", "rgba9x7", pixels);
  Save("pixels", "rgba9x7-cut", Cut(pixels, pixels.size() - 5));
  Bytes pixelsHuge = pixels;
  pixelsHuge[11] = 0x40;  // a side of a billion pixels
  Save("pixels", "rgba-huge", pixelsHuge);

  // Whole runs: the other formats as the input, as they are and fitted.
  const Bytes jpeg = kpx::testing::MakeJpeg({40, 30}, colour);
  // These go into the same folder as the seeds of PictureSeeds, so their names must not repeat any
  // used there. Padding is off because the files aren't prefixes awaiting more rows.
  SavePicture("png", ListIndex({}), false, png);
  SavePicture("gif-lores", ListIndex({"L"}), false, interlaced);
  SavePicture("fit-png", ListIndex({"--fit"}), false, png);
  SavePicture("fit-pixels", ListIndex({"--fit"}), false, pixels);
  SavePicture("fit-jpeg-crop", ListIndex({"--fit=crop", "D1"}), false, jpeg);
  SavePicture("fit-gif-mono", ListIndex({"--fit=stretch", "mono"}), false, interlaced);
  SavePicture("fit-rle-lores", ListIndex({"--fit", "L", "TOP"}), false,
              kpx::testing::MakeRleBmp(palette4, index));
  SavePicture("fit-sprite", ListIndex({"--fit", "F", "S"}), false, jpeg);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_corpus <corpus-directory>\n");
    return 1;
  }
  // Must come before the seed functions, which write through Save. If one of them meets an unknown
  // option list, the program ends there and the seeds already written stay on disk.
  root = argv[1];
  PictureSeeds();
  MaskSeeds();
  PaletteSeeds();
  DitherSeeds();
  OverlaySeeds();
  OptionSeeds();
  BatchSeeds();
  ViewSeeds();
  DiskSeeds();
  DecoderSeeds();
  std::printf("%d seeds written under %s\n", written, root.c_str());
  return 0;
}
