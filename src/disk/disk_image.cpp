/*
 * Opens, creates, fills and writes out disk images, as a DOS 3.3 disk or as a ProDOS volume with
 * or without a 2IMG header. Create and Open set format_, by which the later calls choose between
 * dos_ and prodos_. A DOS disk is held whole in dosBytes_, which dos_ works on in place; a ProDOS
 * volume is read through read_ from volumeOffset_ on, and head_ keeps what precedes it. Failures
 * of Open and the adding calls come back as a reason, empty on success. WriteTo may still read
 * from the source, so the reader has to outlast the edits.
 */
#include "disk/disk_image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "disk/disk_bytes.h"
#include "disk/disk_names.h"

namespace kpx {
namespace {

constexpr char kTwoImgMagic[] = "2IMG";
constexpr char kCreator[] = "KPX ";
constexpr uint32_t kProdosOrder = 1;
constexpr size_t kCopyChunk = size_t{1} << 16;

// The data of a 2IMG file: its offset and length, or why there is none.
struct TwoImgData {
  uint64_t offset = 0;
  uint64_t length = 0;
  std::string reason;
};

// Checks the header against itself alone; whether the data fits in the file is left to Open, as
// LikelyImageSize may have just the head at hand.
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
  // A header may leave the length at zero and give the block count alone: 280 blocks of 512 bytes
  // make 143,360.
  if (d.length == 0) d.length = uint64_t{blocks} * kProdosBlockSize;
  if (d.offset < kTwoImgHeaderSize || d.length > kLargestImageFile ||
      d.offset > kLargestImageFile ||
      (blocks != 0 && d.length != uint64_t{blocks} * kProdosBlockSize)) {
    d.reason = "its 2IMG header gives no sensible data offset and length";
  }
  return d;
}

// Copies bytes [from, to) of the image file through the reader.
bool Copy(const ImageReader& read, const ImageWriter& write, uint64_t from, uint64_t to) {
  std::vector<uint8_t> buffer;
  for (uint64_t at = from; at < to; at += buffer.size()) {
    // The buffer's size is also the loop's step, so the last, shorter piece ends exactly at `to`:
    // 70,000 bytes go as 65,536 and then 4,464.
    buffer.resize(static_cast<size_t>(std::min<uint64_t>(kCopyChunk, to - at)));
    if (!read(at, buffer) || !write(at, buffer)) return false;
  }
  return true;
}

}  // namespace

std::optional<DiskFormat> DiskFormatOf(std::string_view imageName) {
  const size_t dot = imageName.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string extension(imageName.substr(dot + 1));
  // Through unsigned char, because tolower is undefined for the negative values a plain char can
  // hold.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "po" || extension == "hdv") return DiskFormat::kProdos;
  if (extension == "2mg") return DiskFormat::kTwoImg;
  if (extension == "dsk" || extension == "do") return DiskFormat::kDos;
  return std::nullopt;
}

// Returns 0 when the head is too short or its header is refused, so 0 means the size is not known.
uint64_t LikelyImageSize(DiskFormat format, std::span<const uint8_t> head) {
  // The volume directory header's total blocks, at block 2 byte 0x29.
  constexpr size_t kTotalBlocks = 2 * kProdosBlockSize + 0x29;
  switch (format) {
    case DiskFormat::kDos:
      return kDosDiskSize;
    case DiskFormat::kProdos:
      return head.size() < kTotalBlocks + 2
                 ? 0
                 : uint64_t{Get16(head, kTotalBlocks)} * kProdosBlockSize;
    case DiskFormat::kTwoImg: {
      const TwoImgData d = TwoImgDataOf(head);
      return d.reason.empty() ? d.offset + d.length : 0;
    }
  }
  return 0;
}

