#include "disk/disk_image.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "disk/disk_bytes.h"
#include "disk/disk_names.h"

namespace kpx {
namespace {

constexpr char kTwoImgMagic[] = "2IMG";
constexpr char kCreator[] = "KPX ";
constexpr uint32_t kProdosOrder = 1;
// Where the ProDOS volume directory's header starts: block 2, byte 4.
constexpr size_t kVolumeHeader = 2 * kProdosBlockSize + 4;

// The data of a 2IMG file: its offset and length, or why there is none.
struct TwoImgData {
  size_t offset = 0;
  size_t length = 0;
  std::string reason;
};

TwoImgData TwoImgDataOf(std::span<const uint8_t> head) {
  TwoImgData d;
  if (head.size() < kTwoImgHeaderSize || std::memcmp(head.data(), kTwoImgMagic, 4) != 0) {
    d.reason = "no 2IMG header";
    return d;
  }
  const uint32_t format = Get32(head, 0x0C);
  if (format != kProdosOrder) {
    d.reason = format == 0 ? "a 2IMG image in DOS order; kpx reads ProDOS order"
                           : "a 2IMG image of nibbles; kpx reads ProDOS order";
    return d;
  }
  const uint32_t blocks = Get32(head, 0x14);
  d.offset = Get32(head, 0x18);
  d.length = Get32(head, 0x1C);
  if (d.length == 0) d.length = size_t{blocks} * kProdosBlockSize;
  if (d.offset < kTwoImgHeaderSize || d.length > kLargestImageFile ||
      d.offset > kLargestImageFile ||
      (blocks != 0 && d.length != size_t{blocks} * kProdosBlockSize)) {
    d.reason = "its 2IMG header gives no sensible data offset and length";
  }
  return d;
}

}  // namespace

std::optional<DiskFormat> DiskFormatOf(std::string_view imageName) {
  const size_t dot = imageName.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string extension(imageName.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "po" || extension == "hdv") return DiskFormat::kProdos;
  if (extension == "2mg") return DiskFormat::kTwoImg;
  if (extension == "dsk" || extension == "do") return DiskFormat::kDos;
  return std::nullopt;
}

ExpectedSize ExpectedImageSize(DiskFormat format, std::span<const uint8_t> head) {
  ExpectedSize expected;
  switch (format) {
    case DiskFormat::kDos:
      expected.bytes = kDosDiskSize;
      break;
    case DiskFormat::kProdos:
      if (head.size() < kVolumeHeader + 0x27) {
        expected.reason = "too small for a ProDOS volume";
      } else {
        expected.bytes = size_t{Get16(head, kVolumeHeader + 0x25)} * kProdosBlockSize;
      }
      break;
    case DiskFormat::kTwoImg: {
      const TwoImgData d = TwoImgDataOf(head);
      expected.reason = d.reason;
      expected.bytes = d.offset + d.length;
      break;
    }
  }
  return expected;
}

DiskImage DiskImage::Create(DiskFormat format, uint32_t blocks, std::string_view volumeName,
                            DiskDate date) {
  DiskImage image;
  image.format_ = format;
  if (format == DiskFormat::kDos) {
    image.bytes_.assign(kDosDiskSize, 0);
    DosVolume::Format(image.bytes_);
    image.dos_.Open(image.bytes_);
    return image;
  }
  const size_t header = format == DiskFormat::kTwoImg ? kTwoImgHeaderSize : 0;
  image.bytes_.assign(header + size_t{blocks} * kProdosBlockSize, 0);
  if (header != 0) {
    std::span<uint8_t> h(image.bytes_);
    std::memcpy(h.data(), kTwoImgMagic, 4);
    std::memcpy(h.data() + 4, kCreator, 4);
    Put16(h, 0x08, kTwoImgHeaderSize);
    Put16(h, 0x0A, 1);
    Put32(h, 0x0C, kProdosOrder);
    Put32(h, 0x14, blocks);
    Put32(h, 0x18, kTwoImgHeaderSize);
    Put32(h, 0x1C, blocks * static_cast<uint32_t>(kProdosBlockSize));
  }
  ProdosVolume::Format(image.Volume(), volumeName, date);
  image.prodos_.Open(image.Volume());
  return image;
}

std::span<uint8_t> DiskImage::Volume() {
  if (format_ != DiskFormat::kTwoImg) return bytes_;
  const TwoImgData d = TwoImgDataOf(bytes_);
  return std::span<uint8_t>(bytes_).subspan(d.offset, d.length);
}

std::string DiskImage::Open(DiskFormat format, std::vector<uint8_t> bytes) {
  format_ = format;
  bytes_ = std::move(bytes);
  if (format == DiskFormat::kDos) {
    std::string reason = dos_.Open(bytes_);
    // A ProDOS volume where a DOS 3.3 disk was expected says so.
    if (!reason.empty() && bytes_.size() == kDosDiskSize && ProdosVolume().Open(bytes_).empty()) {
      return "it holds a ProDOS volume in ProDOS order, not the DOS 3.3 disk its extension says";
    }
    return reason;
  }
  if (format == DiskFormat::kTwoImg) {
    const TwoImgData d = TwoImgDataOf(bytes_);
    if (!d.reason.empty()) return d.reason;
    if (d.offset + d.length > bytes_.size()) return "too small: cut short of its 2IMG data length";
  }
  std::string reason = prodos_.Open(Volume());
  if (!reason.empty() && format == DiskFormat::kProdos && bytes_.size() == kDosDiskSize &&
      DosVolume().Open(bytes_).empty()) {
    return "it holds a DOS 3.3 disk, not the ProDOS volume its extension says";
  }
  return reason;
}

Catalog DiskImage::List() const {
  return format_ == DiskFormat::kDos ? dos_.List() : prodos_.List();
}

std::string DiskImage::NameFor(std::string_view name) const {
  return format_ == DiskFormat::kDos ? LegalDosName(name) : LegalProdosName(name);
}

std::string DiskImage::Add(const DiskFile& file, std::string_view folder, DiskDate date) {
  if (format_ != DiskFormat::kDos) return prodos_.Add(file, folder, date);
  if (!folder.empty() && folder != "/") return "a DOS 3.3 disk has no folders";
  return dos_.Add(file);
}

}  // namespace kpx
