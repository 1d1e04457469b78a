/*
 * Reads ProDOS volumes, bare or behind a 2IMG header, and 35-track DOS 3.3 disks, checking their
 * structure along the way. Blocks or sectors reached go into a set, which catches double use, ends
 * circular chains and is finally compared with the free map. A broken rule throws a string, which
 * the readers turn into the result's fault text. Callers should look at that first, as the file
 * list then holds just what was read before the fault.
 */
#include "testing/disk_reader.h"

#include <algorithm>
#include <exception>
#include <set>
#include <string>

namespace kpx::testing {
namespace {

using Bytes = std::vector<uint8_t>;

unsigned Word(const Bytes& b, size_t at) {
  return b.at(at) + 256u * b.at(at + 1);
}

struct Prodos {
  const Bytes& image;
  size_t base = 0;
  ReadImage result;
  std::set<unsigned> seen;  // every block read as structure or data, once

  const uint8_t* BlockAt(unsigned block) {
    const size_t at = base + size_t{block} * 512;
    if (block >= result.total || at + 512 > image.size()) throw std::string("block out of range");
    return image.data() + at;
  }
  void See(unsigned block) {
    if (!seen.insert(block).second) throw "block " + std::to_string(block) + " read twice";
  }

  // Lists the data blocks in file order, then copies until eof bytes are there. Storage 1 means
  // key is the data block itself, 2 an index block, other values a master index of index blocks.
  // With eof 1000, the first leaf gives 512 bytes and the second 488.
  Bytes ReadFork(unsigned storage, unsigned key, uint32_t eof) {
    Bytes data;
    std::vector<unsigned> leaves;
    See(key);
    if (storage == 1) {
      leaves.push_back(key);
    } else {
      std::vector<unsigned> indexes;
      if (storage == 2) {
        indexes.push_back(key);
      } else {
        const uint8_t* master = BlockAt(key);
        for (int i = 0; i < 128; ++i) {
          // Block numbers are split: the low byte sits in the first half of the block, the high
          // byte 256 bytes further on.
          const unsigned b = master[i] + 256u * master[i + 256];
          if (b != 0) {
            See(b);
            indexes.push_back(b);
          }
        }
      }
      for (unsigned index : indexes) {
        const uint8_t* block = BlockAt(index);
        for (int i = 0; i < 256; ++i) {
          const unsigned b = block[i] + 256u * block[i + 256];
          // Zero marks a hole. It occupies no block, so it isn't counted, but it stays in the list
          // to be read as zeros.
          if (b != 0) See(b);
          leaves.push_back(b);
        }
      }
    }
    for (unsigned b : leaves) {
      if (data.size() >= eof) break;
      const size_t take = std::min<size_t>(512, eof - data.size());
      if (b == 0) {
        data.insert(data.end(), take, 0);
      } else {
        const uint8_t* block = BlockAt(b);
        data.insert(data.end(), block, block + take);
      }
    }
    if (data.size() != eof) throw std::string("file shorter than its EOF");
    return data;
  }

