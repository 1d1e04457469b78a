// Fuzzes one of the side files (mask, palette, dither kernel, overlay text)
// beside a fixed valid picture. KPX_SIDE_FILE selects which.
//
// The fixed pictures are kept small, and sprite output is used wherever the
// fuzzed file does not need a whole screen, so that the time goes into
// reading the fuzzed file rather than encoding screens.
#include "fuzz/fuzz_common.h"

namespace {

using kpx::fuzz::Bytes;

const Bytes& SmallPicture() {
  static const Bytes picture = kpx::fuzz::ValidPicture(20, 10);
  return picture;
}

#if KPX_SIDE_FILE == 1
// A picture narrow enough to convert quickly but as tall as the screen, so
// that every mask row is read.
const Bytes& TallPicture() {
  static const Bytes picture = kpx::fuzz::ValidPicture(16, 192);
  return picture;
}
#endif

#if KPX_SIDE_FILE == 1 || KPX_SIDE_FILE == 4
const Bytes& MonoPicture(int width) {
  static const Bytes narrow = kpx::fuzz::MonoPicture(280);
  static const Bytes wide = kpx::fuzz::MonoPicture(560);
  return width == 280 ? narrow : wide;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpx::MemoryFileSystem files;
#if KPX_SIDE_FILE == 1  // mask
  const Bytes fuzzed(data, data + size);
  files.SetFile("mask.bmp", fuzzed);
  files.SetFile("scene.bmp", TallPicture());
  // Sprite output: the mask is applied, but no whole screen is encoded.
  kpx::fuzz::RunWith(files, {"Omask", "F"});
  kpx::fuzz::RunWith(files, {"Omask", "D1", "V", "F"});
  kpx::fuzz::RunWith(files, {"Omask", "O12", "D4", "S", "F"});
  files.SetFile("scene.bmp", SmallPicture());
  kpx::fuzz::RunWith(files, {"FM", "Omask"});
  // The monochrome masks: converting a whole screen is slow, so only a mask
  // that declares one of their widths gets those runs.
  const int declared = size >= 20 ? data[18] | data[19] << 8 : 0;
  if (declared == 280 || declared == 560) {
    files.SetFile("scene.bmp", MonoPicture(declared));
    kpx::fuzz::RunWith(files, {"mono", "Omask", "V"});
  }
#elif KPX_SIDE_FILE == 2  // palette
  files.SetFile("scene.bmp", SmallPicture());
  files.SetFile("pal.txt", Bytes(data, data + size));
  kpx::fuzz::RunWith(files, {"Ppal.txt", "Vpal.txt", "V", "F"});
  kpx::fuzz::RunWith(files, {"Ppal.txt", "D1", "CP", "F"});
  kpx::fuzz::RunWith(files, {"Ppal.txt", "PP3", "PP6", "F", "Q"});
#elif KPX_SIDE_FILE == 3  // dither kernel
  files.SetFile("scene.bmp", SmallPicture());
  files.SetFile("k.txt", Bytes(data, data + size));
  kpx::fuzz::RunWith(files, {"Dk.txt", "R150", "F"});
  kpx::fuzz::RunWith(files, {"DX", "Dk.txt", "sum", "C", "R200", "F"});
  kpx::fuzz::RunWith(files, {"Dk.txt", "S", "M", "R-60", "F"});
#else                     // overlay text: the first byte picks the output, the rest is the text
  if (size < 1) return 0;
  files.SetFile("scene.txt", Bytes(data + 1, data + size));
  files.SetFile("scene.bmp", SmallPicture());
  switch (data[0] % 8) {
    case 0:
      kpx::fuzz::RunWith(files, {"V", "B6"});
      break;
    case 1:
      kpx::fuzz::RunWith(files, {});
      break;
    case 2:
      kpx::fuzz::RunWith(files, {"H", "V", "vbmp"});
      break;
    case 3:
      kpx::fuzz::RunWith(files, {"H", "B9", "D1"});
      break;
    case 4:
      kpx::fuzz::RunWith(files, {"A", "vbmp", "V"});
      break;
    case 5:
      // No "scene.txt": the shared "kpx.txt" is drawn.
      files.Remove("scene.txt");
      files.SetFile("kpx.txt", Bytes(data + 1, data + size));
      kpx::fuzz::RunWith(files, {"V", "B15"});
      break;
    case 6:
      files.SetFile("scene.bmp", MonoPicture(280));
      kpx::fuzz::RunWith(files, {"mono", "V", "vbmp"});
      break;
    default:
      files.SetFile("scene.bmp", MonoPicture(560));
      kpx::fuzz::RunWith(files, {"mono", "V", "B3"});
      break;
  }
#endif
  return 0;
}
