// Fuzzes the command line: the data are the arguments after the input name,
// one per line (at most 12), run over a small valid picture beside a
// custom kernel, a palette file, a mask and an overlay text, so that every
// option can act on something.
#include <string_view>

#include "fuzz/fuzz_common.h"

namespace {

using kpx::fuzz::Bytes;

constexpr size_t kMostArguments = 12;

const Bytes& Picture() {
  static const Bytes picture = kpx::fuzz::ValidPicture(40, 48);
  return picture;
}

const Bytes& Mask() {
  static const Bytes mask = kpx::fuzz::MaskPicture(140);
  return mask;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> options;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty() && options.size() < kMostArguments) {
    const size_t end = text.find('\n');
    options.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  kpx::MemoryFileSystem files;
  files.SetFile("scene.bmp", Picture());
  files.SetFile("mask.bmp", Mask());
  files.SetFile("k.txt", std::string("16\n0,0,0,0,0,*,7,0,0,0,0\n0,0,0,0,3,5,1,0,0,0,0\n0\n"
                                     "0,0,0,0,0,0,0,0,0,0,0\n"));
  files.SetFile("pal.txt", std::string("0 0 0\n255 0 0\n0 255 0\n0 0 255\n255 255 255\n"));
  files.SetFile("scene.txt", std::string("HI\n"));
  kpx::fuzz::RunWith(files, options);
  return 0;
}
