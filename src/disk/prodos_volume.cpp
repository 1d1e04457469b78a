/*
 * Holds a ProDOS volume as 512-byte blocks kept in memory by number, filled from a reader the
 * first time they are touched, and checks, lists, changes and writes out that volume. Format or
 * Open must come first, since both set the volume's size, the pointers into its bitmap and the
 * list of folders that the other methods rely on. Open trusts nothing until a walk from the volume
 * directory has claimed each block in use once and compared it with the bitmap. Add finds or makes
 * the folder, takes blocks from the bitmap and fills in the entry. Changes stay in memory until
 * WriteOut, and an undo point lets a failed change be taken back.
 */
#include "disk/prodos_volume.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <optional>

#include "disk/disk_bytes.h"
#include "disk/disk_names.h"

namespace kpx {
namespace {

constexpr uint32_t kVolumeKey = 2;
constexpr uint32_t kVolumeDirectoryBlocks = 4;
constexpr uint32_t kBitmapStart = 6;
// One bitmap bit stands for one block, so a bitmap block covers 512 x 8 = 4,096 blocks.
constexpr uint32_t kBitsPerBlock = kProdosBlockSize * 8;
constexpr size_t kEntryLength = 0x27;
// Thirteen entries of 39 bytes after the four bytes of chain links end at 4 + 507 = 511, so an
// entry never crosses into the next block.
constexpr size_t kEntriesPerBlock = 13;
constexpr size_t kFirstEntry = 4;
constexpr uint8_t kFullAccess = 0xC3;
constexpr uint8_t kDirectoryType = 0x0F;
constexpr size_t kDeepestFolder = 16;

// The value sits in the high four bits of an entry's first byte. For the first three kinds it is
// also the number of block levels, key block included, and WalkFile and FileBlocks count down from
// it.
enum Storage : uint8_t {
  kSeedling = 1,
  kSapling = 2,
  kTree = 3,
  kExtended = 5,
  kSubdirectory = 0xD,
  kSubdirectoryHeader = 0xE,
  kVolumeHeader = 0xF,
};

// Entry fields (from the entry's first byte).
constexpr size_t kType = 0x10, kKey = 0x11, kBlocksUsed = 0x13, kEof = 0x15, kCreated = 0x18,
                 kAccess = 0x1E, kAux = 0x1F, kModified = 0x21, kHeaderPointer = 0x25;
// Directory header fields (from the header entry's first byte, block offset 4).
constexpr size_t kHeaderEntryLength = 0x1F, kHeaderEntriesPerBlock = 0x20, kFileCount = 0x21,
                 kBitmapPointer = 0x23, kTotalBlocks = 0x25, kParentPointer = 0x23,
                 kParentEntry = 0x25, kParentEntryLength = 0x26;

// The low four bits give the length, so it is at most 15 and the name stays inside the entry
// whatever the disk holds.
std::string NameOf(std::span<const uint8_t> entry) {
  const size_t length = entry[0] & 0x0F;
  return std::string(reinterpret_cast<const char*>(entry.data() + 1), length);
}

void PutDate(std::span<uint8_t> b, size_t at, DiskDate d) {
  Put16(b, at, d.date);
  b[at + 2] = d.minute;
  b[at + 3] = d.hour;
}

// Storage and length share one byte: storage 2 with the name ABC gives $23. A name over 15
// characters would spill into the storage bits, so callers must pass a shortened one. The 15 name
// bytes are cleared first so that no tail of a longer name stays behind.
void PutName(std::span<uint8_t> entry, uint8_t storage, std::string_view name) {
  entry[0] = static_cast<uint8_t>(storage << 4 | name.size());
  std::fill(entry.begin() + 1, entry.begin() + 16, 0);
  std::memcpy(entry.data() + 1, name.data(), name.size());
}

// Either bit being clear is enough to lock the file. kFullAccess has both set, so what Add stores
// can be replaced later.
bool Locked(uint8_t access) {
  return (access & 0x02) == 0 || (access & 0x40) == 0;
}

// The volume directory's path is empty, so that path + "/" + name works at each level; only
// messages need the slash.
std::string Named(const std::string& path) {
  return path.empty() ? "/" : path;
}

}  // namespace

// Must agree with what Add allocates, because WalkFile compares the stored count with the blocks
// it finds. 512 bytes or none take 1 block; 513 take 2 and an index block, 3 in all; 131,073 take
// 257 data blocks, 2 index blocks and a master index, 260 in all.
uint32_t ProdosVolume::BlocksFor(uint32_t size) {
  if (size <= kProdosBlockSize) return 1;
  const uint32_t data = (size + kProdosBlockSize - 1) / kProdosBlockSize;
  if (data <= 256) return data + 1;
  return data + (data + 255) / 256 + 1;
}

void ProdosVolume::Format(uint32_t blocks, std::string_view name, DiskDate date) {
  read_ = nullptr;
  undoPoint_ = false;
  firstMaybeFree_ = 0;
  held_.clear();
  directories_.clear();
  total_ = blocks;
  bitmap_ = kBitmapStart;
  // The four directory blocks are linked both ways with 0 at either end: block 2 holds 0 and 3,
  // block 5 holds 4 and 0.
  for (uint32_t b = 0; b < kVolumeDirectoryBlocks; ++b) {
    std::span<uint8_t> block = NewBlock(kVolumeKey + b);
    Put16(block, 0, b == 0 ? 0 : kVolumeKey + b - 1);
    Put16(block, 2, b + 1 == kVolumeDirectoryBlocks ? 0 : kVolumeKey + b + 1);
  }
  std::span<uint8_t> header = Block(kVolumeKey).subspan(kFirstEntry, kEntryLength);
  PutName(header, kVolumeHeader, name.substr(0, kProdosNameLength));
  PutDate(header, kCreated, date);
  header[kAccess] = kFullAccess;
  header[kHeaderEntryLength] = kEntryLength;
  header[kHeaderEntriesPerBlock] = kEntriesPerBlock;
  Put16(header, kBitmapPointer, kBitmapStart);
  Put16(header, kTotalBlocks, total_);
  const uint32_t bitmapBlocks = (total_ + kBitsPerBlock - 1) / kBitsPerBlock;
  for (uint32_t b = 0; b < bitmapBlocks; ++b) NewBlock(kBitmapStart + b);
  // SetFree writes through the pointers gathered here, so this comes after the bitmap blocks are
  // made and before the first block is freed.
  FindBitmap();
  // The new bitmap is all zeros, which means all in use; only what lies past the bitmap is freed.
  // With 280 blocks the bitmap is block 6 alone, and blocks 7 to 279 become free, 273 of them.
  for (uint32_t b = kBitmapStart + bitmapBlocks; b < total_; ++b) SetFree(b, true);
  directories_.push_back(Directory{"", kVolumeKey, {2, 3, 4, 5}, {}});
}

// Must run before the block is changed. Only the first touch after the undo point saves anything,
// so later touches cannot overwrite the old bytes with newer ones. A block not in memory at that
// time is noted as such, without bytes.
void ProdosVolume::KeepForUndo(uint32_t block) const {
  const auto [at, added] = kept_.try_emplace(block);
  if (!added) return;
  const auto held = held_.find(block);
  at->second.held = held != held_.end();
  if (at->second.held) at->second.bytes = held->second;
}

// Needs a volume already opened or formatted, as it saves the bitmap blocks at once. Other blocks
// are saved when first touched, so setting a point costs little on a large volume. A second call
// moves the point forward and forgets the first.
void ProdosVolume::SetUndoPoint() {
  undoPoint_ = true;
  kept_.clear();
  keptDirectories_ = directories_;
  keptReadFailed_ = readFailed_;
  // The bitmap is changed through its own pointers, never through Block.
  for (size_t b = 0; b < bitmapBlocks_.size(); ++b) {
    KeepForUndo(bitmap_ + static_cast<uint32_t>(b));
  }
}

// Does nothing without an undo point, and uses the point up, so a second call changes nothing.
void ProdosVolume::Undo() {
  if (!undoPoint_) return;
  for (const auto& [block, kept] : kept_) {
    // Put back in place: the bitmap's pointers point into held blocks.
    if (kept.held) {
      held_[block] = kept.bytes;
    } else {
      // The block was not in memory at the undo point; dropping it makes the next Block call fetch
      // it afresh.
      held_.erase(block);
    }
  }
  directories_ = std::move(keptDirectories_);
  readFailed_ = keptReadFailed_;
  // The restored bitmap may have free blocks below the current search start, so the search begins
  // at 0 again.
  firstMaybeFree_ = 0;
  DropUndoPoint();
}

void ProdosVolume::DropUndoPoint() {
  undoPoint_ = false;
  kept_.clear();
  keptDirectories_.clear();
}

// The span is writable and a caller's intent is unknown, so a mere read also saves the block for
// undo. Nothing is range-checked here: callers compare the number with total_ first. A failed read
// still returns a block and only sets readFailed_, which Open looks at after its walk.
std::span<uint8_t> ProdosVolume::Block(uint32_t block) const {
  if (undoPoint_) KeepForUndo(block);
  const auto [at, added] = held_.try_emplace(block);
  if (added) {
    at->second.fill(0);
    if (read_ && !read_(uint64_t{block} * kProdosBlockSize, at->second)) readFailed_ = true;
  }
  return at->second;
}

// For blocks whose old contents do not matter: it clears them without asking the reader.
std::span<uint8_t> ProdosVolume::NewBlock(uint32_t block) {
  if (undoPoint_) KeepForUndo(block);
  BlockBytes& bytes = held_[block];
  bytes.fill(0);
  return bytes;
}

// The pointers stay good only while these blocks remain in held_, so nothing may erase them while
// the volume is in use. A volume of 4,097 blocks gives two pointers, one of 4,096 just one.
void ProdosVolume::FindBitmap() {
  bitmapBlocks_.clear();
  for (uint32_t b = 0; b * kBitsPerBlock < total_; ++b) {
    bitmapBlocks_.push_back(Block(bitmap_ + b).data());
  }
}

// Index 0 starts at byte 4 and index 12 at byte 472. In a directory's key block index 0 is the
// header, which is why loops over entries start at 1 there and at 0 in later blocks.
std::span<uint8_t> ProdosVolume::EntryBytes(Entry e) const {
  return Block(e.block).subspan(kFirstEntry + e.index * kEntryLength, kEntryLength);
}

// A set bit means free, and the highest bit of a byte is the lowest block: block 10 is byte 1,
// mask $20.
bool ProdosVolume::IsFree(uint32_t block) const {
  const uint8_t byte = bitmapBlocks_[block / kBitsPerBlock][(block % kBitsPerBlock) / 8];
  return (byte & (0x80 >> (block % 8))) != 0;
}

void ProdosVolume::SetFree(uint32_t block, bool free) {
  uint8_t& byte = bitmapBlocks_[block / kBitsPerBlock][(block % kBitsPerBlock) / 8];
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (block % 8));
  byte = static_cast<uint8_t>(free ? byte | bit : byte & ~bit);
  // Keeps the rule Allocate depends on, that no free block lies below firstMaybeFree_.
  if (free) firstMaybeFree_ = std::min(firstMaybeFree_, block);
}

