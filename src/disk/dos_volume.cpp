/*
 * Formats, checks, lists and adds to a DOS 3.3 disk held in memory, changing the caller's bytes in
 * place through a span. Open comes first: it keeps the span, tests the VTOC and lets Walk follow
 * the catalog and the files' sector lists. List and Add rely on that, as they follow the same
 * chains without testing for loops or places outside the disk. Walk also gathers the catalog's
 * sectors, which both go through for entries. Free space is recorded in the VTOC's bitmap alone
 * and counted anew each time it is needed.
 */
#include "disk/dos_volume.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "disk/disk_bytes.h"
#include "disk/disk_names.h"

namespace kpx {
namespace {

constexpr uint8_t kCatalogTrack = 17;
constexpr uint8_t kVolumeNumber = 254;
constexpr uint8_t kPairsPerList = 122;
// The seven entries fill the sector exactly: 0x0B + 7 x 0x23 = 256.
constexpr size_t kEntriesPerSector = 7;
constexpr size_t kFirstEntry = 0x0B;
constexpr size_t kEntryLength = 0x23;
// The 122 pairs of track and sector run from here to the end of the sector: 12 + 2 x 122 = 256.
constexpr size_t kFirstPair = 0x0C;
constexpr size_t kBitmap = 0x38;
constexpr uint8_t kDeleted = 0xFF;
constexpr uint8_t kLocked = 0x80;
constexpr uint8_t kBinaryType = 0x04;
// Tracks 0 to 2 hold DOS itself on a disk that starts it.
constexpr uint8_t kKeptTracks = 3;

bool Inside(uint8_t track, uint8_t sector) {
  return track < kDosTracks && sector < kDosSectors;
}

std::string At(uint8_t track, uint8_t sector) {
  return "track " + std::to_string(track) + " sector " + std::to_string(sector);
}

std::string EntryName(std::span<const uint8_t> entry) {
  std::string name;
  for (size_t k = 0; k < kDosNameLength; ++k) name += static_cast<char>(entry[3 + k] & 0x7F);
  // For a name of spaces alone the search gives npos, and adding 1 wraps to 0, so the name is
  // empty.
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

}  // namespace

// Counts the 4 bytes of address and length before the data, then one list for every 122 data
// sectors begun. 65,000 bytes become 65,004: 254 data sectors and 3 lists, 257 in all. Add must
// allocate exactly this number, as it tests for room with it.
uint32_t DosVolume::SectorsFor(uint32_t size) {
  const uint32_t data = (size + 4 + kDosSectorSize - 1) / kDosSectorSize;
  return data + std::max<uint32_t>(1, (data + kPairsPerList - 1) / kPairsPerList);
}

// The bytes can be written although the method is const, since a const span still gives access to
// what it points to. The place must lie inside the disk; nothing is checked here.
std::span<uint8_t> DosVolume::Sector(Place p) const {
  return data_.subspan((size_t{p.track} * kDosSectors + p.sector) * kDosSectorSize, kDosSectorSize);
}

bool DosVolume::IsFree(Place p) const {
  std::span<const uint8_t> vtoc = Sector({kCatalogTrack, 0});
  // Each track has 4 bytes in the bitmap: the first for sectors 8 to 15, the second for 0 to 7,
  // and a set bit means free. Track 18 sector 15 is bit 0x80 of byte 0x38 + 72.
  const uint8_t byte = vtoc[kBitmap + 4 * p.track + (p.sector >= 8 ? 0 : 1)];
  return (byte & (1 << (p.sector % 8))) != 0;
}

void DosVolume::SetFree(Place p, bool free) {
  std::span<uint8_t> vtoc = Sector({kCatalogTrack, 0});
  uint8_t& byte = vtoc[kBitmap + 4 * p.track + (p.sector >= 8 ? 0 : 1)];
  const uint8_t bit = static_cast<uint8_t>(1 << (p.sector % 8));
  byte = static_cast<uint8_t>(free ? byte | bit : byte & ~bit);
}

uint32_t DosVolume::FreeSectors() const {
  uint32_t free = 0;
  for (uint8_t t = 0; t < kDosTracks; ++t) {
    for (uint8_t s = 0; s < kDosSectors; ++s) free += IsFree({t, s}) ? 1 : 0;
  }
  return free;
}

void DosVolume::Format(std::span<uint8_t> data) {
  std::fill(data.begin(), data.end(), 0);
  // A temporary volume over the same bytes, to use Sector and SetFree before there is a VTOC that
  // Open would accept.
  DosVolume v;
  v.data_ = data;
  std::span<uint8_t> vtoc = v.Sector({kCatalogTrack, 0});
  vtoc[0x01] = kCatalogTrack;
  vtoc[0x02] = kDosSectors - 1;
  vtoc[0x03] = 3;
  vtoc[0x06] = kVolumeNumber;
  vtoc[0x27] = kPairsPerList;
  vtoc[0x30] = kCatalogTrack;
  vtoc[0x31] = 1;
  vtoc[0x34] = kDosTracks;
  vtoc[0x35] = kDosSectors;
  Put16(vtoc, 0x36, kDosSectorSize);
  // The cleared bitmap says that everything is in use, so only the usable tracks are set free: 3
  // to 34 without 17, or 31 x 16 = 496 sectors.
  for (uint8_t t = kKeptTracks; t < kDosTracks; ++t) {
    if (t == kCatalogTrack) continue;
    for (uint8_t s = 0; s < kDosSectors; ++s) v.SetFree({t, s}, true);
  }
  // Chains the catalog from sector 15 down to 1; sector 1 gets track 0 as its link, which ends the
  // chain.
  for (uint8_t s = kDosSectors - 1; s >= 1; --s) {
    std::span<uint8_t> sector = v.Sector({kCatalogTrack, s});
    sector[1] = s > 1 ? kCatalogTrack : 0;
    sector[2] = s > 1 ? static_cast<uint8_t>(s - 1) : 0;
  }
}

std::string DosVolume::Open(std::span<uint8_t> data) {
  data_ = data;
  catalog_.clear();
  // The size is settled before the first access to a sector, which would otherwise reach past the
  // span.
  if (data.size() < kDosDiskSize) return "too small for a DOS 3.3 disk";
  if (data.size() != kDosDiskSize) return "not the 143,360 bytes of a 35-track DOS 3.3 disk";
  std::span<const uint8_t> vtoc = Sector({kCatalogTrack, 0});
  if (vtoc[0x03] != 3 || vtoc[0x27] != kPairsPerList || vtoc[0x34] != kDosTracks ||
      vtoc[0x35] != kDosSectors || Get16(vtoc, 0x36) != kDosSectorSize ||
      !Inside(vtoc[0x01], vtoc[0x02])) {
    return "track 17 sector 0 holds no DOS 3.3 VTOC";
  }
  return Walk();
}

std::string DosVolume::Walk() {
  std::vector<uint8_t> used(kDosTracks * kDosSectors, 0);
  // Fails for a place outside the disk and for one already seen. The callers ask Inside again to
  // tell which it was. As each sector can be marked once, a chain that loops is bound to stop.
  auto mark = [&](uint8_t t, uint8_t s) {
    if (!Inside(t, s) || used[t * kDosSectors + s]) return false;
    used[t * kDosSectors + s] = 1;
    return true;
  };
  // The VTOC counts as used, so a chain or a file that leads to it is refused.
  mark(kCatalogTrack, 0);
  std::span<const uint8_t> vtoc = Sector({kCatalogTrack, 0});
  for (Place c{vtoc[1], vtoc[2]}; c.track != 0;) {
    if (!mark(c.track, c.sector)) {
      return "the catalog chain " +
             std::string(Inside(c.track, c.sector) ? "loops at " : "leaves the disk at ") +
             At(c.track, c.sector);
    }
    // Kept in chain order, which is the order List shows and Add searches.
    catalog_.push_back(c);
    std::span<const uint8_t> sector = Sector(c);
    for (size_t i = 0; i < kEntriesPerSector; ++i) {
      std::span<const uint8_t> entry = sector.subspan(kFirstEntry + i * kEntryLength, kEntryLength);
      if (entry[0] == 0 || entry[0] == kDeleted) continue;
      const std::string name = EntryName(entry);
      for (Place list{entry[0], entry[1]}; list.track != 0;) {
        if (!mark(list.track, list.sector)) {
          return name + ": its track/sector list " +
                 (Inside(list.track, list.sector) ? "reuses " : "leaves the disk at ") +
                 At(list.track, list.sector);
        }
        std::span<const uint8_t> pairs = Sector(list);
        for (size_t k = 0; k < kPairsPerList; ++k) {
          const uint8_t t = pairs[kFirstPair + 2 * k], s = pairs[kFirstPair + 2 * k + 1];
          if (t == 0) continue;  // a hole, or past the end
          if (!mark(t, s)) {
            return name + ": its " + At(t, s) +
                   (Inside(t, s) ? " is used twice" : " lies outside the disk");
          }
        }
        list = Place{pairs[1], pairs[2]};
      }
    }
    c = Place{sector[1], sector[2]};
  }
  // Checked in one direction: a sector in use must not be marked free, or a later Add would
  // overwrite it. Sectors marked in use that no file holds are accepted, such as tracks 0 to 2
  // after Format.
  for (uint8_t t = 0; t < kDosTracks; ++t) {
    for (uint8_t s = 0; s < kDosSectors; ++s) {
      if (used[t * kDosSectors + s] && IsFree({t, s})) {
        return "the VTOC marks " + At(t, s) + " free, but it is in use";
      }
    }
  }
  return "";
}

// Gives each list followed by its data sectors, so the first element is the first list. Add frees
// all of them when it replaces a file, and List counts them as the file's units.
std::vector<DosVolume::Place> DosVolume::FileSectors(Place first) const {
  std::vector<Place> sectors;
  for (Place list = first; list.track != 0;) {
    sectors.push_back(list);
    std::span<const uint8_t> pairs = Sector(list);
    for (size_t k = 0; k < kPairsPerList; ++k) {
      if (pairs[kFirstPair + 2 * k] != 0) {
        sectors.push_back({pairs[kFirstPair + 2 * k], pairs[kFirstPair + 2 * k + 1]});
      }
    }
    list = Place{pairs[1], pairs[2]};
  }
  return sectors;
}

Catalog DosVolume::List() const {
  Catalog catalog;
  catalog.prodos = false;
  catalog.volume = std::to_string(Sector({kCatalogTrack, 0})[0x06]);
  catalog.totalUnits = kDosTracks * kDosSectors;
  catalog.freeUnits = FreeSectors();
  for (Place c : catalog_) {
    std::span<const uint8_t> sector = Sector(c);
    for (size_t i = 0; i < kEntriesPerSector; ++i) {
      std::span<const uint8_t> entry = sector.subspan(kFirstEntry + i * kEntryLength, kEntryLength);
      if (entry[0] == 0 || entry[0] == kDeleted) continue;
      CatalogEntry e;
      e.path = EntryName(entry);
      e.path.insert(e.path.begin(), '/');
      e.type = entry[2] & ~kLocked;
      e.locked = (entry[2] & kLocked) != 0;
      const std::vector<Place> sectors = FileSectors({entry[0], entry[1]});
      e.units = static_cast<uint32_t>(sectors.size());
      e.size = static_cast<uint32_t>(sectors.size() - 1) * kDosSectorSize;
      // The address and length stand at the start of the data, so a file with a list but no data
      // sector has neither to read.
      if (e.type == kBinaryType && sectors.size() > 1) {
        std::span<const uint8_t> first = Sector(sectors[1]);
        e.aux = Get16(first, 0);
        e.size = Get16(first, 2);
      }
      catalog.entries.push_back(e);
    }
  }
  return catalog;
}

bool DosVolume::Allocate(Place& place) {
  // Outward from the catalog track, as DOS itself does: 18 up, then 16 down;
  // never track 0, which a track/sector list reads as its end.
  for (int step = 0; step < static_cast<int>(kDosTracks); ++step) {
    const int above = static_cast<int>(kDosTracks) - kCatalogTrack - 1;  // tracks 18 to 34
    // With 17 tracks above the catalog, steps 0 to 16 give tracks 18 to 34 and steps 17 to 32 give
    // 16 down to 1; step 33 gives 0 and ends the search.
    const int track = step < above ? kCatalogTrack + 1 + step : kCatalogTrack - 1 - (step - above);
    if (track <= 0) break;
    for (int s = kDosSectors - 1; s >= 0; --s) {
      const Place p{static_cast<uint8_t>(track), static_cast<uint8_t>(s)};
      if (IsFree(p)) {
        SetFree(p, false);
        // A list needs this: leftover bytes would read as pairs or as a link to a next list. It
        // also leaves zeros after the end of the file in its last sector.
        std::fill(Sector(p).begin(), Sector(p).end(), 0);
        std::span<uint8_t> vtoc = Sector({kCatalogTrack, 0});
        vtoc[0x30] = p.track;
        vtoc[0x31] = track > kCatalogTrack ? 1 : 0xFF;
        place = p;
        return true;
      }
    }
  }
  return false;
}

std::string DosVolume::Add(const DiskFile& file) {
  const std::string name = LegalDosName(file.name);
  // The length is stored in 16 bits, and with its 4 bytes in front the contents stay within
  // 65,535.
  if (file.data.size() > 0xFFFF - 4) return name + " is too large for a DOS 3.3 B file";
  const uint32_t size = static_cast<uint32_t>(file.data.size());

  std::optional<std::span<uint8_t>> slot, existing;
  for (Place c : catalog_) {
    std::span<uint8_t> sector = Sector(c);
    for (size_t i = 0; i < kEntriesPerSector; ++i) {
      std::span<uint8_t> entry = sector.subspan(kFirstEntry + i * kEntryLength, kEntryLength);
      if (entry[0] == 0 || entry[0] == kDeleted) {
        // The first unused entry is remembered while the search goes on, because the name may
        // still turn up later in the catalog.
        if (!slot) slot = entry;
      } else if (EntryName(entry) == name) {
        existing = entry;
      }
    }
  }
  std::vector<Place> old;
  if (existing) {
    if (((*existing)[2] & kLocked) != 0) return name + " is locked";
    old = FileSectors({(*existing)[0], (*existing)[1]});
    // A replaced file keeps its entry, so replacing works even when the catalog is full.
    slot = existing;
  }
  if (!slot) {
    return "the catalog is full (" + std::to_string(catalog_.size() * kEntriesPerSector) +
           " entries)";
  }
  const uint32_t needed = SectorsFor(size);
  // The old file's sectors count as free, as they are released before the new ones are taken. A
  // file can so be replaced on a full disk by one that is no larger.
  const uint32_t free = FreeSectors() + static_cast<uint32_t>(old.size());
  if (needed > free) {
    return "no room for " + name + " (" + std::to_string(needed) + " sectors needed, " +
           std::to_string(free) + " free)";
  }
  // Comes after the tests above, so a refusal by one of them leaves the disk unchanged.
  for (Place p : old) SetFree(p, true);

  std::vector<uint8_t> contents(4 + size);
  Put16(contents, 0, file.aux);
  Put16(contents, 2, size);
  if (size > 0) std::memcpy(contents.data() + 4, file.data.data(), size);
  const uint32_t dataSectors =
      static_cast<uint32_t>((contents.size() + kDosSectorSize - 1) / kDosSectorSize);
  Place first{}, list{};
  std::span<uint8_t> pairs;
  for (uint32_t k = 0; k < dataSectors; ++k) {
    // Every 122 data sectors a new list begins: at k = 0, 122, 244 and so on.
    if (k % kPairsPerList == 0) {
      Place next{};
      if (!Allocate(next)) return "no room for " + name;
      if (k == 0) {
        first = next;
      } else {
        // `pairs` is still the previous list here; its link must be set before `pairs` moves on to
        // the new one.
        pairs[1] = next.track;
        pairs[2] = next.sector;
      }
      list = next;
      pairs = Sector(list);
      // The number of the file's data sector that this list's first pair stands for.
      Put16(pairs, 5, k);
    }
    Place p{};
    if (!Allocate(p)) return "no room for " + name;
    pairs[kFirstPair + 2 * (k % kPairsPerList)] = p.track;
    pairs[kFirstPair + 2 * (k % kPairsPerList) + 1] = p.sector;
    const size_t from = size_t{k} * kDosSectorSize;
    // The last sector may be filled in part; without the limit the copy would read past the end of
    // `contents`.
    std::memcpy(Sector(p).data(), contents.data() + from,
                std::min(kDosSectorSize, contents.size() - from));
  }
  // The entry is written last, when the sectors it leads to are in place.
  std::span<uint8_t> entry = *slot;
  std::fill(entry.begin(), entry.end(), 0);
  entry[0] = first.track;
  entry[1] = first.sector;
  entry[2] = kBinaryType;
  // Pads the name with spaces to 30 characters and sets the high bit of each, which EntryName
  // takes off again.
  for (size_t k = 0; k < kDosNameLength; ++k) {
    entry[3 + k] = static_cast<uint8_t>((k < name.size() ? name[k] : ' ') | 0x80);
  }
  // The count includes the lists as well as the data sectors.
  Put16(entry, 0x21, needed);
  return "";
}

}  // namespace kpx
