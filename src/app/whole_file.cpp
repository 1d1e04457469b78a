/*
 * Writes a file through a callback, or from bytes in memory by way of the same function, and
 * removes it again if filling, flushing or closing fails.
 */
#include "app/whole_file.h"

#include <memory>

namespace kpx {

bool WriteFileWith(FileSystem& files, OutputSink& out, const std::string& name,
                   const std::function<bool(File&)>& fill, bool messages) {
  std::unique_ptr<File> file = files.Open(name, OpenMode::kWriteBinary);
  if (!file) {
    out.Print("Error Opening %s for writing!\n", name.c_str());
    return false;
  }
  const bool written = fill(*file);
  const bool flushed = written && file->Flush();
  // Closed even when the filling failed, so that the file is no longer open when it is removed. A
  // failed close counts as a failed write.
  const bool closed = file->Close();
  if (!(written && flushed && closed)) {
    files.Remove(name);
    out.Print("Error Writing %s!\n", name.c_str());
    return false;
  }
  if (messages) out.Print("%s created!\n", name.c_str());
  return true;
}

bool WriteWholeFile(FileSystem& files, OutputSink& out, const std::string& name,
                    std::span<const uint8_t> bytes, bool messages) {
  if (bytes.empty()) {
    out.Print("Error Writing %s!\n", name.c_str());
    return false;
  }
  return WriteFileWith(
      files, out, name, [&](File& file) { return WriteExactly(file, bytes.data(), bytes.size()); },
      messages);
}

}  // namespace kpx
