// Fuzzes one of the side files (mask, palette, dither kernel, overlay text)
// beside a fixed valid picture. KPX_SIDE_FILE selects which.
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpx::MemoryFileSystem files;
  const std::vector<uint8_t> fuzzed(data, data + size);
#if KPX_SIDE_FILE == 1  // mask
  files.SetFile("scene.bmp", kpx::fuzz::ValidPicture(140, 192));
  files.SetFile("mask.bmp", fuzzed);
  kpx::fuzz::RunWith(files, {"Omask"});
  files.SetFile("scene.bmp", kpx::fuzz::ValidPicture(280, 192));
  kpx::fuzz::RunWith(files, {"mono", "Omask"});
#elif KPX_SIDE_FILE == 2  // palette
  files.SetFile("scene.bmp", kpx::fuzz::ValidPicture(20, 10));
  files.SetFile("pal.txt", fuzzed);
  kpx::fuzz::RunWith(files, {"Ppal.txt", "Vpal.txt", "V"});
#elif KPX_SIDE_FILE == 3  // dither kernel
  files.SetFile("scene.bmp", kpx::fuzz::ValidPicture(20, 10));
  files.SetFile("k.txt", fuzzed);
  kpx::fuzz::RunWith(files, {"Dk.txt", "R150"});
#else  // overlay text
  files.SetFile("scene.bmp", kpx::fuzz::ValidPicture(20, 10));
  files.SetFile("scene.txt", fuzzed);
  kpx::fuzz::RunWith(files, {"V", "B6"});
  files.SetFile("scene.bmp", kpx::fuzz::ValidPicture(280, 192));
  kpx::fuzz::RunWith(files, {"mono", "V"});
  kpx::fuzz::RunWith(files, {"H", "V", "vbmp"});
#endif
  return 0;
}
