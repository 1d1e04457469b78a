// A ProDOS 8 volume in 512-byte blocks, in ProDOS order: checking one,
// making one, listing it and storing files in it.
//
// Check walks the whole volume before anything else may touch it: the
// volume directory header, every directory block chain (loops and shared
// blocks found by marking each block once), every subdirectory header
// against the entry that points to it, every file's key, index and data
// blocks inside the volume and used once, each entry's block count, and the
// bitmap, which must mark every block in use as used. What it reads never
// leaves the span; what it keeps is proportional to the volume.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_types.h"

namespace kpx {

constexpr size_t kProdosBlockSize = 512;
constexpr uint32_t kProdosLargestVolume = 65535;
constexpr uint32_t kProdosSmallestVolume = 16;

class ProdosVolume {
 public:
  // Makes an empty volume of data.size() / 512 blocks (16 to 65,535), with
  // a four-block volume directory at block 2 and the bitmap from block 6.
  static void Format(std::span<uint8_t> data, std::string_view name, DiskDate date);

  // Checks the volume in `data`; empty when it is whole, else why not.
  std::string Open(std::span<uint8_t> data);

  Catalog List() const;

  // Stores a file in the folder `folder` ("/A/B", "" the volume directory),
  // making missing folders. A file of the same name is replaced, its blocks
  // freed first; a locked one is refused. Empty on success, else why not
  // (then the volume may be changed in part and must be thrown away).
  std::string Add(const DiskFile& file, std::string_view folder, DiskDate date);

  uint32_t FreeBlocks() const;
  // The blocks a file of `size` bytes takes, index blocks included.
  static uint32_t BlocksFor(uint32_t size);

 private:
  struct Entry {
    uint32_t block;  // the directory block holding it
    uint32_t index;  // its number in that block (0-12; 0 is the header in a key block)
  };
  struct Directory {
    std::string path;  // "" for the volume directory, else "/A/B"
    uint32_t key;      // key block
    std::vector<uint32_t> chain;
    Entry parent{0, 0};  // the entry that points to it (not for the volume directory)
  };

  std::span<uint8_t> Block(uint32_t block) const;
  std::span<uint8_t> EntryBytes(Entry e) const;
  std::string Walk();
  std::string WalkFile(std::span<const uint8_t> entry, const std::string& path,
                       std::vector<uint8_t>& used) const;
  std::vector<uint32_t> FileBlocks(std::span<const uint8_t> entry) const;
  bool Mark(uint32_t block, std::vector<uint8_t>& used) const;
  bool IsFree(uint32_t block) const;
  void SetFree(uint32_t block, bool free);
  uint32_t Allocate();
  // The directory `folder` names, made when missing; its index or an error.
  std::string FindFolder(std::string_view folder, DiskDate date, size_t& index);
  // A free entry of directory `index`, the directory grown by a block when
  // it has none (not the volume directory).
  std::string FreeEntry(size_t index, std::string_view forName, Entry& entry);
  std::string RoomFor(std::string_view name, uint32_t needed, uint32_t freed) const;

  std::span<uint8_t> data_;
  uint32_t total_ = 0;
  uint32_t bitmap_ = 0;
  std::vector<Directory> directories_;
};

}  // namespace kpx
