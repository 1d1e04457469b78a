// Images written by the disk code, read back by the test side's own reader
// (tests/testing/disk_reader.h), which knows the formats but none of the
// writer's code.
#include "disk/disk_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "disk/disk_names.h"
#include "testing/disk_reader.h"

namespace kpx {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::ReadImage;

// The initializer follows the field order date, minute, hour, so this is 26 December of year 26 at
// 06:49. The last test derives the same date from a count of seconds.
constexpr DiskDate kDate{static_cast<uint16_t>(26 << 9 | 12 << 5 | 26), 49, 6};

// The standard fixes the sequence of mt19937, so the same seed and size give the same bytes on
// every run. Tests therefore call Screen again with the same seed to get the expected contents
// instead of keeping a copy.
Bytes Screen(uint32_t seed, size_t size = 16384) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// A name with a number in it (printf style).
std::string Numbered(const char* format, int number) {
  // The format must take exactly one int. snprintf cuts at 31 characters; the longest name made
  // here, "/P48.2FC", has 8.
  char name[32];
  std::snprintf(name, sizeof name, format, number);
  return name;
}

// Reading back does not go through DiskImage::Open, so a mistake made the same way in writing and
// in reading cannot hide itself.
ReadImage ReadBack(DiskFormat format, const Bytes& image) {
  switch (format) {
    case DiskFormat::kProdos:
      return testing::ReadProdosImage(image);
    case DiskFormat::kTwoImg:
      return testing::ReadTwoImgImage(image);
    case DiskFormat::kDos:
      // Leaves the switch for the return after it, so the function returns a value on every path
      // without a default case, and a compiler can still warn about an enumerator that is not
      // handled.
      break;
  }
  return testing::ReadDosImage(image);
}

// Opens an image file's bytes as the program does; fails the test when
// they are refused.
DiskImage Reopen(DiskFormat format, const Bytes& bytes) {
  // Open takes its vector by value, so the image works on a copy and later additions leave the
  // caller's bytes as they were.
  DiskImage image;
  const std::string reason = image.Open(format, bytes);
  // An ASSERT returns from its function without a value and cannot stand in one that returns an
  // image, so after a refusal the test is marked failed but goes on.
  EXPECT_EQ(reason, "");
  return image;
}

// DiskFile holds a span and does not own its data. A temporary passed as `data` lives until the
// end of the calling statement, which covers the Add.
std::string AddScreen(DiskImage& image, const std::string& name, const Bytes& data,
                      const std::string& folder = "") {
  return image.Add(DiskFile{name, 0x06, 0x2000, data}, folder, kDate);
}

// Each case is made empty and read back, then given three files and read back again, by the test
// reader first and then by the program's own List. The counts worked out by hand must match both.
TEST(DiskImageTest, EveryKindStoresAScreenWithItsTypeAndAuxType) {
  // Free counts by hand: 280 blocks less 2 boot, 4 directory and 1 bitmap
  // block; 1,600 less 7; 65,535 less 6 and 16 bitmap blocks. A 16,384-byte
  // file is a sapling of 32 data blocks and its index. DOS 3.3: 560 sectors
  // less tracks 0-2 and 17 (64) is 496; a B file of 16,388 bytes takes 65
  // data sectors and one list.
  struct Case {
    const char* name;
    DiskFormat format;
    uint32_t blocks;
    uint32_t total;
    uint32_t freeBefore;
    // What the 16,384-byte screen takes, its index block or track/sector list included.
    uint32_t taken;
    // For DOS 3.3 this is the volume number that Format writes, not a name taken from the file
    // name.
    const char* volume;
  };
  const Case cases[] = {
      {"pics.po", DiskFormat::kProdos, 280, 280, 273, 33, "PICS"},
      {"big.hdv", DiskFormat::kProdos, 1600, 1600, 1593, 33, "BIG"},
      {"huge.po", DiskFormat::kProdos, 65535, 65535, 65513, 33, "HUGE"},
      {"gs.2mg", DiskFormat::kTwoImg, 1600, 1600, 1593, 33, "GS"},
      {"old.dsk", DiskFormat::kDos, 0, 560, 496, 66, "254"},
  };
  // A failed ASSERT in the loop ends the whole test, so the later kinds are not tried; the trace
  // says which one stopped it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(DiskFormatOf(c.name), c.format);
    DiskImage image = DiskImage::Create(c.format, c.blocks, ProdosVolumeName(c.name), kDate);
    ReadImage empty = ReadBack(c.format, image.Bytes());
    ASSERT_EQ(empty.fault, "");
    EXPECT_EQ(empty.volume, c.volume);
    EXPECT_EQ(empty.total, c.total);
    EXPECT_EQ(empty.free, c.freeBefore);
    EXPECT_TRUE(empty.files.empty());

    const Bytes screen = Screen(1);
    // 1,016 bytes are chosen for their edges: with the 4 bytes DOS 3.3 puts in front they make
    // 1,020 and still fit 4 sectors, while ProDOS needs a second block and so an index.
    const Bytes page = Screen(2, 1016);
    ASSERT_EQ(AddScreen(image, "SCENE.2FC", screen), "");
    ASSERT_EQ(image.Add(DiskFile{"SCENE.SL2", 0x06, 0x0400, page}, "", kDate), "");
    // Seven bytes fit one block, which gives the seedling case: no index block, and the entry
    // leads straight to the data.
    ASSERT_EQ(
        image.Add(DiskFile{"SCENE.DHR", 0x06, 0x0000, Bytes{'D', 'H', 'R', 2, 1, 9, 9}}, "", kDate),
        "");
    const ReadImage read = ReadBack(c.format, image.Bytes());
    ASSERT_EQ(read.fault, "");
    ASSERT_EQ(read.files.size(), 3u);
    const testing::ReadFile* dhgr = read.Find("/SCENE.2FC");
    const testing::ReadFile* lores = read.Find("/SCENE.SL2");
    // The pointers are checked before they are used below, since a file that is missing would
    // otherwise end the test program instead of failing the test.
    ASSERT_TRUE(dhgr && lores && read.Find("/SCENE.DHR"));
    EXPECT_EQ(dhgr->data, screen);
    EXPECT_EQ(dhgr->aux, 0x2000);
    EXPECT_EQ(lores->data, page);
    EXPECT_EQ(lores->aux, 0x0400);
    EXPECT_EQ(read.Find("/SCENE.DHR")->aux, 0x0000);
    EXPECT_EQ(dhgr->blocksUsed, c.taken);
    // A DOS 3.3 disk stores each added file as type B whatever ProDOS type it came with, so the
    // type is checked apart; storage kind, access and creation date are checked for ProDOS alone.
    if (c.format == DiskFormat::kDos) {
      EXPECT_EQ(dhgr->type, 0x04);                      // B
      EXPECT_EQ(read.free, c.freeBefore - 66 - 5 - 2);  // 1,020 bytes: 4 + 1 list; 11: 1 + 1
    } else {
      EXPECT_EQ(dhgr->type, 0x06);                     // BIN
      EXPECT_EQ(dhgr->storage, 2);                     // sapling
      EXPECT_EQ(read.Find("/SCENE.DHR")->storage, 1);  // seedling
      // An unlocked file: the bits for destroy (0x80), rename (0x40), write (0x02) and read
      // (0x01).
      EXPECT_EQ(dhgr->access, 0xC3);
      EXPECT_EQ(dhgr->created, kDate.date);
      EXPECT_EQ(read.free, c.freeBefore - 33 - 3 - 1);  // 1,016 bytes: 2 data + index
    }
    // What the program's own catalog says agrees.
    const Catalog catalog = Reopen(c.format, image.Bytes()).List();
    EXPECT_EQ(catalog.freeUnits, read.free);
    EXPECT_EQ(catalog.totalUnits, read.total);
    ASSERT_EQ(catalog.entries.size(), 3u);
    EXPECT_EQ(catalog.entries[0].path, "/SCENE.2FC");
    EXPECT_EQ(catalog.entries[0].size, 16384u);
    EXPECT_EQ(catalog.entries[0].aux, 0x2000);
  }
}