  void ReadDirectory(unsigned key, const std::string& prefix) {
    unsigned count = 0, declared = 0;
    // Follows the chain of directory blocks. Entry 0 of the first block is the directory's own
    // header and is skipped. See throws on a block met before, so a circular chain ends too.
    for (unsigned b = key, first = 1; b != 0; first = 0) {
      See(b);
      const uint8_t* block = BlockAt(b);
      if (first) declared = block[0x25] + 256u * block[0x26];
      for (int e = first; e < 13; ++e) {
        const uint8_t* entry = block + 4 + 39 * e;
        const unsigned storage = entry[0] >> 4;
        if (storage == 0) continue;
        ++count;
        ReadFile f;
        f.path =
            prefix + "/" + std::string(reinterpret_cast<const char*>(entry + 1), entry[0] & 15);
        f.storage = static_cast<uint8_t>(storage);
        f.type = entry[0x10];
        f.blocksUsed = entry[0x13] + 256u * entry[0x14];
        f.access = entry[0x1E];
        f.aux = static_cast<uint16_t>(entry[0x1F] + 256u * entry[0x20]);
        f.created = static_cast<uint16_t>(entry[0x18] + 256u * entry[0x19]);
        const unsigned fileKey = entry[0x11] + 256u * entry[0x12];
        if (storage == 0xD) {
          const uint8_t* sub = BlockAt(fileKey);
          // The folder's header must point back to block b and to this entry's number, counted
          // from 1. The entry right after the volume header has e = 1 in block 2, so its folder
          // must name block 2, entry 2.
          if (sub[4] >> 4 != 0xE || sub[0x27] + 256u * sub[0x28] != b || sub[0x29] != e + 1) {
            throw "folder " + f.path + " header does not match";
          }
          const std::string path = f.path;
          f.path += "/";
          result.files.push_back(f);
          ReadDirectory(fileKey, path);
          continue;
        }
        const uint32_t eof = entry[0x15] + 256u * entry[0x16] + 65536u * entry[0x17];
        const size_t before = seen.size();
        f.data = ReadFork(storage, fileKey, eof);
        // The growth of seen is what this fork took, index blocks included: 1000 bytes without
        // holes at storage 2 make 1 + 2 = 3 blocks.
        if (seen.size() - before != f.blocksUsed) throw f.path + " blocks used wrong";
        result.files.push_back(f);
      }
      b = Word(image, base + size_t{b} * 512 + 2);
    }
    if (count != declared)
      throw std::string("file count wrong in ") + (prefix.empty() ? "/" : prefix);
  }