// Stops at the first read or write that fails, with earlier runs already handed to the writer.
// Blocks copied from the reader go straight into the buffer and are not added to held_, so memory
// use does not grow with the volume.
bool ProdosVolume::WriteOut(const BlockWriter& write) const {
  // Runs of blocks go out through one buffer: those the volume holds from
  // memory, the others in use copied from the reader.
  constexpr uint32_t kRun = 256;
  // Free blocks not in memory are skipped. The last block goes out even when free, so that the
  // output reaches the volume's full length.
  const auto wanted = [&](uint32_t b) {
    return held_.count(b) != 0 || !IsFree(b) || b + 1 == total_;
  };
  std::vector<uint8_t> buffer;
  for (uint32_t b = 0; b < total_;) {
    if (!wanted(b)) {
      ++b;
      continue;
    }
    uint32_t end = b + 1;
    while (end < total_ && end - b < kRun && wanted(end)) ++end;
    buffer.resize(size_t{end - b} * kProdosBlockSize);
    for (uint32_t at = b; at < end;) {
      uint8_t* into = buffer.data() + size_t{at - b} * kProdosBlockSize;
      const auto held = held_.find(at);
      if (held != held_.end()) {
        std::memcpy(into, held->second.data(), kProdosBlockSize);
        ++at;
        continue;
      }
      // Neighbouring blocks not in memory are gathered into one stretch and fetched with a single
      // read.
      uint32_t stop = at + 1;
      while (stop < end && held_.count(stop) == 0) ++stop;
      const std::span<uint8_t> part(into, size_t{stop - at} * kProdosBlockSize);
      // A volume made here and never read has zeros where it holds nothing.
      if (!read_) {
        std::fill(part.begin(), part.end(), 0);
      } else if (!read_(uint64_t{at} * kProdosBlockSize, part)) {
        return false;
      }
      at = stop;
    }
    if (!write(b, buffer)) return false;
    b = end;
  }
  return true;
}