// Changes an image that was written and opened again: one file is replaced by a shorter one and
// one is new, and the third must keep its data, date and access.
TEST(DiskImageTest, AddingKeepsTheOtherFilesAndReplacingDoesNotDuplicate) {
  for (DiskFormat format : {DiskFormat::kProdos, DiskFormat::kTwoImg, DiskFormat::kDos}) {
    SCOPED_TRACE(static_cast<int>(format));
    DiskImage first = DiskImage::Create(format, 280, "PICS", kDate);
    ASSERT_EQ(AddScreen(first, "KEEP.2FC", Screen(3)), "");
    ASSERT_EQ(AddScreen(first, "SCENE.2FC", Screen(4)), "");
    const ReadImage before = ReadBack(format, first.Bytes());
    ASSERT_EQ(before.fault, "");

    DiskImage second = Reopen(format, first.Bytes());
    // Differs from kDate, so a creation date wrongly rewritten on KEEP.2FC would show.
    const DiskDate later{static_cast<uint16_t>(27 << 9 | 1 << 5 | 2), 0, 12};
    ASSERT_EQ(second.Add(DiskFile{"SCENE.2FC", 0x06, 0x2000, Screen(5, 8192)}, "", later), "");
    ASSERT_EQ(second.Add(DiskFile{"NEW.BIN", 0x06, 0x2000, Screen(6, 8192)}, "", later), "");
    const ReadImage after = ReadBack(format, second.Bytes());
    ASSERT_EQ(after.fault, "");
    ASSERT_EQ(after.files.size(), 3u);  // SCENE.2FC once
    const testing::ReadFile* kept = after.Find("/KEEP.2FC");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->data, before.Find("/KEEP.2FC")->data);
    EXPECT_EQ(kept->created, before.Find("/KEEP.2FC")->created);
    EXPECT_EQ(kept->access, before.Find("/KEEP.2FC")->access);
    EXPECT_EQ(after.Find("/SCENE.2FC")->data, Screen(5, 8192));
    // The old SCENE.2FC's blocks were freed: 16,384 bytes gave way to 8,192.
    const uint32_t small = format == DiskFormat::kDos ? 34 : 17;
    const uint32_t large = format == DiskFormat::kDos ? 66 : 33;
    // On ProDOS 273 - 2 x 33 = 207 blocks are free before; 33 come back and 2 x 17 are taken,
    // which leaves 206. On DOS 3.3 it is 364 + 66 - 68 = 362 sectors. Blocks of the old file that
    // were not released would lower the count.
    EXPECT_EQ(after.free, before.free + large - 2 * small);
  }
}