// A DOS disk has one fixed size, so blocks, volumeName and date count for the ProDOS formats only.
DiskImage DiskImage::Create(DiskFormat format, uint32_t blocks, std::string_view volumeName,
                            DiskDate date) {
  DiskImage image;
  image.format_ = format;
  if (format == DiskFormat::kDos) {
    image.dosBytes_.assign(kDosDiskSize, 0);
    image.fileSize_ = kDosDiskSize;
    DosVolume::Format(image.dosBytes_);
    image.dos_.Open(image.dosBytes_);
    return image;
  }
  if (format == DiskFormat::kTwoImg) {
    image.head_.assign(kTwoImgHeaderSize, 0);
    std::span<uint8_t> h(image.head_);
    std::memcpy(h.data(), kTwoImgMagic, 4);
    std::memcpy(h.data() + 4, kCreator, 4);
    Put16(h, 0x08, kTwoImgHeaderSize);
    Put16(h, 0x0A, 1);
    Put32(h, 0x0C, kProdosOrder);
    Put32(h, 0x14, blocks);
    Put32(h, 0x18, kTwoImgHeaderSize);
    Put32(h, 0x1C, blocks * static_cast<uint32_t>(kProdosBlockSize));
  }
  image.volumeOffset_ = image.head_.size();
  image.volumeBytes_ = uint64_t{blocks} * kProdosBlockSize;
  // The file ends with the volume, which leaves WriteTo no tail to fetch from read_, as Create
  // never sets one.
  image.fileSize_ = image.volumeOffset_ + image.volumeBytes_;
  image.prodos_.Format(blocks, volumeName, date);
  return image;
}

std::string DiskImage::Open(DiskFormat format, std::vector<uint8_t> bytes) {
  // Shared, so that each copy of the reader below keeps the same bytes alive without duplicating
  // them.
  auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  const uint64_t size = owned->size();
  return Open(
      format,
      [owned](uint64_t offset, std::span<uint8_t> into) {
        // Compared by subtraction after the offset is checked, so a huge offset cannot wrap round
        // and pass.
        if (offset > owned->size() || owned->size() - offset < into.size()) return false;
        // Nothing to copy is no call at all: an empty vector may hold no buffer.
        if (!into.empty()) std::memcpy(into.data(), owned->data() + offset, into.size());
        return true;
      },
      size);
}

