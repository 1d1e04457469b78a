/*
 * Takes the screen files a run has written, reads them back and, as the options ask, packs them,
 * rewrites them under names with a type suffix, or puts them on an Apple II disk image.
 * WriteDiskOutputs leads through these steps in that order and returns 0 or -1. For the image it
 * either hands the files to the run's hand-off or goes through ImageUpdate, whose Open, Add and
 * Write must be called in that order. The image is changed in memory, and its file is written only
 * after Open and Add have succeeded.
 */
#include "app/disk_output.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "app/whole_file.h"
#include "apple2/lores_writer.h"
#include "disk/disk_names.h"
#include "disk/pack_bytes.h"

namespace kpx {
namespace {

constexpr uint8_t kBinType = 0x06;
constexpr uint8_t kPictureType = 0x08;
constexpr uint16_t kScreenAddress = 0x2000;
constexpr uint16_t kLoresAddress = 0x0400;
constexpr uint16_t kPackedHires = 0x4000;
constexpr uint16_t kPackedDoubleHires = 0x4001;
// Used when no size was asked for: 280 blocks of 512 bytes are 140K.
constexpr uint32_t kDefaultBlocks = 280;

// How long a screen file must be: its fixed size, or as its header says.
enum class Length : uint8_t { kFixed, kSpriteHeader, kHiresSpriteHeader };

// One file beside the picture and what it is on an Apple II.
struct ScreenFile {
  std::string name;
  uint8_t type = kBinType;
  // Load address for plain screens, or the kind of packing for OUT.PAK; sprites and the compact
  // lo-res files have 0.
  uint16_t aux = 0;
  Length length = Length::kFixed;
  size_t size = 0;  // for kFixed
  // Empty until ReadBack fills it.
  std::vector<uint8_t> bytes;
};

// The screen files the run wrote, in the order a loader takes them.
std::vector<ScreenFile> ScreenFilesWritten(Conversion& run) {
  const RunNames& n = run.names;
  const std::string& out = n.outputBase;
  // The order matters to PackScreen, which joins contents as they come: the AUX half has to stand
  // before the BIN half to give the 16384 bytes of a whole double hi-res screen.
  std::vector<ScreenFile> candidates = {
      {n.screenFile, kBinType, kScreenAddress, Length::kFixed, 16384, {}},
      {n.auxFile, kBinType, kScreenAddress, Length::kFixed, 8192, {}},
      {n.binFile, kBinType, kScreenAddress, Length::kFixed, 8192, {}},
      {n.hiresFile, kBinType, kScreenAddress, Length::kFixed, 8192, {}},
      {out + ".SL2", kBinType, kLoresAddress, Length::kFixed, 1016, {}},
      {out + ".DL1", kBinType, kLoresAddress, Length::kFixed, 1016, {}},
      {out + ".DL2", kBinType, kLoresAddress, Length::kFixed, 1016, {}},
      {out + CompactLoresExtension(true, false), kBinType, 0, Length::kFixed, 962, {}},
      {out + CompactLoresExtension(true, true), kBinType, 0, Length::kFixed, 802, {}},
      {out + CompactLoresExtension(false, false), kBinType, 0, Length::kFixed, 1922, {}},
      {out + CompactLoresExtension(false, true), kBinType, 0, Length::kFixed, 1602, {}},
  };
  const bool hires = run.state.outputHires;
  // The hi-res sprite has a header of 2 bytes and the other one of 5, so the length check must
  // know which was written.
  const Length sprite = hires ? Length::kHiresSpriteHeader : Length::kSpriteHeader;
  candidates.push_back({n.spriteFile, kBinType, 0, sprite, 0, {}});
  candidates.push_back({n.spriteMaskFile, kBinType, 0, Length::kSpriteHeader, 0, {}});
  const size_t dot = n.spriteFile.rfind('.');
  // The two further names are the sprite's name with its extension replaced, so "PIC.X" leads to
  // "PIC.TOP" and "PIC.BOT". Without a "." there is nothing to replace and they are left out.
  if (dot != std::string::npos) {
    for (const char* extension : {"TOP", "BOT"}) {
      candidates.push_back({n.spriteFile.substr(0, dot + 1) + extension,
                            kBinType,
                            0,
                            Length::kHiresSpriteHeader,
                            0,
                            {}});
    }
  }
  std::vector<ScreenFile> written;
  for (ScreenFile& file : candidates) {
    // The candidates are only names the run could have used; its record of outputs decides, so an
    // older file on disk with such a name is not picked up.
    if (run.outputs.Holds(file.name)) written.push_back(std::move(file));
  }
  return written;
}

// Reads a file just written back, whole: a read that fails reads as an end,
// so the length must be the one its kind has.
bool ReadBack(FileSystem& files, ScreenFile& file) {
  std::unique_ptr<File> in = files.Open(file.name, OpenMode::kReadBinary);
  if (!in) return false;
  uint8_t buffer[4096];
  for (size_t got; (got = in->Read(buffer, sizeof buffer)) > 0;) {
    file.bytes.insert(file.bytes.end(), buffer, buffer + got);
    // The largest size a header can describe is 5 + 255 * 255 = 65030, so a valid file stays below
    // this limit.
    if (file.bytes.size() > 65536) return false;  // no screen file is this large
  }
  const std::vector<uint8_t>& b = file.bytes;
  switch (file.length) {
    case Length::kFixed:
      return b.size() == file.size;
    case Length::kSpriteHeader:
      // The first test guards the reads of b[3] and b[4]. With 4 and 10 there, the file must be 5
      // + 40 = 45 bytes long.
      return b.size() >= 5 && b.size() == 5 + size_t{b[3]} * b[4];
    case Length::kHiresSpriteHeader:
      return b.size() >= 2 && b.size() == 2 + size_t{b[0]} * b[1];
  }
  return false;
}

// OUT.PAK from the double hi-res screen (or its AUX and BIN halves) or the
// hi-res page, in place of them in `files`. False when there is none.
bool PackScreen(const Conversion& run, std::vector<ScreenFile>& files) {
  const RunNames& n = run.names;
  ScreenFile packed{n.outputBase + ".PAK", kPictureType, kPackedDoubleHires, Length::kFixed, 0, {}};
  std::vector<uint8_t> screen;
  std::vector<ScreenFile> kept;
  for (ScreenFile& f : files) {
    const bool half = f.name == n.auxFile || f.name == n.binFile;
    if (f.name == n.screenFile || half || f.name == n.hiresFile) {
      // The packed file starts out marked as double hi-res; finding the hi-res page changes that.
      if (f.name == n.hiresFile) packed.aux = kPackedHires;
      screen.insert(screen.end(), f.bytes.begin(), f.bytes.end());
    } else {
      kept.push_back(std::move(f));
    }
  }
  if (screen.empty()) return false;
  packed.bytes = PackBytes(screen);
  // Goes last, because WriteDiskOutputs picks it up with back().
  kept.push_back(std::move(packed));
  files = std::move(kept);
  return true;
}

// Two hex digits of type and four of aux: a BIN file for 0x2000 gets "#062000". That is 7
// characters and the closing zero, well within the buffer.
std::string TypeSuffix(const ScreenFile& f) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "#%02X%04X", f.type, f.aux);
  return suffix;
}