// The header and the comment after the volume must come through an addition byte for byte, while
// stale bytes in a free block must not.
TEST(DiskImageTest, WhatLiesAroundTheVolumeStaysAndFreeBlocksReadAsZeros) {
  DiskImage made = DiskImage::Create(DiskFormat::kTwoImg, 280, "PICS", kDate);
  ASSERT_EQ(AddScreen(made, "KEEP.2FC", Screen(1)), "");
  Bytes bytes = made.Bytes();
  // A comment after the data, as the 2IMG header's comment offset and
  // length (at 0x20 and 0x24) say; leftovers of a deleted file in a free
  // block.
  const std::string comment = "made by hand";
  // This must come before the insert below, while the size is still the offset where the comment
  // will start. It is 64 + 280 x 512 = 143,424, or 0x23040, stored low byte first as 0x40, 0x30,
  // 0x02.
  bytes[0x20] = static_cast<uint8_t>(bytes.size());
  bytes[0x21] = static_cast<uint8_t>(bytes.size() >> 8);
  bytes[0x22] = static_cast<uint8_t>(bytes.size() >> 16);
  bytes[0x24] = static_cast<uint8_t>(comment.size());
  bytes.insert(bytes.end(), comment.begin(), comment.end());
  // Block 200 lies well beyond the 7 + 33 + 33 = 73 blocks that the volume's own structure and the
  // two screens need, so it is still free after the addition.
  const size_t freeBlock = 64 + 200 * 512;
  bytes[freeBlock + 7] = 0xEE;
  DiskImage image = Reopen(DiskFormat::kTwoImg, bytes);
  ASSERT_EQ(AddScreen(image, "NEW.2FC", Screen(2)), "");
  const Bytes after = image.Bytes();
  ASSERT_EQ(after.size(), bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 64, after.begin()));
  EXPECT_EQ(std::string(after.end() - static_cast<long>(comment.size()), after.end()), comment);
  // The block is free and nothing reads it, so WriteTo leaves it out and the new file has zeros
  // there.
  EXPECT_EQ(after[freeBlock + 7], 0);
  const ReadImage read = testing::ReadTwoImgImage(after);
  ASSERT_EQ(read.fault, "");
  EXPECT_EQ(read.Find("/KEEP.2FC")->data, Screen(1));
  EXPECT_EQ(read.Find("/NEW.2FC")->data, Screen(2));
}