std::string DiskImage::Open(DiskFormat format, ImageReader read, uint64_t fileSize) {
  format_ = format;
  read_ = std::move(read);
  fileSize_ = fileSize;
  head_.clear();
  if (format == DiskFormat::kDos) {
    if (fileSize < kDosDiskSize) return "too small for a DOS 3.3 disk";
    if (fileSize != kDosDiskSize) return "not the 143,360 bytes of a 35-track DOS 3.3 disk";
    dosBytes_.assign(kDosDiskSize, 0);
    if (!read_(0, dosBytes_)) return "it cannot be read";
    std::string reason = dos_.Open(dosBytes_);
    // A ProDOS volume where a DOS 3.3 disk was expected says so.
    if (!reason.empty()) {
      // A copy, because the trial open takes its bytes over while dos_ may still refer to
      // dosBytes_. The trial tests for DOS with a bare DosVolume, not with this method, so the two
      // checks cannot call each other endlessly.
      std::vector<uint8_t> copy = dosBytes_;
      DiskImage prodos;
      if (prodos.Open(DiskFormat::kProdos, std::move(copy)).empty()) {
        return "it holds a ProDOS volume in ProDOS order, not the DOS 3.3 disk its extension says";
      }
    }
    return reason;
  }
  volumeOffset_ = 0;
  volumeBytes_ = fileSize;
  if (format == DiskFormat::kTwoImg) {
    head_.assign(std::min<uint64_t>(kTwoImgHeaderSize, fileSize), 0);
    if (!read_(0, head_)) return "it cannot be read";
    const TwoImgData d = TwoImgDataOf(head_);
    if (!d.reason.empty()) return d.reason;
    if (d.offset + d.length > fileSize) return "too small: cut short of its 2IMG data length";
    // The data may start well past the fixed header. Everything before it is loaded, so that
    // WriteTo puts those bytes back unchanged.
    head_.resize(static_cast<size_t>(d.offset));
    if (!read_(0, head_)) return "it cannot be read";
    volumeOffset_ = d.offset;
    volumeBytes_ = d.length;
  }
  const uint64_t base = volumeOffset_;
  const ImageReader& fileRead = read_;
  std::string reason = prodos_.Open(
      [fileRead, base](uint64_t offset, std::span<uint8_t> into) {
        return fileRead(base + offset, into);
      },
      volumeBytes_);
  // Tried only after ProDOS has refused a file of exactly the DOS size; it improves the message
  // and never changes format_.
  if (!reason.empty() && format == DiskFormat::kProdos && fileSize == kDosDiskSize) {
    std::vector<uint8_t> bytes(kDosDiskSize);
    DosVolume dos;
    if (read_(0, bytes) && dos.Open(bytes).empty()) {
      return "it holds a DOS 3.3 disk, not the ProDOS volume its extension says";
    }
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
  // "/" is accepted as the root, so a caller can pass the same folder for either kind of disk.
  if (!folder.empty() && folder != "/") return "a DOS 3.3 disk has no folders";
  return dos_.Add(file);
}

// All or nothing: when the third of five files is refused, the first two are taken back as well
// and the third one's reason is returned. The state to return to must be saved before the first
// Add.
std::string DiskImage::AddAll(std::span<const DiskFile> files, std::string_view folder,
                              DiskDate date) {
  std::vector<uint8_t> dosBefore;
  if (format_ == DiskFormat::kDos) {
    dosBefore = dosBytes_;
  } else {
    prodos_.SetUndoPoint();
  }
  for (const DiskFile& file : files) {
    std::string reason = Add(file, folder, date);
    if (reason.empty()) continue;
    // In place: the DOS volume reads the bytes where they are.
    if (format_ == DiskFormat::kDos) {
      std::copy(dosBefore.begin(), dosBefore.end(), dosBytes_.begin());
    } else {
      prodos_.Undo();
    }
    return reason;
  }
  if (format_ != DiskFormat::kDos) prodos_.DropUndoPoint();
  return "";
}

// Writes in rising order: the head, the volume, then the tail. A false from the writer stops the
// work, so the target may be left partly written.
bool DiskImage::WriteTo(const ImageWriter& write) const {
  if (format_ == DiskFormat::kDos) return write(0, dosBytes_);
  if (!head_.empty() && !write(0, head_)) return false;
  const uint64_t base = volumeOffset_;
  const bool volume = prodos_.WriteOut([&](uint32_t block, std::span<const uint8_t> bytes) {
    return write(base + uint64_t{block} * kProdosBlockSize, bytes);
  });
  if (!volume) return false;
  // Whatever the file holds after the volume (a 2IMG comment, blocks past
  // the volume's size) goes on as it was.
  const uint64_t end = base + uint64_t{prodos_.TotalBlocks()} * kProdosBlockSize;
  // With no head, a 280-block volume ends at 143,360; in a file of 143,872 bytes the last 512 are
  // copied from the source. Without a reader, such a tail makes the write fail.
  return end >= fileSize_ || (read_ && Copy(read_, write, end, fileSize_));
}

std::vector<uint8_t> DiskImage::Bytes() const {
  std::vector<uint8_t> bytes(static_cast<size_t>(fileSize_), 0);
  const bool written = WriteTo([&](uint64_t offset, std::span<const uint8_t> part) {
    // Refuses a part that would run past the file's size, as the buffer does not grow.
    if (offset > bytes.size() || bytes.size() - offset < part.size()) return false;
    std::copy(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
  });
  // An empty result stands for failure, so a half-filled image is never handed out.
  if (!written) bytes.clear();
  return bytes;
}

}  // namespace kpx
