// A DOS 3.3 disk of 35 tracks of 16 sectors in DOS order: checking one,
// making one, listing it and storing B files in it.
//
// Check reads the VTOC, follows the catalog chain and every file's
// track/sector lists (loops and shared sectors found by marking each sector
// once), keeps every sector inside the disk, and makes sure the VTOC's
// bitmap marks each sector in use as used.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/disk_types.h"

namespace kpx {

constexpr size_t kDosTracks = 35;
constexpr size_t kDosSectors = 16;
constexpr size_t kDosSectorSize = 256;
constexpr size_t kDosDiskSize = kDosTracks * kDosSectors * kDosSectorSize;  // 143,360

class DosVolume {
 public:
  // Makes an empty data disk, volume 254: catalog on track 17, tracks 0 to
  // 2 kept in use for DOS itself.
  static void Format(std::span<uint8_t> data);

  // Checks the disk in `data` (143,360 bytes); empty when whole, else why not.
  std::string Open(std::span<uint8_t> data);

  Catalog List() const;

  // Stores `file` as a B file whose data starts with its load address (the
  // aux type) and length. A file of the same name is replaced, its sectors
  // freed first; a locked one is refused. Empty on success, else why not
  // (then the disk may be changed in part and must be thrown away).
  std::string Add(const DiskFile& file);

  uint32_t FreeSectors() const;
  // The sectors a B file of `size` bytes takes, lists included.
  static uint32_t SectorsFor(uint32_t size);

 private:
  struct Place {
    uint8_t track;
    uint8_t sector;
  };
  std::span<uint8_t> Sector(Place p) const;
  bool IsFree(Place p) const;
  void SetFree(Place p, bool free);
  std::string Walk();
  // The list and data sectors of the file whose first list is `first`.
  std::vector<Place> FileSectors(Place first) const;
  bool Allocate(Place& place);

  std::span<uint8_t> data_;
  std::vector<Place> catalog_;  // the catalog sectors in chain order
};

}  // namespace kpx
