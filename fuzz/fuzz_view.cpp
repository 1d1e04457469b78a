// Fuzzes what --view reads: the first byte picks the file's name (and so
// the kind its bytes and name give), the second a --kind, or none, and a
// monitor; the rest is the screen file. The same bytes are also read as a
// preview bitmap, as --png reads the run's .pmp and .vmp back.
#include <array>

#include "app/preview_pictures.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static constexpr std::array<const char*, 11> kNames = {"S.2FC", "S.2FM", "S",     "S.BIN",
                                                         "S.AUX", "S.DL1", "S.SL2", "S.DLO",
                                                         "S.DHR", "S.RAG", "S.TOP"};
  static constexpr std::array<const char*, 11> kKinds = {"",
                                                         "--kind=dhgr",
                                                         "--kind=dhgr-mono",
                                                         "--kind=hgr",
                                                         "--kind=hgr-mono",
                                                         "--kind=lores",
                                                         "--kind=dlores",
                                                         "--kind=lores-page",
                                                         "--kind=dlores-page",
                                                         "--kind=dhgr-sprite",
                                                         "--kind=hgr-sprite"};
  static constexpr std::array<const char*, 4> kMonitors = {"--monitor=ntsc", "--monitor=rgb",
                                                           "--monitor=mono", "--scale=2"};
  const std::string name = kNames[data[0] % kNames.size()];
  const char* kind = kKinds[data[1] % kKinds.size()];
  const char* monitor = kMonitors[(data[1] / kKinds.size()) % kMonitors.size()];
  const kpx::fuzz::Bytes file(data + 2, data + size);

  kpx::MemoryFileSystem files;
  files.SetFile(name, file);
  // The other half of a pair, when the name has one: the same bytes.
  if (name == "S.BIN" || name == "S.AUX" || name == "S.DL1") {
    files.SetFile(name == "S.BIN" ? "S.AUX" : name == "S.AUX" ? "S.BIN" : "S.DL2", file);
  }
  kpx::DiscardOutput out;
  kpx::Conversion run(files, out);
  std::vector<std::string> args = {"kpx", "--view", name, monitor};
  if (*kind != '\0') args.push_back(kind);
  kpx::RunKpx(args, run);

  kpx::DecodePreviewBitmap(file);
  return 0;
}