// Puts the files onto the image: read, checked, changed in memory and
// written whole, or left alone.
int AddToImage(Conversion& run, const std::vector<DiskBoundFile>& files) {
  ImageUpdate image;
  if (!image.Open(run.files, run.settings.longOptions, run.err)) return -1;
  const std::string reason = image.Add(files);
  if (!reason.empty()) {
    run.err.Print("%s: %s\n", image.Name().c_str(), reason.c_str());
    return -1;
  }
  // The notes below come after the write, so that nothing is reported as added when the file could
  // not be written.
  if (!image.Write(run.files, run.err)) return -1;
  if (!run.settings.longOptions.quiet) {
    image.NoteAdded(files, run.err);
    image.NoteMade(run.err);
  }
  return 0;
}

}  // namespace

bool ImageUpdate::Open(FileSystem& files, const LongOptions& o, OutputSink& err) {
  name_ = o.disk;
  folder_ = o.diskDir;
  const std::optional<DiskFormat> format = DiskFormatOf(name_);
  if (!format) {
    err.Print("kpx: %s: a disk image is named .po, .hdv, .2mg, .dsk or .do\n", name_.c_str());
    return false;
  }
  format_ = *format;
  if (format_ == DiskFormat::kDos && o.diskBlocks != 0) {
    err.Print("kpx: %s: --disk-size is for ProDOS images; a DOS 3.3 disk is 140K\n", name_.c_str());
    return false;
  }
  // Read once and kept, so a new volume and the files added to it carry the same date.
  if (!DateOfNewFiles(date_)) {
    err.Print("kpx: SOURCE_DATE_EPOCH is not a number of seconds since 1970\n");
    return false;
  }
  file_ = OpenImageFile(files, name_, format_);
  // No file and no reason means there is nothing of that name yet, so an image is to be made. A
  // file that is there but cannot be read has a reason and ends in the error below.
  made_ = !file_.file && file_.reason.empty();
  const std::string reason = made_                  ? ""
                             : file_.reason.empty() ? OpenImage(image_, format_, file_)
                                                    : file_.reason;
  if (!reason.empty()) {
    err.Print("kpx: %s: %s; the image is left as it was\n", name_.c_str(), reason.c_str());
    return false;
  }
  if (made_) {
    // For DOS 3.3 the size asked for is 0 by now, so the default applies.
    image_ = DiskImage::Create(format_, o.diskBlocks == 0 ? kDefaultBlocks : o.diskBlocks,
                               ProdosVolumeName(name_), date_);
  }
  return true;
}