uint32_t ProdosVolume::FreeBlocks() const {
  uint32_t free = 0;
  uint32_t b = 0;
  // Whole bytes are counted at once and the rest bit by bit, so bitmap bits past the volume's end
  // are not counted. With 283 blocks, 35 bytes cover 280 and the last three are tested singly.
  for (; b + 8 <= total_; b += 8) {
    free += static_cast<uint32_t>(
        std::popcount(bitmapBlocks_[b / kBitsPerBlock][(b % kBitsPerBlock) / 8]));
  }
  for (; b < total_; ++b) free += IsFree(b) ? 1 : 0;
  return free;
}

// Claims a block for one owner. Refusing a second claim is what finds shared blocks and also ends
// the walk of a looping chain. The range test comes first, as it guards the index into `used`.
bool ProdosVolume::Mark(uint32_t block, std::vector<uint8_t>& used) const {
  if (block >= total_ || used[block]) return false;
  used[block] = 1;
  return true;
}

// Returns an empty string when the volume is whole, else the reason; after a reason the volume
// must not be used. The size and bitmap position are checked before FindBitmap and Walk, which
// read blocks by those numbers.
std::string ProdosVolume::Open(VolumeReader read, uint64_t bytes) {
  read_ = std::move(read);
  undoPoint_ = false;
  firstMaybeFree_ = 0;
  held_.clear();
  readFailed_ = false;
  directories_.clear();
  if (bytes % kProdosBlockSize != 0) {
    return "its " + std::to_string(bytes) + " bytes are no whole number of 512-byte blocks";
  }
  const uint64_t blocks = bytes / kProdosBlockSize;
  if (blocks < kBitmapStart + 1) return "too small for a ProDOS volume";
  total_ = kVolumeKey + 1;  // the volume directory's key block may be read
  std::span<const uint8_t> key = Block(kVolumeKey);
  if (readFailed_) return "it cannot be read";
  std::span<const uint8_t> header = key.subspan(kFirstEntry, kEntryLength);
  if (Get16(key, 0) != 0 || header[0] >> 4 != kVolumeHeader) {
    return "block 2 holds no ProDOS volume directory";
  }
  if (!IsLegalProdosName(NameOf(header))) return "the volume name is not a ProDOS name";
  if (header[kHeaderEntryLength] != kEntryLength ||
      header[kHeaderEntriesPerBlock] != kEntriesPerBlock) {
    return "the volume directory's entries are not 39 bytes, 13 a block";
  }
  total_ = Get16(header, kTotalBlocks);
  bitmap_ = Get16(header, kBitmapPointer);
  // An image longer than its volume is accepted, and the blocks past the volume's end are ignored.
  if (total_ > blocks) {
    return "too small: the volume has " + std::to_string(total_) + " blocks, the image " +
           std::to_string(blocks);
  }
  const uint32_t bitmapBlocks = (total_ + kBitsPerBlock - 1) / kBitsPerBlock;
  if (total_ < kBitmapStart + 1 || bitmap_ < kVolumeKey || bitmap_ + bitmapBlocks > total_) {
    return "the volume's size or bitmap block lies outside it";
  }
  FindBitmap();
  const std::string reason = Walk();
  // A failed read leaves a block that may look like damage, so the read failure is reported in
  // place of what Walk made of it.
  return readFailed_ ? "it cannot be read" : reason;
}

