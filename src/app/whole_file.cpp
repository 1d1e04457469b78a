#include "app/whole_file.h"

#include <algorithm>
#include <memory>

namespace kpx {
namespace {

// The stretch of zero bytes a sparse write skips at a time.
constexpr size_t kSparseChunk = 4096;

bool AllZero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Writes the bytes, skipping whole chunks of zeros by seeking past them
// (the file reads the same; the file system may leave them unstored). The
// last chunk is always written, so the file ends where the bytes end.
bool WriteSkippingZeros(File& file, std::span<const uint8_t> bytes) {
  for (size_t at = 0; at < bytes.size(); at += kSparseChunk) {
    const std::span<const uint8_t> chunk =
        bytes.subspan(at, std::min(kSparseChunk, bytes.size() - at));
    const bool last = at + chunk.size() == bytes.size();
    if (!last && AllZero(chunk)) continue;
    if (!file.Seek(at) || !WriteExactly(file, chunk.data(), chunk.size())) return false;
  }
  return true;
}

bool Store(FileSystem& files, OutputSink& out, const std::string& name,
           std::span<const uint8_t> bytes, bool messages, bool sparse) {
  if (bytes.empty()) {
    out.Print("Error Writing %s!\n", name.c_str());
    return false;
  }
  std::unique_ptr<File> file = files.Open(name, OpenMode::kWriteBinary);
  if (!file) {
    out.Print("Error Opening %s for writing!\n", name.c_str());
    return false;
  }
  const bool written =
      sparse ? WriteSkippingZeros(*file, bytes) : WriteExactly(*file, bytes.data(), bytes.size());
  const bool flushed = written && file->Flush();
  const bool closed = file->Close();
  if (!(written && flushed && closed)) {
    files.Remove(name);
    out.Print("Error Writing %s!\n", name.c_str());
    return false;
  }
  if (messages) out.Print("%s created!\n", name.c_str());
  return true;
}

}  // namespace

bool WriteWholeFile(FileSystem& files, OutputSink& out, const std::string& name,
                    std::span<const uint8_t> bytes, bool messages) {
  return Store(files, out, name, bytes, messages, false);
}

bool WriteSparseFile(FileSystem& files, OutputSink& out, const std::string& name,
                     std::span<const uint8_t> bytes, bool messages) {
  return Store(files, out, name, bytes, messages, true);
}

}  // namespace kpx
