// Test side: a reader of disk images of its own, written from the format
// descriptions and sharing no code with the program's writer, so that what
// the writer stores is checked against the formats, not against itself.
// It trusts the image no more than it must: a fault it meets is its answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kpx::testing {

struct ReadFile {
  std::string path;         // "/NAME", "/DIR/NAME"; folders end in "/"
  uint8_t storage = 0;      // ProDOS storage type (0 for DOS 3.3)
  uint8_t type = 0;         // ProDOS file type, or the DOS 3.3 type byte
  uint16_t aux = 0;         // ProDOS aux type, or a B file's load address
  uint32_t blocksUsed = 0;  // ProDOS blocks, or DOS 3.3 sectors from the catalog
  uint8_t access = 0;
  uint16_t created = 0;       // ProDOS creation date word
  std::vector<uint8_t> data;  // the file's bytes (a B file's after its 4-byte header)
};

struct ReadImage {
  std::string fault;   // empty when the image read whole
  std::string volume;  // ProDOS volume name, or the DOS 3.3 volume number
  uint32_t total = 0;  // blocks or sectors
  uint32_t free = 0;   // counted in the bitmap or VTOC
  std::vector<ReadFile> files;
  const ReadFile* Find(const std::string& path) const;
};

// A ProDOS-order volume (.po), a 2IMG container of one (.2mg) or a DOS 3.3
// disk (.dsk), chosen by the caller.
ReadImage ReadProdosImage(const std::vector<uint8_t>& image);
ReadImage ReadTwoImgImage(const std::vector<uint8_t>& image);
ReadImage ReadDosImage(const std::vector<uint8_t>& image);

}  // namespace kpx::testing