std::string ProdosVolume::Walk() {
  std::vector<uint8_t> used(total_, 0);
  used[0] = used[1] = 1;  // boot blocks
  const uint32_t bitmapBlocks = (total_ + kBitsPerBlock - 1) / kBitsPerBlock;
  for (uint32_t b = bitmap_; b < bitmap_ + bitmapBlocks; ++b) {
    if (!Mark(b, used)) return "the bitmap's block " + std::to_string(b) + " is used twice";
  }
  directories_.push_back(Directory{"", kVolumeKey, {}, {}});
  // Folders found on the way are appended to directories_, so this loop reaches them in turn
  // without recursion. The append can move the vector's elements, which is why path, key and
  // parent are copied out and not held by reference.
  for (size_t d = 0; d < directories_.size(); ++d) {
    const std::string path = directories_[d].path;
    const uint32_t keyBlock = directories_[d].key;
    const Entry parent = directories_[d].parent;
    std::vector<uint32_t> chain;
    uint32_t count = 0;
    uint32_t previous = 0;
    for (uint32_t b = keyBlock; b != 0; b = Get16(Block(b), 2)) {
      // Marking comes before the block is read, so a link outside the volume is never followed and
      // a chain that returns to itself stops here.
      if (!Mark(b, used)) {
        return "folder " + Named(path) + ": its block " + std::to_string(b) +
               (b >= total_ ? " lies outside the volume" : " is used twice (a loop?)");
      }
      std::span<const uint8_t> block = Block(b);
      if (Get16(block, 0) != previous) {
        return "folder " + Named(path) + ": block " + std::to_string(b) +
               " does not point back to the one before";
      }
      chain.push_back(b);
      for (uint32_t i = b == keyBlock ? 1 : 0; i < kEntriesPerBlock; ++i) {
        std::span<const uint8_t> entry = EntryBytes({b, i});
        const uint8_t storage = entry[0] >> 4;
        if (storage == 0) continue;
        ++count;
        const std::string name = NameOf(entry);
        const std::string entryPath = path + "/" + name;
        if (!IsLegalProdosName(name))
          return "the name of an entry in " + Named(path) + " is not legal";
        if (storage != kSubdirectory) {
          const std::string error = WalkFile(entry, entryPath, used);
          if (!error.empty()) return error;
          continue;
        }
        const uint32_t subKey = Get16(entry, kKey);
        // Only the range is checked, because the header is read next. The block is marked when the
        // loop reaches this folder, so two entries naming the same key block are caught.
        if (subKey >= total_) return "folder " + entryPath + " lies outside the volume";
        std::span<const uint8_t> sub = Block(subKey).subspan(kFirstEntry, kEntryLength);
        // The header must name the very entry that led to it. Entry numbers on disk start at 1
        // while i starts at 0, so the entry at index 1 of a key block is number 2.
        if (sub[0] >> 4 != kSubdirectoryHeader || NameOf(sub) != name ||
            Get16(sub, kParentPointer) != b || sub[kParentEntry] != i + 1 ||
            sub[kParentEntryLength] != kEntryLength || sub[kHeaderEntryLength] != kEntryLength ||
            sub[kHeaderEntriesPerBlock] != kEntriesPerBlock) {
          return "folder " + entryPath + ": its header does not match its entry";
        }
        // The number of slashes is the folder's depth: /A/B counts 2. Sixteen levels pass and a
        // seventeenth is refused.
        if (std::count(entryPath.begin(), entryPath.end(), '/') >
            static_cast<long>(kDeepestFolder)) {
          return "folders are nested more than " + std::to_string(kDeepestFolder) + " deep";
        }
        directories_.push_back(Directory{entryPath, subKey, {}, Entry{b, i}});
      }
      previous = b;
    }
    const uint32_t declared = Get16(Block(keyBlock), kFirstEntry + kFileCount);
    if (declared != count) {
      return "folder " + Named(path) + " says it holds " + std::to_string(declared) +
             " entries but holds " + std::to_string(count);
    }
    // The volume directory has no entry of its own, so only folders below it have a block count to
    // compare with their chain.
    if (d > 0) {
      std::span<const uint8_t> entry = EntryBytes(parent);
      if (Get16(entry, kBlocksUsed) != chain.size()) {
        return "folder " + path + ": its entry's block count is wrong";
      }
    }
    directories_[d].chain = std::move(chain);
  }
  // Only a block in use but marked free is refused, since Allocate could hand it out and overwrite
  // it. One marked used that nothing reaches passes and just counts as taken.
  for (uint32_t b = 0; b < total_; ++b) {
    if (used[b] && IsFree(b))
      return "the bitmap marks block " + std::to_string(b) + " free, but it is in use";
  }
  return "";
}

