// A disk image file: its format from its extension, its container, and the
// file system inside.
//   .po, .hdv  ProDOS blocks in ProDOS order
//   .2mg       the same after a 64-byte 2IMG header (format 1, ProDOS order)
//   .dsk, .do  a DOS 3.3 disk, 35 tracks of 16 sectors in DOS order
// An image is held whole in memory as the file's bytes; the file system
// works in place on them, so an image costs its own size and no more.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
constexpr size_t kLargestImageFile =
    size_t{kProdosLargestVolume} * kProdosBlockSize + kTwoImgHeaderSize + 65536;

// How many bytes an image of this format whose file starts with `head`
// (its first 4,096 bytes or all of it when shorter) must have: from the
// ProDOS volume header or the 2IMG header. Empty reason on success.
struct ExpectedSize {
  size_t bytes = 0;
  std::string reason;
};
ExpectedSize ExpectedImageSize(DiskFormat format, std::span<const uint8_t> head);
constexpr size_t kImageHeadSize = 4096;

class DiskImage {
 public:
  // The file systems work on the bytes where they lie: an image moves, but
  // is never copied.
  DiskImage() = default;
  DiskImage(DiskImage&&) = default;
  DiskImage& operator=(DiskImage&&) = default;
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  // A new empty image: ProDOS of `blocks` blocks named `volumeName`, or a
  // DOS 3.3 disk (then `blocks` is ignored).
  static DiskImage Create(DiskFormat format, uint32_t blocks, std::string_view volumeName,
                          DiskDate date);
  // Checks an image file's bytes; the reason it is refused, or empty.
  std::string Open(DiskFormat format, std::vector<uint8_t> bytes);

  Catalog List() const;
  // Stores a file (folders for ProDOS only). Empty on success, else why
  // not; then the image must be thrown away.
  std::string Add(const DiskFile& file, std::string_view folder, DiskDate date);
  // The name the file gets on this image.
  std::string NameFor(std::string_view name) const;

  // The image file's bytes.
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::span<uint8_t> Volume();

  DiskFormat format_ = DiskFormat::kProdos;
  std::vector<uint8_t> bytes_;
  ProdosVolume prodos_;
  DosVolume dos_;
};

}  // namespace kpx
