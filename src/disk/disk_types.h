// What the disk-image code hands in and out: files to store, dates, and the
// catalog of an image. Nothing here knows of pictures or conversions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kpx {

// A date and time as ProDOS stores it: the date word
// year << 9 | month << 5 | day (year 0-99 of the century), then the minute
// and the hour.
struct DiskDate {
  uint16_t date = 0;
  uint8_t minute = 0;
  uint8_t hour = 0;
};

// The ProDOS date of a moment given as seconds since 1970 in UTC.
DiskDate DiskDateOf(int64_t secondsSince1970);

// A file to put onto an image. The name is made legal for the file system;
// DOS 3.3 stores `aux` as the load address at the start of a B file.
struct DiskFile {
  std::string name;
  uint8_t type = 0;  // ProDOS file type: $06 BIN, $08 FOT
  uint16_t aux = 0;  // ProDOS aux type
  std::span<const uint8_t> data;
};

struct CatalogEntry {
  std::string path;  // "/NAME" or "/FOLDER/NAME"; a folder's without "/" at the end
  bool folder = false;
  uint8_t type = 0;    // ProDOS file type, or the DOS 3.3 type byte without the lock bit
  uint16_t aux = 0;    // ProDOS aux type; a DOS 3.3 B file's load address
  uint32_t size = 0;   // bytes (a DOS 3.3 B file's length; other DOS files 256 a sector)
  uint32_t units = 0;  // blocks or sectors taken
  bool locked = false;
};

struct Catalog {
  bool prodos = true;       // else DOS 3.3
  std::string volume;       // ProDOS volume name, or the DOS 3.3 volume number
  uint32_t totalUnits = 0;  // blocks (ProDOS) or sectors (DOS 3.3)
  uint32_t freeUnits = 0;
  std::vector<CatalogEntry> entries;  // in directory order, a folder before what it holds
};

}  // namespace kpx
