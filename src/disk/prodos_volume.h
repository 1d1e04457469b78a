// A ProDOS 8 volume in 512-byte blocks, in ProDOS order: checking one,
// making one, listing it and storing files in it.
//
// Check walks the whole volume before anything else may touch it: the
// volume directory header, every directory block chain (loops and shared
// blocks found by marking each block once), every subdirectory header
// against the entry that points to it, every file's key, index and data
// blocks inside the volume and used once, each entry's block count, and the
// bitmap, which must mark every block in use as used.
//
// The volume is read block by block as it is needed, through a reader of
// the image, and only its structure is read: directories, the bitmap and
// index blocks, never the data of a file that stays. What it holds is those
// blocks, the blocks it changes and one byte a block while checking.
// Written out, it is the blocks it holds, the blocks in use copied from the
// reader, and nothing for free blocks it never read (they read as zeros).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "disk/disk_types.h"

namespace kpx {

constexpr size_t kProdosBlockSize = 512;
constexpr uint32_t kProdosLargestVolume = 65535;
constexpr uint32_t kProdosSmallestVolume = 16;

// Reads `into.size()` bytes of the volume from `offset` (from block 0);
// false when they cannot all be had.
using VolumeReader = std::function<bool(uint64_t offset, std::span<uint8_t> into)>;
// Writes whole blocks from `firstBlock` on; false on failure.
using BlockWriter = std::function<bool(uint32_t firstBlock, std::span<const uint8_t> blocks)>;

class ProdosVolume {
 public:
  // Makes an empty volume of `blocks` blocks (7 to 65,535), with a
  // four-block volume directory at block 2 and the bitmap from block 6.
  void Format(uint32_t blocks, std::string_view name, DiskDate date);

  // Checks the volume of `bytes` bytes that `read` reads; empty when it is
  // whole, else why not. `read` is used again when the volume is written.
  std::string Open(VolumeReader read, uint64_t bytes);

  // Writes every block of the volume that is not free and never read, in
  // order, the last block always; false when a write or a read fails.
  bool WriteOut(const BlockWriter& write) const;
  uint32_t TotalBlocks() const { return total_; }

  Catalog List() const;

  // Stores a file in the folder `folder` ("/A/B", "" the volume directory),
  // making missing folders. A file of the same name is replaced, its blocks
  // freed first; a locked one is refused. Empty on success, else why not
  // (then the volume may be changed in part and must be thrown away).
  std::string Add(const DiskFile& file, std::string_view folder, DiskDate date);

  // From here on every block is kept as it was before it first changes,
  // so that Undo can put the volume back as it is now; a second call moves
  // the point. What is kept is the blocks touched since, not the volume.
  void SetUndoPoint();
  // Puts the volume back as it was at the undo point, and forgets the point.
  void Undo();
  // Forgets the undo point: the changes since stay.
  void DropUndoPoint();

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

  // The block as the volume holds it, read when first asked for.
  std::span<uint8_t> Block(uint32_t block) const;
  // A block about to be filled: zeros, never read.
  std::span<uint8_t> NewBlock(uint32_t block);
  void FindBitmap();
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

  using BlockBytes = std::array<uint8_t, kProdosBlockSize>;
  // Keeps the block as it is now, the first time after the undo point.
  void KeepForUndo(uint32_t block) const;
  struct Kept {
    bool held = false;  // else it was not read yet: Undo forgets it
    BlockBytes bytes;
  };
  bool undoPoint_ = false;
  mutable std::unordered_map<uint32_t, Kept> kept_;
  std::vector<Directory> keptDirectories_;
  bool keptReadFailed_ = false;

  VolumeReader read_;
  mutable std::unordered_map<uint32_t, BlockBytes> held_;
  mutable bool readFailed_ = false;
  std::vector<uint8_t*> bitmapBlocks_;
  uint32_t total_ = 0;
  uint32_t bitmap_ = 0;
  // No block below it is free: where Allocate starts looking.
  uint32_t firstMaybeFree_ = 0;
  std::vector<Directory> directories_;
};

}  // namespace kpx