// Marks the file's blocks in `used` and counts them, index blocks included, for the comparison
// with the entry's count.
std::string ProdosVolume::WalkFile(std::span<const uint8_t> entry, const std::string& path,
                                   std::vector<uint8_t>& used) const {
  const uint8_t storage = entry[0] >> 4;
  const uint32_t key = Get16(entry, kKey);
  auto outside = [&](uint32_t b) {
    return path + ": its block " + std::to_string(b) +
           (b >= total_ ? " lies outside the volume" : " is used twice");
  };
  // One fork: its key block, and below it as many levels of index blocks as
  // its storage type says.
  uint32_t counted = 0;
  auto walkFork = [&](uint8_t kind, uint32_t forkKey, uint32_t eof) -> std::string {
    // The largest size each number of levels can hold: 512 bytes, 256 x 512 = 131,072, and the
    // most three bytes can express. The kind is checked before it is used as an index.
    constexpr uint32_t kLargest[] = {0, kProdosBlockSize, 256 * kProdosBlockSize, 0xFFFFFF};
    if (kind < kSeedling || kind > kTree)
      return path + ": unknown storage type " + std::to_string(kind);
    if (eof > kLargest[kind]) return path + ": its size does not fit its storage type";
    if (forkKey == 0 || !Mark(forkKey, used)) return outside(forkKey);
    ++counted;
    std::vector<uint32_t> level = {forkKey};
    // A tree takes two rounds, from master index to index blocks and from those to data; a
    // seedling takes none. Blocks found in the last round are marked but not read.
    for (uint8_t depth = kind; depth > kSeedling; --depth) {
      std::vector<uint32_t> next;
      for (uint32_t index : level) {
        std::span<const uint8_t> block = Block(index);
        for (size_t k = 0; k < 256; ++k) {
          // An index block keeps the low bytes of its 256 block numbers in its first half and the
          // high bytes in its second.
          const uint32_t b = static_cast<uint32_t>(block[k] | block[k + 256] << 8);
          // A zero is a gap in the file that takes up no block, so it is not counted.
          if (b == 0) continue;
          if (!Mark(b, used)) return outside(b);
          ++counted;
          next.push_back(b);
        }
      }
      level = std::move(next);
    }
    return "";
  };
  std::string error;
  if (storage == kExtended) {
    if (key == 0 || !Mark(key, used)) return outside(key);
    ++counted;
    // The key block of a file with two forks describes one fork in each half: storage kind, key
    // block and size. Both forks add to the same count, as the entry's block count covers them
    // together with this block.
    std::span<const uint8_t> forks = Block(key);
    for (size_t fork = 0; fork < 2 && error.empty(); ++fork) {
      std::span<const uint8_t> mini = forks.subspan(fork * 256, 8);
      error = walkFork(mini[0], Get16(mini, 1), Get24(mini, 5));
    }
  } else {
    error = walkFork(storage, key, Get24(entry, kEof));
  }
  if (!error.empty()) return error;
  if (counted != Get16(entry, kBlocksUsed)) {
    return path + ": its entry says " + std::to_string(Get16(entry, kBlocksUsed)) +
           " blocks, it has " + std::to_string(counted);
  }
  return "";
}