// Fills a disk to the last screen that fits, then checks the refusal of the next one with its
// exact numbers.
TEST(DiskImageTest, EightDoubleHiresScreensFitA140KDiskAndThe800KHolds48) {
  struct Case {
    uint32_t blocks;
    int fit;
    const char* refusal;
  };
  // 273 - 8 x 33 = 9 free; 1,593 - 48 x 33 = 9 free.
  for (const Case& c : {Case{280, 8, "no room for P9.2FC (33 blocks needed, 9 free)"},
                        Case{1600, 48, "no room for P49.2FC (33 blocks needed, 9 free)"}}) {
    DiskImage image = DiskImage::Create(DiskFormat::kProdos, c.blocks, "PICS", kDate);
    // The number is also the seed, so each screen differs and one stored in place of another would
    // be noticed.
    for (int i = 1; i <= c.fit; ++i) {
      ASSERT_EQ(AddScreen(image, Numbered("P%d.2FC", i), Screen(i)), "") << i;
    }
    EXPECT_EQ(AddScreen(image, Numbered("P%d.2FC", c.fit + 1), Screen(0)), c.refusal);
    // Fully written before the refusal: every screen reads back whole.
    DiskImage full = DiskImage::Create(DiskFormat::kProdos, c.blocks, "PICS", kDate);
    for (int i = 1; i <= c.fit; ++i) AddScreen(full, Numbered("P%d.2FC", i), Screen(i));
    const ReadImage read = testing::ReadProdosImage(full.Bytes());
    ASSERT_EQ(read.fault, "");
    EXPECT_EQ(read.free, 9u);
    EXPECT_EQ(read.Find(Numbered("/P%d.2FC", c.fit))->data, Screen(c.fit));
  }
  DiskImage dos = DiskImage::Create(DiskFormat::kDos, 0, "", kDate);
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(AddScreen(dos, Numbered("P%d", i), Screen(i)), "");
  // 496 - 7 x 66 = 34.
  EXPECT_EQ(AddScreen(dos, "P8", Screen(8)), "no room for P8 (66 sectors needed, 34 free)");
}

