// Fuzzes what --view reads: the first byte picks the file's name (and so
// the kind its size and name give) and, now and then, a --kind and a
// monitor; the rest is the screen file. The same bytes are also read as a
// preview bitmap, as --png reads the run's .pmp and .vmp back.
#include <array>

#include "app/preview_pictures.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr std::array<const char*, 8> kNames = {"S.2FC", "S.2FM", "S",     "S.BIN",
                                                        "S.AUX", "S.DL1", "S.SL2", "S.DLO"};
  static constexpr std::array<const char*, 9> kKinds = {"",
                                                        "--kind=dhgr",
                                                        "--kind=dhgr-mono",
                                                        "--kind=hgr",
                                                        "--kind=hgr-mono",
                                                        "--kind=lores",
                                                        "--kind=dlores",
                                                        "--kind=lores-page",
                                                        "--kind=dlores-page"};
  static constexpr std::array<const char*, 4> kMonitors = {"--monitor=ntsc", "--monitor=rgb",
                                                           "--monitor=mono", "--scale=2"};
  const uint8_t choice = data[0];
  const kpx::fuzz::Bytes file(data + 1, data + size);

  kpx::MemoryFileSystem files;
  const std::string name = kNames[choice & 7];
  files.SetFile(name, file);
  // The other half of a pair, when the name has one: the same bytes.
  if (name == "S.BIN" || name == "S.AUX" || name == "S.DL1") {
    files.SetFile(name == "S.BIN" ? "S.AUX" : name == "S.AUX" ? "S.BIN" : "S.DL2", file);
  }
  kpx::DiscardOutput out;
  kpx::Conversion run(files, out);
  const std::vector<std::string> args = {
      "kpx", "--view", name, kKinds[(choice >> 3) % kKinds.size()], kMonitors[choice >> 6]};
  kpx::RunKpx(args, run);

  kpx::DecodePreviewBitmap(file);
  return 0;
}
