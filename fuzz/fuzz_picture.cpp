// Fuzzes the input picture under a fixed table of option lists. The first
// byte of the data picks the list (low seven bits); when its top bit is set
// the picture is completed with zero bytes up to what its header asks for,
// so that short inputs reach the row loops of every size.
#include "fuzz/fuzz_common.h"
#include "fuzz/picture_option_lists.h"

namespace {

constexpr size_t kLargestPadded = size_t{1} << 21;

const kpx::fuzz::Bytes& ColourMask() {
  static const kpx::fuzz::Bytes mask = kpx::fuzz::MaskPicture(140);
  return mask;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto& lists = kpx::fuzz::PictureOptionLists();
  const kpx::fuzz::OptionList& list = lists[(data[0] & 0x7F) % lists.size()];
  kpx::fuzz::Bytes picture(data + 1, data + size);
  if ((data[0] & 0x80) != 0) {
    const size_t needed = kpx::fuzz::BytesNeeded(picture, kLargestPadded);
    if (picture.size() < needed) picture.resize(needed, 0);
  }
  kpx::MemoryFileSystem files;
  files.SetFile("scene.bmp", std::move(picture));
  files.SetFile("k.txt", std::string(kpx::fuzz::kKernelFile));
  files.SetFile("pal.txt", std::string(kpx::fuzz::kPaletteFile));
  files.SetFile("mask.bmp", ColourMask());
  if (list.overlayText) files.SetFile("scene.txt", std::string(kpx::fuzz::kOverlayFile));
  kpx::fuzz::RunWith(files, list.options);
  return 0;
}