// The refused group is built so that its first two files fit and the third does not. The refusal
// then comes after the folder, the bitmap and data blocks have been changed, and all of that has
// to be undone.
TEST(DiskImageTest, FilesAddedTogetherGoOnAllOrNone) {
  // Free by hand: 273 blocks less KEEP (33) and A1, A2 (17 each) is 206;
  // B1 takes 17, the folder /SHOW 1, B2 of 65,000 bytes 127 data blocks
  // and an index: 60 left for B3's 128. DOS 3.3: 496 less 66 and 2 x 34 is
  // 362; B1 34, B2 (65,004 bytes) 254 data sectors and 3 lists: 71 left
  // for B3's 257.
  struct Case {
    DiskFormat format;
    const char* folder;  // of the refused files: made, then taken back
    const char* refusal;
    // One less than 206 for ProDOS and two less than 362 for DOS 3.3. A block still held by the
    // refused group would make it lower.
    uint32_t freeAfter;  // after C, 100 bytes: one block, or a sector and its list
  };
  const Case cases[] = {
      {DiskFormat::kProdos, "/SHOW", "no room for B3 (128 blocks needed, 60 free)", 205},
      {DiskFormat::kTwoImg, "/SHOW", "no room for B3 (128 blocks needed, 60 free)", 205},
      {DiskFormat::kDos, "", "no room for B3 (257 sectors needed, 71 free)", 360},
  };
  // These vectors outlive the loop, as they must: the DiskFile arrays below hold spans into them.
  const Bytes a = Screen(1, 8192), b = Screen(2, 65000), keep = Screen(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    DiskImage made = DiskImage::Create(c.format, 280, "PICS", kDate);
    ASSERT_EQ(AddScreen(made, "KEEP.2FC", keep), "");
    // Read through its reader, as an image file is.
    DiskImage image = Reopen(c.format, made.Bytes());
    const DiskFile first[] = {{"A1", 6, 0x2000, a}, {"A2", 6, 0x2000, a}};
    ASSERT_EQ(image.AddAll(first, "", kDate), "");
    const Bytes before = image.Bytes();
    const DiskFile refused[] = {{"B1", 6, 0x2000, a}, {"B2", 6, 0, b}, {"B3", 6, 0, b}};
    EXPECT_EQ(image.AddAll(refused, c.folder, kDate), c.refusal);
    // Compares whole image files, so a leftover in the bitmap, a directory or an entry counts as
    // much as one in a file's data.
    EXPECT_EQ(image.Bytes(), before);
    // And the image goes on from there.
    const Bytes small(100, 7);
    const DiskFile last[] = {{"C", 6, 0, small}};
    ASSERT_EQ(image.AddAll(last, "", kDate), "");
    const ReadImage read = ReadBack(c.format, image.Bytes());
    ASSERT_EQ(read.fault, "");
    EXPECT_EQ(read.free, c.freeAfter);
    // KEEP.2FC, A1, A2 and C. A folder counts as a file for the test reader, so a /SHOW left
    // behind would make five.
    ASSERT_EQ(read.files.size(), 4u);
    for (const char* name : {"/KEEP.2FC", "/A1", "/C"}) EXPECT_TRUE(read.Find(name)) << name;
    EXPECT_EQ(read.Find("/A2")->data, a);
  }
}

// Covers a folder path made on the way, a folder that outgrows its first block, and the volume
// directory, which cannot grow.
TEST(DiskImageTest, FoldersAreMadeAndGrowAndTheVolumeDirectoryHolds51) {
  DiskImage image = DiskImage::Create(DiskFormat::kProdos, 1600, "PICS", kDate);
  // 13 entries a block, the first of a key block its header: the 13th file
  // grows the folder by a block.
  for (int i = 0; i < 14; ++i) {
    ASSERT_EQ(AddScreen(image, Numbered("F%d", i), Bytes(100, 1), "/shows/2026"), "");
  }
  // The folder was made as "shows" and is found again as "SHOWS", because both become the same
  // legal name.
  ASSERT_EQ(AddScreen(image, "TOP", Bytes(600, 2), "/SHOWS"), "");
  const ReadImage read = testing::ReadProdosImage(image.Bytes());
  ASSERT_EQ(read.fault, "");
  const testing::ReadFile* shows = read.Find("/SHOWS/");
  // The part "2026" starts with a digit, so it was stored with an "A" before it.
  const testing::ReadFile* year = read.Find("/SHOWS/A2026/");
  ASSERT_TRUE(shows && year);
  EXPECT_EQ(shows->type, 0x0F);
  EXPECT_EQ(year->blocksUsed, 2u);
  EXPECT_EQ(read.Find("/SHOWS/A2026/F13")->data, Bytes(100, 1));
  EXPECT_EQ(read.Find("/SHOWS/TOP")->data, Bytes(600, 2));
  // 14 numbered files, TOP and the two folders.
  EXPECT_EQ(read.files.size(), 17u);
  EXPECT_EQ(AddScreen(image, "X", Bytes(1), "/SHOWS/TOP/IN"), "/SHOWS/TOP is a file, not a folder");
  EXPECT_EQ(AddScreen(image, "A2026", Bytes(1), "/SHOWS"), "/SHOWS/A2026 is a folder");

  DiskImage root = DiskImage::Create(DiskFormat::kProdos, 280, "PICS", kDate);
  // The volume directory has 4 blocks of 13 entries, and its header takes one: 4 x 13 - 1 = 51.
  for (int i = 0; i < 51; ++i) ASSERT_EQ(AddScreen(root, Numbered("N%d", i), Bytes(1)), "");
  EXPECT_EQ(AddScreen(root, "N51", Bytes(1)), "the volume directory is full (51 entries)");
  EXPECT_EQ(DiskImage::Create(DiskFormat::kDos, 0, "", kDate).Add({"A", 6, 0, {}}, "/X", kDate),
            "a DOS 3.3 disk has no folders");
}

