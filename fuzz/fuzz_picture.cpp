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

constexpr const char* kKernel =
    "# a custom kernel\n16\n0,0,0,0,0,*,7,0,0,0,0\n0,0,0,0,3,5,1,0,0,0,0\n0,0,0,0,0,1,0,0,0,0,0\n";
constexpr const char* kPalette =
    "GIMP Palette\nName: test\n#\n"
    "  0   0   0\tblack\n148 12 125\n32 54 212\n188 55 255\n51 111 0\n126 126 126\n"
    "7 168 225\n158 172 255\n99 77 0\n249 86 29\n126 126 126\n255 129 236\n67 200 0\n"
    "221 206 23\n93 248 133\n255 255 255\n";
constexpr const char* kOverlay = "HELLO\n\n# comment\nWorld #2\n";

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
  files.SetFile("k.txt", std::string(kKernel));
  files.SetFile("pal.txt", std::string(kPalette));
  files.SetFile("mask.bmp", ColourMask());
  if (list.overlayText) files.SetFile("scene.txt", std::string(kOverlay));
  kpx::fuzz::RunWith(files, list.options);
  return 0;
}