std::vector<uint32_t> ProdosVolume::FileBlocks(std::span<const uint8_t> entry) const {
  // Only for a checked seedling, sapling or tree file.
  std::vector<uint32_t> blocks = {Get16(entry, kKey)};
  // from and to bracket the level added last, so each round reads only those blocks while new ones
  // are appended behind them. A sapling with three data blocks gives its key block, then the
  // three.
  for (size_t from = 0, depth = entry[0] >> 4; depth > kSeedling; --depth) {
    const size_t to = blocks.size();
    for (size_t i = from; i < to; ++i) {
      std::span<const uint8_t> block = Block(blocks[i]);
      for (size_t k = 0; k < 256; ++k) {
        const uint32_t b = static_cast<uint32_t>(block[k] | block[k + 256] << 8);
        if (b != 0) blocks.push_back(b);
      }
    }
    from = to;
  }
  return blocks;
}

Catalog ProdosVolume::List() const {
  Catalog catalog;
  catalog.prodos = true;
  catalog.volume = NameOf(Block(kVolumeKey).subspan(kFirstEntry, kEntryLength));
  catalog.totalUnits = total_;
  catalog.freeUnits = FreeBlocks();
  // Leads from a folder entry's key block to its place in directories_. Walk and FindFolder keep
  // that list complete; a folder missing from it would make at() throw.
  std::map<uint32_t, size_t> byKey;
  for (size_t d = 0; d < directories_.size(); ++d) byKey[directories_[d].key] = d;
  // Goes into a folder right after listing its entry, so its contents follow it directly.
  auto list = [&](auto& self, size_t d) -> void {
    const Directory& dir = directories_[d];
    for (uint32_t b : dir.chain) {
      for (uint32_t i = b == dir.key ? 1 : 0; i < kEntriesPerBlock; ++i) {
        std::span<const uint8_t> entry = EntryBytes({b, i});
        const uint8_t storage = entry[0] >> 4;
        if (storage == 0) continue;
        CatalogEntry e;
        e.path = dir.path + "/" + NameOf(entry);
        e.folder = storage == kSubdirectory;
        e.type = entry[kType];
        e.aux = Get16(entry, kAux);
        e.size = Get24(entry, kEof);
        e.units = Get16(entry, kBlocksUsed);
        e.locked = Locked(entry[kAccess]);
        catalog.entries.push_back(e);
        if (e.folder) self(self, byKey.at(Get16(entry, kKey)));
      }
    }
  };
  list(list, 0);
  return catalog;
}

// Takes the lowest free block, marks it used and clears it, so callers can rely on zeros in
// whatever they leave unwritten.
uint32_t ProdosVolume::Allocate() {
  for (uint32_t b = firstMaybeFree_; b < total_; ++b) {
    if (IsFree(b)) {
      SetFree(b, false);
      NewBlock(b);
      firstMaybeFree_ = b + 1;
      return b;
    }
  }
  return 0;  // callers have made sure there is room
}

// `freed` is the number of blocks the caller is about to give back, counted as free already. Empty
// when the blocks fit; nothing is changed.
std::string ProdosVolume::RoomFor(std::string_view name, uint32_t needed, uint32_t freed) const {
  const uint32_t free = FreeBlocks() + freed;
  if (needed <= free) return "";
  return "no room for " + std::string(name) + " (" + std::to_string(needed) + " block" +
         (needed == 1 ? "" : "s") + " needed, " + std::to_string(free) + " free)";
}

