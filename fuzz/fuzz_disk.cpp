// Fuzzes the disk image reader: the first byte picks the image's format
// (and so its name's extension), whether a file is then added and into
// which folder; the rest is the image file. An image that is accepted is
// listed, and one that takes a file must be accepted again afterwards:
// storing a file never leaves an image the checks refuse. `kpx --list`
// reads the same bytes through the file seam.
#include <array>
#include <cstdlib>

#include "disk/disk_image.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr std::array<const char*, 4> kNames = {"pics.po", "pics.2mg", "pics.dsk",
                                                        "pics.hdv"};
  static constexpr std::array<const char*, 4> kFolders = {"", "/A", "/A/B", "/SCENE.2FC"};
  const uint8_t choice = data[0];
  const std::string name = kNames[choice & 3];
  const kpx::fuzz::Bytes bytes(data + 1, data + size);

  kpx::MemoryFileSystem files;
  files.SetFile(name, bytes);
  kpx::DiscardOutput out;
  kpx::Conversion run(files, out);
  kpx::RunKpx({"kpx", "--list", name}, run);

  const kpx::DiskFormat format = *kpx::DiskFormatOf(name);
  kpx::DiskImage image;
  if (!image.Open(format, bytes).empty()) return 0;
  image.List();
  if ((choice & 4) == 0) return 0;
  const kpx::fuzz::Bytes screen(choice & 8 ? 16384 : 300, 0x5A);
  const std::string folder = format == kpx::DiskFormat::kDos ? "" : kFolders[(choice >> 4) & 3];
  const std::string error =
      image.Add(kpx::DiskFile{"SCENE.2FC", 0x06, 0x2000, screen}, folder, kpx::DiskDate{});
  if (!error.empty()) return 0;
  kpx::DiskImage again;
  if (!again.Open(format, image.Bytes()).empty()) std::abort();
  return 0;
}
