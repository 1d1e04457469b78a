// A disk image file: its format from its extension, its container, and the
// file system inside.
//   .po, .hdv  ProDOS blocks in ProDOS order
//   .2mg       the same after a 64-byte 2IMG header (format 1, ProDOS order)
//   .dsk, .do  a DOS 3.3 disk, 35 tracks of 16 sectors in DOS order
// A ProDOS image is read through a reader as its blocks are needed, and
// only its structure is held (prodos_volume.h); a DOS 3.3 disk, 140 KB, is
// held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_types.h"
#include "disk/dos_volume.h"
#include "disk/prodos_volume.h"

namespace kpx {

enum class DiskFormat { kProdos, kTwoImg, kDos };

// The format an image name's extension (in any case) asks for; none for
// another extension.
std::optional<DiskFormat> DiskFormatOf(std::string_view imageName);

constexpr size_t kTwoImgHeaderSize = 64;
// The largest image file read: a 65,535-block volume in a 2IMG container
// with room for its comment and creator data.
constexpr uint64_t kLargestImageFile =
    uint64_t{kProdosLargestVolume} * kProdosBlockSize + kTwoImgHeaderSize + 65536;

// The length an image file of this format whose first bytes are `head`
// (its first 1,536 or all of them) is likely to have, from its headers; 0
// when they do not say.
uint64_t LikelyImageSize(DiskFormat format, std::span<const uint8_t> head);
constexpr size_t kImageHeadSize = 3 * kProdosBlockSize;

// Reads `into.size()` bytes of the image file from `offset`; false when
// they cannot all be had.
using ImageReader = std::function<bool(uint64_t offset, std::span<uint8_t> into)>;
// Writes bytes of the new image file at `offset`; false on failure. The
// offsets only grow; what is left out between them reads as zeros.
using ImageWriter = std::function<bool(uint64_t offset, std::span<const uint8_t> bytes)>;

class DiskImage {
 public:
  // The volume reads through the image's reader: an image moves, but is
  // never copied.
  DiskImage() = default;
  DiskImage(DiskImage&&) = default;
  DiskImage& operator=(DiskImage&&) = default;
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  // A new empty image: ProDOS of `blocks` blocks named `volumeName`, or a
  // DOS 3.3 disk (then `blocks` is ignored).
  static DiskImage Create(DiskFormat format, uint32_t blocks, std::string_view volumeName,
                          DiskDate date);
  // Checks an image file of `fileSize` bytes that `read` reads; the reason
  // it is refused, or empty. `read` is used again by WriteTo.
  std::string Open(DiskFormat format, ImageReader read, uint64_t fileSize);
  // The same for an image file's bytes in memory.
  std::string Open(DiskFormat format, std::vector<uint8_t> bytes);

  Catalog List() const;
  // Stores a file (folders for ProDOS only). Empty on success, else why
  // not; then the image must be thrown away.
  std::string Add(const DiskFile& file, std::string_view folder, DiskDate date);
  // Stores the files in this order, all or none: on a refusal (its reason
  // returned) the image is as it was before the first of them. What is kept
  // for that is the blocks the files touch (a DOS 3.3 disk whole), never a
  // large volume.
  std::string AddAll(std::span<const DiskFile> files, std::string_view folder, DiskDate date);
  // The name the file gets on this image.
  std::string NameFor(std::string_view name) const;

  // Writes the image file as it now stands: the container, every block the
  // volume holds or uses (what it uses and never read, copied through the
  // reader), the rest of the file after the volume; free blocks it never
  // read are left out. False when a read or a write fails.
  bool WriteTo(const ImageWriter& write) const;
  uint64_t FileSize() const { return fileSize_; }
  // The whole image file, written into memory.
  std::vector<uint8_t> Bytes() const;

 private:
  DiskFormat format_ = DiskFormat::kProdos;
  ImageReader read_;
  std::vector<uint8_t> head_;  // the 2IMG header and what follows it
  uint64_t volumeOffset_ = 0;
  uint64_t volumeBytes_ = 0;
  uint64_t fileSize_ = 0;
  std::vector<uint8_t> dosBytes_;
  ProdosVolume prodos_;
  DosVolume dos_;
};

}  // namespace kpx