// Returns an empty text on success and otherwise the reason, which AddToImage prints with the
// image's name.
std::string ImageUpdate::Add(const std::vector<DiskBoundFile>& files) {
  std::vector<DiskFile> onImage;
  onImage.reserve(files.size());
  for (const DiskBoundFile& f : files) onImage.push_back(DiskFile{f.name, f.type, f.aux, f.bytes});
  return image_.AddAll(onImage, folder_, date_);
}

bool ImageUpdate::Write(FileSystem& files, OutputSink& err) {
  const auto fill = [&](File& out) {
    return image_.WriteTo([&](uint64_t offset, std::span<const uint8_t> bytes) {
      // Each piece comes with its own offset, so the file is positioned before every write; a
      // failed seek or write makes the lambda return false.
      return out.Seek(offset) && WriteExactly(out, bytes.data(), bytes.size());
    });
  };
  return WriteFileWith(files, err, name_, fill, false);
}

void ImageUpdate::NoteAdded(const std::vector<DiskBoundFile>& files, OutputSink& err) const {
  // Folders exist only on ProDOS images. For DOS 3.3 the text is empty and the note reads like
  // "d.dsk: /NAME added".
  const std::string folder = format_ == DiskFormat::kDos ? "" : LegalProdosPath(folder_);
  for (const DiskBoundFile& f : files) {
    err.Print("%s: %s/%s added\n", name_.c_str(), folder.c_str(), image_.NameFor(f.name).c_str());
  }
}

void ImageUpdate::NoteMade(OutputSink& err) const {
  if (made_) err.Print("%s created!\n", name_.c_str());
}

// SOURCE_DATE_EPOCH, where set, takes the place of the clock, so that repeated runs can give the
// same dates.
bool DateOfNewFiles(DiskDate& date) {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr) {
    date = DiskDateOf(static_cast<int64_t>(std::time(nullptr)));
    return true;
  }
  char* end = nullptr;
  const long long seconds = std::strtoll(epoch, &end, 10);
  // Refuses an empty value, one with text after the digits such as "12x", and negative numbers.
  if (*epoch == '\0' || *end != '\0' || seconds < 0) return false;
  date = DiskDateOf(seconds);
  return true;
}