// Sets the lock by hand in the written bytes, since the image code offers no call to do it, and
// expects a locked file to be left alone rather than replaced.
TEST(DiskImageTest, LockedFilesAreRefused) {
  DiskImage prodos = DiskImage::Create(DiskFormat::kProdos, 280, "PICS", kDate);
  ASSERT_EQ(AddScreen(prodos, "SCENE.2FC", Screen(1)), "");
  Bytes bytes = prodos.Bytes();
  // The first file entry: block 2, after the 4 link bytes and the header.
  const size_t access = 2 * 512 + 4 + 39 + 0x1E;
  // 0x01, 0x21 and 0xC1 lack the write bit 0x02; 0x83 has it but lacks the rename bit 0x40. Either
  // one missing is enough for a refusal.
  for (uint8_t locked : {0x01, 0x21, 0xC1, 0x83}) {  // without write, or without rename
    bytes[access] = locked;
    DiskImage image = Reopen(DiskFormat::kProdos, bytes);
    EXPECT_EQ(AddScreen(image, "SCENE.2FC", Screen(2)), "/SCENE.2FC is locked");
  }
  DiskImage dos = DiskImage::Create(DiskFormat::kDos, 0, "", kDate);
  ASSERT_EQ(AddScreen(dos, "SCENE", Screen(1)), "");
  bytes = dos.Bytes();
  // The first entry of track 17 sector 15 starts at 0x0B, and its type byte is the third. 0x84 is
  // type 0x04 with the lock bit 0x80.
  bytes[(17 * 16 + 15) * 256 + 0x0B + 2] = 0x84;  // locked B
  DiskImage image = Reopen(DiskFormat::kDos, bytes);
  EXPECT_EQ(AddScreen(image, "SCENE", Screen(2)), "SCENE is locked");
  EXPECT_TRUE(image.List().entries.at(0).locked);
}