// Finds the first unused entry, lengthening the folder by a block when it is full. It does not
// raise the folder's file count, which callers must do once they fill the entry.
std::string ProdosVolume::FreeEntry(size_t index, std::string_view forName, Entry& entry) {
  Directory& dir = directories_[index];
  for (uint32_t b : dir.chain) {
    for (uint32_t i = b == dir.key ? 1 : 0; i < kEntriesPerBlock; ++i) {
      if (EntryBytes({b, i})[0] >> 4 == 0) {
        entry = Entry{b, i};
        return "";
      }
    }
  }
  // The volume directory is not lengthened: 4 blocks of 13 entries less the header hold 51.
  if (index == 0) {
    return "the volume directory is full (" +
           std::to_string(static_cast<uint32_t>(dir.chain.size() * kEntriesPerBlock - 1)) +
           " entries)";
  }
  const std::string error = RoomFor(forName, 1, 0);
  if (!error.empty()) return error;
  const uint32_t added = Allocate();
  // The new block is linked in both directions and the parent's entry updated, since Walk compares
  // the links and the block count. A folder growing from one block to two gets a size of 1,024.
  Put16(Block(dir.chain.back()), 2, added);
  Put16(Block(added), 0, dir.chain.back());
  dir.chain.push_back(added);
  std::span<uint8_t> parent = EntryBytes(dir.parent);
  Put16(parent, kBlocksUsed, static_cast<uint32_t>(dir.chain.size()));
  Put24(parent, kEof, static_cast<uint32_t>(dir.chain.size() * kProdosBlockSize));
  // Only a key block has a header, so entry 0 of an added block is free for use.
  entry = Entry{added, 0};
  return "";
}

std::string ProdosVolume::FindFolder(std::string_view folder, DiskDate date, size_t& index) {
  index = 0;
  const std::string legal = LegalProdosPath(folder);
  // Takes one name at a time: for /A/B the first pass has name A and path /A, the second name B
  // and path /A/B. An empty path makes no pass and leaves index at 0, the volume directory.
  for (size_t from = 1; from < legal.size() + 1;) {
    const size_t slash = std::min(legal.find('/', from), legal.size());
    const std::string name = legal.substr(from, slash - from);
    const std::string path = legal.substr(0, slash);
    from = slash + 1;
    const auto found = std::find_if(directories_.begin(), directories_.end(),
                                    [&](const Directory& d) { return d.path == path; });
    if (found != directories_.end()) {
      index = static_cast<size_t>(found - directories_.begin());
      continue;
    }
    // A file of that name stands in the way, or the folder is made.
    for (const CatalogEntry& e : List().entries) {
      if (e.path == path) return path + " is a file, not a folder";
    }
    if (std::count(path.begin(), path.end(), '/') > static_cast<long>(kDeepestFolder)) {
      return "folders are nested more than " + std::to_string(kDeepestFolder) + " deep";
    }
    Entry slot;
    std::string error = FreeEntry(index, name, slot);
    // FreeEntry may just have used a block to lengthen the parent, so room for the new folder's
    // key block is checked after it.
    if (error.empty()) error = RoomFor(name, 1, 0);
    if (!error.empty()) return error;
    const uint32_t key = Allocate();
    std::span<uint8_t> entry = EntryBytes(slot);
    std::fill(entry.begin(), entry.end(), 0);
    PutName(entry, kSubdirectory, name);
    entry[kType] = kDirectoryType;
    Put16(entry, kKey, key);
    Put16(entry, kBlocksUsed, 1);
    Put24(entry, kEof, kProdosBlockSize);
    PutDate(entry, kCreated, date);
    entry[kAccess] = kFullAccess;
    PutDate(entry, kModified, date);
    Put16(entry, kHeaderPointer, directories_[index].key);
    std::span<uint8_t> header = Block(key).subspan(kFirstEntry, kEntryLength);
    PutName(header, kSubdirectoryHeader, name);
    header[0x10] = 0x75;
    PutDate(header, kCreated, date);
    header[kAccess] = kFullAccess;
    header[kHeaderEntryLength] = kEntryLength;
    header[kHeaderEntriesPerBlock] = kEntriesPerBlock;
    Put16(header, kParentPointer, slot.block);
    header[kParentEntry] = static_cast<uint8_t>(slot.index + 1);
    header[kParentEntryLength] = kEntryLength;
    // The parent's count must rise with the new entry, or Walk would refuse the volume when it is
    // next opened.
    std::span<uint8_t> parentKey = Block(directories_[index].key);
    Put16(parentKey, kFirstEntry + kFileCount, Get16(parentKey, kFirstEntry + kFileCount) + 1u);
    directories_.push_back(Directory{path, key, {key}, slot});
    index = directories_.size() - 1;
  }
  return "";
}