ImageFile OpenImageFile(FileSystem& files, const std::string& name, DiskFormat format) {
  ImageFile image;
  image.file = files.Open(name, OpenMode::kReadBinary);
  if (!image.file) {
    const ReplaceCheck check = files.CheckReplace(name);
    // Tells a file that is there but will not open from one that does not exist; only the second
    // leaves the reason empty, which ImageUpdate::Open takes as leave to create it.
    if (!check.allowed || check.mode) image.reason = "it cannot be read";
    return image;
  }
  File& file = *image.file;
  // The length is found by probing, since a byte can be read at an offset only if the file reaches
  // that far.
  const auto hasByte = [&](uint64_t offset) {
    uint8_t byte = 0;
    return file.Seek(offset) && file.Read(&byte, 1) == 1;
  };
  // The length n: a byte at n - 1 and none at n.
  std::vector<uint8_t> head(kImageHeadSize);
  head.resize(file.Seek(0) ? file.Read(head.data(), head.size()) : 0);
  const uint64_t likely = LikelyImageSize(format, head);
  // Two probes settle the usual case, where the length is the one the format and the head suggest;
  // otherwise the search below finds it.
  if (likely > 0 && likely <= kLargestImageFile && hasByte(likely - 1) && !hasByte(likely)) {
    image.size = likely;
    return image;
  }
  // Doubling finds a bound, halving the place.
  uint64_t low = 0, high = 1;
  // Bytes below low are known to exist, and the loop ends when there is none at high - 1. A file
  // of 5 bytes stops with low 4 and high 8; the halving then tries 6, which fails, and 5, which
  // holds.
  while (hasByte(high - 1)) {
    low = high;
    if (high > kLargestImageFile) {
      image.reason = "too large for a disk image";
      return image;
    }
    high *= 2;
  }
  while (high - low > 1) {
    const uint64_t middle = low + (high - low) / 2;
    (hasByte(middle - 1) ? low : high) = middle;
  }
  image.size = low;
  // With no first byte the doubling ends at once and low is still 0.
  if (image.size == 0) image.reason = "it is empty";
  return image;
}

std::string OpenImage(DiskImage& image, DiskFormat format, ImageFile& file) {
  // The reader below keeps this plain pointer, so the ImageFile must hold the file open for as
  // long as the reader is used.
  File* in = file.file.get();
  return image.Open(
      format,
      [in](uint64_t offset, std::span<uint8_t> into) {
        return in->Seek(offset) && ReadExactly(*in, into.data(), into.size());
      },
      file.size);
}

int WriteDiskOutputs(Conversion& run) {
  const LongOptions& o = run.settings.longOptions;
  if (o.disk.empty() && !o.pack && !o.typeSuffix) return 0;
  std::vector<ScreenFile> beside = ScreenFilesWritten(run);
  // All files are read and checked before the first one is written or removed, so a failure here
  // leaves them as they were.
  for (ScreenFile& f : beside) {
    if (!ReadBack(run.files, f)) {
      run.err.Print("Error Opening %s for reading!\n", f.name.c_str());
      return -1;
    }
  }
  // From here there are two lists: with packing, the image gets OUT.PAK in place of the screens,
  // while beside the picture both remain.
  std::vector<ScreenFile> onDisk = beside;
  if (o.pack) {
    if (!PackScreen(run, onDisk)) {
      if (!o.quiet) run.err.Print("kpx: --pack packs hi-res and double hi-res screens only\n");
    } else if (!WriteWholeFile(run.files, run.err, onDisk.back().name, onDisk.back().bytes,
                               !o.quiet)) {
      return -1;
    } else {
      beside.push_back(onDisk.back());
    }
  }
  if (o.typeSuffix) {
    // The file written under its plain name gives way to the one with the
    // suffix; an earlier file of the plain name stays as it was.
    for (const ScreenFile& f : beside) {
      const std::string suffixed = f.name + TypeSuffix(f);
      if (!WriteWholeFile(run.files, run.err, suffixed, f.bytes, false)) return -1;
      // Comes after the write, so a failed write leaves the plain file in place.
      run.files.Remove(f.name);
      if (!o.quiet) run.err.Print("%s is written as %s\n", f.name.c_str(), suffixed.c_str());
    }
  }
  if (o.disk.empty()) return 0;
  std::vector<DiskBoundFile> files;
  files.reserve(onDisk.size());
  for (ScreenFile& f : onDisk) files.push_back({f.name, f.type, f.aux, std::move(f.bytes)});
  // With a hand-off the files are passed on and no image is opened here.
  if (run.diskHandOff) {
    run.diskHandOff->Take(std::move(files));
    return 0;
  }
  return AddToImage(run, files);
}

}  // namespace kpx