// Takes sound images, changes a few bytes of each in memory and expects Open to give the exact
// reason.
TEST(DiskImageTest, DamagedImagesAreRefusedWithTheReason) {
  DiskImage prodos = DiskImage::Create(DiskFormat::kProdos, 280, "PICS", kDate);
  ASSERT_EQ(AddScreen(prodos, "SCENE.2FC", Screen(1)), "");
  DiskImage folder = DiskImage::Create(DiskFormat::kProdos, 280, "PICS", kDate);
  ASSERT_EQ(AddScreen(folder, "SCENE.2FC", Screen(1), "/SUB"), "");
  DiskImage dos = DiskImage::Create(DiskFormat::kDos, 0, "", kDate);
  ASSERT_EQ(AddScreen(dos, "SCENE", Screen(1)), "");
  DiskImage twoImg = DiskImage::Create(DiskFormat::kTwoImg, 280, "PICS", kDate);

  // Offsets: the file's entry in block 2 at 1024 + 43; its key block (the
  // first free block, 7) holds its index. DOS: the VTOC at 0x11000, the
  // catalog's first sector at track 17 sector 15, the file's list at track
  // 18 sector 15 (the first sector allocated).
  const size_t entry = 1024 + 43;
  // Track 17 sector 0: 17 x 16 x 256.
  const size_t vtoc = 0x11000;
  // The file's data begins in sector 14 of the same track, as the list itself took sector 15.
  const size_t list = (18 * 16 + 15) * 256;
  using Damage = void (*)(Bytes&);
  struct Case {
    const char* what;
    // A reference, because a DiskImage cannot be copied; several cases share one image.
    const DiskImage& image;
    DiskFormat format;
    // A plain function pointer. The lambdas capture nothing, and they can still use the offsets
    // above because those are constants.
    Damage damage;
    const char* reason;
  };
  // How some of the numbers arise: in the index block the low bytes come first and the high bytes
  // 256 further on, so 0x09 above the low byte 8 makes block 0x0908, or 2312. Bit 0x01 of the
  // first bitmap byte is block 7, the file's key block. In the VTOC, bit 0x80 of a track's first
  // byte is sector 15. Track 40 is past the last track, 34, and the sector of that pair stays 14.
  const Case cases[] = {
      {"cut", prodos, DiskFormat::kProdos, [](Bytes& b) { b.resize(100 * 512); },
       "too small: the volume has 280 blocks, the image 100"},
      {"no volume", prodos, DiskFormat::kProdos, [](Bytes& b) { b[1028] = 0x00; },
       "block 2 holds no ProDOS volume directory"},
      {"directory loop", prodos, DiskFormat::kProdos, [](Bytes& b) { b[5 * 512 + 2] = 3; },
       "folder /: its block 3 is used twice (a loop?)"},
      {"bitmap lies", prodos, DiskFormat::kProdos, [](Bytes& b) { b[6 * 512] |= 0x01; },
       "the bitmap marks block 7 free, but it is in use"},
      {"block outside", prodos, DiskFormat::kProdos, [](Bytes& b) { b[7 * 512 + 256] = 0x09; },
       "/SCENE.2FC: its block 2312 lies outside the volume"},
      {"block twice", prodos, DiskFormat::kProdos, [](Bytes& b) { b[7 * 512 + 3] = 8; },
       "/SCENE.2FC: its block 8 is used twice"},
      {"count wrong", prodos, DiskFormat::kProdos, [](Bytes& b) { b[entry + 0x13] = 30; },
       "/SCENE.2FC: its entry says 30 blocks, it has 33"},
      {"file count", prodos, DiskFormat::kProdos, [](Bytes& b) { b[1024 + 0x25] = 2; },
       "folder / says it holds 2 entries but holds 1"},
      {"folder header", folder, DiskFormat::kProdos, [](Bytes& b) { b[7 * 512 + 0x29] = 5; },
       "folder /SUB: its header does not match its entry"},
      {"2IMG in DOS order", twoImg, DiskFormat::kTwoImg, [](Bytes& b) { b[0x0C] = 0; },
       "a 2IMG image in DOS order; kpx reads ProDOS order"},
      {"2IMG cut", twoImg, DiskFormat::kTwoImg, [](Bytes& b) { b.pop_back(); },
       "too small: cut short of its 2IMG data length"},
      {"DOS as ProDOS", dos, DiskFormat::kProdos, [](Bytes&) {},
       "it holds a DOS 3.3 disk, not the ProDOS volume its extension says"},
      {"ProDOS as DOS", prodos, DiskFormat::kDos, [](Bytes&) {},
       "it holds a ProDOS volume in ProDOS order, not the DOS 3.3 disk its extension says"},
      {"DOS too large", dos, DiskFormat::kDos, [](Bytes& b) { b.resize(143360 * 2); },
       "not the 143,360 bytes of a 35-track DOS 3.3 disk"},
      {"DOS cut", dos, DiskFormat::kDos, [](Bytes& b) { b.resize(1000); },
       "too small for a DOS 3.3 disk"},
      {"no VTOC", dos, DiskFormat::kDos, [](Bytes& b) { b[vtoc + 0x35] = 13; },
       "track 17 sector 0 holds no DOS 3.3 VTOC"},
      {"catalog loop", dos, DiskFormat::kDos,
       [](Bytes& b) { b[(17 * 16 + 1) * 256 + 1] = 17, b[(17 * 16 + 1) * 256 + 2] = 15; },
       "the catalog chain loops at track 17 sector 15"},
      {"VTOC lies", dos, DiskFormat::kDos, [](Bytes& b) { b[vtoc + 0x38 + 4 * 18] |= 0x80; },
       "the VTOC marks track 18 sector 15 free, but it is in use"},
      {"sector outside", dos, DiskFormat::kDos, [](Bytes& b) { b[list + 0x0C] = 40; },
       "SCENE: its track 40 sector 14 lies outside the disk"},
      {"list loop", dos, DiskFormat::kDos, [](Bytes& b) { b[list + 1] = 18, b[list + 2] = 15; },
       "SCENE: its track/sector list reuses track 18 sector 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh bytes for each case, so one case's damage does not reach the next.
    Bytes bytes = c.image.Bytes();
    c.damage(bytes);
    DiskImage image;
    // EXPECT instead of ASSERT, so the remaining cases still run after a wrong reason.
    EXPECT_EQ(image.Open(c.format, bytes), c.reason);
  }
}

// An empty file is no image of any kind (and reading it copies nothing).
TEST(DiskImageTest, AnEmptyFileIsRefusedAsEveryKind) {
  // Only that there is a reason matters here, not its wording; an empty reason would mean the file
  // was accepted.
  for (const DiskFormat format : {DiskFormat::kProdos, DiskFormat::kTwoImg, DiskFormat::kDos}) {
    DiskImage image;
    EXPECT_NE(image.Open(format, Bytes()), "");
  }
}

TEST(DiskNamesTest, NamesAreMadeLegal) {
  // The long name keeps ".2FC" and gives up letters before it: 11 + 4 = 15. Without a period it is
  // simply cut at 15.
  const std::pair<const char*, const char*> prodos[] = {
      {"SCENE.2FC", "SCENE.2FC"},
      {"my pic.2fc", "MY.PIC.2FC"},
      {"1984.BIN", "A1984.BIN"},
      {"AVERYLONGPICTURENAME.2FC", "AVERYLONGPI.2FC"},
      {"NOEXTENSIONATALLHERE", "NOEXTENSIONATAL"},
      {"", "A"},
  };
  for (const auto& [name, legal] : prodos) EXPECT_EQ(LegalProdosName(name), legal) << name;
  // Unlike a file name, a volume name loses leading characters that are not letters: "_x" gives X,
  // and "123" leaves nothing, so the default is used.
  const std::pair<const char*, const char*> volumes[] = {
      {"pics.po", "PICS"},
      {"dir/my-disk.2mg", "MY.DISK"},
      {"123.po", "KPX"},
      {"_x.po", "X"},
      {"averyveryverylongname.po", "AVERYVERYVERYLO"},
  };
  for (const auto& [name, volume] : volumes) EXPECT_EQ(ProdosVolumeName(name), volume) << name;
  // DOS 3.3 names keep lower case; the tab alone is replaced.
  EXPECT_EQ(LegalDosName("Scene\t1.2FC"), "Scene.1.2FC");
  EXPECT_EQ(LegalDosName(std::string(40, 'X')), std::string(30, 'X'));
  // 1970-01-01 00:00 is year 70, month 1, day 1; 2026-12-26 06:49 UTC.
  EXPECT_EQ(DiskDateOf(0).date, 70 << 9 | 1 << 5 | 1);
  const DiskDate d = DiskDateOf(1798267740);
  EXPECT_EQ(d.date, kDate.date);
  EXPECT_EQ(d.hour, 6);
  EXPECT_EQ(d.minute, 49);
}

}  // namespace
}  // namespace kpx