  void Read() {
    if (image.size() < base + 3 * 512) throw std::string("too short");
    result.total = 3;  // enough to read block 2
    const uint8_t* header = BlockAt(2) + 4;
    if (header[0] >> 4 != 0xF) throw std::string("no volume header");
    result.volume.assign(reinterpret_cast<const char*>(header + 1), header[0] & 15);
    // Offsets here count from the header entry, 4 bytes into the block, so 0x25 is the volume
    // size. In ReadDirectory 0x25 counts from the block start and is the file count.
    result.total = header[0x25] + 256u * header[0x26];
    const unsigned bitmap = header[0x23] + 256u * header[0x24];
    for (unsigned b = 0; b < result.total; ++b) {
      const uint8_t byte = BlockAt(bitmap + b / 4096)[(b % 4096) / 8];
      // A set bit means free, highest bit first: block 10 is bit 0x20 of byte 1.
      const bool free = (byte >> (7 - b % 8)) & 1;
      result.free += free;
    }
    // The boot blocks and the bitmap are entered before the files, so that a file claiming one of
    // them is caught.
    seen = {0, 1};
    for (unsigned b = 0; b * 4096 < result.total; ++b) See(bitmap + b);
    ReadDirectory(2, "");
    for (unsigned b : seen) {
      const uint8_t byte = BlockAt(bitmap + b / 4096)[(b % 4096) / 8];
      if ((byte >> (7 - b % 8)) & 1) throw "block " + std::to_string(b) + " in use but free";
    }
  }
};

ReadImage ReadProdosAt(const Bytes& image, size_t base) {
  Prodos p{image, base, {}, {}};
  try {
    p.Read();
  } catch (const std::string& fault) {
    p.result.fault = fault;
  } catch (const std::exception& e) {
    p.result.fault = e.what();
  }
  return p.result;
}

}  // namespace

// Paths start with a slash, and ProDOS folders also end with one. The pointer refers into files,
// so it is good only while that list is unchanged.
const ReadFile* ReadImage::Find(const std::string& path) const {
  for (const ReadFile& f : files) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

ReadImage ReadProdosImage(const Bytes& image) {
  return ReadProdosAt(image, 0);
}

ReadImage ReadTwoImgImage(const Bytes& image) {
  if (image.size() < 64 || std::string(image.begin(), image.begin() + 4) != "2IMG" ||
      Word(image, 8) != 64 || Word(image, 0x0C) != 1) {
    ReadImage bad;
    bad.fault = "no 2IMG header of a ProDOS-order image";
    return bad;
  }
  const size_t offset = Word(image, 0x18) + 65536u * Word(image, 0x1A);
  const size_t blocks = Word(image, 0x14) + 65536u * Word(image, 0x16);
  const size_t length = Word(image, 0x1C) + 65536u * Word(image, 0x1E);
  ReadImage read = ReadProdosAt(image, offset);
  // Compared only if the volume read without a fault, so an earlier message isn't overwritten. For
  // 280 blocks the length must be 143360.
  if (read.fault.empty() && (length != blocks * 512 || blocks != read.total)) {
    read.fault = "2IMG sizes disagree with the volume";
  }
  return read;
}

ReadImage ReadDosImage(const Bytes& image) {
  ReadImage r;
  auto sector = [&](unsigned t, unsigned s) -> const uint8_t* {
    if (t >= 35 || s >= 16 || image.size() != 143360) throw std::string("sector out of range");
    return image.data() + (t * 16 + s) * 256;
  };
  try {
    const uint8_t* vtoc = sector(17, 0);
    r.volume = std::to_string(vtoc[6]);
    r.total = 35 * 16;
    std::set<unsigned> seen = {17 * 16};
    auto see = [&](unsigned t, unsigned s) {
      sector(t, s);
      if (!seen.insert(t * 16 + s).second) throw std::string("sector read twice");
    };
    for (unsigned t = 0; t < 35; ++t) {
      for (unsigned s = 0; s < 16; ++s) {
        // The first of a track's bytes holds sectors 8 to 15, the second 0 to 7: sector 10 is bit
        // 2 of the first.
        const uint8_t byte = vtoc[0x38 + 4 * t + (s < 8 ? 1 : 0)];
        r.free += (byte >> (s % 8)) & 1;
      }
    }
    for (unsigned ct = vtoc[1], cs = vtoc[2]; ct != 0;) {
      see(ct, cs);
      const uint8_t* cat = sector(ct, cs);
      for (int e = 0; e < 7; ++e) {
        const uint8_t* entry = cat + 0x0B + 35 * e;
        if (entry[0] == 0 || entry[0] == 0xFF) continue;
        ReadFile f;
        std::string name;
        for (int k = 0; k < 30; ++k) name += static_cast<char>(entry[3 + k] & 0x7F);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        f.path = "/" + name;
        f.type = entry[2];
        f.blocksUsed = entry[0x21] + 256u * entry[0x22];
        Bytes contents;
        unsigned sectors = 0;
        for (unsigned lt = entry[0], ls = entry[1]; lt != 0;) {
          see(lt, ls);
          ++sectors;
          const uint8_t* list = sector(lt, ls);
          for (int k = 0; k < 122; ++k) {
            if (list[0x0C + 2 * k] == 0) continue;
            see(list[0x0C + 2 * k], list[0x0D + 2 * k]);
            ++sectors;
            const uint8_t* d = sector(list[0x0C + 2 * k], list[0x0D + 2 * k]);
            contents.insert(contents.end(), d, d + 256);
          }
          lt = list[1];
          ls = list[2];
        }
        // The catalog's count includes the track/sector lists: 2 data sectors and 1 list make 3.
        if (sectors != f.blocksUsed) throw f.path + " sector count wrong";
        // Ignores the lock bit. A binary file begins with its load address and length, and its
        // last sector may run past that length: length 300 needs 304 of the 512 bytes in 2
        // sectors. The size test also keeps Word in range, whose exception isn't caught here.
        if ((f.type & 0x7F) == 0x04) {
          if (contents.size() < 4) throw f.path + " has no B header";
          f.aux = static_cast<uint16_t>(Word(contents, 0));
          const unsigned length = Word(contents, 2);
          if (contents.size() < 4 + length) throw f.path + " shorter than its length";
          f.data.assign(contents.begin() + 4, contents.begin() + 4 + length);
        } else {
          f.data = contents;
        }
        r.files.push_back(f);
      }
      ct = cat[1];
      cs = cat[2];
    }
    for (unsigned ts : seen) {
      const uint8_t byte = vtoc[0x38 + 4 * (ts / 16) + (ts % 16 < 8 ? 1 : 0)];
      if ((byte >> (ts % 8)) & 1) throw std::string("sector in use but free");
    }
  } catch (const std::string& fault) {
    r.fault = fault;
  }
  return r;
}

}  // namespace kpx::testing