// Replaces a plain, unlocked file of the same name or adds a new one. A failure can leave folders
// made on the way, or a lengthened folder, in place; a caller that wants them gone sets an undo
// point first.
std::string ProdosVolume::Add(const DiskFile& file, std::string_view folder, DiskDate date) {
  const std::string name = LegalProdosName(file.name);
  if (file.data.size() > 0xFFFFFF) return name + " is too large for ProDOS";
  const uint32_t size = static_cast<uint32_t>(file.data.size());
  size_t index = 0;
  std::string error = FindFolder(folder, date, index);
  if (!error.empty()) return error;

  // The entry of that name, if there is one.
  std::optional<Entry> existing;
  for (uint32_t b : directories_[index].chain) {
    for (uint32_t i = b == directories_[index].key ? 1 : 0; i < kEntriesPerBlock; ++i) {
      std::span<const uint8_t> entry = EntryBytes({b, i});
      if (entry[0] >> 4 != 0 && NameOf(entry) == name) existing = Entry{b, i};
    }
  }
  const uint32_t needed = BlocksFor(size);
  std::vector<uint32_t> old;
  if (existing) {
    std::span<const uint8_t> entry = EntryBytes(*existing);
    const uint8_t storage = entry[0] >> 4;
    const std::string path = directories_[index].path + "/" + name;
    if (storage == kSubdirectory) return path + " is a folder";
    if (Locked(entry[kAccess])) return path + " is locked";
    if (storage == kExtended) return path + " has a resource fork; kpx replaces only plain files";
    old = FileBlocks(entry);
  }
  // The old file's blocks count as room, and the test comes before they are freed, so a
  // replacement that does not fit leaves the old file as it was.
  error = RoomFor(name, needed, static_cast<uint32_t>(old.size()));
  if (!error.empty()) return error;
  for (uint32_t b : old) SetFree(b, true);
  Entry slot{};
  if (existing) {
    slot = *existing;
  } else {
    error = FreeEntry(index, name, slot);
    if (!error.empty()) return error;
    // A new entry may have cost a block for a longer folder, so the first check no longer proves
    // that the data fits.
    error = RoomFor(name, needed, 0);
    if (!error.empty()) return error;
    std::span<uint8_t> key = Block(directories_[index].key);
    Put16(key, kFirstEntry + kFileCount, Get16(key, kFirstEntry + kFileCount) + 1u);
  }

  const uint32_t dataBlocks =
      std::max<uint32_t>(1, (size + kProdosBlockSize - 1) / kProdosBlockSize);
  // One data block needs no index, up to 256 need one, and more need a master index above several;
  // the limits are those of BlocksFor.
  const uint8_t storage = dataBlocks == 1 ? kSeedling : dataBlocks <= 256 ? kSapling : kTree;
  const uint32_t key = Allocate();
  std::vector<uint32_t> indexes;
  if (storage == kTree) {
    for (uint32_t k = 0; k < (dataBlocks + 255) / 256; ++k) {
      indexes.push_back(Allocate());
      Block(key)[k] = static_cast<uint8_t>(indexes.back());
      Block(key)[k + 256] = static_cast<uint8_t>(indexes.back() >> 8);
    }
  } else if (storage == kSapling) {
    indexes.push_back(key);
  }
  for (uint32_t k = 0; k < dataBlocks; ++k) {
    const uint32_t b = storage == kSeedling ? key : Allocate();
    if (storage != kSeedling) {
      // In a tree, data block 300 is entry 44 of the second index block. In a sapling the key
      // block is the only index.
      std::span<uint8_t> indexBlock = Block(indexes[k / 256]);
      indexBlock[k % 256] = static_cast<uint8_t>(b);
      indexBlock[k % 256 + 256] = static_cast<uint8_t>(b >> 8);
    }
    const size_t from = size_t{k} * kProdosBlockSize;
    // The inner min keeps the subtraction from wrapping below zero. A size of 1,000 copies 512 and
    // then 488 bytes, and the last 24 stay zero; an empty file copies nothing.
    const size_t count = std::min<size_t>(kProdosBlockSize, size - std::min<size_t>(size, from));
    if (count > 0) std::memcpy(Block(b).data(), file.data.data() + from, count);
  }
  std::span<uint8_t> entry = EntryBytes(slot);
  // Clearing the whole entry removes what a replaced file left in it, its creation date included.
  std::fill(entry.begin(), entry.end(), 0);
  PutName(entry, storage, name);
  entry[kType] = file.type;
  Put16(entry, kKey, key);
  Put16(entry, kBlocksUsed, needed);
  Put24(entry, kEof, size);
  PutDate(entry, kCreated, date);
  entry[kAccess] = kFullAccess;
  Put16(entry, kAux, file.aux);
  PutDate(entry, kModified, date);
  Put16(entry, kHeaderPointer, directories_[index].key);
  return "";
}

}  // namespace kpx
